// The views' data taken from the published receiver state: one fix per
// receiver epoch in the series, its spread, a window, a true position, the
// signal history.
#include "glance/glance.h"

#include <gtest/gtest.h>

#include <cmath>

#include "receiver/receiver_state.h"
#include "support/reset.h"

using namespace trelvix;

namespace {

class GlanceTest : public TrelvixTest {
  protected:
    // A unit as the decoders leave it, published at `atMs`.
    static void Publish(StateChanges changes, uint32_t atMs) {
        StampReceiverState(changes, atMs);
        PublishReceiverState(changes);
    }
    // One NMEA epoch: GGA (time, position, fix) and RMC (the same again).
    static void NmeaEpoch(uint16_t second, double lat, double lon, FixKind kind, uint32_t atMs) {
        ReceiverState& s = gReceiverState;
        s.utc.second = second;
        s.position.latitudeDegrees = lat;
        s.position.longitudeDegrees = lon;
        s.fix.kind = kind;
        Publish(kSetUtc | kSetLatitude | kSetLongitude | kSetFix, atMs);
        Publish(kSetUtc | kSetLatitude | kSetLongitude | kEpochEnd, atMs + 40);
    }
    static void Channels(std::initializer_list<std::pair<int, double>> prnCn0, uint32_t atMs) {
        ReceiverState& s = gReceiverState;
        s.channelCount = static_cast<uint8_t>(prnCn0.size());
        int i = 0;
        for (auto [prn, cn0] : prnCn0) {
            s.channel[i].prn = prn;
            s.channel[i].cn0DbHz = cn0;
            ++i;
        }
        Publish(kSetChannels, atMs);
    }
};

// 0.0001° of latitude is about 11.1 m; checks use the series' own metres.
TEST_F(GlanceTest, OneFixPerEpochAndOnlyFixes) {
    struct Case {
        const char* what;
        FixKind kind;
        size_t fixes;  // after three epochs
    } const cases[] = {
        {"3-D", FixKind::ThreeD, 3},
        {"2-D", FixKind::TwoD, 3},
        {"unstated dimension (GGA)", FixKind::Fix, 3},
        {"no fix", FixKind::None, 0},
        {"dead reckoning", FixKind::DeadReckoning, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ResetAllModules();
        for (uint16_t k = 0; k < 3; ++k) {
            NmeaEpoch(k, 52.0 + k * 1e-5, 5.0, c.kind, 1000u * (k + 1));
            TakeGlance(1000u * (k + 1) + 50);
        }
        MeasureSeries();
        EXPECT_EQ(gGlance.fixCount, c.fixes);
        EXPECT_EQ(gGlance.spread.count, c.fixes);
    }
}

// Taken at every frame, not once per publication: still one fix per epoch.
TEST_F(GlanceTest, FramesBetweenTheUnitsOfAnEpochAddNoFix) {
    ReceiverState& s = gReceiverState;
    s.utc.second = 1;
    s.position.latitudeDegrees = 52;
    s.fix.kind = FixKind::ThreeD;
    Publish(kSetUtc | kSetLatitude | kSetLongitude | kSetFix, 1000);
    EXPECT_NE(TakeGlance(1010) & kGlanceFixes, 0u);
    Publish(kSetHdop, 1020);  // GSA
    EXPECT_EQ(TakeGlance(1030) & kGlanceFixes, 0u);
    Publish(kSetUtc | kSetLatitude | kSetLongitude | kEpochEnd, 1040);  // RMC, same time
    EXPECT_EQ(TakeGlance(1050) & kGlanceFixes, 0u);
    EXPECT_EQ(TakeGlance(1060), 0u);  // nothing published
    EXPECT_EQ(gGlance.fixCount, 1u);
}

// Epochs replayed faster than the clock ticks (a capture fed whole, a fast
// line) carry one stamp: the receiver's time tells them apart.
TEST_F(GlanceTest, EpochsWithinOneMillisecondAreEachAFix) {
    for (uint16_t k = 0; k < 5; ++k) {
        NmeaEpoch(k, 52 + k * 1e-5, 5, FixKind::ThreeD, 1000);
        TakeGlance(1000);
    }
    EXPECT_EQ(gGlance.fixCount, 5u);
}

// A latitude or longitude off the globe (NaN, infinity, 91°) is no fix: the
// spread of the others stays a number.
TEST_F(GlanceTest, APositionOffTheGlobeIsNoFix) {
    NmeaEpoch(1, 52, 5, FixKind::ThreeD, 1000);
    TakeGlance(1050);
    NmeaEpoch(2, 52.0001, 5, FixKind::ThreeD, 2000);
    TakeGlance(2050);
    NmeaEpoch(3, std::nan(""), 5, FixKind::ThreeD, 3000);
    TakeGlance(3050);
    NmeaEpoch(4, 52, HUGE_VAL, FixKind::ThreeD, 4000);
    TakeGlance(4050);
    NmeaEpoch(5, 91, 5, FixKind::ThreeD, 5000);
    TakeGlance(5050);
    MeasureSeries();
    EXPECT_EQ(gGlance.fixCount, 2u);
    EXPECT_TRUE(std::isfinite(gGlance.spread.cep95Metres));
}

// SiRF message 2 alone gives no time: each new position stamp is an epoch.
TEST_F(GlanceTest, WithoutTheReceiversTimeEachPositionIsAFix) {
    ReceiverState& s = gReceiverState;
    s.fix.kind = FixKind::ThreeD;
    for (uint32_t k = 1; k <= 4; ++k) {
        s.position.latitudeDegrees = 52 + k * 1e-6;
        Publish(kSetLatitude | kSetLongitude | kSetFixMode, 1000 * k);
        TakeGlance(1000 * k + 5);
    }
    EXPECT_EQ(gGlance.fixCount, 4u);
}

// The series in metres from its first fix; the spread about the mean, or
// about the true position once one is given.
TEST_F(GlanceTest, SpreadAboutTheMeanOrTheTruth) {
    // Four fixes on a square of 0.0002° of latitude and longitude at the
    // equator: about 22 m a side, the mean in the middle.
    const double corners[4][2] = {{0, 0}, {0.0002, 0}, {0.0002, 0.0002}, {0, 0.0002}};
    for (uint16_t k = 0; k < 4; ++k) {
        NmeaEpoch(k, corners[k][0], corners[k][1], FixKind::ThreeD, 1000u * (k + 1));
        TakeGlance(1000u * (k + 1) + 50);
    }
    MeasureSeries();
    const EastNorth far = EastNorthOf(0, 0, 0.0002, 0.0002);
    const double halfDiagonal = std::hypot(far.eastMetres, far.northMetres) / 2;
    EXPECT_NEAR(gGlance.mean.eastMetres, far.eastMetres / 2, 1e-6);
    EXPECT_NEAR(gGlance.mean.northMetres, far.northMetres / 2, 1e-6);
    EXPECT_NEAR(gGlance.spread.cep50Metres, halfDiagonal, 1e-6);
    EXPECT_NEAR(gGlance.spread.twoDrmsMetres, 2 * halfDiagonal, 1e-6);
    // The truth at the first corner: distances 0, a, a, a·sqrt2.
    SetTruePosition(0, 0);
    MeasureSeries();
    EXPECT_NEAR(gGlance.centre.eastMetres, 0, 1e-9);
    EXPECT_NEAR(gGlance.spread.cep95Metres, 2 * halfDiagonal, 1e-6);
    EXPECT_NEAR(gGlance.mean.eastMetres, far.eastMetres / 2, 1e-6);  // the mean stays
    ClearTruePosition();
    MeasureSeries();
    EXPECT_NEAR(gGlance.spread.cep95Metres, halfDiagonal, 1e-6);
    // A new series starts from the next fix, the truth given or not.
    StartNewSeries();
    MeasureSeries();
    EXPECT_EQ(gGlance.spread.count, 0u);
    NmeaEpoch(9, 10, 20, FixKind::ThreeD, 9000);
    TakeGlance(9050);
    EXPECT_EQ(gGlance.fixCount, 1u);
    EXPECT_DOUBLE_EQ(gGlance.referenceLatitude, 10);
    EXPECT_NEAR(gGlance.fix[0].eastMetres, 0, 1e-9);
}

// The last N minutes: fixes leave the window as time passes, with no new
// publication needed.
TEST_F(GlanceTest, OnlyTheWindowsFixesCount) {
    for (uint16_t k = 0; k < 10; ++k) {
        NmeaEpoch(k, 52 + k * 1e-5, 5, FixKind::ThreeD, 1000u * (k + 1));
        TakeGlance(1000u * (k + 1) + 50);
    }
    SetSeriesWindow(4000, 10050);  // fixes stamped 7050 to 10050 ms
    MeasureSeries();
    EXPECT_EQ(gGlance.spread.count, 4u);
    EXPECT_NE(TakeGlance(12000) & kGlanceFixes, 0u);  // 8050 is the oldest left
    MeasureSeries();
    EXPECT_EQ(gGlance.spread.count, 3u);
    EXPECT_EQ(TakeGlance(12040) & kGlanceFixes, 0u);  // 8050 stays
    SetSeriesWindow(0, 12000);
    MeasureSeries();
    EXPECT_EQ(gGlance.spread.count, 10u);
}

// A full series drops its oldest tenth: the newest fix is always there.
TEST_F(GlanceTest, AFullSeriesDropsItsOldest) {
    ReceiverState& s = gReceiverState;
    s.fix.kind = FixKind::ThreeD;
    for (uint32_t k = 1; k <= kFixHistorySize + 1; ++k) {
        s.position.latitudeDegrees = k * 1e-7;
        Publish(kSetLatitude | kSetLongitude | kSetFixMode, k);
        TakeGlance(k);
    }
    EXPECT_EQ(gGlance.fixCount, kFixHistorySize - kFixHistorySize / 10 + 1);
    EXPECT_EQ(gGlance.fixAtMs[0], kFixHistorySize / 10 + 1);
    EXPECT_EQ(gGlance.fixAtMs[gGlance.fixCount - 1], kFixHistorySize + 1);
    MeasureSeries();
    EXPECT_EQ(gGlance.spread.count, gGlance.fixCount);
}

// Channel reports: a repeat within a second adds nothing (GSA's used-in-fix
// stamp between two GSV groups), a change or a second later does; the ring
// keeps the newest.
TEST_F(GlanceTest, SignalHistory) {
    Channels({{7, 40.4}, {12, 33}}, 1000);
    EXPECT_NE(TakeGlance(1000) & kGlanceSignals, 0u);
    Channels({{7, 40.2}, {12, 33}}, 1500);  // the same in whole dB-Hz
    const GlanceChanges repeat = TakeGlance(1500);
    EXPECT_NE(repeat & kGlanceChannels, 0u);
    EXPECT_EQ(repeat & kGlanceSignals, 0u);
    Channels({{7, 41}, {12, 33}}, 1600);
    EXPECT_NE(TakeGlance(1600) & kGlanceSignals, 0u);
    Channels({{7, 41}, {12, 33}}, 2600);
    EXPECT_NE(TakeGlance(2600) & kGlanceSignals, 0u);
    ASSERT_EQ(gGlance.signalCount, 3u);
    EXPECT_EQ(SignalAt(0).cn0DbHz[0], 40);
    EXPECT_EQ(SignalAt(1).cn0DbHz[0], 41);
    EXPECT_EQ(SignalAt(2).atMs, 2600u);
    for (uint32_t k = 0; k < kSignalHistorySize; ++k) {
        Channels({{9, 20.0 + k % 20}}, 3000 + 1000 * k);
        TakeGlance(3000 + 1000 * k);
    }
    EXPECT_EQ(gGlance.signalCount, kSignalHistorySize);
    EXPECT_EQ(SignalAt(0).atMs, 3000u);
    EXPECT_EQ(SignalAt(kSignalHistorySize - 1).atMs, 3000 + 1000 * (kSignalHistorySize - 1));
    EXPECT_EQ(SignalAt(kSignalHistorySize - 1).prn[0], 9);
}

}  // namespace

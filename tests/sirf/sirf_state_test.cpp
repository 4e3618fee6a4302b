// The SiRF binary decoder's values: what each message sets in the receiver
// state, in degrees, metres, metres per second and dB-Hz, and what it leaves
// alone (messages too short, invalid velocity, a lost fix, channels that drop
// out).
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "framing/link_state.h"
#include "receiver/receiver_state.h"
#include "sirf/sirf.h"
#include "sirf_payload.h"
#include "support/reset.h"

using namespace trelvix;

namespace {

constexpr size_t kValidity = 1, kNavType = 3, kTimeOfWeek = 7, kYear = 11, kMonth = 13, kDay = 14,
                 kHour = 15, kMinute = 16, kSecond = 17, kSatelliteList = 19, kLatitude = 23,
                 kLongitude = 27, kAltitudeEllipsoid = 31, kAltitudeMsl = 35, kDatum = 39,
                 kSpeed = 40, kCourse = 42, kClimb = 46, kHorizontalError = 50, kSatellites = 88,
                 kHdop = 89;

// A 3-D fix with 7 satellites at 37.5 S 122.25 W.
Payload Navigation(uint16_t navType = 0x0006) {
    Payload p(41, 91);
    p.U16(kNavType, navType)
        .U32(kTimeOfWeek, 345600999)
        .U16(kYear, 2005)
        .U8(kMonth, 6)
        .U8(kDay, 9)
        .U8(kHour, 7)
        .U8(kMinute, 4)
        .U16(kSecond, 59250)
        .U32(kSatelliteList, (1u << 6) | (1u << 30))  // PRNs 7 and 31
        .I32(kLatitude, -375000000)
        .I32(kLongitude, -1222500000)
        .I32(kAltitudeEllipsoid, 12345)
        .I32(kAltitudeMsl, -5)
        .U8(kDatum, 21)
        .U16(kSpeed, 150)
        .U16(kCourse, 9000)
        .I16(kClimb, -25)
        .U32(kHorizontalError, 1234)
        .U8(kSatellites, 7)
        .U8(kHdop, 6);
    return p;
}

struct Channel {
    uint8_t sv, azimuth, elevation;
    uint16_t state;
    uint8_t cn0[10];
};
Payload Tracking(const std::vector<Channel>& channels) {
    Payload p(4, 188);
    p.U8(7, static_cast<uint8_t>(channels.size()));
    for (size_t i = 0; i < channels.size(); ++i) {
        const size_t entry = 8 + 15 * i;
        const Channel& c = channels[i];
        p.U8(entry, c.sv)
            .U8(entry + 1, c.azimuth)
            .U8(entry + 2, c.elevation)
            .U16(entry + 3, c.state);
        for (size_t k = 0; k < 10; ++k) p.U8(entry + 5 + k, c.cn0[k]);
    }
    return p;
}

// Message 2 with a position, a navigation mode, HDOP 1.4 and PRNs 7, 12 and
// 32 in the fix.
Payload Measured(int32_t x, int32_t y, int32_t z, uint8_t mode) {
    Payload p(2, 41);
    p.I32(1, x).I32(5, y).I32(9, z).U8(19, mode).U8(20, 7).U8(28, 3).U8(29, 7).U8(31, 12).U8(40,
                                                                                             32);
    return p;
}

Payload DgpsData(uint16_t sv, float correction, float age) {
    Payload p(29, 26);
    p.U16(1, sv).U8(5, 1).F32(6, correction).F32(14, age);
    return p;
}

struct StateCase {
    const char* what;
    std::vector<Payload> messages;  // the last one's changes are checked
    StateChanges changes;           // exactly these, kEntered... aside
    std::function<void(const ReceiverState&)> check;
};

class SirfStateTest : public TrelvixTest {
  protected:
    static StateChanges Read(const std::vector<Payload>& messages) {
        StateChanges changes = 0;
        for (const Payload& p : messages)
            changes =
                DecodeSirfMessage(p.bytes.data(), static_cast<uint16_t>(p.bytes.size())).changes;
        return changes & ~(kEnteredNmea | kEnteredSirf);
    }
};

constexpr StateChanges kNavigation = kSetUtc | kSetTimeOfWeek | kSetFix | kSetUsedInFix | kSetHdop |
                                     kSetHorizontalError | kSetLatitude | kSetLongitude |
                                     kSetAltitudeEllipsoid | kSetAltitudeMsl | kSetGeoidSeparation |
                                     kSetMapDatum | kEpochEnd;

TEST_F(SirfStateTest, EachMessageSetsItsValues) {
    const Channel kSv7 = {7, 60, 90, 0x00BF, {40, 41, 42, 43, 44, 45, 46, 47, 48, 49}};
    const Channel kSv12 = {12, 120, 10, 0x00BF, {30, 30, 30, 30, 30, 30, 30, 30, 30, 31}};
    const Channel kIdle = {31, 0, 0, 0x00FF, {50, 50, 50, 50, 50, 50, 50, 50, 50, 50}};
    const StateCase cases[] = {
        {"message 41: time, fix, position, altitudes, velocity, precision",
         {Navigation()},
         kNavigation | kSetSpeed | kSetCourse | kSetClimb,
         [](const ReceiverState& s) {
             EXPECT_EQ(s.utc.year, 2005);
             EXPECT_EQ(s.utc.second, 59);
             EXPECT_EQ(s.utc.millisecond, 250);
             EXPECT_EQ(s.timeOfWeekMs, 345600999u);
             EXPECT_EQ(s.fix.kind, FixKind::ThreeD);
             EXPECT_FALSE(s.fix.dgps);
             EXPECT_EQ(s.fix.satellitesUsed, 7);
             EXPECT_DOUBLE_EQ(s.position.latitudeDegrees, -37.5);
             EXPECT_DOUBLE_EQ(s.position.longitudeDegrees, -122.25);
             EXPECT_DOUBLE_EQ(s.position.altitudeEllipsoidMetres, 123.45);
             EXPECT_DOUBLE_EQ(s.position.altitudeMslMetres, -0.05);
             EXPECT_NEAR(s.position.geoidSeparationMetres, 123.5, 1e-9);
             EXPECT_EQ(s.position.mapDatum, 21);
             EXPECT_DOUBLE_EQ(s.velocity.speedMetresPerSecond, 1.5);
             EXPECT_DOUBLE_EQ(s.velocity.courseDegrees, 90.0);
             EXPECT_DOUBLE_EQ(s.velocity.climbMetresPerSecond, -0.25);
             EXPECT_DOUBLE_EQ(s.precision.hdop, 1.2);
             EXPECT_DOUBLE_EQ(s.precision.horizontalErrorMetres, 12.34);
             EXPECT_EQ(s.usedPrns, (uint64_t{1} << 6) | (uint64_t{1} << 30));
         }},
        {"a lost fix: mode 0; message 41 still carries its position",
         {Navigation(), Navigation(0x0000)},
         kNavigation | kSetSpeed | kSetCourse | kSetClimb,
         [](const ReceiverState& s) {
             EXPECT_EQ(s.fix.kind, FixKind::None);
             EXPECT_DOUBLE_EQ(s.position.latitudeDegrees, -37.5);
         }},
        {"the kinds of fix and the DGPS bit",
         {Navigation(0x0084)},
         kNavigation | kSetSpeed | kSetCourse | kSetClimb,
         [](const ReceiverState& s) {
             EXPECT_EQ(s.fix.kind, FixKind::ThreeD);  // 4+ SV Kalman filter
             EXPECT_TRUE(s.fix.dgps);
         }},
        {"invalid velocity and heading keep the earlier speed, climb and course",
         {Navigation(), Navigation(0x1005).U16(kSpeed, 999).U16(kValidity, 0x0080)},
         kNavigation,
         [](const ReceiverState& s) {
             EXPECT_EQ(s.fix.kind, FixKind::TwoD);  // 2-D least squares
             EXPECT_DOUBLE_EQ(s.velocity.speedMetresPerSecond, 1.5);
             EXPECT_DOUBLE_EQ(s.velocity.courseDegrees, 90.0);
         }},
        {"a message 41 too short ends the epoch and sets nothing",
         {Navigation(), Navigation(0x0000).Truncate(90)},
         kEpochEnd,
         [](const ReceiverState& s) { EXPECT_EQ(s.fix.kind, FixKind::ThreeD); }},
        {"message 4: channels with azimuth, elevation and mean C/N0 in dB-Hz",
         {Navigation(), Tracking({kSv7, kSv12, kIdle})},
         kSetChannels,
         [](const ReceiverState& s) {
             EXPECT_EQ(s.channelCount, 3);
             EXPECT_EQ(s.channel[0].prn, 7);
             EXPECT_DOUBLE_EQ(s.channel[0].azimuthDegrees, 90.0);
             EXPECT_DOUBLE_EQ(s.channel[0].elevationDegrees, 45.0);
             EXPECT_DOUBLE_EQ(s.channel[0].cn0DbHz, 44.5);
             EXPECT_EQ(s.channel[0].stateBits, 0x00BF);
             EXPECT_TRUE(s.channel[0].usedInFix);
             EXPECT_DOUBLE_EQ(s.channel[1].cn0DbHz, 30.1);
             EXPECT_FALSE(s.channel[1].usedInFix);
             EXPECT_DOUBLE_EQ(s.channel[2].cn0DbHz, 0.0);  // idle: nothing tracked
             EXPECT_TRUE(s.channel[2].usedInFix);
         }},
        {"message 4: channels that drop out are cleared",
         {Tracking({kSv7, kSv12, kIdle}), Tracking({kSv12})},
         kSetChannels,
         [](const ReceiverState& s) {
             EXPECT_EQ(s.channelCount, 1);
             EXPECT_EQ(s.channel[0].prn, 12);
             for (int i = 1; i < kChannelCount; ++i) {
                 EXPECT_EQ(s.channel[i].prn, 0) << i;
                 EXPECT_DOUBLE_EQ(s.channel[i].cn0DbHz, 0.0) << i;
             }
         }},
        {"message 4 too short sets nothing",
         {Tracking({kSv7}), Tracking({kSv12}).Truncate(187)},
         0,
         [](const ReceiverState& s) { EXPECT_EQ(s.channel[0].prn, 7); }},
        {"message 27: the correction table in metres, ages in seconds",
         {Payload(27, 52).U8(1, 2).U8(2, 12).U8(3, 0xFE).U8(16, 5).I16(17, 149).U8(19, 9).I16(
             20, -150)},
         kSetDgpsCorrections,
         [](const ReceiverState& s) {
             EXPECT_EQ(s.dgps.source, 2);
             EXPECT_EQ(s.dgps.correctionCount, 12);
             EXPECT_EQ(s.dgps.correction[0].prn, 5);
             EXPECT_DOUBLE_EQ(s.dgps.correction[0].correctionMetres, 1.49);
             EXPECT_DOUBLE_EQ(s.dgps.correction[0].ageSeconds, 12.0);
             EXPECT_EQ(s.dgps.correction[1].prn, 9);
             EXPECT_DOUBLE_EQ(s.dgps.correction[1].correctionMetres, -1.5);
             EXPECT_DOUBLE_EQ(s.dgps.correction[1].ageSeconds, -2.0);
         }},
        {"message 29: one satellite's correction; the same satellite again replaces it",
         {DgpsData(17, 2.5f, 3.0f), DgpsData(4, -1.25f, 1.0f), DgpsData(17, 0.5f, 4.0f)},
         kSetDgpsCorrection,
         [](const ReceiverState& s) {
             EXPECT_EQ(s.dgps.source, 1);
             EXPECT_EQ(s.dgps.correctionCount, 2);
             EXPECT_EQ(s.dgps.correction[0].prn, 17);
             EXPECT_DOUBLE_EQ(s.dgps.correction[0].correctionMetres, 0.5);
             EXPECT_DOUBLE_EQ(s.dgps.correction[0].ageSeconds, 4.0);
             EXPECT_DOUBLE_EQ(s.dgps.correction[1].correctionMetres, -1.25);
             EXPECT_EQ(s.dgps.latest.prn, 17);
         }},
        {"message 2 after a message 41: the ECEF position alone",
         {Navigation(), Measured(-2700000, -4300000, 3850000, 0x06)},
         kSetEcef,
         [](const ReceiverState& s) {
             EXPECT_DOUBLE_EQ(s.position.ecefXMetres, -2700000.0);
             EXPECT_DOUBLE_EQ(s.position.ecefYMetres, -4300000.0);
             EXPECT_DOUBLE_EQ(s.position.ecefZMetres, 3850000.0);
             EXPECT_DOUBLE_EQ(s.position.latitudeDegrees, -37.5);  // message 41's
             EXPECT_EQ(s.usedPrns, (uint64_t{1} << 6) | (uint64_t{1} << 30));
         }},
        // Expected figures from Heikkinen's closed form (a different method
        // from the decoder's iteration), in Python:
        //   p=hypot(x,y); F=54b²z²; G=p²+(1-e²)z²-e²(a²-b²); c=e⁴Fp²/G³;
        //   s=cbrt(1+c+sqrt(c²+2c)); k=s+1+1/s; P=F/(3k²G²); Q=sqrt(1+2e⁴P);
        //   r0=-Pe²p/(1+Q)+sqrt(a²/2(1+1/Q)-P(1-e²)z²/(Q(1+Q))-Pp²/2);
        //   U=hypot(p-e²r0,z); V=sqrt((p-e²r0)²+(1-e²)z²); z0=b²z/(aV);
        //   h=U(1-b²/(aV)); lat=atan((z+e'²z0)/p); lon=atan2(y,x).
        {"message 2 alone: the fix, latitude, longitude and height from ECEF",
         {Measured(3911359, 350552, 5009054, 0x84)},
         kSetEcef | kSetFixMode | kSetUsedInFix | kSetHdop | kSetLatitude | kSetLongitude |
             kSetAltitudeEllipsoid,
         [](const ReceiverState& s) {
             EXPECT_NEAR(s.position.latitudeDegrees, 52.0907028940, 1e-9);
             EXPECT_NEAR(s.position.longitudeDegrees, 5.1213989721, 1e-9);
             EXPECT_NEAR(s.position.altitudeEllipsoidMetres, 55.1108, 1e-4);
             EXPECT_EQ(s.fix.kind, FixKind::ThreeD);
             EXPECT_TRUE(s.fix.dgps);
             EXPECT_EQ(s.fix.satellitesUsed, 3);
             EXPECT_EQ(s.usedPrns, (uint64_t{1} << 6) | (uint64_t{1} << 11) | (uint64_t{1} << 31));
             EXPECT_DOUBLE_EQ(s.precision.hdop, 1.4);
         }},
        {"message 2 alone, west of Greenwich",
         {Measured(-4646000, 2553000, -3534000, 0x05), Measured(-2700000, -4300000, 3850000, 0x05)},
         kSetEcef | kSetFixMode | kSetUsedInFix | kSetHdop | kSetLatitude | kSetLongitude |
             kSetAltitudeEllipsoid,
         [](const ReceiverState& s) {
             EXPECT_NEAR(s.position.latitudeDegrees, 37.3570606769, 1e-9);
             EXPECT_NEAR(s.position.longitudeDegrees, -122.1249984404, 1e-9);
             EXPECT_NEAR(s.position.altitudeEllipsoidMetres, 1703.8560, 1e-4);
             EXPECT_EQ(s.fix.kind, FixKind::TwoD);
         }},
        {"message 2 without a fix keeps the position it had",
         {Measured(3911359, 350552, 5009054, 0x06), Measured(0, 0, 0, 0x00)},
         kSetEcef | kSetFixMode | kSetUsedInFix | kSetHdop,
         [](const ReceiverState& s) {
             EXPECT_EQ(s.fix.kind, FixKind::None);
             EXPECT_NEAR(s.position.latitudeDegrees, 52.0907028940, 1e-9);
         }},
        {"message 41 turned off: the second message 2 after it takes over",
         {Navigation(), Measured(3911359, 350552, 5009054, 0x06),
          Measured(3911359, 350552, 5009054, 0x05)},
         kSetEcef | kSetFixMode | kSetUsedInFix | kSetHdop | kSetLatitude | kSetLongitude |
             kSetAltitudeEllipsoid,
         [](const ReceiverState& s) {
             EXPECT_NEAR(s.position.latitudeDegrees, 52.0907028940, 1e-9);
             EXPECT_EQ(s.fix.kind, FixKind::TwoD);
         }},
        {"message 2 with a fix at the earth's centre gives no position",
         {Measured(3911359, 350552, 5009054, 0x06), Measured(0, 0, 0, 0x06)},
         kSetEcef | kSetFixMode | kSetUsedInFix | kSetHdop,
         [](const ReceiverState& s) {
             EXPECT_NEAR(s.position.latitudeDegrees, 52.0907028940, 1e-9);
         }},
        {"message 2 too short sets nothing",
         {Measured(3911359, 350552, 5009054, 0x06).Truncate(40)},
         0,
         [](const ReceiverState& s) { EXPECT_EQ(s.fieldsSet, 0u); }},
        {"an answer sets no value",
         {Payload(11, 2).U8(1, 128)},
         0,
         [](const ReceiverState& s) { EXPECT_EQ(s.fieldsSet, 0u); }},
    };
    for (const StateCase& c : cases) {
        SCOPED_TRACE(c.what);
        ResetReceiverState();
        EXPECT_EQ(Read(c.messages), c.changes);
        c.check(gReceiverState);
    }
}

TEST_F(SirfStateTest, AnswersComeBackTyped) {
    struct Case {
        Payload message;
        AnswerKind kind;
        uint8_t subject;
    } cases[] = {
        {Payload(6, 10).U8(1, 'G'), AnswerKind::SoftwareVersion, 'G'},
        {Payload(11, 2).U8(1, 128), AnswerKind::Acknowledgment, 128},
        {Payload(12, 2).U8(1, 168), AnswerKind::Refusal, 168},
        {Payload(18, 2).U8(1, 1), AnswerKind::OkToSend, 1},
        {Payload(19, 65), AnswerKind::NavigationParameters, 0},
        {Payload(43, 20).U8(1, 138), AnswerKind::CommandParameters, 138},
        {Payload(11, 1), AnswerKind::None, 0},  // no second byte: no answer
        {Payload(41, 91), AnswerKind::None, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.message.bytes[0]));
        const ReceiverUpdate update = DecodeSirfMessage(
            c.message.bytes.data(), static_cast<uint16_t>(c.message.bytes.size()));
        EXPECT_EQ(update.messageId, c.message.bytes[0]);
        EXPECT_EQ(update.answer.kind, c.kind);
        EXPECT_EQ(update.answer.subject, c.subject);
        if (c.kind != AnswerKind::None) {
            EXPECT_EQ(update.answer.payload, c.message.bytes.data());
            EXPECT_EQ(update.answer.length, c.message.bytes.size());
        }
    }
}

}  // namespace

// The NMEA decoder's values: what each sentence sets in the receiver state,
// in degrees, metres, metres per second and dB-Hz, and what it leaves alone
// (empty fields, a lost fix, satellites that leave the view).
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "nmea_test_support.h"
#include "platform/clock.h"
#include "receiver/receiver_state.h"

using namespace trelvix;

namespace {

// The receiver display's knot: 1853.2 m.
constexpr double kKnot = 1853.2 / 3600.0;

struct StateCase {
    const char* what;
    std::vector<std::string> sentences;  // the last one's changes are checked
    StateChanges changes;                // exactly these, kEntered... aside
    // Receives the state after the last sentence, so it can also check values that earlier
    // sentences set and the last one had to keep.
    std::function<void(const ReceiverState&)> check;
};

// Works below the screen tests: it runs the decoder and inspects the receiver state and the
// reported changes, without drawing anything.
class NmeaStateTest : public NmeaTest {
  protected:
    // The sentences through the decoder alone; what the last one set.
    StateChanges Read(const std::vector<std::string>& sentences) {
        StateChanges changes = 0;
        for (const std::string& body : sentences) {
            Load(body);
            // Assigned, not accumulated, so only the last sentence's changes are returned. The
            // earlier sentences still act through the receiver state and the decoder's own tables.
            changes = DecodeNmeaSentence(buffer_).changes;
        }
        // The flags for entering a protocol are removed, so a case's expected mask does not depend
        // on whether its last sentence also caused a switch.
        return changes & ~(kEnteredNmea | kEnteredSirf);
    }
    void Load(const std::string& body) {
        // The strict comparison leaves at least one byte for the terminator. ASSERT_LT can stand
        // only in a function that returns void, so this check could not be moved into Read.
        ASSERT_LT(body.size(), sizeof buffer_);
        // Clearing the whole buffer terminates the new body and removes the remains of a longer
        // sentence before it, which the decoder has already split in place.
        std::memset(buffer_, 0, sizeof buffer_);
        std::memcpy(buffer_, body.data(), body.size());
    }
};

// A complete fix with fractional seconds, a west longitude and both altitudes. Many cases load it
// first, to have known values that a later sentence must keep or change.
const std::string kGga = "GPGGA,110533.250,5709.8067,N,00207.2822,W,1,08,1.0,59.3,M,48.2,M,,0000";

TEST_F(NmeaStateTest, EachSentenceSetsItsValues) {
    const StateCase cases[] = {
        {"GGA: time, position, altitudes, HDOP and a fix",
         {kGga},
         kSetUtc | kSetLatitude | kSetLongitude | kSetHdop | kSetAltitudeMsl | kSetGeoidSeparation |
             kSetAltitudeEllipsoid | kSetFix | kSetDgpsStation,
         [](const ReceiverState& s) {
             EXPECT_EQ(s.utc.hour, 11);
             EXPECT_EQ(s.utc.minute, 5);
             EXPECT_EQ(s.utc.second, 33);
             // The fraction of 110533.250 is kept as milliseconds, though the UTC line shows whole
             // seconds only.
             EXPECT_EQ(s.utc.millisecond, 250);
             EXPECT_DOUBLE_EQ(s.position.latitudeDegrees, 57.0 + 9.8067 / 60.0);
             // The state holds west as a negative longitude, -2.12137 here. The screen tests
             // expect the same position as 357.87863, so the two forms must not be mixed.
             EXPECT_DOUBLE_EQ(s.position.longitudeDegrees, -(2.0 + 7.2822 / 60.0));
             EXPECT_DOUBLE_EQ(s.position.altitudeMslMetres, 59.3);
             EXPECT_DOUBLE_EQ(s.position.geoidSeparationMetres, 48.2);
             // The height above the ellipsoid is not in the sentence; it is the sum of the two
             // altitudes, 59.3 + 48.2 = 107.5.
             EXPECT_DOUBLE_EQ(s.position.altitudeEllipsoidMetres, 59.3 + 48.2);
             EXPECT_DOUBLE_EQ(s.precision.hdop, 1.0);
             EXPECT_EQ(s.fix.kind, FixKind::Fix);
             EXPECT_FALSE(s.fix.dgps);
             EXPECT_EQ(s.fix.satellitesUsed, 8);
         }},
        {"GGA in the south and east",
         {"GPGGA,000000,3723.2475,S,12158.3416,E,1,04,2.5,-12.0,M,,M,,"},
         kSetUtc | kSetLatitude | kSetLongitude | kSetHdop | kSetAltitudeMsl | kSetFix |
             kSetDgpsStation,
         [](const ReceiverState& s) {
             EXPECT_NEAR(s.position.latitudeDegrees, -37.3874583, 1e-7);
             EXPECT_NEAR(s.position.longitudeDegrees, 121.97236, 1e-7);
             // The geoid separation is empty here, so neither it nor the ellipsoid height, which
             // needs both altitudes, is in the expected changes. The station flag is expected
             // although its field is empty, because the quality is given.
             EXPECT_DOUBLE_EQ(s.position.altitudeMslMetres, -12.0);
         }},
        {"GGA with every field empty sets nothing and keeps what the last one said",
         {kGga, "GPGGA,,,,,,,,,,M,,M,,"},
         0,
         [](const ReceiverState& s) {
             EXPECT_DOUBLE_EQ(s.position.latitudeDegrees, 57.0 + 9.8067 / 60.0);
             EXPECT_EQ(s.fix.kind, FixKind::Fix);
             // An empty satellite count next to an empty quality must not be read as 0 satellites.
             EXPECT_EQ(s.fix.satellitesUsed, 8);
         }},
        {"a lost fix: quality 0; the position stays the last one known",
         {kGga, "GPGGA,110534.000,,,,,0,00,,,M,,M,,"},
         kSetUtc | kSetFix | kSetDgpsStation,
         [](const ReceiverState& s) {
             EXPECT_EQ(s.fix.kind, FixKind::None);
             EXPECT_EQ(s.fix.satellitesUsed, 0);
             // The lost fix sends empty position fields, and those leave the last known
             // coordinates standing. Only the fix kind and the satellite count change, so a user
             // of the position must look at the fix as well.
             EXPECT_DOUBLE_EQ(s.position.longitudeDegrees, -(2.0 + 7.2822 / 60.0));
         }},
        {"a differential fix with its age in whole seconds and its station",
         {"GPGGA,110533,5709.8067,N,00207.2822,W,2,09,0.9,59.3,M,48.2,M,2.5,0117"},
         kSetUtc | kSetLatitude | kSetLongitude | kSetHdop | kSetAltitudeMsl | kSetGeoidSeparation |
             kSetAltitudeEllipsoid | kSetFix | kSetDgpsStation,
         [](const ReceiverState& s) {
             EXPECT_EQ(s.fix.kind, FixKind::Fix);
             EXPECT_TRUE(s.fix.dgps);
             // The age 2.5 is cut to 2, not rounded, and station 0117 is read as decimal 117
             // despite its leading zero.
             EXPECT_EQ(s.dgps.ageSeconds, 2);
             EXPECT_EQ(s.dgps.stationId, 117);
         }},
        {"dead reckoning",
         {"GPGGA,110533,,,,,6,00,,,M,,M,,"},
         kSetUtc | kSetFix | kSetDgpsStation,
         [](const ReceiverState& s) { EXPECT_EQ(s.fix.kind, FixKind::DeadReckoning); }},
        {"a latitude of eight characters is no latitude",
         {kGga, "GPGLL,4807.038,N,01131.0000,E,123519,A"},
         kSetLongitude | kSetUtc,
         [](const ReceiverState& s) {
             // The latitude keeps the value from the first sentence, while longitude and time of
             // the same GLL are taken. Each field is judged separately, so the position can
             // combine two sentences.
             EXPECT_DOUBLE_EQ(s.position.latitudeDegrees, 57.0 + 9.8067 / 60.0);
             EXPECT_DOUBLE_EQ(s.position.longitudeDegrees, 11.0 + 31.0 / 60.0);
         }},
        {"RMC: speed in metres per second, course, the date; it ends the epoch",
         {"GPRMC,123519.000,A,3723.2475,N,12158.3416,W,10.0,25.69,230394,,,A"},
         kSetUtc | kSetLatitude | kSetLongitude | kSetSpeed | kSetCourse | kEpochEnd,
         [](const ReceiverState& s) {
             EXPECT_DOUBLE_EQ(s.velocity.speedMetresPerSecond, 10.0 * kKnot);
             EXPECT_DOUBLE_EQ(s.velocity.courseDegrees, 25.69);
             EXPECT_EQ(s.utc.year, 2094);  // two-digit years are this century's
             EXPECT_EQ(s.utc.month, 3);
             EXPECT_EQ(s.utc.day, 23);
             EXPECT_NEAR(s.position.longitudeDegrees, -121.97236, 1e-7);
         }},
        {"RMC with an empty speed and course keeps the earlier ones",
         {"GPVTG,25.69,T,,M,10.0,N,18.5,K,A", "GPRMC,123520.000,V,,,,,,,230394,,,N"},
         kSetUtc | kEpochEnd,
         [](const ReceiverState& s) {
             // The RMC has status V and empty speed and course fields, so the values of the VTG
             // before it stay and their flags are missing from the expected changes. Its time and
             // date are still used, and it still ends the epoch.
             EXPECT_DOUBLE_EQ(s.velocity.courseDegrees, 25.69);
             EXPECT_DOUBLE_EQ(s.velocity.speedMetresPerSecond, 10.0 * kKnot);
         }},
        {"GSA: the satellites used and the three DOPs",
         {"GPGSA,A,3,23,04,20,,,,,,,,,,2.1,1.3,1.8"},
         kSetHdop | kSetOtherDops | kSetUsedInFix | kSetFixMode,
         [](const ReceiverState& s) {
             EXPECT_DOUBLE_EQ(s.precision.pdop, 2.1);
             EXPECT_DOUBLE_EQ(s.precision.hdop, 1.3);
             EXPECT_DOUBLE_EQ(s.precision.vdop, 1.8);
             // Satellite n is bit n - 1: 23, 04 and 20 set bits 22, 3 and 19. Empty satellite
             // fields set no bit.
             EXPECT_EQ(s.usedPrns, (1u << 22) | (1u << 3) | (1u << 19));
         }},
        {"GSV: the satellites in view once the group's last sentence came",
         {"GPGSA,A,3,07,,,,,,,,,,,,2.1,1.3,1.8",
          "GPGSV,2,1,05,07,40,050,38,02,41,068,42,26,20,100,,27,10,200,35",
          "GPGSV,2,2,05,31,05,300,22"},
         kSetChannels,
         [](const ReceiverState& s) {
             EXPECT_EQ(s.channelCount, 5);
             EXPECT_EQ(s.channel[0].prn, 7);
             EXPECT_DOUBLE_EQ(s.channel[0].elevationDegrees, 40.0);
             EXPECT_DOUBLE_EQ(s.channel[0].azimuthDegrees, 50.0);
             EXPECT_DOUBLE_EQ(s.channel[0].cn0DbHz, 38.0);
             // The GSA before the group named satellite 07 as used, and that mark is joined to the
             // channel when the group is published. Satellite 02 is in view but was not named.
             EXPECT_TRUE(s.channel[0].usedInFix);
             EXPECT_FALSE(s.channel[1].usedInFix);
             EXPECT_DOUBLE_EQ(s.channel[2].cn0DbHz, 0.0);  // in view, not tracked
             EXPECT_EQ(s.channel[4].prn, 31);
             EXPECT_DOUBLE_EQ(s.channel[4].cn0DbHz, 22.0);
             // The group announces five satellites, so the channel after the fifth stays at zero.
             EXPECT_EQ(s.channel[5].prn, 0);
         }},
        {"GSV: satellites that left the view drop out",
         {"GPGSV,2,1,05,07,40,050,38,02,41,068,42,26,20,100,,27,10,200,35",
          "GPGSV,2,2,05,31,05,300,22", "GPGSV,1,1,02,07,41,051,39,27,11,201,30"},
         kSetChannels,
         [](const ReceiverState& s) {
             EXPECT_EQ(s.channelCount, 2);
             EXPECT_EQ(s.channel[1].prn, 27);
             EXPECT_DOUBLE_EQ(s.channel[1].cn0DbHz, 30.0);
             // Channels 2 to 4 held satellites of the larger group before. They must return to
             // zero, not merely fall outside the channel count.
             for (int i = 2; i < kChannelCount; ++i) {
                 EXPECT_EQ(s.channel[i].prn, 0) << i;
                 EXPECT_DOUBLE_EQ(s.channel[i].cn0DbHz, 0.0) << i;
             }
         }},
        {"GSV: a group's first sentence alone sets nothing yet",
         {"GPGSV,2,1,05,07,40,050,38,02,41,068,42,26,20,100,,27,10,200,35"},
         0,
         [](const ReceiverState& s) { EXPECT_EQ(s.channel[0].prn, 0); }},
        {"the receiver's text",
         {"PSRFTXT,Version 2.3.2"},
         kSetText,
         [](const ReceiverState& s) {
             EXPECT_STREQ(s.text.text, "Version 2.3.2");
             EXPECT_EQ(s.text.count, 1u);
         }},
        {"an unknown sentence sets nothing", {"GPXYZ,1,2,3"}, 0, [](const ReceiverState&) {}},
    };
    for (const StateCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Both the receiver state and the decoder's own values are reset, so no case inherits
        // anything. The case with a group's first sentence alone relies on this when it expects
        // channel 0 to be empty.
        ResetReceiverState();
        ResetNmea();
        // Read must run before the check, because the check looks at the state that these
        // sentences leave behind.
        EXPECT_EQ(Read(c.sentences), c.changes);
        c.check(gReceiverState);
    }
}

// GGA says whether there is a fix, GSA (field 2) its dimension; the sentences
// come in either order, and the kind must not fall back to a fix of unstated
// dimension at every GGA while GSA keeps saying 3-D.
TEST_F(NmeaStateTest, GsaGivesTheFixItsDimension) {
    // The three GSA sentences carry the mode in field 2: here 2 for a 2-D fix, then 3 for 3-D, and
    // 1 for no fix.
    const std::string kGsa2d = "GPGSA,A,2,23,04,20,,,,,,,,,,2.1,1.3,1.8";
    const std::string kGsa3d = "GPGSA,A,3,23,04,20,,,,,,,,,,2.1,1.3,1.8";
    const std::string kGsaNone = "GPGSA,A,1,,,,,,,,,,,,,,,";
    const std::string kGgaNone = "GPGGA,110534.000,,,,,0,00,,,M,,M,,";
    // The same values as kGga except for quality 6, so the difference in the resulting kind comes
    // from the quality alone.
    const std::string kGgaDeadReckoning =
        "GPGGA,110533.250,5709.8067,N,00207.2822,W,6,08,1.0,59.3,M,48.2,M,,0000";
    struct Case {
        const char* what;
        std::vector<std::string> sentences;
        FixKind kind;
        bool fixSet = true;  // the last sentence set the fix's group
    } const cases[] = {
        {"GGA then GSA 3", {kGga, kGsa3d}, FixKind::ThreeD},
        {"GGA then GSA 2", {kGga, kGsa2d}, FixKind::TwoD},
        {"GSA 3 alone", {kGsa3d}, FixKind::ThreeD},
        {"the next GGA keeps 3-D", {kGga, kGsa3d, kGga}, FixKind::ThreeD},
        {"GSA before GGA", {kGsa2d, kGga}, FixKind::TwoD},
        {"3-D to 2-D", {kGga, kGsa3d, kGga, kGsa2d}, FixKind::TwoD},
        {"GGA loses the fix", {kGga, kGsa3d, kGgaNone}, FixKind::None},
        {"GSA loses the fix", {kGga, kGsa3d, kGga, kGsaNone}, FixKind::None},
        {"a fix again: unstated until GSA", {kGsa3d, kGgaNone, kGga}, FixKind::Fix},
        {"a fix again, then GSA", {kGsa3d, kGgaNone, kGga, kGsa3d}, FixKind::ThreeD},
        {"dead reckoning stays through GSA 3", {kGgaDeadReckoning, kGsa3d}, FixKind::DeadReckoning},
        {"GSA with no mode leaves the kind",
         {kGga, kGsa2d, "GPGSA,A,,,,,,,,,,,,,,,,"},
         FixKind::TwoD,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ResetReceiverState();
        const StateChanges last = Read(c.sentences);
        // The dimension outlives later GGA sentences with a fix but not a lost one: GSA 3, GGA
        // quality 0, GGA quality 1 ends as Fix, and only another GSA makes it ThreeD again. Dead
        // reckoning outranks the GSA mode.
        EXPECT_EQ(gReceiverState.fix.kind, c.kind);
        // Whatever set the kind, the fix's group is published with it.
        EXPECT_EQ((last & kGroupFields[static_cast<int>(StateGroup::Fix)]) != 0, c.fixSet);
    }
}

TEST_F(NmeaStateTest, AGroupIsStampedWithTheTimeItWasSet) {
    // The fake clock is set before each sentence because a group takes its stamp when the decoder
    // sets it.
    platform::SetFakeTickCount(1000);
    Read({kGga});
    platform::SetFakeTickCount(2000);
    // VTG sets speed and course only, so Velocity gets 2000 while Position and Fix must keep 1000
    // from the GGA.
    Read({"GPVTG,25.69,T,,M,10.0,N,18.5,K,A"});
    const ReceiverState& s = gReceiverState;
    EXPECT_EQ(s.setAtMs[static_cast<int>(StateGroup::Position)], 1000u);
    EXPECT_EQ(s.setAtMs[static_cast<int>(StateGroup::Fix)], 1000u);
    EXPECT_EQ(s.setAtMs[static_cast<int>(StateGroup::Velocity)], 2000u);
    EXPECT_EQ(s.setAtMs[static_cast<int>(StateGroup::Channels)], 0u);  // never
}

}  // namespace

// Message 41, geodetic navigation data, on status lines 0 and 4 to 13 and on
// the time controls of the configuration pages.

#include <array>
#include <string>

#include "framing/link_state.h"
#include "platform/status_screen.h"
#include "platform/ui.h"
#include "resources/resource_ids.h"
#include "sirf/sirf.h"
#include "sirf_payload.h"
#include "support/reset.h"

using namespace trelvix;

namespace {

// Offsets in message 41.
constexpr size_t kValidity = 1, kNavType = 3, kTimeOfWeek = 7, kYear = 11, kMonth = 13, kDay = 14,
                 kHour = 15, kMinute = 16, kSecond = 17, kLatitude = 23, kLongitude = 27,
                 kAltitudeEllipsoid = 31, kAltitudeMsl = 35, kDatum = 39, kSpeed = 40, kCourse = 42,
                 kHorizontalError = 50, kSatellites = 88, kHdop = 89;

// A 3-D fix with 7 satellites at 60 N 10 E.
Payload Navigation() {
    Payload p(41, 91);
    p.U16(kNavType, 0x0006)
        .U32(kTimeOfWeek, 345600999)
        .U16(kYear, 2005)
        .U8(kMonth, 6)
        .U8(kDay, 9)
        .U8(kHour, 7)
        .U8(kMinute, 4)
        .U16(kSecond, 59999)
        .I32(kLatitude, 600000000)
        .I32(kLongitude, 100000000)
        .I32(kAltitudeEllipsoid, 12345)
        .I32(kAltitudeMsl, -5)
        .U8(kDatum, 21)
        .U16(kSpeed, 150)
        .U16(kCourse, 9000)
        .U32(kHorizontalError, 1234)
        .U8(kSatellites, 7)
        .U8(kHdop, 6);
    return p;
}

class NavigationTest : public TrelvixTest {
  protected:
    void SetUp() override {
        TrelvixTest::SetUp();
        ProtocolMode.store(kProtocolSirf);
    }
};

TEST_F(NavigationTest, FillsEveryNavigationLine) {
    Navigation().Decode();
    EXPECT_EQ(ScreenLine(0), " UTC: 2005-06-09 07:04:59");  // 59999 ms: 59 s
    EXPECT_EQ(ScreenLine(4), " Fix: 3-D Least-Squares, 7 SVs" + Spaces(38));
    EXPECT_EQ(ScreenLine(5), " HDOP: 1.2  ");
    EXPECT_EQ(ScreenLine(6), " EstimatedHorizontalPrecisionError: 12.34 m          ");
    EXPECT_EQ(ScreenLine(7), " Northing: 6679500.00 m             ");
    EXPECT_EQ(ScreenLine(8), " Easting: 556625.00 m             ");
    EXPECT_EQ(ScreenLine(9), " Altitude Ellipsoid: 123.45 m      ");
    EXPECT_EQ(ScreenLine(10), " Altitude MSL: -0.05 m      ");
    EXPECT_EQ(ScreenLine(11), " Speed: 1.50 m/s        ");
    EXPECT_EQ(ScreenLine(12), " Course: 90.00 \u00B0        ");
    EXPECT_EQ(ScreenLine(13), " Map Datum: WGS-84");
    for (int line : {1, 2, 3, 14, 15, 16, 17, 18}) EXPECT_EQ(ScreenLine(line), "") << line;
    EXPECT_EQ(platform::RepaintRequests(), 1u);
}

TEST_F(NavigationTest, ScalesInTheirOwnPrecision) {
    // Altitudes go through single precision (2147483647 becomes 2^31 as a
    // float, and the product keeps float resolution), the horizontal error
    // through double; HDOP byte 0 and the largest speed and course.
    Navigation()
        .I32(kAltitudeEllipsoid, 2147483647)
        .I32(kAltitudeMsl, -2147483647 - 1)
        .U32(kHorizontalError, 4294967295u)
        .U8(kHdop, 0)
        .U16(kSpeed, 65535)
        .U16(kCourse, 35999)
        .Decode();
    EXPECT_EQ(ScreenLine(9), " Altitude Ellipsoid: 21474836.00 m      ");
    EXPECT_EQ(ScreenLine(10), " Altitude MSL: -21474836.00 m      ");
    EXPECT_EQ(ScreenLine(6), " EstimatedHorizontalPrecisionError: 42949672.95 m          ");
    EXPECT_EQ(ScreenLine(5), " HDOP: 0.0  ");
    EXPECT_EQ(ScreenLine(11), " Speed: 655.35 m/s        ");
    EXPECT_EQ(ScreenLine(12), " Course: 359.99 \u00B0        ");

    Navigation().U8(kHdop, 255).U32(kHorizontalError, 0).Decode();
    EXPECT_EQ(ScreenLine(5), " HDOP: 51.0  ");
    EXPECT_EQ(ScreenLine(6), " EstimatedHorizontalPrecisionError: 0.00 m          ");
}

TEST_F(NavigationTest, FixTypeFromModeBitsWithDgpsFlag) {
    struct Case {
        uint16_t navType;
        uint8_t satellites;
        const char* text;
    };
    const std::array<Case, 12> cases{{
        {0x0000, 0, " Fix: No Fix"},
        {0x0001, 1, " Fix: 1 SV Kalman Filter, 1 SVs"},
        {0x0002, 2, " Fix: 2 SV Kalman Filter, 2 SVs"},
        {0x0003, 3, " Fix: 3 SV Kalman Filter, 3 SVs"},
        {0x0004, 9, " Fix: 4+ SV Kalman Filter, 9 SVs"},
        {0x0005, 3, " Fix: 2-D Least-Squares, 3 SVs"},
        {0x0006, 7, " Fix: 3-D Least-Squares, 7 SVs"},
        {0x0007, 0, " Fix: Dead Reckoning"},
        {0x0086, 7, " Fix: 3-D Least-Squares, 7 SVs, DGPS"},
        {0x0080, 0, " Fix: No Fix, DGPS"},
        {0xFF06, 12, " Fix: 3-D Least-Squares, 12 SVs"},  // other high bits ignored
        {0xFF7E, 12, " Fix: 3-D Least-Squares, 12 SVs"},
    }};
    for (const Case& c : cases) {
        Navigation().U16(kNavType, c.navType).U8(kSatellites, c.satellites).Decode();
        const bool dgps = (c.navType & 0x80) != 0;
        EXPECT_EQ(ScreenLine(4), std::string(c.text) + Spaces(dgps ? 32 : 38))
            << "type " << c.navType;
    }
}

TEST_F(NavigationTest, MapDatumNamesAndNumbers) {
    const std::array<std::pair<uint8_t, const char*>, 8> cases{{
        {21, " Map Datum: WGS-84"},
        {178, " Map Datum: Tokyo Mean"},
        {179, " Map Datum: Tokyo Japan"},
        {180, " Map Datum: Tokyo Korea"},
        {181, " Map Datum: Tokyo Okinawa"},
        {0, " Map Datum: 0"},
        {22, " Map Datum: 22"},
        {255, " Map Datum: 255"},
    }};
    for (const auto& [datum, text] : cases) {
        Navigation().U8(kDatum, datum).Decode();
        EXPECT_EQ(ScreenLine(13), text);
    }
}

TEST_F(NavigationTest, FlatProjectionAboutTheOrigin) {
    struct Case {
        int32_t latitude, longitude;
        const char* northing;
        const char* easting;
    };
    const std::array<Case, 4> cases{{
        {0, 100000000, " Northing: 0.00 m             ", " Easting: 1113250.00 m             "},
        {-600000000, -100000000, " Northing: -6679500.00 m             ",
         " Easting: -556625.00 m             "},
        {600000000, -100000000, " Northing: 6679500.00 m             ",
         " Easting: -556625.00 m             "},
        {-1, 0, " Northing: -0.01 m             ", " Easting: 0.00 m             "},
    }};
    for (const Case& c : cases) {
        Navigation().I32(kLatitude, c.latitude).I32(kLongitude, c.longitude).Decode();
        EXPECT_EQ(ScreenLine(7), c.northing) << c.latitude;
        EXPECT_EQ(ScreenLine(8), c.easting) << c.longitude;
    }
}

TEST_F(NavigationTest, InvalidVelocityOrHeadingKeepsTheLastValue) {
    Navigation().Decode();  // 1.50 m/s, 90.00 degrees

    // Velocity invalid (navigation type bit 12): speed kept, course new.
    Navigation().U16(kNavType, 0x1006).U16(kSpeed, 999).U16(kCourse, 4500).Decode();
    EXPECT_EQ(ScreenLine(11), " Speed: 1.50 m/s        ");
    EXPECT_EQ(ScreenLine(12), " Course: 45.00 \u00B0        ");
    EXPECT_EQ(ScreenLine(4), " Fix: 3-D Least-Squares, 7 SVs" + Spaces(38));

    // Heading invalid (validity bit 7): course kept, speed new.
    Navigation().U16(kValidity, 0x0080).U16(kSpeed, 999).U16(kCourse, 100).Decode();
    EXPECT_EQ(ScreenLine(11), " Speed: 9.99 m/s        ");
    EXPECT_EQ(ScreenLine(12), " Course: 45.00 \u00B0        ");

    // Other validity bits (here bit 15, the high byte on the wire) do not
    // hide the course.
    Navigation().U16(kValidity, 0x8000).U16(kCourse, 100).Decode();
    EXPECT_EQ(ScreenLine(12), " Course: 1.00 \u00B0        ");
}

TEST_F(NavigationTest, ShortMessageChangesNothing) {
    Navigation().Decode();
    const std::string before = ScreenLine(0);
    const uint32_t repaints = platform::RepaintRequests();

    Navigation().U16(kYear, 2010).U16(kNavType, 0).Truncate(90).Decode();
    EXPECT_EQ(ScreenLine(0), before);
    EXPECT_EQ(ScreenLine(4), " Fix: 3-D Least-Squares, 7 SVs" + Spaces(38));
    EXPECT_EQ(platform::RepaintRequests(), repaints);
}

// The configuration sheet with page `page` showing, the page having the
// controls the time fields go to.
class NavigationControlsTest : public NavigationTest {
  protected:
    void OpenSheet(platform::DialogId page) {
        const platform::ControlSpec sheet[] = {{-1, platform::ControlKind::Group, u""}};
        platform::OpenDialog(platform::kConfigSheetWindow, u"Configuration", sheet, 1);
        const platform::ControlSpec pages[] = {
            {kUtcLabelControl, platform::ControlKind::Label, u"before"},
            {kTimeOfWeekControl, platform::ControlKind::Edit, u"before"},
        };
        // Page 129 has the UTC label, page 128 the time-of-week field.
        platform::OpenDialog(129, u"Mode", pages, 1);
        platform::OpenDialog(128, u"Initialize", pages + 1, 1);
        platform::SetShowingConfigPage(page);
        platform::SetActiveDialog(platform::kConfigSheetWindow);
    }
    static std::string Control(platform::DialogId page, int control) {
        return platform::ToUtf8(platform::ControlText(page, control));
    }
};

TEST_F(NavigationControlsTest, UtcLabelShowsTheTimeOfDay) {
    OpenSheet(129);
    Navigation().Decode();
    EXPECT_EQ(Control(129, kUtcLabelControl), "07:04:59");
    EXPECT_EQ(Control(128, kTimeOfWeekControl), "before");  // not the showing page
}

TEST_F(NavigationControlsTest, TimeOfWeekInWholeSeconds) {
    OpenSheet(128);
    Navigation().Decode();
    EXPECT_EQ(Control(128, kTimeOfWeekControl), "345600");
    EXPECT_EQ(Control(129, kUtcLabelControl), "before");

    Navigation().U32(kTimeOfWeek, 4294967295u).Decode();  // unsigned throughout
    EXPECT_EQ(Control(128, kTimeOfWeekControl), "4294967");
}

TEST_F(NavigationControlsTest, NothingSetWhenTheSheetIsNotActive) {
    OpenSheet(129);
    platform::SetActiveDialog(platform::kNoDialog);
    Navigation().Decode();
    EXPECT_EQ(Control(129, kUtcLabelControl), "before");
    EXPECT_EQ(ScreenLine(0), " UTC: 2005-06-09 07:04:59");  // the screen still is
}

}  // namespace

// The lines with the time, position, HDOP, speed and course: a parser that
// gets the same field again leaves its line alone only while the line still
// shows what the parser wrote there; any other write to the line, a clear, a
// comma locale or another rounding mode makes it write again.
#include <gtest/gtest.h>
#include <locale.h>

#include <cfenv>
#include <functional>
#include <string>

#include "nmea/nmea.h"
#include "platform/status_screen.h"
#include "support/reset.h"

namespace {

struct Parser {
    const char* name;
    int line;
    std::function<void()> parse;  // the same field every time
    std::string text;             // what the line shows after it
};

std::vector<Parser> Parsers() {
    static char time[] = "123519.00";
    static char latitude[] = "4807.0380";
    static char longitude[] = "01131.0000";
    return {
        {"time", 0, [] { ParseTimeField(time); }, " UTC: 0000-00-00 12:35:19"},
        {"hdop", 4, [] { ParseHdopField("0.9"); }, " HDOP: 0.9  "},
        {"latitude", 5, [] { ParseLatitudeField(latitude, "S"); },
         " Latitude: -48.1173000 \u00B0N      "},
        {"longitude", 6, [] { ParseLongitudeField(longitude, "E"); },
         " Longitude: 11.5166667 \u00B0E        "},
        {"speed", 9, [] { ParseSpeedField("10.0"); }, " Speed: 5.15 m/s        "},
        {"course", 10, [] { ParseCourseField("84.4"); }, " Course: 84.40 \u00B0        "},
    };
}

class NumberLinesTest : public TrelvixTest {};

TEST_F(NumberLinesTest, TheSameFieldWritesAgainAfterAnyOtherWriteToItsLine) {
    // Every way the line can change under the parser's feet.
    const std::function<void(int)> changes[] = {
        [](int line) { WriteStatusLine(line, "other"); },
        [](int line) { WriteStatusLineAt(line, 3, "%d", 7); },
        [](int line) { AppendStatusLine(line, "!"); },
        [](int line) { WriteStatusLineText(line, u"text"); },
        [](int line) { SetStatusLine("set", static_cast<uint8_t>(line)); },
        [](int) { ClearStatusScreen(); },
    };
    for (const Parser& p : Parsers()) {
        SCOPED_TRACE(p.name);
        p.parse();
        ASSERT_EQ(ScreenLine(p.line), p.text);
        p.parse();  // nothing in between: the line stays as it is
        EXPECT_EQ(ScreenLine(p.line), p.text);
        for (const auto& change : changes) {
            change(p.line);
            ASSERT_NE(ScreenLine(p.line), p.text);
            p.parse();
            EXPECT_EQ(ScreenLine(p.line), p.text);
        }
    }
}

TEST_F(NumberLinesTest, AnotherInputWritesAgain) {
    static char time[] = "123519";
    static char date[] = "230394";
    static char latitude[] = "4807.0380";
    ParseTimeField(time);
    ParseDateField(date);  // the same line, from the other half of the time
    EXPECT_EQ(ScreenLine(0), " UTC: 2094-03-23 12:35:19");
    ParseLatitudeField(latitude, "N");
    EXPECT_EQ(ScreenLine(5), " Latitude: 48.1173000 \u00B0N      ");
    ParseLatitudeField(latitude, "S");  // the same field, the other hemisphere
    EXPECT_EQ(ScreenLine(5), " Latitude: -48.1173000 \u00B0N      ");
    ParseHdopField("0.9");
    ParseHdopField("0.90");  // the same value, another text: written again, same line
    EXPECT_EQ(ScreenLine(4), " HDOP: 0.9  ");
    ParseHdopField("1.2");
    EXPECT_EQ(ScreenLine(4), " HDOP: 1.2  ");
}

TEST_F(NumberLinesTest, AnotherRoundingModeOrDecimalPointWritesAgain) {
    // 0.95 is held as the float 0.949999988: "0.9" to nearest, "1.0" upward.
    ParseHdopField("0.95");
    EXPECT_EQ(ScreenLine(4), " HDOP: 0.9  ");
    ASSERT_EQ(std::fesetround(FE_UPWARD), 0);
    ParseHdopField("0.95");
    std::fesetround(FE_TONEAREST);
    EXPECT_EQ(ScreenLine(4), " HDOP: 1.0  ");

    locale_t comma = static_cast<locale_t>(nullptr);
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "de_DE"}) {
        comma = newlocale(LC_NUMERIC_MASK, name, static_cast<locale_t>(nullptr));
        if (comma != static_cast<locale_t>(nullptr)) break;
    }
    if (comma == static_cast<locale_t>(nullptr)) GTEST_SKIP() << "no decimal-comma locale here";
    ParseCourseField("84.4");
    EXPECT_EQ(ScreenLine(10), " Course: 84.40 \u00B0        ");
    locale_t before = uselocale(comma);
    ParseCourseField("84.4");
    uselocale(before);
    freelocale(comma);
    EXPECT_EQ(ScreenLine(10), " Course: 84,40 \u00B0        ");
}

}  // namespace

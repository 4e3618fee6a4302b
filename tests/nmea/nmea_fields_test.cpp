// Field splitting, the number readers and the field parsers.
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "nmea_test_support.h"
#include "platform/status_screen.h"
#include "support/comma_locale.h"

using namespace trelvix;

namespace {

// A plain pointer cannot be added to a literal, so one side of each join below is wrapped in
// std::string first.
const char* const kDeg = "\u00B0";

// --- SplitNmeaFields ----------------------------------------------------------

std::string Numbered(int fields) {
    // Gives as many fields as asked with one comma fewer: Numbered(3) is "F0,F1,F2". Each field
    // names its own index, so a misplaced one is recognisable.
    std::string s = "F0";
    for (int i = 1; i < fields; ++i) s += ",F" + std::to_string(i);
    return s;
}

TEST_F(NmeaTest, SplitGivesCommasPlusOneFieldsCappedAtTwenty) {
    struct Case {
        std::string sentence;
        uint8_t count;
        std::vector<std::string> fields;
    };
    std::vector<std::string> first20;
    for (int i = 0; i < 20; ++i) first20.push_back("F" + std::to_string(i));
    // An empty sentence still has one field, an empty one, and trailing commas each open another
    // empty field. Past the cap, the text of field 19 must still end at its own comma instead of
    // running on with the rest.
    const Case cases[] = {
        {"GPGGA", 1, {"GPGGA"}},     {"", 1, {""}},      {"GPGLL,a,b", 3, {"GPGLL", "a", "b"}},
        {"X,,", 3, {"X", "", ""}},   {",", 2, {"", ""}}, {Numbered(20), 20, first20},  // 19 commas
        {Numbered(26), 20, first20},                                                   // 25 commas
        {Numbered(21), 20, first20},  // 20 commas: an empty 21st field is not counted
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sentence);
        EXPECT_EQ(Split(c.sentence), c.count);
        // Stops the test when the count is wrong, since the loop below reads that many entries of
        // the table.
        ASSERT_EQ(NmeaFieldTable.count, c.count);
        for (size_t k = 0; k < c.fields.size(); ++k)
            EXPECT_EQ(std::string(NmeaFieldTable.field[k]), c.fields[k]) << "field " << k;
    }
}

TEST_F(NmeaTest, SplitWorksInPlaceAndLeavesTextAfterTheTwentiethCommaAlone) {
    Split(Numbered(23));
    // Fields point into the sentence itself.
    EXPECT_EQ(NmeaFieldTable.field[0], buffer_);
    // "F0" and the comma after it take three characters, so F1 starts at offset 3.
    EXPECT_EQ(NmeaFieldTable.field[1], buffer_ + 3);
    // F19 ends at the 20th comma; the commas after it are untouched.
    std::string rest(NmeaFieldTable.field[19] + 4);
    // F19 is three characters long and its terminator replaces the 20th comma, so the untouched
    // remainder begins four characters after the start of the field.
    EXPECT_EQ(rest, "F20,F21,F22");
}

// --- number readers ----------------------------------------------------------

TEST(NmeaNumbers, DecimalValueReadsLikeStrtodInTheCLocale) {
    struct Case {
        const char* text;
        double value;
    };
    // An exponent without digits is ignored, so "1e+" reads as 1. Hexadecimal, inf and nan are
    // where the reader parts from strtod: "0x1A" stops at the x and gives 0, where strtod would
    // give 26.
    const Case cases[] = {
        {"1.05", 1.05},
        {"-2.5", -2.5},
        {"+3", 3.0},
        {"12.5xyz", 12.5},
        {".5", 0.5},
        {"5.", 5.0},
        {"1e2", 100.0},
        {"2.5E-1", 0.25},
        {"1e", 1.0},
        {"1e+", 1.0},
        {" 7.25", 7.25},
        {"1,05", 1.0},
        {"", 0.0},
        {"abc", 0.0},
        {"-", 0.0},
        {"-.", 0.0},
        {".", 0.0},
        {"0x1A", 0.0},
        {"inf", 0.0},
        {"nan", 0.0},
        {"5709.8067", 5709.8067},
        {"0.016666666666666666", 0.016666666666666666},
        // Out of a double's range: infinity when too large, zero when too small.
        {"1e400", INFINITY},
        {"-1e400", -INFINITY},
        {"1e-400", 0.0},
        {"-1e-400", -0.0},
    };
    for (const Case& c : cases) {
        const double value = NmeaDecimalValue(c.text);
        // Compared exactly, not within a tolerance: the reader must produce the very double that
        // the compiler makes from the same digits.
        EXPECT_EQ(value, c.value) << '"' << c.text << '"';
        // Zero and minus zero compare equal, so the sign needs its own check. "-1e-400" must keep
        // its minus sign, while a lone "-" must give plain zero.
        EXPECT_EQ(std::signbit(value), std::signbit(c.value)) << '"' << c.text << '"';
    }
}

TEST(NmeaNumbers, IntegerValueStopsAtTheFirstNonDigitAndSaturates) {
    struct Case {
        const char* text;
        int32_t value;
    };
    // A leading zero does not mean octal, so "08" is 8, and a fraction is dropped, so "2.5" is 2.
    // Eleven nines do not fit in 32 bits and stop at the largest value instead of wrapping round.
    const Case cases[] = {
        {"08", 8},
        {"2.5", 2},
        {"3.4", 3},
        {"-3", -3},
        {"+12", 12},
        {" 42", 42},
        {"", 0},
        {"x1", 0},
        {"-", 0},
        {"2147483647", INT32_MAX},
        {"99999999999", INT32_MAX},
        {"-2147483648", INT32_MIN},
        {"-99999999999", INT32_MIN},
    };
    for (const Case& c : cases)
        EXPECT_EQ(NmeaIntegerValue(c.text), c.value) << '"' << c.text << '"';
}

// Under Qt the process takes its locale from the environment; a locale with a
// decimal comma must not change what a field reads nor how its line shows it.
TEST_F(NmeaTest, NumbersIgnoreACommaLocale) {
    const char* comma = CommaLocaleName();
    if (comma == nullptr) GTEST_SKIP() << "no locale with a decimal comma available";
    // Copied into a string because a later setlocale call may overwrite the text that the returned
    // pointer refers to.
    const std::string saved = std::setlocale(LC_ALL, nullptr);
    ASSERT_NE(std::setlocale(LC_ALL, comma), nullptr);
    // The locale really reads a comma (else this test would prove nothing).
    const double plain = std::strtod("1.05", nullptr);
    // The results are only collected while the comma locale is active and are checked after it is
    // restored. A failing ASSERT leaves the function at once and would otherwise pass the comma
    // locale on to later tests.
    const double read = NmeaDecimalValue("1.05");
    const double commaText = NmeaDecimalValue("1,05");
    const double minutes = NmeaDecimalValue("23.2475");
    DrawNmeaLines(gReceiverState, ParseCourseField("84.4"));
    char latitude[] = "3723.2475";
    DrawNmeaLines(gReceiverState, ParseLatitudeField(latitude, "N"));
    std::setlocale(LC_ALL, saved.c_str());

    // Under a decimal comma strtod stops at the point of "1.05" and returns 1, which shows that
    // the locale was in force during the readings above.
    ASSERT_EQ(plain, 1.0);
    EXPECT_EQ(read, 1.05);
    EXPECT_EQ(commaText, 1.0);
    EXPECT_EQ(minutes, 23.2475);
    EXPECT_EQ(ScreenLine(10), std::string(" Course: 84.40 ") + kDeg + "        ");
    EXPECT_EQ(ScreenLine(5), std::string(" Latitude: 37.3874583 ") + kDeg + "N      ");
}

// --- field parsers -----------------------------------------------------------

// A parser either writes its line or leaves the marker text standing.
constexpr const char* kUntouched = "untouched";

struct ParserCase {
    const char* field;
    const char* hemisphere;
    std::string line;  // kUntouched: the line keeps its text
};

// Puts the marker on the line, runs the parser and draws only what it reports. A refused field
// reports nothing, so the marker survives and the comparison with kUntouched holds.
void CheckParser(int line, StateChanges (*parse)(char*, const char*), const ParserCase& c) {
    SCOPED_TRACE(std::string(c.field) + " " + c.hemisphere);
    WriteStatusLine<"%s">(line, kUntouched);
    // The parsers take a writable char pointer, so the literal is copied into a local array first.
    char field[32];
    std::snprintf(field, sizeof field, "%s", c.field);
    DrawNmeaLines(gReceiverState, parse(field, c.hemisphere));
    EXPECT_EQ(ScreenLine(line), c.line);
}

TEST_F(NmeaTest, LatitudeNeedsNineCharactersWithThePointAtFourAndSouthIsNegative) {
    const std::string n = std::string(kDeg) + "N      ";
    // 3723.2475 is 37 degrees and 23.2475 minutes, and 23.2475 / 60 is 0.3874583. South appears as
    // a minus sign while the letter after the degree sign stays N, and a missing hemisphere counts
    // as north. 37232.475 has the right length, so only the position of its point, counted from 0,
    // rejects it.
    const ParserCase cases[] = {
        {"3723.2475", "N", " Latitude: 37.3874583 " + n},
        {"3723.2475", "S", " Latitude: -37.3874583 " + n},
        {"3723.2475", "", " Latitude: 37.3874583 " + n},
        {"5709.8067", "N", " Latitude: 57.1634450 " + n},
        {"4807.038", "N", kUntouched},    // 8 characters
        {"4807.03800", "N", kUntouched},  // 10 characters
        {"37232.475", "N", kUntouched},   // point at 5
        {"", "N", kUntouched},
    };
    for (const ParserCase& c : cases) CheckParser(5, ParseLatitudeField, c);
}

TEST_F(NmeaTest, LongitudeNeedsTenCharactersWithThePointAtFiveAndWestCountsFrom360) {
    const std::string e = std::string(kDeg) + "E        ";
    // West is shown as 360 minus the value: 12158.3416 is 121.97236 degrees, which gives
    // 238.02764. 0113100.00 has the required ten characters and is refused only for its point at
    // 7.
    const ParserCase cases[] = {
        {"12158.3416", "E", " Longitude: 121.9723600 " + e},
        {"12158.3416", "W", " Longitude: 238.0276400 " + e},
        {"00207.2822", "W", " Longitude: 357.8786300 " + e},
        {"02528.3627", "E", " Longitude: 25.4727117 " + e},
        {"01131.000", "E", kUntouched},   // 9 characters
        {"01131.00", "E", kUntouched},    // 8 characters
        {"0113100.00", "E", kUntouched},  // point at 7
        {"", "E", kUntouched},
    };
    for (const ParserCase& c : cases) CheckParser(6, ParseLongitudeField, c);
}

TEST_F(NmeaTest, SpeedCourseAndHdopFormatTheirFloatsAndIgnoreEmptyFields) {
    struct Case {
        StateChanges (*parse)(const char*);
        int line;
        const char* field;
        std::string text;
    };
    const std::string deg = kDeg;
    // An empty field leaves the line alone, but text without digits, such as "fast", reads as 0
    // and is drawn. 10 knots is 10 * 1853.2 / 3600 = 5.148 m/s; a mile of 1852 m would give 5.144
    // and show 5.14.
    const Case cases[] = {
        // Knots at 1853.2 m per nautical mile: 10 kn is 5.15 m/s (not 5.14).
        {ParseSpeedField, 9, "10.0", " Speed: 5.15 m/s        "},
        {ParseSpeedField, 9, "1.0", " Speed: 0.51 m/s        "},
        {ParseSpeedField, 9, "0.00", " Speed: 0.00 m/s        "},
        {ParseSpeedField, 9, "fast", " Speed: 0.00 m/s        "},
        {ParseSpeedField, 9, "", kUntouched},
        {ParseCourseField, 10, "25.69", " Course: 25.69 " + deg + "        "},
        {ParseCourseField, 10, "0.045", " Course: 0.05 " + deg + "        "},  // float
        {ParseCourseField, 10, "", kUntouched},
        {ParseHdopField, 4, "1.05", " HDOP: 1.0  "},  // the float of 1.05 is below it
        {ParseHdopField, 4, "1.3", " HDOP: 1.3  "},
        {ParseHdopField, 4, "1e400", " HDOP: inf  "},  // beyond a double's range
        {ParseHdopField, 4, "", kUntouched},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.field);
        WriteStatusLine<"%s">(c.line, kUntouched);
        DrawNmeaLines(gReceiverState, c.parse(c.field));
        EXPECT_EQ(ScreenLine(c.line), c.text);
    }
}

TEST_F(NmeaTest, TimeAndDateCombineInTheUtcLine) {
    char time[] = "123519.000";
    DrawNmeaLines(gReceiverState, ParseTimeField(time));
    EXPECT_EQ(ScreenLine(0), " UTC: 0000-00-00 12:35:19");
    // Day, month and two-digit year, to which 2000 is added: 230394 becomes 23 March 2094.
    char date[] = "230394";
    DrawNmeaLines(gReceiverState, ParseDateField(date));
    EXPECT_EQ(ScreenLine(0), " UTC: 2094-03-23 12:35:19");
    char later[] = "235960";
    DrawNmeaLines(gReceiverState, ParseTimeField(later));
    // The time replaces only its own part and keeps the date set before it. Second 60 is shown as
    // received, without carrying into the next minute.
    EXPECT_EQ(ScreenLine(0), " UTC: 2094-03-23 23:59:60");
    EXPECT_EQ(NmeaUtc.year, 2094);
    EXPECT_EQ(NmeaUtc.month, 3);
    EXPECT_EQ(NmeaUtc.day, 23);
    // The parsers leave the sentence as it was.
    EXPECT_STREQ(time, "123519.000");
    EXPECT_STREQ(date, "230394");
}

TEST_F(NmeaTest, ShortTimeAndDateFieldsChangeNothingAndReadNothingBeyondTheField) {
    char time[] = "101010";
    DrawNmeaLines(gReceiverState, ParseTimeField(time));
    char date[] = "010203";
    DrawNmeaLines(gReceiverState, ParseDateField(date));
    const std::string before = ScreenLine(0);
    ASSERT_EQ(before, " UTC: 2003-02-01 10:10:10");

    // Six digits are the least that either parser accepts, so lengths 0 to 5 must all be refused.
    for (size_t length = 0; length < 6; ++length) {
        SCOPED_TRACE(length);
        // The field ends early; digits stand right after its terminator.
        char sentence[16] = "99999999999999";
        // Behind the terminator the nines go on, so a parser that read past the end would find six
        // digits and put 99 into the time or date.
        sentence[length] = '\0';
        // Built with an explicit size so that the copy includes the terminator and the bytes
        // behind it; the comparison at the end then covers the whole array.
        const std::string copy(sentence, sizeof sentence);
        DrawNmeaLines(gReceiverState, ParseTimeField(sentence));
        DrawNmeaLines(gReceiverState, ParseDateField(sentence));
        EXPECT_EQ(ScreenLine(0), before);
        EXPECT_EQ(NmeaUtc.hour, 10);
        EXPECT_EQ(NmeaUtc.year, 2003);
        EXPECT_EQ(std::string(sentence, sizeof sentence), copy);
    }
}

}  // namespace

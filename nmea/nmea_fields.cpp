// The field parsers: each turns one NMEA field into a value and writes it,
// formatted, into its own status line.
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <system_error>

#include "nmea/nmea.h"
#include "platform/status_screen.h"
#include "resources/status_layout.h"

namespace trelvix {

namespace {

// 1/60 and the knot in metres per second as the receiver display has always
// used them: the doubles nearest to 1/60 and to 1853.2/3600.
constexpr double kOneSixtieth = 0.016666666666666666;
constexpr double kKnotInMetresPerSecond = 0.5147777777777778;

inline bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}
inline bool IsSpace(char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// True when the text has at least n characters before its terminator; reads
// no character past the terminator.
bool HasAtLeast(const char* text, size_t n) {
    for (size_t i = 0; i < n; ++i)
        if (text[i] == '\0') return false;
    return true;
}

// The number in characters 0 and 1 of a time or date field.
uint16_t TwoCharacterValue(const char* text) {
    const char pair[3] = {text[0], text[1], '\0'};
    return static_cast<uint16_t>(NmeaIntegerValue(pair));
}

// The decimal value of the first n characters (the degrees of a position).
double PrefixDecimalValue(const char* text, size_t n) {
    char prefix[4] = {};
    std::memcpy(prefix, text, n);
    return NmeaDecimalValue(prefix);
}

// For a number that std::from_chars found out of range (its text starting at
// p, after the sign): whether it is too large for a double rather than too
// small. The power of ten of its first significant digit decides: at least
// 308 for the ones too large, at most -324 for the ones too small.
bool TooLarge(const char* p) {
    long exponent = -1;  // one less than the significant digits before the point
    bool significant = false;
    for (; IsDigit(*p); ++p) {
        significant = significant || *p != '0';
        if (significant) ++exponent;
    }
    if (*p == '.') {
        ++p;
        if (!significant) {
            // 0.001 is 1e-3: one down per zero after the point, and one more.
            exponent = -1;
            for (; *p == '0'; ++p) --exponent;
        }
        while (IsDigit(*p)) ++p;
    }
    if (*p == 'e' || *p == 'E') {
        const char* e = p + 1;
        const bool negative = *e == '-';
        if (*e == '+' || *e == '-') ++e;
        long written = 0;  // held below 10^9, far beyond any double's range
        for (; IsDigit(*e); ++e)
            if (written < 100000000) written = written * 10 + (*e - '0');
        exponent += negative ? -written : written;
    }
    return exponent >= 0;
}

void WriteUtcLine() {
    WriteStatusLine<" UTC: %04u-%02u-%02u %02u:%02u:%02u">(
        kUtcLine, unsigned{NmeaUtc.year}, unsigned{NmeaUtc.month}, unsigned{NmeaUtc.day},
        unsigned{NmeaUtc.hour}, unsigned{NmeaUtc.minute}, unsigned{NmeaUtc.second});
}

}  // namespace

double NmeaDecimalValue(const char* text) {
    const char* p = text;
    while (IsSpace(*p)) ++p;
    const bool negative = *p == '-';
    if (*p == '+' || *p == '-') ++p;
    // A number needs a digit before or just after its decimal point; "inf",
    // "nan" and the like are text. Fields hold decimal numbers only: "0x1A"
    // is the number 0 followed by text.
    if (!IsDigit(*p) && !(*p == '.' && IsDigit(p[1]))) return 0.0;
    double value = 0.0;
    const std::from_chars_result read =
        std::from_chars(p, p + std::strlen(p), value, std::chars_format::general);
    if (read.ec == std::errc::result_out_of_range) {
        // What the exact value rounds to: infinity or zero.
        value = TooLarge(p) ? std::numeric_limits<double>::infinity() : 0.0;
    }
    return negative ? -value : value;
}

int32_t NmeaIntegerValue(const char* text) {
    const char* p = text;
    while (IsSpace(*p)) ++p;
    bool negative = *p == '-';
    if (*p == '+' || *p == '-') ++p;
    constexpr int64_t kLimit = int64_t{1} << 31;
    int64_t value = 0;
    for (; IsDigit(*p); ++p) {
        value = value * 10 + (*p - '0');
        if (value > kLimit) value = kLimit;  // saturates, stays in range
    }
    if (negative) return static_cast<int32_t>(-value);
    return static_cast<int32_t>(value < kLimit ? value : kLimit - 1);
}

// hhmmss.sss; the fraction of the second is not shown.
// Receivers send an empty time field until they know the time. A field of
// fewer than six characters holds no time: NmeaUtc and line 0 stay as they
// are, and nothing after the field's end is read.
void ParseTimeField(char* field) {
    if (!HasAtLeast(field, 6)) return;
    NmeaUtc.hour = TwoCharacterValue(field);
    NmeaUtc.minute = TwoCharacterValue(field + 2);
    NmeaUtc.second = TwoCharacterValue(field + 4);
    WriteUtcLine();
}

// ddmmyy, the year in this century. A field of fewer than six characters is
// ignored like a short time field.
void ParseDateField(char* field) {
    if (!HasAtLeast(field, 6)) return;
    NmeaUtc.day = TwoCharacterValue(field);
    NmeaUtc.month = TwoCharacterValue(field + 2);
    NmeaUtc.year = static_cast<uint16_t>(2000 + TwoCharacterValue(field + 4));
    WriteUtcLine();
}

// The value is shown as the float it is held in: 1.05 shows as 1.0.
void ParseHdopField(const char* field) {
    if (field[0] == '\0') return;
    float hdop = static_cast<float>(NmeaDecimalValue(field));
    WriteStatusLine<" HDOP: %03.01f  ">(kNmeaHdopLine, static_cast<double>(hdop));
}

// ddmm.mmmm; southern latitudes show as negative numbers.
void ParseLatitudeField(char* field, const char* hemisphere) {
    if (std::strlen(field) != 9 || field[4] != '.') return;
    double minutes = NmeaDecimalValue(field + 2);
    double latitude = PrefixDecimalValue(field, 2) + minutes * kOneSixtieth;
    if (hemisphere[0] == 'S') latitude = -latitude;
    WriteStatusLine<" Latitude: %09.07f \xB0N      ">(kNmeaLatitudeLine, latitude);
}

// dddmm.mmmm; every longitude shows as an east longitude from 0 to 360.
void ParseLongitudeField(char* field, const char* hemisphere) {
    if (std::strlen(field) != 10 || field[5] != '.') return;
    double minutes = NmeaDecimalValue(field + 3);
    double longitude = PrefixDecimalValue(field, 3) + minutes * kOneSixtieth;
    if (hemisphere[0] == 'W') longitude = 360.0 - longitude;
    WriteStatusLine<
        " Longitude: %09.07f \xB0"
        "E        ">(kNmeaLongitudeLine, longitude);
}

// Knots in, metres per second out.
void ParseSpeedField(const char* field) {
    if (field[0] == '\0') return;
    float speed = static_cast<float>(NmeaDecimalValue(field) * kKnotInMetresPerSecond);
    WriteStatusLine<" Speed: %04.02f m/s        ">(kNmeaSpeedLine, static_cast<double>(speed));
}

void ParseCourseField(const char* field) {
    if (field[0] == '\0') return;
    float course = static_cast<float>(NmeaDecimalValue(field));
    WriteStatusLine<" Course: %04.02f \xB0        ">(kNmeaCourseLine, static_cast<double>(course));
}

}  // namespace trelvix

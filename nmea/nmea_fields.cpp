// The field parsers: each turns one NMEA field into a value and writes it,
// formatted, into its own status line.
#include <locale.h>
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "app/status_screen.h"
#include "nmea/nmea.h"
#include "platform/powers_of_ten.h"

namespace {

// The "C" numeric rules, made once at start-up so that reading a number never
// allocates and never depends on the locale the process runs under (a German
// locale would otherwise read "1.05" as 1).
const locale_t classicNumerics = newlocale(LC_NUMERIC_MASK, "C", static_cast<locale_t>(nullptr));

// 1/60 and the knot in metres per second as the receiver display has always
// used them: the doubles nearest to 1/60 and to 1853.2/3600.
constexpr double kOneSixtieth = 0.016666666666666666;
constexpr double kKnotInMetresPerSecond = 0.5147777777777778;

constexpr int kUtcLine = 0;
constexpr int kHdopLine = 4;
constexpr int kLatitudeLine = 5;
constexpr int kLongitudeLine = 6;
constexpr int kSpeedLine = 9;
constexpr int kCourseLine = 10;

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

// Powers of ten that a double holds exactly, and as integers.
constexpr double kExactPowersOfTen[23] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                          1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                          1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
constexpr uint64_t kExactLimit = uint64_t{1} << 53;

// The number that starts at p (digits, point, digits, exponent; its sign
// already read) when strtod's result can be had with one floating-point
// operation: its significant digits make an integer w of at most 2^53 and its
// value is w * 10^k with |k| <= 22. Then w and 10^k are both exact doubles, so
// one multiplication or division rounds the exact value once, in the current
// rounding mode, as strtod rounds it (W. D. Clinger's fast path). The sign goes
// into w before that one rounding, so directed rounding modes agree too.
// False for every other number, which strtod reads.
bool ExactDecimal(const char* p, bool negative, double& value) {
    uint64_t w = 0;
    size_t digits = 0;     // significant digits in w (at most 19, so w cannot overflow)
    int pendingZeros = 0;  // zeros read but not yet multiplied into w
    int scale = 0;         // value = w * 10^(pendingZeros + scale + exponent)
    bool fraction = false;
    for (;; ++p) {
        if (*p == '.' && !fraction) {
            fraction = true;
            continue;
        }
        if (!IsDigit(*p)) break;
        if (fraction) --scale;
        const unsigned digit = static_cast<unsigned>(*p - '0');
        if (digit == 0) {
            // Zeros only count once a digit follows; trailing ones are a power
            // of ten, and leading ones nothing at all.
            if (digits != 0) ++pendingZeros;
            continue;
        }
        digits += static_cast<size_t>(pendingZeros) + 1;
        if (digits > 19) return false;
        w = w * platform::kPowersOfTen[pendingZeros + 1] + digit;
        pendingZeros = 0;
    }
    if (w > kExactLimit) return false;
    int exponent = 0;
    if (*p == 'e' || *p == 'E') {
        const char* e = p + 1;
        const bool negativeExponent = *e == '-';
        if (*e == '+' || *e == '-') ++e;
        if (IsDigit(*e)) {
            for (; IsDigit(*e); ++e) {
                exponent = exponent * 10 + (*e - '0');
                if (exponent > 10000) return false;
            }
            if (negativeExponent) exponent = -exponent;
        }
    }
    const int k = pendingZeros + scale + exponent;
    if (w == 0) {
        value = negative ? -0.0 : 0.0;
        return true;
    }
    if (k < -22 || k > 22) return false;
    const double signedW = negative ? -static_cast<double>(w) : static_cast<double>(w);
    value = k >= 0 ? signedW * kExactPowersOfTen[k] : signedW / kExactPowersOfTen[-k];
    return true;
}

void WriteUtcLine() {
    WriteStatusLine(kUtcLine, " UTC: %04u-%02u-%02u %02u:%02u:%02u", unsigned{NmeaUtc.year},
                    unsigned{NmeaUtc.month}, unsigned{NmeaUtc.day}, unsigned{NmeaUtc.hour},
                    unsigned{NmeaUtc.minute}, unsigned{NmeaUtc.second});
}

}  // namespace

double NmeaDecimalValue(const char* text) {
    const char* p = text;
    while (IsSpace(*p)) ++p;
    bool negative = *p == '-';
    if (*p == '+' || *p == '-') ++p;
    // A number needs a digit before or just after its decimal point; "inf",
    // "nan" and the like are text.
    if (!IsDigit(*p) && !(*p == '.' && IsDigit(p[1]))) return 0.0;
    // Fields hold decimal numbers only: "0x1A" is the number 0 followed by
    // text, not a hexadecimal number.
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) return negative ? -0.0 : 0.0;
    double value;
    if (ExactDecimal(p, negative, value)) return value;
    if (classicNumerics == static_cast<locale_t>(nullptr)) return strtod(text, nullptr);
    return strtod_l(text, nullptr, classicNumerics);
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
    WriteStatusLine(kHdopLine, " HDOP: %03.01f  ", static_cast<double>(hdop));
}

// ddmm.mmmm; southern latitudes show as negative numbers.
void ParseLatitudeField(char* field, const char* hemisphere) {
    if (std::strlen(field) != 9 || field[4] != '.') return;
    double minutes = NmeaDecimalValue(field + 2);
    double latitude = PrefixDecimalValue(field, 2) + minutes * kOneSixtieth;
    if (hemisphere[0] == 'S') latitude = -latitude;
    WriteStatusLine(kLatitudeLine, " Latitude: %09.07f \xB0N      ", latitude);
}

// dddmm.mmmm; every longitude shows as an east longitude from 0 to 360.
void ParseLongitudeField(char* field, const char* hemisphere) {
    if (std::strlen(field) != 10 || field[5] != '.') return;
    double minutes = NmeaDecimalValue(field + 3);
    double longitude = PrefixDecimalValue(field, 3) + minutes * kOneSixtieth;
    if (hemisphere[0] == 'W') longitude = 360.0 - longitude;
    WriteStatusLine(kLongitudeLine,
                    " Longitude: %09.07f \xB0"
                    "E        ",
                    longitude);
}

// Knots in, metres per second out.
void ParseSpeedField(const char* field) {
    if (field[0] == '\0') return;
    float speed = static_cast<float>(NmeaDecimalValue(field) * kKnotInMetresPerSecond);
    WriteStatusLine(kSpeedLine, " Speed: %04.02f m/s        ", static_cast<double>(speed));
}

void ParseCourseField(const char* field) {
    if (field[0] == '\0') return;
    float course = static_cast<float>(NmeaDecimalValue(field));
    WriteStatusLine(kCourseLine, " Course: %04.02f \xB0        ", static_cast<double>(course));
}

// The field parsers: each turns one NMEA field into a value of the receiver
// state.
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <system_error>

#include "nmea/nmea.h"
#include "receiver/receiver_state.h"

namespace trelvix {

namespace {

// 1/60 and the knot in metres per second as the receiver display has always
// used them: the doubles nearest to 1/60 and to 1853.2/3600 (so 10 kn read
// 5.147... m/s, shown 5.15).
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

// The date and time so far into the receiver state.
StateChanges TakeUtc() {
    UtcRecord& utc = gReceiverState.utc;
    utc.year = NmeaUtc.year;
    utc.month = NmeaUtc.month;
    utc.day = NmeaUtc.day;
    utc.hour = NmeaUtc.hour;
    utc.minute = NmeaUtc.minute;
    utc.second = NmeaUtc.second;
    return kSetUtc;
}

// The milliseconds of "hhmmss.sss" (up to three digits after the point; none: 0).
uint16_t Milliseconds(const char* fraction) {
    if (fraction[0] != '.') return 0;
    unsigned ms = 0;
    unsigned scale = 100;
    for (const char* p = fraction + 1; IsDigit(*p) && scale > 0; ++p, scale /= 10)
        ms += static_cast<unsigned>(*p - '0') * scale;
    return static_cast<uint16_t>(ms);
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

// hhmmss.sss. Receivers send an empty time field until they know the time. A
// field of fewer than six characters holds no time: NmeaUtc and the state stay
// as they are, and nothing after the field's end is read.
StateChanges ParseTimeField(char* field) {
    if (!HasAtLeast(field, 6)) return 0;
    NmeaUtc.hour = TwoCharacterValue(field);
    NmeaUtc.minute = TwoCharacterValue(field + 2);
    NmeaUtc.second = TwoCharacterValue(field + 4);
    gReceiverState.utc.millisecond = Milliseconds(field + 6);
    return TakeUtc();
}

// ddmmyy, the year in this century. A field of fewer than six characters is
// ignored like a short time field.
StateChanges ParseDateField(char* field) {
    if (!HasAtLeast(field, 6)) return 0;
    NmeaUtc.day = TwoCharacterValue(field);
    NmeaUtc.month = TwoCharacterValue(field + 2);
    NmeaUtc.year = static_cast<uint16_t>(2000 + TwoCharacterValue(field + 4));
    return TakeUtc();
}

StateChanges ParseHdopField(const char* field) {
    if (field[0] == '\0') return 0;
    gReceiverState.precision.hdop = NmeaDecimalValue(field);
    return kSetHdop;
}

// ddmm.mmmm; southern latitudes are negative.
StateChanges ParseLatitudeField(char* field, const char* hemisphere) {
    if (std::strlen(field) != 9 || field[4] != '.') return 0;
    double minutes = NmeaDecimalValue(field + 2);
    double latitude = PrefixDecimalValue(field, 2) + minutes * kOneSixtieth;
    if (hemisphere[0] == 'S') latitude = -latitude;
    gReceiverState.position.latitudeDegrees = latitude;
    return kSetLatitude;
}

// dddmm.mmmm; western longitudes are negative.
StateChanges ParseLongitudeField(char* field, const char* hemisphere) {
    if (std::strlen(field) != 10 || field[5] != '.') return 0;
    double minutes = NmeaDecimalValue(field + 3);
    double longitude = PrefixDecimalValue(field, 3) + minutes * kOneSixtieth;
    if (hemisphere[0] == 'W') longitude = -longitude;
    gReceiverState.position.longitudeDegrees = longitude;
    return kSetLongitude;
}

// Knots in, metres per second out.
StateChanges ParseSpeedField(const char* field) {
    if (field[0] == '\0') return 0;
    gReceiverState.velocity.speedMetresPerSecond = NmeaDecimalValue(field) * kKnotInMetresPerSecond;
    return kSetSpeed;
}

StateChanges ParseCourseField(const char* field) {
    if (field[0] == '\0') return 0;
    gReceiverState.velocity.courseDegrees = NmeaDecimalValue(field);
    return kSetCourse;
}

}  // namespace trelvix

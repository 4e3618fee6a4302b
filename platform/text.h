// Text services: the 8-bit system code page and formatted output into UTF-16.
//
// The system code page on this port is Windows-1252, the code page receivers
// use for their free text. Every 8-bit text that reaches the screen or a
// control is converted here. Status-line templates are 8-bit printf templates
// in that code page (their only non-ASCII character is the degree sign, 0xB0
// in the code page and U+00B0 in UTF-16).
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "platform/powers_of_ten.h"

namespace trelvix::platform {

// Windows-1252 0x80..0x9F; the five unassigned bytes map to the C1 controls of
// the same value, as the system's converter does.
inline constexpr char16_t kHighControls[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// UTF-16 code unit for one byte of the system code page.
constexpr char16_t CodePageToUnit(unsigned char byte) {
    if (byte >= 0x80 && byte < 0xA0) return kHighControls[byte - 0x80];
    return static_cast<char16_t>(byte);
}
// Byte of the system code page for one UTF-16 code unit; '?' when it has none.
unsigned char UnitToCodePage(char16_t unit);

// Converts the NUL-terminated 8-bit text into out (capacity cap code units,
// terminator included). Text that does not fit is cut at cap - 1 units; the
// result is always terminated when cap > 0. Returns the units written.
size_t CodePageToUtf16(const char* text, char16_t* out, size_t cap);
// The reverse, for files and the serial line.
size_t Utf16ToCodePage(const char16_t* text, char* out, size_t cap);

// printf-formats an 8-bit template (system code page) and writes the result
// as UTF-16 into out (capacity cap, terminator included), cut at cap - 1
// units and at 511 units. Returns the units written. Allocates nothing.
// The text is the C library's in the "C" locale under the default rounding
// mode, whatever locale the process runs under: numbers always have a
// decimal point. The conversions the templates use (%% %d %i %u %x %X %s %f
// with the '0' flag, a width and a precision) are made here; any other
// conversion goes to the C library.
size_t FormatWide(char16_t* out, size_t cap, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
size_t FormatWideV(char16_t* out, size_t cap, const char* format, va_list args);

// A template given as a template argument: FormatWide<"HDOP %03.01f">(out,
// cap, hdop) makes the same text as FormatWide(out, cap, "HDOP %03.01f",
// hdop), but the template is read when the program is compiled: its literal
// text is UTF-16 already and its conversions are parsed. It may use only the
// conversions made here (%% %d %i %u %x %X %s %f with the '0' flag, a width
// and a precision), and each value must have its conversion's type exactly:
// int for %d and %i, unsigned for %u %x %X, double for %f, const char* for %s.
// Anything else does not compile.
template <size_t N>
struct Template {
    char text[N];
    consteval Template(const char (&literal)[N]) {
        for (size_t i = 0; i < N; ++i) text[i] = literal[i];
    }
};

namespace text_detail {

// The C library formats into 512 bytes; its text is cut to 511 of them and
// then to the capacity of the target. So is FormatWide's.
inline constexpr size_t kTextMax = 511;

// One conversion specification: '0' flags, a width, a precision, a conversion.
struct Spec {
    char conversion = 0;
    bool zero = false;
    uint16_t width = 0;
    int16_t precision = -1;  // -1 for none
};

// Reads the conversion after a '%' (flags, width, precision, letter) and moves p past it. False for
// what only the C library makes: other flags, '*', length modifiers, other conversions, and widths
// or precisions that pass the 511 units.
constexpr bool ReadSpec(const char*& p, Spec& spec) {
    for (; *p == '0'; ++p) spec.zero = true;
    size_t width = 0;
    for (; *p >= '0' && *p <= '9'; ++p) {
        width = width * 10 + static_cast<size_t>(*p - '0');
        if (width > kTextMax) return false;
    }
    spec.width = static_cast<uint16_t>(width);
    if (*p == '.') {
        size_t precision = 0;
        for (++p; *p >= '0' && *p <= '9'; ++p) {
            precision = precision * 10 + static_cast<size_t>(*p - '0');
            if (precision > kTextMax) return false;
        }
        spec.precision = static_cast<int16_t>(precision);
    }
    switch (*p) {
        case 'd':
        case 'i':
        case 'u':
        case 'x':
        case 'X':
        case 's':
        case 'f':
        case '%':
            spec.conversion = *p++;
            return true;
        default:
            return false;
    }
}

// The longest text of one number made here: its width, or its precision and
// a sign; and the room a text is made in: the number or the literal run that
// starts just before the cut is written whole, past it.
inline constexpr size_t kNumberMax = kTextMax + 1;
inline constexpr size_t kMakeUnits = kTextMax + kNumberMax;

// The conversions, PutValue for each type of value, shared with the run-time
// FormatWide. Each puts its text at `at` (at most kNumberMax units; a string
// and what the C library makes stop at `end`) and returns the end of its
// text, cut at `end`. The numbers are made here in the header, so that a
// template's conversions are made with their specifications known.
char16_t* PutValue(char16_t* at, char16_t* end, Spec spec, const char* value);
// %f of the infinities, NaNs and values beyond the exact arithmetic below.
char16_t* PutFixedByLibrary(char16_t* at, char16_t* end, Spec spec, double value);

// The number of decimal digits of v (at least one).
inline size_t DecimalLength(uint64_t v) {
    size_t n = 1;
    while (n < 20 && v >= kPowersOfTen[n]) ++n;
    return n;
}

// The lowest `count` decimal digits of v, in front of p.
inline void PutDigits(char16_t* p, uint64_t v, size_t count) {
    for (; count > 0; --count, v /= 10) *--p = static_cast<char16_t>(u'0' + v % 10);
}

// What stands before a number's `length` units in its field: spaces up to
// `width`, the sign, and zeros up to `digits` units. Returns where the
// number's units go.
inline char16_t* PutPrefix(char16_t* at, bool negative, size_t length, size_t digits,
                           size_t width) {
    const size_t zeros = digits > length ? digits - length : 0;
    for (size_t n = negative + zeros + length; n < width; ++n) *at++ = u' ';
    if (negative) *at++ = u'-';
    for (size_t i = 0; i < zeros; ++i) *at++ = u'0';
    return at;
}

// %d %i %u %x %X. A precision asks for that many digits at least and turns
// the '0' flag off; precision 0 shows the value 0 as no digits at all.
inline char16_t* PutInteger(char16_t* at, char16_t* end, Spec spec, unsigned magnitude,
                            bool negative) {
    const bool hex = spec.conversion == 'x' || spec.conversion == 'X';
    size_t length = 0;
    if (magnitude != 0 || spec.precision != 0) {
        length = 1;
        if (hex)
            while (length < 8 && (magnitude >> (4 * length)) != 0) ++length;
        else
            length = DecimalLength(magnitude);
    }
    size_t digits = 0;
    if (spec.precision >= 0)
        digits = static_cast<size_t>(spec.precision);
    else if (spec.zero && spec.width > negative)
        digits = spec.width - negative;
    at = PutPrefix(at, negative, length, digits, spec.width);
    if (!hex) {
        PutDigits(at + length, magnitude, length);
    } else {
        const char* symbols = spec.conversion == 'x' ? "0123456789abcdef" : "0123456789ABCDEF";
        for (char16_t* p = at + length; p != at; magnitude >>= 4)
            *--p = static_cast<unsigned char>(symbols[magnitude & 15u]);
    }
    at += length;
    return at < end ? at : end;
}

inline char16_t* PutValue(char16_t* at, char16_t* end, Spec spec, int value) {
    return PutInteger(at, end, spec, value < 0 ? 0u - static_cast<unsigned>(value) : value,
                      value < 0);
}

inline char16_t* PutValue(char16_t* at, char16_t* end, Spec spec, unsigned value) {
    return PutInteger(at, end, spec, value, false);
}

__extension__ typedef unsigned __int128 Uint128;

// The value rounded to `precision` decimals, as the integer value *
// 10^precision, exactly as the C library rounds %f under the default
// rounding mode: the exact binary value, ties to even. False for infinities
// and NaNs, precisions above 19 and integers that pass 64 bits.
//
// A double is m * 2^e exactly. m * 10^precision (below 2^117) is computed
// exactly in 128 bits and shifted by e; the bits shifted out are the exact
// remainder, which decides the rounding.
inline bool ScaledDecimal(double value, long precision, uint64_t& scaled) {
    uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    const auto biased = static_cast<int>((bits >> 52) & 0x7FFu);
    if (biased == 0x7FF || precision > 19) return false;
    uint64_t mantissa = bits & ((uint64_t{1} << 52) - 1);
    int exponent = -1074;  // subnormals
    if (biased != 0) {
        mantissa |= uint64_t{1} << 52;
        exponent = biased - 1075;
    }
    const Uint128 product = static_cast<Uint128>(mantissa) * kPowersOfTen[precision];
    Uint128 whole = 0;  // shifted 118 bits or more: below half a unit
    if (exponent >= 0) {
        if (exponent >= 64 || (product >> (64 - exponent)) != 0) return false;
        whole = product << exponent;
    } else if (exponent > -118) {
        const int shift = -exponent;
        whole = product >> shift;
        const Uint128 remainder = product - (whole << shift);
        const Uint128 half = static_cast<Uint128>(1) << (shift - 1);
        if (remainder > half || (remainder == half && (whole & 1u) != 0)) ++whole;
    }
    if ((whole >> 64) != 0) return false;
    scaled = static_cast<uint64_t>(whole);
    return true;
}

// The sign is the double's own: -0.0 and negatives that round to zero show
// as "-0" and "-0.00". The '0' flag fills the width with zeros after the sign.
inline char16_t* PutValue(char16_t* at, char16_t* end, Spec spec, double value) {
    const long decimals = spec.precision < 0 ? 6 : spec.precision;
    uint64_t scaled = 0;
    if (!ScaledDecimal(value, decimals, scaled)) return PutFixedByLibrary(at, end, spec, value);
    // The whole part (at least one digit) and the decimals are made apart,
    // each its own chain of divisions.
    const auto places = static_cast<size_t>(decimals);
    const uint64_t whole = scaled / kPowersOfTen[places];
    const size_t digits = DecimalLength(whole);
    const size_t length = digits + (places > 0 ? places + 1 : 0);
    const bool negative = std::signbit(value);
    at = PutPrefix(at, negative, length,
                   spec.zero && spec.width > negative ? spec.width - negative : 0, spec.width);
    PutDigits(at + digits, whole, digits);
    if (places > 0) {
        at[digits] = u'.';
        PutDigits(at + length, scaled - whole * kPowersOfTen[places], places);
    }
    at += length;
    return at < end ? at : end;
}

// A template read into pieces: its literal text in UTF-16 ("%%" as "%"), and
// per conversion k the literal run before it (run `count`: the run after the
// last) and its specification. Used only while compiling.
template <size_t N>
struct Pieces {
    char16_t units[N] = {};
    size_t runStart[N + 1] = {};
    size_t runLength[N + 1] = {};
    Spec specs[N] = {};
    size_t count = 0;
};

template <size_t N>
consteval Pieces<N> ReadPieces(const Template<N>& t) {
    Pieces<N> pieces;
    size_t length = 0;
    for (const char* p = t.text; *p != '\0';) {
        if (*p != '%') {
            pieces.units[length++] = CodePageToUnit(static_cast<unsigned char>(*p++));
            continue;
        }
        ++p;
        Spec spec;
        // A conversion not made here stops the compilation here.
        if (!ReadSpec(p, spec)) throw "a conversion that FormatWide<> does not make";
        if (spec.conversion == '%') {
            pieces.units[length++] = u'%';
            continue;
        }
        pieces.runLength[pieces.count] = length - pieces.runStart[pieces.count];
        pieces.specs[pieces.count++] = spec;
        pieces.runStart[pieces.count] = length;
    }
    pieces.runLength[pieces.count] = length - pieces.runStart[pieces.count];
    return pieces;
}

template <Template T>
inline constexpr Pieces<sizeof T.text> kPieces = ReadPieces(T);

// Literal run k of the template, the only part of it kept in the program.
template <Template T, size_t K>
inline constexpr auto kRun = [] {
    std::array<char16_t, kPieces<T>.runLength[K]> run{};
    for (size_t i = 0; i < run.size(); ++i) run[i] = kPieces<T>.units[kPieces<T>.runStart[K] + i];
    return run;
}();

// Whether a value of type V is what the conversion takes.
template <typename V>
consteval bool Takes(char conversion) {
    switch (conversion) {
        case 'd':
        case 'i':
            return std::is_same_v<V, int>;
        case 'u':
        case 'x':
        case 'X':
            return std::is_same_v<V, unsigned>;
        case 'f':
            return std::is_same_v<V, double>;
        default:  // 's'
            return std::is_same_v<V, const char*> || std::is_same_v<V, char*>;
    }
}

// Literal run k at `at` (written whole), cut at `end`.
template <Template T, size_t K>
char16_t* PutRun(char16_t* at, char16_t* end) {
    constexpr const auto& run = kRun<T, K>;
    if constexpr (run.size() > 0) std::memcpy(at, run.data(), sizeof run);
    at += run.size();
    return at < end ? at : end;
}

// Piece k: literal run k, then conversion k of the value.
template <Template T, size_t K, typename V>
char16_t* PutPiece(char16_t* at, char16_t* end, V value) {
    constexpr Spec spec = kPieces<T>.specs[K];
    static_assert(Takes<V>(spec.conversion), "a value whose type is not its conversion's");
    return PutValue(PutRun<T, K>(at, end), end, spec, value);
}

// The text of the template T and its values, made at `text` (room for
// kMakeUnits units) and cut at kTextMax units; returns its length.
template <Template T, typename... Values>
size_t MakeText(char16_t* text, Values... values) {
    static_assert(kPieces<T>.count == sizeof...(Values), "one value for each conversion");
    static_assert(sizeof T.text <= kNumberMax, "a template longer than the text it can make");
    char16_t* at = text;
    char16_t* const end = text + kTextMax;
    [&]<size_t... K>(std::index_sequence<K...>) {
        ((at = PutPiece<T, K>(at, end, values)), ...);
    }
    (std::index_sequence_for<Values...>{});
    return static_cast<size_t>(PutRun<T, sizeof...(Values)>(at, end) - text);
}

}  // namespace text_detail

// FormatWide with the template as a template argument (see Template above).
template <Template T, typename... Values>
size_t FormatWide(char16_t* out, size_t cap, Values... values) {
    if (cap == 0) return 0;
    char16_t text[text_detail::kMakeUnits];
    size_t n = text_detail::MakeText<T>(text, values...);
    if (n > cap - 1) n = cap - 1;
    std::copy_n(text, n, out);
    out[n] = 0;
    return n;
}

// Length of a NUL-terminated UTF-16 text.
size_t Utf16Length(const char16_t* text);
// Copies at most cap - 1 units and terminates. Returns the units copied.
size_t Utf16Copy(char16_t* out, size_t cap, const char16_t* text);

// Reads text that is one decimal integer and nothing else: blanks (space or
// tab), an optional sign, the digits, blanks. Anything else after the digits
// ("12abc", "1e2", "1.5", "1O"), text without digits, or a number beyond 32
// bits signed fails: false, *value untouched. The text is read to its end,
// however long it is.
bool ReadWholeInteger(const char16_t* text, int32_t* value);

// Makes the C library's printf and strtod on the calling thread use the "C"
// numeric rules whatever locale the process runs under (a decimal point, never
// a comma). Threads that format or read numbers call it once.
void UseClassicNumerics();

// UTF-8 text as a JSON string, quotes included: '"' and '\\' escaped, control
// characters as \u00XX.
std::string JsonQuoted(std::string_view text);

}  // namespace trelvix::platform

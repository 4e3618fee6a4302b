#include "platform/text.h"

#include <locale.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "platform/powers_of_ten.h"

namespace trelvix::platform {

namespace {
// Windows-1252 0x80..0x9F; the five unassigned bytes map to the C1 controls of
// the same value, as the system's converter does.
constexpr char16_t kHighControls[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

__extension__ typedef unsigned __int128 Uint128;

inline char16_t UnitOf(unsigned char byte) {
    if (byte >= 0x80 && byte < 0xA0) return kHighControls[byte - 0x80];
    return static_cast<char16_t>(byte);
}

// The "C" locale, made once: a decimal point, never a comma.
locale_t ClassicLocale() {
    static const locale_t classic = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return classic;
}

// The C library formats into 512 bytes; its text is cut to 511 of them and
// then to the capacity of the target. So is FormatWide's.
constexpr size_t kNarrowUnits = 512;
constexpr size_t kTextMax = kNarrowUnits - 1;

// One conversion specification: '0' flags, a width, a precision, a conversion.
struct Spec {
    bool zero = false;
    size_t width = 0;
    long precision = -1;  // -1 for none
    char conversion = 0;
};

// Reads the specification after a '%' and moves p past it. False for what
// only the C library makes here: other flags, '*', length modifiers, other
// conversions, and widths or precisions that pass the 511 units.
bool ReadSpec(const char*& p, Spec& spec) {
    for (; *p == '0'; ++p) spec.zero = true;
    for (; *p >= '0' && *p <= '9'; ++p) {
        spec.width = spec.width * 10 + static_cast<size_t>(*p - '0');
        if (spec.width > kTextMax) return false;
    }
    if (*p == '.') {
        spec.precision = 0;
        for (++p; *p >= '0' && *p <= '9'; ++p) {
            spec.precision = spec.precision * 10 + (*p - '0');
            if (spec.precision > static_cast<long>(kTextMax)) return false;
        }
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

// Room for the digits of any number made here: a %f of up to 20 digits, its
// point and 19 decimals.
constexpr size_t kDigitsMax = 48;

// The decimal digits of v in front of end (at least one); returns where they
// start.
char16_t* PutDecimal(char16_t* end, uint64_t v) {
    do {
        *--end = static_cast<char16_t>(u'0' + v % 10);
        v /= 10;
    } while (v != 0);
    return end;
}

// The hexadecimal digits of v in front of end (at least one).
char16_t* PutHex(char16_t* end, unsigned v, const char* symbols) {
    do {
        *--end = static_cast<unsigned char>(symbols[v & 15u]);
        v >>= 4;
    } while (v != 0);
    return end;
}

// The value rounded to `precision` decimals, as the integer value *
// 10^precision, exactly as the C library rounds %f under the default
// rounding mode: the exact binary value, ties to even. False for infinities
// and NaNs, precisions above 19 and integers that pass 64 bits.
//
// A double is m * 2^e exactly. m * 10^precision (below 2^117) is computed
// exactly in 128 bits and shifted by e; the bits shifted out are the exact
// remainder, which decides the rounding.
bool ScaledDecimal(double value, long precision, uint64_t& scaled) {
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

// What the C library makes of the template and its values in the "C" locale,
// put at `at` (up to the first NUL it made) as far as it fits before `end`.
// Returns the new end of the text, or nullptr when the C library fails (its
// whole text is then taken as empty).
char16_t* PutByLibraryV(char16_t* at, char16_t* end, const char* format, va_list args) {
    char narrow[kNarrowUnits];
    const locale_t before = uselocale(ClassicLocale());
    const int produced = std::vsnprintf(narrow, sizeof narrow, format, args);
    uselocale(before);
    if (produced < 0) return nullptr;
    for (const char* c = narrow; *c != '\0' && at != end; ++c)
        *at++ = UnitOf(static_cast<unsigned char>(*c));
    return at;
}

char16_t* PutByLibrary(char16_t* at, char16_t* end, const char* format, ...) {
    va_list args;
    va_start(args, format);
    at = PutByLibraryV(at, end, format, args);
    va_end(args);
    return at;
}

// Makes the template's text into out (at most kTextMax units) and returns its
// length. The conversions the program's templates use are made here. The
// first other one goes to the C library with the rest of the template and the
// values not yet used, which makes the same text as handing it the whole
// template (only a %n, which no template has, would count the characters of
// the rest alone). A %s of a null pointer and a %f beyond the exact arithmetic
// go to the C library on their own.
size_t FormatText(char16_t* out, const char* format, va_list args) {
    char16_t* at = out;
    char16_t* const end = out + kTextMax;
    auto put = [&](char16_t unit) {
        if (at != end) *at++ = unit;
    };
    auto fill = [&](char16_t unit, size_t n) {
        for (; n > 0; --n) put(unit);
    };
    // n bytes of 8-bit text.
    auto bytes = [&](const char* text, size_t n) {
        if (n > static_cast<size_t>(end - at)) n = static_cast<size_t>(end - at);
        for (size_t i = 0; i < n; ++i) at[i] = UnitOf(static_cast<unsigned char>(text[i]));
        at += n;
    };
    // A number's units (no sign) in its field: spaces before the sign, or
    // with zeroPad zeros after it; leadingZeros are the zeros a precision asks
    // for.
    auto number = [&](bool negative, const char16_t* digits, const char16_t* digitsEnd,
                      size_t leadingZeros, size_t width, bool zeroPad) {
        const size_t length =
            static_cast<size_t>(digitsEnd - digits) + leadingZeros + (negative ? 1u : 0u);
        const size_t padding = width > length ? width - length : 0;
        if (!zeroPad) fill(u' ', padding);
        if (negative) put(u'-');
        fill(u'0', leadingZeros + (zeroPad ? padding : 0));
        for (; digits != digitsEnd; ++digits) put(*digits);
    };
    // %d %i %u %x %X. A precision turns the '0' flag off; precision 0 shows
    // the value 0 as no digits at all.
    auto integer = [&](const Spec& spec, unsigned magnitude, bool negative) {
        char16_t digits[kDigitsMax];
        char16_t* const digitsEnd = digits + kDigitsMax;
        char16_t* first = digitsEnd;
        if (magnitude != 0 || spec.precision != 0) {
            if (spec.conversion == 'x')
                first = PutHex(digitsEnd, magnitude, "0123456789abcdef");
            else if (spec.conversion == 'X')
                first = PutHex(digitsEnd, magnitude, "0123456789ABCDEF");
            else
                first = PutDecimal(digitsEnd, magnitude);
        }
        const auto count = static_cast<size_t>(digitsEnd - first);
        const auto precision = static_cast<size_t>(spec.precision < 0 ? 0 : spec.precision);
        number(negative, first, digitsEnd, precision > count ? precision - count : 0, spec.width,
               spec.zero && spec.precision < 0);
    };

    for (const char* p = format;;) {
        const char* run = p;
        while (*p != '%' && *p != '\0') ++p;
        bytes(run, static_cast<size_t>(p - run));
        if (*p == '\0') break;
        const char* conversion = p++;
        Spec spec;
        if (!ReadSpec(p, spec)) {
            at = PutByLibraryV(at, end, conversion, args);
            if (at == nullptr) return 0;
            break;
        }
        const int width = static_cast<int>(spec.width);
        const int precision = static_cast<int>(spec.precision);
        switch (spec.conversion) {
            case '%':
                put(u'%');
                break;
            case 'd':
            case 'i': {
                const int v = va_arg(args, int);
                integer(spec, v < 0 ? 0u - static_cast<unsigned>(v) : v, v < 0);
                break;
            }
            case 's': {
                // A string is padded with spaces whatever the '0' flag says.
                const char* text = va_arg(args, const char*);
                if (text == nullptr) {
                    at = PutByLibrary(at, end, "%*.*s", width, precision, text);
                    if (at == nullptr) return 0;
                    break;
                }
                const size_t length = spec.precision < 0
                                          ? std::strlen(text)
                                          : strnlen(text, static_cast<size_t>(spec.precision));
                fill(u' ', spec.width > length ? spec.width - length : 0);
                bytes(text, length);
                break;
            }
            case 'f': {
                const double v = va_arg(args, double);
                const long decimals = spec.precision < 0 ? 6 : spec.precision;
                uint64_t scaled = 0;
                if (!ScaledDecimal(v, decimals, scaled)) {
                    at = PutByLibrary(at, end, spec.zero ? "%0*.*f" : "%*.*f", width, precision, v);
                    if (at == nullptr) return 0;
                    break;
                }
                // The decimals after the point, at least one digit before it.
                // The sign is the double's own: -0.0 and negatives that round
                // to zero show as "-0" and "-0.00".
                char16_t digits[kDigitsMax];
                char16_t* const digitsEnd = digits + kDigitsMax;
                char16_t* first = digitsEnd;
                if (decimals > 0) {
                    for (long i = 0; i < decimals; ++i, scaled /= 10)
                        *--first = static_cast<char16_t>(u'0' + scaled % 10);
                    *--first = u'.';
                }
                first = PutDecimal(first, scaled);
                number(std::signbit(v), first, digitsEnd, 0, spec.width, spec.zero);
                break;
            }
            default:  // u x X
                integer(spec, va_arg(args, unsigned), false);
                break;
        }
    }
    return static_cast<size_t>(at - out);
}

}  // namespace

char16_t CodePageToUnit(unsigned char byte) {
    return UnitOf(byte);
}

unsigned char UnitToCodePage(char16_t unit) {
    if (unit < 0x80 || (unit >= 0xA0 && unit <= 0xFF)) return static_cast<unsigned char>(unit);
    for (unsigned i = 0; i < 32; ++i)
        if (kHighControls[i] == unit) return static_cast<unsigned char>(0x80 + i);
    return '?';
}

size_t CodePageToUtf16(const char* text, char16_t* out, size_t cap) {
    if (cap == 0) return 0;
    size_t n = 0;
    while (n + 1 < cap && text[n] != '\0') {
        out[n] = CodePageToUnit(static_cast<unsigned char>(text[n]));
        ++n;
    }
    out[n] = 0;
    return n;
}

size_t Utf16ToCodePage(const char16_t* text, char* out, size_t cap) {
    if (cap == 0) return 0;
    size_t n = 0;
    while (n + 1 < cap && text[n] != 0) {
        out[n] = static_cast<char>(UnitToCodePage(text[n]));
        ++n;
    }
    out[n] = '\0';
    return n;
}

size_t FormatWideV(char16_t* out, size_t cap, const char* format, va_list args) {
    if (cap == 0) return 0;
    // Made aside: a template the C library fails on leaves no part of its
    // text in the target.
    char16_t made[kTextMax];
    size_t n = FormatText(made, format, args);
    if (n > cap - 1) n = cap - 1;
    std::memcpy(out, made, n * sizeof(char16_t));
    out[n] = 0;
    return n;
}

size_t FormatWide(char16_t* out, size_t cap, const char* format, ...) {
    va_list args;
    va_start(args, format);
    size_t n = FormatWideV(out, cap, format, args);
    va_end(args);
    return n;
}

size_t Utf16Length(const char16_t* text) {
    size_t n = 0;
    while (text[n] != 0) ++n;
    return n;
}

size_t Utf16Copy(char16_t* out, size_t cap, const char16_t* text) {
    if (cap == 0) return 0;
    size_t n = 0;
    while (n + 1 < cap && text[n] != 0) {
        out[n] = text[n];
        ++n;
    }
    out[n] = 0;
    return n;
}

void UseClassicNumerics() {
    const locale_t classic = ClassicLocale();
    if (classic != static_cast<locale_t>(nullptr)) uselocale(classic);
}

}  // namespace trelvix::platform

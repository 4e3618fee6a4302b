#include "platform/text.h"

#include <langinfo.h>
#include <locale.h>

#include <cfenv>
#include <climits>
#include <clocale>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstring>

namespace platform {

namespace {
// Windows-1252 0x80..0x9F; the five unassigned bytes map to the C1 controls of
// the same value, as the system's converter does.
constexpr char16_t kHighControls[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// The C library formats into 512 bytes; its result is cut to 511 of them and
// then to the capacity of the target.
constexpr size_t kNarrowUnits = 512;

inline char16_t UnitOf(unsigned char byte) {
    if (byte >= 0x80 && byte < 0xA0) return kHighControls[byte - 0x80];
    return static_cast<char16_t>(byte);
}

__extension__ typedef unsigned __int128 Uint128;

// Widest field and longest precision formatted here; anything wider is left
// to the C library (no template comes near).
constexpr size_t kMaxWidth = 4096;
constexpr size_t kMaxIntegerPrecision = 4096;
constexpr size_t kMaxFixedPrecision = 19;

constexpr uint64_t kPowersOfTen[20] = {1u,
                                       10u,
                                       100u,
                                       1000u,
                                       10000u,
                                       100000u,
                                       1000000u,
                                       10000000u,
                                       100000000u,
                                       1000000000u,
                                       10000000000u,
                                       100000000000u,
                                       1000000000000u,
                                       10000000000000u,
                                       100000000000000u,
                                       1000000000000000u,
                                       10000000000000000u,
                                       100000000000000000u,
                                       1000000000000000000u,
                                       10000000000000000000u};

// Collects the formatted text as UTF-16, cut at 511 units as the C library's
// 512-byte buffer cuts it, and counts the length of the whole text.
struct WideSink {
    char16_t text[kNarrowUnits];
    size_t used = 0;
    size_t total = 0;

    size_t Room(size_t n) {
        total += n;
        size_t room = kNarrowUnits - 1 - used;
        return n < room ? n : room;
    }
    // Bytes of the system code page.
    void Put(const char* __restrict from, size_t n) {
        n = Room(n);
        char16_t* __restrict to = text + used;
        unsigned high = 0;
        for (size_t i = 0; i < n; ++i) {
            const auto byte = static_cast<unsigned char>(from[i]);
            to[i] = byte;
            high |= byte;
        }
        if ((high & 0x80u) != 0)
            for (size_t i = 0; i < n; ++i) to[i] = UnitOf(static_cast<unsigned char>(from[i]));
        used += n;
    }
    // A few ASCII characters (digits and the like).
    void PutShort(const char* __restrict from, size_t n) {
        n = Room(n);
        char16_t* __restrict to = text + used;
        for (size_t i = 0; i < n; ++i) to[i] = static_cast<unsigned char>(from[i]);
        used += n;
    }
    void Fill(char16_t unit, size_t n) {
        n = Room(n);
        char16_t* __restrict to = text + used;
        for (size_t i = 0; i < n; ++i) to[i] = unit;
        used += n;
    }
};

// What comes before a number's digits in its field: spaces, sign, zeros.
// `length` is the digits' own length (with a decimal point); zeroPad fills the
// field with zeros after the sign instead of spaces before it; leadingZeros
// are the zeros that a precision asks for.
inline void PutPrefix(WideSink& sink, bool negative, size_t length, size_t leadingZeros,
                      size_t width, bool zeroPad) {
    length += (negative ? 1u : 0u) + leadingZeros;
    const size_t padding = width > length ? width - length : 0;
    if (!zeroPad) sink.Fill(u' ', padding);
    if (negative) sink.Fill(u'-', 1);
    sink.Fill(u'0', leadingZeros + (zeroPad ? padding : 0));
}

// %d, %i, %u, %x and %X. A precision turns the '0' flag off; precision 0
// shows the value 0 as no digits at all.
void PutInteger(WideSink& sink, unsigned magnitude, bool negative, unsigned base, bool upper,
                bool zero, size_t width, long precision) {
    const char* symbols = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    char digits[16];
    char* const end = digits + sizeof digits;
    char* p = end;
    if (base == 10) {
        for (; magnitude != 0; magnitude /= 10) *--p = static_cast<char>('0' + magnitude % 10);
    } else {
        for (; magnitude != 0; magnitude >>= 4) *--p = symbols[magnitude & 15u];
    }
    const size_t count = static_cast<size_t>(end - p);
    const size_t minimum = precision < 0 ? 1u : static_cast<size_t>(precision);
    const size_t leadingZeros = minimum > count ? minimum - count : 0;
    PutPrefix(sink, negative, count, leadingZeros, width, zero && precision < 0);
    sink.PutShort(p, count);
}

// Writes the decimal digits of value in front of end; returns where they start.
char* DecimalDigits(Uint128 value, char* end) {
    char* p = end;
    constexpr uint64_t kChunk = kPowersOfTen[19];
    while (value > UINT64_MAX) {
        Uint128 high = value / kChunk;
        uint64_t low = static_cast<uint64_t>(value - high * kChunk);
        for (int i = 0; i < 19; ++i) {
            *--p = static_cast<char>('0' + low % 10u);
            low /= 10u;
        }
        value = high;
    }
    uint64_t low = static_cast<uint64_t>(value);
    do {
        *--p = static_cast<char>('0' + low % 10u);
        low /= 10u;
    } while (low != 0);
    return p;
}

// The value rounded to `precision` decimals, as the integer value * 10^precision,
// or false when that integer does not fit the exact arithmetic (infinities,
// NaNs and magnitudes from about 2^74 up, which go to the C library).
//
// A double is m * 2^e exactly. m * 10^precision is computed exactly in 128
// bits and shifted by e; the bits shifted out are the exact remainder, which
// decides the rounding: above half up, below half down, exactly half to the
// even neighbour. That is the C library's rounding in the default rounding
// mode (it rounds the exact binary value, never a decimal approximation).
bool ScaledDecimal(double value, size_t precision, Uint128& scaled) {
    uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    const int biased = static_cast<int>((bits >> 52) & 0x7FFu);
    const uint64_t fraction = bits & ((uint64_t{1} << 52) - 1);
    if (biased == 0x7FF) return false;
    const uint64_t mantissa = biased == 0 ? fraction : fraction | uint64_t{1} << 52;
    const int exponent = (biased == 0 ? 1 : biased) - 1075;
    const Uint128 product = static_cast<Uint128>(mantissa) * kPowersOfTen[precision];
    if (product == 0) {
        scaled = 0;
        return true;
    }
    if (exponent >= 0) {
        // Fits when the product's bit length plus the shift stays below 128.
        const uint64_t high = static_cast<uint64_t>(product >> 64);
        const int length = high != 0 ? 128 - __builtin_clzll(high)
                                     : 64 - __builtin_clzll(static_cast<uint64_t>(product));
        if (length + exponent > 127) return false;
        scaled = product << exponent;
        return true;
    }
    const int shift = -exponent;
    if (shift >= 128) {
        // product < 2^118, so the value is below 2^-10 of a unit: rounds to 0.
        scaled = 0;
        return true;
    }
    Uint128 whole = product >> shift;
    const Uint128 remainder = product - (whole << shift);
    const Uint128 half = static_cast<Uint128>(1) << (shift - 1);
    if (remainder > half || (remainder == half && (whole & 1u) != 0)) ++whole;
    scaled = whole;
    return true;
}

// %f with the '0' flag, a width and a precision. False for what only the C
// library does: no exact result (see ScaledDecimal), a rounding mode other
// than to nearest, or a locale whose decimal point is not ".".
bool PutFixed(WideSink& sink, double value, bool zero, size_t width, size_t precision) {
    Uint128 scaled;
    if (!ScaledDecimal(value, precision, scaled)) return false;
    if (std::fegetround() != FE_TONEAREST) return false;
    const char* point = nl_langinfo(RADIXCHAR);
    if (point[0] != '.' || point[1] != '\0') return false;

    // 39 digits at most, and at least precision + 1 of them.
    char digits[48];
    char* const end = digits + sizeof digits;
    char* first = DecimalDigits(scaled, end);
    while (static_cast<size_t>(end - first) < precision + 1) *--first = '0';
    const size_t count = static_cast<size_t>(end - first);
    // The sign is the double's own: -0.0 and negatives that round to zero
    // show as "-0" and "-0.00".
    PutPrefix(sink, std::signbit(value), count + (precision > 0 ? 1 : 0), 0, width, zero);
    sink.PutShort(first, count - precision);
    if (precision > 0) {
        sink.Fill(u'.', 1);
        sink.PutShort(end - precision, precision);
    }
    return true;
}

// Formats the template when every conversion in it is one of %%, %s, %d, %i,
// %u, %x, %X and %f with no flag but '0', a decimal width and a decimal
// precision (and %s without the '0' flag and with a string); the result is the
// C library's own, byte for byte. False for anything else, as soon as it is
// met: the caller then formats the whole template again from a copy of args.
// Nothing is written to out before the whole text is made.
bool FormatDirect(char16_t* out, size_t cap, const char* format, va_list args, size_t& n) {
    WideSink sink;
    const char* p = format;
    for (;;) {
        const char* literal = p;
        while (*p != '\0' && *p != '%') ++p;
        sink.Put(literal, static_cast<size_t>(p - literal));
        if (*p == '\0') break;
        ++p;
        if (*p == '%') {
            sink.Fill(u'%', 1);
            ++p;
            continue;
        }
        bool zero = false;
        while (*p == '0') {
            zero = true;
            ++p;
        }
        size_t width = 0;
        while (*p >= '0' && *p <= '9') {
            width = width * 10 + static_cast<size_t>(*p++ - '0');
            if (width > kMaxWidth) return false;
        }
        long precision = -1;
        if (*p == '.') {
            ++p;
            precision = 0;
            while (*p >= '0' && *p <= '9') {
                precision = precision * 10 + (*p++ - '0');
                if (precision > static_cast<long>(kMaxIntegerPrecision)) return false;
            }
        }
        switch (*p++) {
            case 'd':
            case 'i': {
                const int v = va_arg(args, int);
                const unsigned magnitude = v < 0 ? 0u - static_cast<unsigned>(v) : v;
                PutInteger(sink, magnitude, v < 0, 10, false, zero, width, precision);
                break;
            }
            case 'u':
                PutInteger(sink, va_arg(args, unsigned), false, 10, false, zero, width, precision);
                break;
            case 'x':
                PutInteger(sink, va_arg(args, unsigned), false, 16, false, zero, width, precision);
                break;
            case 'X':
                PutInteger(sink, va_arg(args, unsigned), false, 16, true, zero, width, precision);
                break;
            case 's': {
                const char* text = va_arg(args, const char*);
                if (zero || text == nullptr) return false;
                const size_t length = precision < 0 ? std::strlen(text)
                                                    : strnlen(text, static_cast<size_t>(precision));
                if (width > length) sink.Fill(u' ', width - length);
                sink.Put(text, length);
                break;
            }
            case 'f': {
                const double v = va_arg(args, double);
                const size_t digits = precision < 0 ? 6u : static_cast<size_t>(precision);
                if (digits > kMaxFixedPrecision) return false;
                if (!PutFixed(sink, v, zero, width, digits)) return false;
                break;
            }
            default:
                return false;
        }
    }
    // A result longer than INT_MAX is an error to the C library, whose text is
    // then taken as empty. The text holds no NUL: it is taken whole.
    n = 0;
    if (cap == 0) return true;
    if (sink.total <= static_cast<size_t>(INT_MAX)) n = sink.used < cap - 1 ? sink.used : cap - 1;
    std::memcpy(out, sink.text, n * sizeof(char16_t));
    out[n] = 0;
    return true;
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
    // The templates' own conversions are made here, exactly as the C library
    // makes them; any other template goes to the C library itself.
    va_list again;
    va_copy(again, args);
    size_t n;
    bool done = FormatDirect(out, cap, format, args, n);
    if (!done) {
        // 512 bytes hold every line template with its widest values; longer
        // results are cut to the capacity of the target anyway.
        char narrow[kNarrowUnits];
        int produced = std::vsnprintf(narrow, sizeof narrow, format, again);
        if (produced < 0) narrow[0] = '\0';
        n = CodePageToUtf16(narrow, out, cap);
    }
    va_end(again);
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
    static locale_t classic = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    if (classic != static_cast<locale_t>(nullptr)) uselocale(classic);
}

}  // namespace platform

#include "platform/text.h"

#include <langinfo.h>
#include <link.h>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <locale.h>

#include <cfenv>
#include <climits>
#include <clocale>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstring>

#include "platform/powers_of_ten.h"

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
constexpr size_t kTextMax = kNarrowUnits - 1;
static_assert(kFormatScratchUnits >= kNarrowUnits + 16, "room for whole-chunk copies");

inline char16_t UnitOf(unsigned char byte) {
    if (byte >= 0x80 && byte < 0xA0) return kHighControls[byte - 0x80];
    return static_cast<char16_t>(byte);
}

__extension__ typedef unsigned __int128 Uint128;

// Widest field and longest precision formatted here; anything wider is left
// to the C library (no template comes near).
constexpr size_t kMaxWidth = 4096;
constexpr long kMaxIntegerPrecision = 4096;
constexpr size_t kMaxFixedPrecision = 19;

// "00" to "99" as UTF-16 pairs.
struct DigitPairs {
    char16_t unit[200];
};
constexpr DigitPairs kDigitPairs = [] {
    DigitPairs pairs{};
    for (int v = 0; v < 100; ++v) {
        pairs.unit[2 * v] = static_cast<char16_t>(u'0' + v / 10);
        pairs.unit[2 * v + 1] = static_cast<char16_t>(u'0' + v % 10);
    }
    return pairs;
}();

// Copies n units in whole 16-byte chunks: up to 7 units after the n are read
// from `from` and written to `to`; every source and target here has that room.
// The first two chunks are written out, so that short copies (most are) take
// no call.
inline void CopyUnits(char16_t* to, const char16_t* from, size_t n) {
    std::memcpy(to, from, 16);
    if (n <= 8) return;
    std::memcpy(to + 8, from + 8, 16);
    if (n <= 16) return;
    std::memcpy(to + 16, from + 16, (n - 16) * sizeof(char16_t));
}
// Widens n bytes (none from 0x80 to 0x9F) to units in whole 8-byte chunks: up
// to 7 bytes after the n are read and 7 units after them written.
inline void WidenBytes(char16_t* to, const char* from, size_t n) {
    for (size_t i = 0; i < n; i += 8) {
#if defined(__SSE2__)
        const __m128i bytes = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(from + i));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to + i),
                         _mm_unpacklo_epi8(bytes, _mm_setzero_si128()));
#else
        for (size_t k = 0; k < 8; ++k) to[i + k] = static_cast<unsigned char>(from[i + k]);
#endif
    }
}
// Fills n units in whole 8-byte chunks (up to 3 units more are written).
inline void FillUnits(char16_t* to, char16_t unit, size_t n) {
    const uint64_t four = uint64_t{unit} * 0x0001000100010001u;
    std::memcpy(to, &four, 8);
    for (size_t i = 4; i < n; i += 4) std::memcpy(to + i, &four, 8);
}

// --- compiled templates -----------------------------------------------------
//
// A template is read once per thread into pieces (literal runs and parsed
// conversions) and kept, with a copy of its text, under its address; a later
// call with the same address and the same text uses the pieces. Threads keep their own templates:
// nothing is shared, nothing allocates.

enum PieceKind : uint8_t {
    kPercent,   // %%
    kSigned,    // %d %i
    kUnsigned,  // %u
    kHexLower,  // %x
    kHexUpper,  // %X
    kString,    // %s
    kFixed,     // %f
};

// A literal run of the template: where it starts and its length; `high` when
// it holds bytes from 0x80 to 0x9F, the ones whose UTF-16 unit is not the
// byte's own value.
struct Literal {
    uint8_t position;
    uint8_t length;
    bool high;
};

// A conversion and the literal run after it.
struct Piece {
    uint8_t kind;
    bool zero;  // '0' flag
    uint16_t width;
    int16_t precision;  // -1 for none
    Literal tail;
};

// Templates up to this length, with up to kPieceMax conversions, are
// compiled; others go to the C library.
constexpr size_t kTemplateMax = 96;
constexpr size_t kPieceMax = 16;

struct alignas(64) CompiledTemplate {
    const char* address;  // nullptr: the slot is free
    uint8_t count;        // conversions
    bool direct;          // false: the template has a conversion only the C library makes
    bool checksValues;    // %s or %f: a value can still send it to the C library
    bool bounded;         // its text can never pass kTextMax units
    bool fixed;           // in read-only memory: its text cannot change
    Literal head;         // the literal run before the first conversion
    Piece pieces[kPieceMax];
    char text[kTemplateMax + 8];  // the template, with room for chunk reads
};

// Two templates per set; a set is chosen by the template's address.
constexpr size_t kTemplateSets = 64;
thread_local CompiledTemplate compiledTemplates[kTemplateSets][2];
thread_local uint8_t recentWay[kTemplateSets];  // per set, the way used last

// The read-only segments of the program itself, where its string literals
// live: a template there can never change, so finding its address is enough.
// Read once at start-up; until then (and for templates anywhere else) the
// text is compared as well.
struct ReadOnlyRange {
    uintptr_t begin, end;
};
constexpr int kReadOnlyRangeMax = 8;
ReadOnlyRange readOnlyRanges[kReadOnlyRangeMax];
int readOnlyRangeCount = 0;

[[maybe_unused]] const bool readOnlyRangesFound = [] {
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void*) {
            // The first object reported is the program.
            for (int i = 0; i < info->dlpi_phnum && readOnlyRangeCount < kReadOnlyRangeMax; ++i) {
                const ElfW(Phdr)& segment = info->dlpi_phdr[i];
                if (segment.p_type != PT_LOAD || (segment.p_flags & PF_W) != 0) continue;
                const uintptr_t begin = info->dlpi_addr + segment.p_vaddr;
                readOnlyRanges[readOnlyRangeCount++] = {begin, begin + segment.p_memsz};
            }
            return 1;
        },
        nullptr);
    return true;
}();

bool InReadOnlyMemory(const char* text) {
    const auto address = reinterpret_cast<uintptr_t>(text);
    for (int i = 0; i < readOnlyRangeCount; ++i)
        if (address >= readOnlyRanges[i].begin && address < readOnlyRanges[i].end) return true;
    return false;
}

// Reads the template into pieces; false when it is too long or has too many
// conversions to keep. A conversion only the C library makes leaves direct
// false.
bool Compile(const char* format, CompiledTemplate& t) {
    const size_t length = strnlen(format, kTemplateMax + 1);
    if (length > kTemplateMax) return false;
    std::memcpy(t.text, format, length + 1);
    t.address = format;
    t.fixed = InReadOnlyMemory(format);
    t.count = 0;
    t.direct = false;
    t.checksValues = false;
    t.bounded = true;
    size_t longest = 0;  // the longest text the template can make
    const char* p = t.text;
    // The literal run from p to the next conversion or the end.
    auto literal = [&] {
        const char* start = p;
        bool high = false;
        while (*p != '\0' && *p != '%') {
            const auto byte = static_cast<unsigned char>(*p++);
            high |= byte >= 0x80 && byte < 0xA0;
        }
        longest += static_cast<size_t>(p - start);
        return Literal{static_cast<uint8_t>(start - t.text), static_cast<uint8_t>(p - start), high};
    };
    t.head = literal();
    while (*p != '\0') {
        if (t.count == kPieceMax) return false;
        Piece& c = t.pieces[t.count];
        c = Piece{kPercent, false, 0, -1, {}};
        ++p;
        if (*p == '%') {
            ++p;
            ++longest;
        } else {
            while (*p == '0') {
                c.zero = true;
                ++p;
            }
            size_t width = 0;
            while (*p >= '0' && *p <= '9') {
                width = width * 10 + static_cast<size_t>(*p++ - '0');
                if (width > kMaxWidth) return true;
            }
            c.width = static_cast<uint16_t>(width);
            long precision = -1;
            if (*p == '.') {
                ++p;
                precision = 0;
                while (*p >= '0' && *p <= '9') {
                    precision = precision * 10 + (*p++ - '0');
                    if (precision > kMaxIntegerPrecision) return true;
                }
                c.precision = static_cast<int16_t>(precision);
            }
            // The longest the conversion's own text can be.
            size_t own = 0;
            switch (*p++) {
                case 'd':
                case 'i':
                    c.kind = kSigned;
                    own = 11;
                    break;
                case 'u':
                    c.kind = kUnsigned;
                    own = 10;
                    break;
                case 'x':
                    c.kind = kHexLower;
                    own = 8;
                    break;
                case 'X':
                    c.kind = kHexUpper;
                    own = 8;
                    break;
                case 's':
                    // The C library pads a string with spaces whatever the
                    // flag says; that case is left to it.
                    if (c.zero) return true;
                    c.kind = kString;
                    t.checksValues = true;
                    t.bounded = false;
                    break;
                case 'f':
                    if (precision > static_cast<long>(kMaxFixedPrecision)) return true;
                    c.kind = kFixed;
                    t.checksValues = true;
                    own = 1 + 39 + 1 + kMaxFixedPrecision;
                    break;
                default:
                    return true;
            }
            if (precision + 1 > static_cast<long>(own)) own = static_cast<size_t>(precision) + 1;
            longest += width > own ? width : own;
        }
        c.tail = literal();
        ++t.count;
    }
    if (longest > kTextMax) t.bounded = false;
    t.direct = true;
    return true;
}

// The compiled form of the template, or nullptr when it is not kept.
const CompiledTemplate* Compiled(const char* format) {
    const auto address = reinterpret_cast<uintptr_t>(format);
    const size_t set = static_cast<size_t>((address * 0x9E3779B97F4A7C15u) >> 58);
    CompiledTemplate* ways = compiledTemplates[set];
    for (uint8_t w = 0; w < 2; ++w) {
        const CompiledTemplate& t = ways[w];
        if (t.address == format && (t.fixed || std::strcmp(t.text, format) == 0)) {
            recentWay[set] = w;
            return &t;
        }
    }
    const uint8_t victim = recentWay[set] == 0 ? 1 : 0;
    CompiledTemplate& t = ways[victim];
    if (!Compile(format, t)) {
        t.address = nullptr;
        return nullptr;
    }
    recentWay[set] = victim;
    return &t;
}

// --- output -----------------------------------------------------------------

// Takes the formatted text into the scratch. Checked: the text is cut at
// kTextMax units and the units cut off are counted; otherwise the template is
// known never to come near that length.
template <bool Checked>
struct Sink {
    char16_t* at;
    char16_t* end;       // the scratch's kTextMax-th unit
    size_t dropped = 0;  // units cut off

    size_t Room(size_t n) {
        if (!Checked) return n;
        const auto room = static_cast<size_t>(end - at);
        if (n <= room) return n;
        dropped += n - room;
        return room;
    }
    // n units from a source with room for chunk reads.
    void Copy(const char16_t* from, size_t n) {
        n = Room(n);
        CopyUnits(at, from, n);
        at += n;
    }
    void Fill(char16_t unit, size_t n) {
        n = Room(n);
        FillUnits(at, unit, n);
        at += n;
    }
    void Unit(char16_t unit) {
        if (Room(1) == 0) return;
        *at++ = unit;
    }
    // Room for n units written in place, or nullptr when the text would be
    // cut inside them (the caller then writes them through Copy).
    char16_t* Reserve(size_t n) {
        if (Checked && n > static_cast<size_t>(end - at)) return nullptr;
        char16_t* place = at;
        at += n;
        return place;
    }
    // Bytes outside 0x80..0x9F (each its own unit) from a source with room
    // for chunk reads.
    void Widen(const char* from, size_t n) {
        n = Room(n);
        WidenBytes(at, from, n);
        at += n;
    }
    // Bytes of the system code page from a source without extra room.
    void Bytes(const char* from, size_t n) {
        n = Room(n);
        for (size_t i = 0; i < n; ++i) at[i] = UnitOf(static_cast<unsigned char>(from[i]));
        at += n;
    }
};

// What comes before a number's digits in its field: spaces, sign, zeros.
// `length` is the digits' own length (with a decimal point); zeroPad fills the
// field with zeros after the sign instead of spaces before it; leadingZeros
// are the zeros that a precision asks for.
template <bool Checked>
inline void PutPrefix(Sink<Checked>& sink, bool negative, size_t length, size_t leadingZeros,
                      size_t width, bool zeroPad) {
    length += (negative ? 1u : 0u) + leadingZeros;
    const size_t padding = width > length ? width - length : 0;
    if (!zeroPad && padding != 0) sink.Fill(u' ', padding);
    if (negative) sink.Unit(u'-');
    const size_t zeros = leadingZeros + (zeroPad ? padding : 0);
    if (zeros != 0) sink.Fill(u'0', zeros);
}

// Decimal digits of value: at least 1.
inline size_t DigitCount(uint64_t value) {
    const int bits = 64 - __builtin_clzll(value | 1);
    const size_t guess = static_cast<size_t>(bits) * 1233 >> 12;  // about log10(2^bits)
    return guess + (value >= kPowersOfTen[guess] ? 1 : 0);
}

// Writes exactly `count` decimal digits of value ending just before end (the
// value's lowest digits; zeros in front when it has fewer). Returns what is
// left of the value above them.
inline uint64_t WriteDigits(char16_t* end, uint64_t value, size_t count) {
    char16_t* p = end;
    char16_t* const first = end - count;
    while (p - first >= 2) {
        const size_t pair = static_cast<size_t>(value % 100) * 2;
        value /= 100;
        p -= 2;
        p[0] = kDigitPairs.unit[pair];
        p[1] = kDigitPairs.unit[pair + 1];
    }
    if (p != first) {
        *--p = static_cast<char16_t>(u'0' + value % 10);
        value /= 10;
    }
    return value;
}

// The digits of a value of any size, in front of end; returns where they start.
char16_t* DecimalDigits(Uint128 value, char16_t* end) {
    char16_t* p = end;
    constexpr uint64_t kChunk = kPowersOfTen[19];
    while (value > UINT64_MAX) {
        Uint128 high = value / kChunk;
        WriteDigits(p, static_cast<uint64_t>(value - high * kChunk), 19);
        p -= 19;
        value = high;
    }
    const auto low = static_cast<uint64_t>(value);
    const size_t count = DigitCount(low);
    WriteDigits(p, low, count);
    return p - count;
}

// Room for the longest number laid out in one piece: an integer's 11 units,
// a %f's 20 digits, point and 19 decimals.
constexpr size_t kShortNumber = 64;

// n units of digits laid out by write(place) straight into the sink, or, when
// the text is cut inside them, made aside and copied as far as they fit.
template <bool Checked, typename Write>
inline void PutDigits(Sink<Checked>& sink, size_t n, Write write) {
    if (char16_t* place = sink.Reserve(n); place != nullptr) {
        write(place);
        return;
    }
    char16_t aside[kShortNumber + 8];  // with room for chunk reads and fills
    write(aside);
    sink.Copy(aside, n);
}

// %d, %i, %u, %x and %X. A precision turns the '0' flag off; precision 0
// shows the value 0 as no digits at all.
template <bool Checked>
inline void PutInteger(Sink<Checked>& sink, unsigned magnitude, bool negative, uint8_t kind,
                       bool zero, size_t width, long precision) {
    const bool hex = kind == kHexLower || kind == kHexUpper;
    size_t count = 0;
    if (magnitude != 0)
        count =
            hex ? static_cast<size_t>(35 - __builtin_clz(magnitude)) / 4 : DigitCount(magnitude);
    if (precision < 0 && count == 0 && width <= 1) {
        // Zero shows as "0".
        sink.Unit(u'0');
        return;
    }
    if (precision < 0 && width <= count) {
        // The common case: the digits fill the field.
        if (negative) sink.Unit(u'-');
    } else {
        const size_t minimum = precision < 0 ? 1u : static_cast<size_t>(precision);
        const size_t leadingZeros = minimum > count ? minimum - count : 0;
        PutPrefix(sink, negative, count, leadingZeros, width, zero && precision < 0);
    }
    if (count == 0) return;
    if (hex) {
        const char* symbols = kind == kHexUpper ? "0123456789ABCDEF" : "0123456789abcdef";
        PutDigits(sink, count, [&](char16_t* place) {
            unsigned v = magnitude;
            for (size_t i = count; i > 0; --i, v >>= 4)
                place[i - 1] = static_cast<unsigned char>(symbols[v & 15u]);
        });
    } else {
        PutDigits(sink, count,
                  [&](char16_t* place) { WriteDigits(place + count, magnitude, count); });
    }
}

// The rounding mode that the C library's printf reads (on x86 the x87 control
// word, as fegetround reads it), without the call.
inline int RoundingMode() {
#if defined(__x86_64__) || defined(__i386__)
    unsigned short word;
    __asm__("fnstcw %0" : "=m"(word));
    return word & 0xC00;
#else
    return std::fegetround();
#endif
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
template <bool Checked>
bool PutFixed(Sink<Checked>& sink, double value, bool zero, size_t width, size_t precision) {
    Uint128 scaled;
    if (!ScaledDecimal(value, precision, scaled)) return false;
    if (RoundingMode() != FE_TONEAREST) return false;
    const char* point = nl_langinfo(RADIXCHAR);
    if (point[0] != '.' || point[1] != '\0') return false;

    // The sign is the double's own: -0.0 and negatives that round to zero
    // show as "-0" and "-0.00".
    const bool negative = std::signbit(value);
    if (scaled > UINT64_MAX) {
        // 20 to 39 digits: made aside.
        char16_t digits[72];
        char16_t* const end = digits + 64;
        char16_t* first = DecimalDigits(scaled, end);
        const auto count = static_cast<size_t>(end - first);
        PutPrefix(sink, negative, count + (precision > 0 ? 1 : 0), 0, width, zero);
        sink.Copy(first, count - precision);
        if (precision > 0) {
            sink.Unit(u'.');
            sink.Copy(end - precision, precision);
        }
        return true;
    }
    // The whole part has at least one digit; the fraction has `precision`.
    const auto v = static_cast<uint64_t>(scaled);
    const size_t all = DigitCount(v);
    const size_t whole = all > precision ? all - precision : 1;
    const size_t length = whole + (precision > 0 ? 1 + precision : 0);
    PutPrefix(sink, negative, length, 0, width, zero);
    PutDigits(sink, length, [&](char16_t* place) {
        if (precision == 0) {
            WriteDigits(place + whole, v, whole);
            return;
        }
        const uint64_t above = WriteDigits(place + length, v, precision);
        place[whole] = u'.';
        WriteDigits(place + whole, above, whole);
    });
    return true;
}

constexpr size_t kByLibrary = ~size_t{0};

// Makes the compiled template's text into scratch and returns its length, as
// the C library makes it; kByLibrary when a value needs the C library (a null
// string, a double without an exact result, see PutFixed), with args then
// partly consumed.
template <bool Checked>
size_t FormatCompiled(const CompiledTemplate& t, char16_t* scratch, va_list args) {
    Sink<Checked> sink{scratch, scratch + kTextMax};
    auto literal = [&](Literal run) {
        if (run.high)
            sink.Bytes(t.text + run.position, run.length);
        else
            sink.Widen(t.text + run.position, run.length);
    };
    literal(t.head);
    for (uint8_t k = 0; k < t.count; ++k) {
        const Piece& piece = t.pieces[k];
        switch (piece.kind) {
            case kPercent:
                sink.Unit(u'%');
                break;
            case kSigned: {
                const int v = va_arg(args, int);
                const unsigned magnitude = v < 0 ? 0u - static_cast<unsigned>(v) : v;
                PutInteger(sink, magnitude, v < 0, kSigned, piece.zero, piece.width,
                           piece.precision);
                break;
            }
            case kUnsigned:
            case kHexLower:
            case kHexUpper:
                PutInteger(sink, va_arg(args, unsigned), false, piece.kind, piece.zero, piece.width,
                           piece.precision);
                break;
            case kString: {
                const char* text = va_arg(args, const char*);
                if (text == nullptr) return kByLibrary;
                const size_t length = piece.precision < 0
                                          ? std::strlen(text)
                                          : strnlen(text, static_cast<size_t>(piece.precision));
                if (piece.width > length) sink.Fill(u' ', piece.width - length);
                sink.Bytes(text, length);
                break;
            }
            default: {  // kFixed
                const double v = va_arg(args, double);
                const size_t digits =
                    piece.precision < 0 ? 6u : static_cast<size_t>(piece.precision);
                if (!PutFixed(sink, v, piece.zero, piece.width, digits)) return kByLibrary;
                break;
            }
        }
        literal(piece.tail);
    }
    const auto used = static_cast<size_t>(sink.at - scratch);
    // A result longer than INT_MAX is an error to the C library, whose text is
    // then taken as empty.
    if (Checked && used + sink.dropped > static_cast<size_t>(INT_MAX)) return 0;
    return used;
}

// The C library's text in the scratch (at most kTextMax units, up to the first
// NUL it made).
size_t FormatByLibrary(char16_t* scratch, const char* format, va_list args) {
    char narrow[kNarrowUnits];
    int produced = std::vsnprintf(narrow, sizeof narrow, format, args);
    if (produced < 0) narrow[0] = '\0';
    size_t n = 0;
    for (; narrow[n] != '\0'; ++n) scratch[n] = UnitOf(static_cast<unsigned char>(narrow[n]));
    return n;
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

size_t FormatWideScratchV(char16_t* scratch, const char* format, va_list args) {
    // The templates' own conversions are made here, exactly as the C library
    // makes them; any other template goes to the C library itself.
    const CompiledTemplate* t = Compiled(format);
    if (t == nullptr || !t->direct) return FormatByLibrary(scratch, format, args);
    if (!t->checksValues) {
        // Integers and literals only: nothing sends them to the C library.
        return t->bounded ? FormatCompiled<false>(*t, scratch, args)
                          : FormatCompiled<true>(*t, scratch, args);
    }
    // A value may still need the C library, which then starts again from a
    // copy of the arguments.
    va_list again;
    va_copy(again, args);
    size_t n = t->bounded ? FormatCompiled<false>(*t, scratch, args)
                          : FormatCompiled<true>(*t, scratch, args);
    if (n == kByLibrary) n = FormatByLibrary(scratch, format, again);
    va_end(again);
    return n;
}

size_t FormatWideV(char16_t* out, size_t cap, const char* format, va_list args) {
    char16_t scratch[kFormatScratchUnits];
    size_t n = FormatWideScratchV(scratch, format, args);
    if (cap == 0) return 0;
    if (n > cap - 1) n = cap - 1;
    std::memcpy(out, scratch, n * sizeof(char16_t));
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
    static locale_t classic = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    if (classic != static_cast<locale_t>(nullptr)) uselocale(classic);
}

}  // namespace platform

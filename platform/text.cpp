#include "platform/text.h"

#include <clocale>
#include <cstdio>
#include <locale.h>

namespace platform {

namespace {
// Windows-1252 0x80..0x9F; the five unassigned bytes map to the C1 controls of
// the same value, as the system's converter does.
constexpr char16_t kHighControls[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};
}  // namespace

char16_t CodePageToUnit(unsigned char byte) {
    if (byte >= 0x80 && byte < 0xA0) return kHighControls[byte - 0x80];
    return static_cast<char16_t>(byte);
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
    // 512 bytes hold every line template with its widest values; longer results
    // are cut to the capacity of the target anyway.
    char narrow[512];
    int produced = std::vsnprintf(narrow, sizeof narrow, format, args);
    if (produced < 0) narrow[0] = '\0';
    return CodePageToUtf16(narrow, out, cap);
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

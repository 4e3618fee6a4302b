#include "platform/text.h"

#include <locale.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "platform/powers_of_ten.h"

namespace trelvix::platform {

namespace {

using text_detail::kTextMax;
using text_detail::Spec;

// The "C" locale, made once: a decimal point, never a comma.
locale_t ClassicLocale() {
    static const locale_t classic = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return classic;
}

// What the C library makes of the template and its values in the "C" locale,
// put at `at` (up to the first NUL it made) as far as it fits before `end`.
// Returns the new end of the text, or nullptr when the C library fails (its
// whole text is then taken as empty).
char16_t* PutByLibraryV(char16_t* at, char16_t* end, const char* format, va_list args) {
    char narrow[kTextMax + 1];
    const locale_t before = uselocale(ClassicLocale());
    const int produced = std::vsnprintf(narrow, sizeof narrow, format, args);
    uselocale(before);
    if (produced < 0) return nullptr;
    for (const char* c = narrow; *c != '\0' && at != end; ++c)
        *at++ = CodePageToUnit(static_cast<unsigned char>(*c));
    return at;
}

// One conversion by the C library. Its widths and precisions stay within the
// 511 units, so it cannot fail.
char16_t* PutByLibrary(char16_t* at, char16_t* end, const char* format, ...) {
    va_list args;
    va_start(args, format);
    char16_t* const made = PutByLibraryV(at, end, format, args);
    va_end(args);
    return made != nullptr ? made : at;
}

// Makes the template's text into out (at most kTextMax units) and returns its
// length. The conversions the program's templates use are made here. The
// first other one goes to the C library with the rest of the template and the
// values not yet used, which makes the same text as handing it the whole
// template (only a %n, which no template has, would count the characters of
// the rest alone).
size_t FormatText(char16_t* out, const char* format, va_list args) {
    char16_t* at = out;
    char16_t* const end = out + kTextMax;
    for (const char* p = format;;) {
        const char* run = p;
        while (*p != '%' && *p != '\0') ++p;
        for (; run != p && at != end; ++run)
            *at++ = CodePageToUnit(static_cast<unsigned char>(*run));
        if (*p == '\0') break;
        const char* conversion = p++;
        Spec spec;
        if (!text_detail::ReadSpec(p, spec)) {
            at = PutByLibraryV(at, end, conversion, args);
            if (at == nullptr) return 0;
            break;
        }
        switch (spec.conversion) {
            case '%':
                if (at != end) *at++ = u'%';
                break;
            case 'd':
            case 'i':
                at = text_detail::PutValue(at, end, spec, va_arg(args, int));
                break;
            case 's':
                at = text_detail::PutValue(at, end, spec, va_arg(args, const char*));
                break;
            case 'f':
                at = text_detail::PutValue(at, end, spec, va_arg(args, double));
                break;
            default:  // u x X
                at = text_detail::PutValue(at, end, spec, va_arg(args, unsigned));
                break;
        }
    }
    return static_cast<size_t>(at - out);
}

}  // namespace

namespace text_detail {

// A null pointer goes to the C library. A string is padded with spaces
// whatever the '0' flag says.
char16_t* PutValue(char16_t* at, char16_t* end, Spec spec, const char* value) {
    if (value == nullptr)
        return PutByLibrary(at, end, "%*.*s", int{spec.width}, int{spec.precision}, value);
    const size_t length = spec.precision < 0 ? std::strlen(value)
                                             : strnlen(value, static_cast<size_t>(spec.precision));
    for (size_t n = length; n < spec.width && at != end; ++n) *at++ = u' ';
    for (size_t i = 0; i < length && at != end; ++i)
        *at++ = CodePageToUnit(static_cast<unsigned char>(value[i]));
    return at;
}

char16_t* PutFixedByLibrary(char16_t* at, char16_t* end, Spec spec, double value) {
    return PutByLibrary(at, end, spec.zero ? "%0*.*f" : "%*.*f", int{spec.width},
                        int{spec.precision}, value);
}

}  // namespace text_detail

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
    char16_t made[text_detail::kMakeUnits];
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

bool ReadWholeInteger(const char16_t* text, int32_t* value) {
    const auto blank = [](char16_t c) { return c == u' ' || c == u'\t'; };
    const auto digit = [](char16_t c) { return c >= u'0' && c <= u'9'; };
    const char16_t* p = text;
    while (blank(*p)) ++p;
    bool negative = false;
    if (*p == u'+' || *p == u'-') negative = *p++ == u'-';
    if (!digit(*p)) return false;
    int64_t magnitude = 0;
    for (; digit(*p); ++p) {
        magnitude = magnitude * 10 + (*p - u'0');
        if (magnitude > 2147483648LL) return false;
    }
    // Blanks after the number are accepted: one typed or pasted after the
    // digits cannot change what the user meant, and the text shows no sign of
    // it. Anything else after the digits is a typo or a unit the field does
    // not take, and fails.
    while (blank(*p)) ++p;
    if (*p != 0) return false;
    const int64_t signedValue = negative ? -magnitude : magnitude;
    if (signedValue > 2147483647LL) return false;
    *value = static_cast<int32_t>(signedValue);
    return true;
}

void UseClassicNumerics() {
    const locale_t classic = ClassicLocale();
    if (classic != static_cast<locale_t>(nullptr)) uselocale(classic);
}

std::string JsonQuoted(std::string_view text) {
    std::string out = "\"";
    for (char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += ch;
        } else if (c < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
            out += escaped;
        } else {
            out += ch;
        }
    }
    return out + "\"";
}

}  // namespace trelvix::platform

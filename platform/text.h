// Text services: the 8-bit system code page and formatted output into UTF-16.
//
// The system code page on this port is Windows-1252, the code page receivers
// use for their free text. Every 8-bit text that reaches the screen or a
// control is converted here; formatting goes through the C library's printf
// rules into an 8-bit buffer and is then widened, which gives the same result
// as wide printf for the templates this program uses (their only non-ASCII
// character is the degree sign, 0xB0 in the code page and U+00B0 in UTF-16).
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>

namespace platform {

// UTF-16 code unit for one byte of the system code page.
char16_t CodePageToUnit(unsigned char byte);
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
// units. Returns the units written. Allocates nothing.
size_t FormatWide(char16_t* out, size_t cap, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
size_t FormatWideV(char16_t* out, size_t cap, const char* format, va_list args);

// Units of the scratch buffer that FormatWideScratchV needs.
constexpr size_t kFormatScratchUnits = 544;
// FormatWideV for callers that copy the text on anyway (the status screen):
// the formatted text, at most 511 units and not terminated, is left at the
// start of scratch, and its length returned. The rest of scratch is used as
// working room; what it holds afterwards means nothing.
size_t FormatWideScratchV(char16_t* scratch, const char* format, va_list args);

// Length of a NUL-terminated UTF-16 text.
size_t Utf16Length(const char16_t* text);
// Copies at most cap - 1 units and terminates. Returns the units copied.
size_t Utf16Copy(char16_t* out, size_t cap, const char16_t* text);

// Makes printf and strtod on the calling thread use the "C" numeric rules
// whatever locale the process runs under (a decimal point, never a comma).
void UseClassicNumerics();

}  // namespace platform

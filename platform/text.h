// Text services: the 8-bit system code page and formatted output into UTF-16.
//
// The system code page on this port is Windows-1252, the code page receivers
// use for their free text. Every 8-bit text that reaches the screen or a
// control is converted here. Status-line templates are 8-bit printf templates
// in that code page (their only non-ASCII character is the degree sign, 0xB0
// in the code page and U+00B0 in UTF-16).
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>

namespace trelvix::platform {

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
// units and at 511 units. Returns the units written. Allocates nothing.
// The text is the C library's in the "C" locale under the default rounding
// mode, whatever locale the process runs under: numbers always have a
// decimal point. The conversions the templates use (%% %d %i %u %x %X %s %f
// with the '0' flag, a width and a precision) are made here; any other
// conversion goes to the C library.
size_t FormatWide(char16_t* out, size_t cap, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
size_t FormatWideV(char16_t* out, size_t cap, const char* format, va_list args);

// Length of a NUL-terminated UTF-16 text.
size_t Utf16Length(const char16_t* text);
// Copies at most cap - 1 units and terminates. Returns the units copied.
size_t Utf16Copy(char16_t* out, size_t cap, const char16_t* text);

// Makes the C library's printf and strtod on the calling thread use the "C"
// numeric rules whatever locale the process runs under (a decimal point, never
// a comma). Threads that format or read numbers call it once.
void UseClassicNumerics();

}  // namespace trelvix::platform

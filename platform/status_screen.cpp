#include "platform/status_screen.h"

#include <cstdarg>
#include <cstring>
#include <mutex>

#include "platform/text.h"
#include "platform/ui.h"

namespace trelvix {

namespace {

char16_t gScreen[kStatusLineCount][kStatusLineUnits];

// The screen's lock: held only to copy one line in or out (or to clear the
// screen), never while formatting.
std::mutex gScreenLock;

bool ValidLine(int line) {
    return line >= 0 && line < kStatusLineCount;
}

// Puts `text` (length n, no NUL in it) at `column` of the line and terminates
// it there; the caller holds the lock. A column past the line's end leaves the
// line's terminator, and so its length, where it was.
void PutAtLocked(int line, size_t column, const char16_t* text, size_t n) {
    if (column > kStatusLineUnits - 1) column = kStatusLineUnits - 1;
    if (n > kStatusLineUnits - 1 - column) n = kStatusLineUnits - 1 - column;
    std::memcpy(gScreen[line] + column, text, n * sizeof(char16_t));
    gScreen[line][column + n] = 0;
}

void PutAt(int line, size_t column, const char16_t* text, size_t n) {
    std::lock_guard<std::mutex> guard(gScreenLock);
    PutAtLocked(line, column, text, n);
}

}  // namespace

void WriteStatusLine(int line, const char* format, ...) {
    if (!ValidLine(line)) return;
    char16_t text[kStatusLineUnits];
    va_list args;
    va_start(args, format);
    size_t n = platform::FormatWideV(text, kStatusLineUnits, format, args);
    va_end(args);
    PutAt(line, 0, text, n);
}

void WriteStatusLineAt(int line, int column, const char* format, ...) {
    if (!ValidLine(line) || column < 0) return;
    char16_t text[kStatusLineUnits];
    va_list args;
    va_start(args, format);
    size_t n = platform::FormatWideV(text, kStatusLineUnits, format, args);
    va_end(args);
    PutAt(line, static_cast<size_t>(column), text, n);
}

void AppendStatusLine(int line, const char* format, ...) {
    if (!ValidLine(line)) return;
    char16_t text[kStatusLineUnits];
    va_list args;
    va_start(args, format);
    size_t n = platform::FormatWideV(text, kStatusLineUnits, format, args);
    va_end(args);
    // The line's end is found and written under one hold of the lock.
    std::lock_guard<std::mutex> guard(gScreenLock);
    PutAtLocked(line, platform::Utf16Length(gScreen[line]), text, n);
}

void WriteStatusLineText(int line, const char16_t* text) {
    if (!ValidLine(line)) return;
    // The text goes to the line straight from the caller's buffer; no more of
    // it is read than a line can hold.
    size_t n = 0;
    while (n < kStatusLineUnits - 1 && text[n] != 0) ++n;
    PutAt(line, 0, text, n);
}

void SetStatusLine(const char* text, uint8_t line) {
    if (!ValidLine(line)) return;
    char16_t converted[kStatusLineUnits];
    size_t n = platform::CodePageToUtf16(text, converted, kStatusLineUnits);
    {
        std::lock_guard<std::mutex> guard(gScreenLock);
        std::memset(gScreen[line], 0, sizeof gScreen[line]);
        std::memcpy(gScreen[line], converted, n * sizeof(char16_t));
    }
    RequestStatusRepaint();
}

void ClearStatusScreen() {
    std::lock_guard<std::mutex> guard(gScreenLock);
    std::memset(gScreen, 0, sizeof gScreen);
}

void RequestStatusRepaint() {
    platform::RequestRepaint();
}

size_t CopyStatusLine(int line, char16_t* out) {
    if (!ValidLine(line)) {
        out[0] = 0;
        return 0;
    }
    {
        std::lock_guard<std::mutex> guard(gScreenLock);
        std::memcpy(out, gScreen[line], sizeof gScreen[line]);
    }
    return platform::Utf16Length(out);
}

}  // namespace trelvix

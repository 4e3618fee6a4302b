#include "app/status_screen.h"

#include <cstdarg>
#include <cstring>
#include <mutex>

#include "platform/text.h"
#include "platform/ui.h"

namespace {

char16_t screen[kStatusLineCount][kStatusLineUnits];
std::mutex screenLock;

bool ValidLine(int line) { return line >= 0 && line < kStatusLineCount; }

// Puts `text` (length n) at `column` of the line and terminates it there.
void PutAt(int line, size_t column, const char16_t* text, size_t n) {
    if (column > kStatusLineUnits - 1) column = kStatusLineUnits - 1;
    if (n > kStatusLineUnits - 1 - column) n = kStatusLineUnits - 1 - column;
    std::lock_guard<std::mutex> guard(screenLock);
    char16_t* target = screen[line];
    std::memcpy(target + column, text, n * sizeof(char16_t));
    target[column + n] = 0;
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
    // The line's end is read under the lock, as the reader thread is its only
    // writer the length cannot change between here and the write.
    size_t end;
    {
        std::lock_guard<std::mutex> guard(screenLock);
        end = platform::Utf16Length(screen[line]);
    }
    PutAt(line, end, text, n);
}

void WriteStatusLineText(int line, const char16_t* text) {
    if (!ValidLine(line)) return;
    char16_t copy[kStatusLineUnits];
    size_t n = platform::Utf16Copy(copy, kStatusLineUnits, text);
    PutAt(line, 0, copy, n);
}

void SetStatusLine(const char* text, uint8_t line) {
    if (!ValidLine(line)) return;
    char16_t converted[kStatusLineUnits];
    size_t n = platform::CodePageToUtf16(text, converted, kStatusLineUnits);
    {
        std::lock_guard<std::mutex> guard(screenLock);
        std::memset(screen[line], 0, sizeof screen[line]);
        std::memcpy(screen[line], converted, n * sizeof(char16_t));
    }
    RequestStatusRepaint();
}

void ClearStatusScreen() {
    std::lock_guard<std::mutex> guard(screenLock);
    std::memset(screen, 0, sizeof screen);
}

void RequestStatusRepaint() { platform::RequestRepaint(); }

size_t CopyStatusLine(int line, char16_t* out) {
    if (!ValidLine(line)) {
        out[0] = 0;
        return 0;
    }
    std::lock_guard<std::mutex> guard(screenLock);
    std::memcpy(out, screen[line], sizeof screen[line]);
    return platform::Utf16Length(out);
}

#include "platform/status_screen.h"

#include <algorithm>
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

}  // namespace

void PutStatusText(int line, int column, const char16_t* text, size_t n) {
    if (!ValidLine(line) || column < kAtLineEnd) return;
    std::lock_guard<std::mutex> guard(gScreenLock);
    // An append finds the line's end and writes there under one hold of the
    // lock. A column past the line's end leaves the line's terminator, and so
    // its length, where it was.
    size_t at =
        column == kAtLineEnd ? platform::Utf16Length(gScreen[line]) : static_cast<size_t>(column);
    if (at > kStatusLineUnits - 1) at = kStatusLineUnits - 1;
    if (n > kStatusLineUnits - 1 - at) n = kStatusLineUnits - 1 - at;
    std::copy_n(text, n, gScreen[line] + at);
    gScreen[line][at + n] = 0;
}

void WriteStatusLineText(int line, const char16_t* text) {
    if (!ValidLine(line)) return;
    // The text goes to the line straight from the caller's buffer; no more of
    // it is read than a line can hold.
    size_t n = 0;
    while (n < kStatusLineUnits - 1 && text[n] != 0) ++n;
    PutStatusText(line, 0, text, n);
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

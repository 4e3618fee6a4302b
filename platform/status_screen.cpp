#include "platform/status_screen.h"

#include <atomic>
#include <cstdarg>
#include <cstring>
#include <thread>

#include "platform/text.h"
#include "platform/ui.h"

namespace {

char16_t screen[kStatusLineCount][kStatusLineUnits];

// The screen's lock. It is held only for a copy of one line (or a clear of the
// screen), never while formatting, so a thread that finds it taken spins a
// little and then yields; taking it costs one atomic exchange, which matters
// because the reader thread writes a line for every few bytes it receives.
std::atomic<bool> screenBusy{false};

void LockScreen() {
    while (screenBusy.exchange(true, std::memory_order_acquire)) {
        for (int spin = 0; screenBusy.load(std::memory_order_relaxed); ++spin)
            if (spin >= 64) std::this_thread::yield();
    }
}

void UnlockScreen() {
    screenBusy.store(false, std::memory_order_release);
}

struct ScreenGuard {
    ScreenGuard() { LockScreen(); }
    ~ScreenGuard() { UnlockScreen(); }
    ScreenGuard(const ScreenGuard&) = delete;
    ScreenGuard& operator=(const ScreenGuard&) = delete;
};

bool ValidLine(int line) {
    return line >= 0 && line < kStatusLineCount;
}

// The length of every line, kept with the lines under the lock, so that an
// append need not look for the line's end.
size_t lineLength[kStatusLineCount];

// Stamps: the last one given (under the lock), each line's, and the one the
// calling thread's last write gave.
uint64_t lastStampGiven = 0;
std::atomic<uint64_t> lineStamp[kStatusLineCount];
thread_local uint64_t lastStampOfThread = 0;

// A new stamp for the line; the caller holds the lock.
void StampLocked(int line) {
    lastStampOfThread = ++lastStampGiven;
    lineStamp[line].store(lastStampOfThread, std::memory_order_relaxed);
}

// Puts `text` (length n, no NUL in it) at `column` of the line and terminates
// it there; the caller holds the lock. A column past the line's end leaves the
// line's terminator, and so its length, where it was.
void PutAtLocked(int line, size_t column, const char16_t* text, size_t n) {
    if (column > kStatusLineUnits - 1) column = kStatusLineUnits - 1;
    if (n > kStatusLineUnits - 1 - column) n = kStatusLineUnits - 1 - column;
    char16_t* target = screen[line] + column;
    // The compiler knows n is small and would copy with a slow string
    // instruction; hiding the size leaves the copy to the library's memcpy.
    size_t bytes = n * sizeof(char16_t);
    __asm__("" : "+r"(bytes));
    std::memcpy(target, text, bytes);
    target[n] = 0;
    if (column <= lineLength[line]) lineLength[line] = column + n;
    StampLocked(line);
}

void PutAt(int line, size_t column, const char16_t* text, size_t n) {
    ScreenGuard guard;
    PutAtLocked(line, column, text, n);
}

}  // namespace

void WriteStatusLine(int line, const char* format, ...) {
    if (!ValidLine(line)) return;
    char16_t text[platform::kFormatScratchUnits];
    va_list args;
    va_start(args, format);
    size_t n = platform::FormatWideScratchV(text, format, args);
    va_end(args);
    PutAt(line, 0, text, n);
}

void WriteStatusLineAt(int line, int column, const char* format, ...) {
    if (!ValidLine(line) || column < 0) return;
    char16_t text[platform::kFormatScratchUnits];
    va_list args;
    va_start(args, format);
    size_t n = platform::FormatWideScratchV(text, format, args);
    va_end(args);
    PutAt(line, static_cast<size_t>(column), text, n);
}

void AppendStatusLine(int line, const char* format, ...) {
    if (!ValidLine(line)) return;
    char16_t text[platform::kFormatScratchUnits];
    va_list args;
    va_start(args, format);
    size_t n = platform::FormatWideScratchV(text, format, args);
    va_end(args);
    // The line's end is read and written under one hold of the lock.
    ScreenGuard guard;
    PutAtLocked(line, lineLength[line], text, n);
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
        ScreenGuard guard;
        std::memset(screen[line], 0, sizeof screen[line]);
        std::memcpy(screen[line], converted, n * sizeof(char16_t));
        lineLength[line] = n;
        StampLocked(line);
    }
    RequestStatusRepaint();
}

void ClearStatusScreen() {
    ScreenGuard guard;
    std::memset(screen, 0, sizeof screen);
    std::memset(lineLength, 0, sizeof lineLength);
    for (int line = 0; line < kStatusLineCount; ++line) StampLocked(line);
}

void RequestStatusRepaint() {
    platform::RequestRepaint();
}

size_t CopyStatusLine(int line, char16_t* out) {
    if (!ValidLine(line)) {
        out[0] = 0;
        return 0;
    }
    ScreenGuard guard;
    std::memcpy(out, screen[line], sizeof screen[line]);
    return lineLength[line];
}

uint64_t StatusLineStamp(int line) {
    if (!ValidLine(line)) return 0;
    return lineStamp[line].load(std::memory_order_relaxed);
}

uint64_t LastStatusLineStamp() {
    return lastStampOfThread;
}

// The time-to-first-fix stopwatch of page 128. The UI thread starts it when
// "Set" has queued a reset, the writer thread restarts it from the moment the
// reset's last byte has been written, the reader thread arms it once the
// receiver has restarted and stops it at the first fix after that.
#include <atomic>
#include <iterator>
#include <mutex>

#include "config/settings_pages.h"
#include "platform/text.h"
#include "platform/ui.h"
#include "resources/config_pages.h"

namespace trelvix {

namespace {

enum class Watch : uint8_t {
    Idle,        // no reset sent yet
    Restarting,  // reset sent; the receiver may still report its old fix
    Armed,       // the receiver has restarted: its next fix stops the watch
    Stopped,     // the fix came; the time is kept until the next reset
};

constexpr const char* kResetNames[] = {"Snap Start",  "Hot Start",  "Warm Start, Init",
                                       "Warm Start",  "Cold Start", "Factory Reset",
                                       "System Reset"};

// The watch is written on both threads; the field is written under the same
// lock, so it never shows a state older than the watch's.
std::mutex gLock;
std::atomic<Watch> gState{Watch::Idle};  // read without the lock on the reader's fast path
ResetType gType = ResetType::Snap;
uint32_t gStart = 0;
uint32_t gElapsed = 0;
// The first 3D fix after the restart: its time, and whether it is still to
// come (read without the lock on the reader's fast path).
std::atomic<bool> gAwait3d{false};
uint32_t gElapsed3d = 0;
bool gFixed3d = false;
uint32_t gResets = 0;

void FormatLocked(char16_t* out, size_t units) {
    const char* name = kResetNames[static_cast<size_t>(gType)];
    switch (gState.load(std::memory_order_relaxed)) {
        case Watch::Idle:
            if (units > 0) out[0] = u'\0';
            break;
        case Watch::Restarting:
        case Watch::Armed:
            platform::FormatWide(out, units, "Time to first fix: waiting (%s)", name);
            break;
        case Watch::Stopped:
            platform::FormatWide(out, units, "Time to first fix: %.1f s (%s)",
                                 static_cast<double>(gElapsed) / 1000.0, name);
            break;
    }
}

void ShowLocked() {
    char16_t text[64];
    FormatLocked(text, std::size(text));
    platform::SetControlText(kInitDataSourcePage, kFirstFixText, text);
}

}  // namespace

void StartFirstFixStopwatch(ResetType type, uint32_t now) {
    std::lock_guard<std::mutex> guard(gLock);
    gType = type;
    gStart = now;
    gElapsed = 0;
    gElapsed3d = 0;
    gFixed3d = false;
    ++gResets;
    gAwait3d.store(true, std::memory_order_relaxed);
    gState.store(Watch::Restarting, std::memory_order_release);
    ShowLocked();
}

void FirstFixResetWritten(uint32_t now) {
    std::lock_guard<std::mutex> guard(gLock);
    const Watch state = gState.load(std::memory_order_relaxed);
    if (state == Watch::Restarting || state == Watch::Armed) gStart = now;
}

void NoteAcknowledgment(uint8_t messageId) {
    if (messageId != kInitDataSourcePage ||
        gState.load(std::memory_order_acquire) != Watch::Restarting)
        return;
    std::lock_guard<std::mutex> guard(gLock);
    if (gState.load(std::memory_order_relaxed) == Watch::Restarting)
        gState.store(Watch::Armed, std::memory_order_release);
}

void NoteFixReport(bool fix, uint32_t now, bool threeD) {
    const Watch seen = gState.load(std::memory_order_acquire);
    const bool stoppedWithout3d =
        seen == Watch::Stopped && gAwait3d.load(std::memory_order_relaxed);
    if (seen != Watch::Restarting && seen != Watch::Armed && !stoppedWithout3d) return;
    std::lock_guard<std::mutex> guard(gLock);
    const Watch state = gState.load(std::memory_order_relaxed);
    if (!fix) {
        // No fix: the receiver has restarted.
        if (state == Watch::Restarting) gState.store(Watch::Armed, std::memory_order_release);
        return;
    }
    if (state == Watch::Restarting || state == Watch::Idle) return;
    // The same restart's first 3D fix, at or after its first fix.
    if (threeD && !gFixed3d) {
        gFixed3d = true;
        gElapsed3d = now - gStart;
        gAwait3d.store(false, std::memory_order_relaxed);
    }
    if (state != Watch::Armed) return;
    gElapsed = now - gStart;
    gState.store(Watch::Stopped, std::memory_order_release);
    ShowLocked();
}

FirstFixReading ReadFirstFix() {
    std::lock_guard<std::mutex> guard(gLock);
    const Watch state = gState.load(std::memory_order_relaxed);
    FirstFixReading reading{};
    reading.resets = gResets;
    reading.waiting = state == Watch::Restarting || state == Watch::Armed;
    reading.fixed = state == Watch::Stopped;
    reading.fixMs = reading.fixed ? gElapsed : 0;
    reading.fixed3d = gFixed3d;
    reading.fix3dMs = gFixed3d ? gElapsed3d : 0;
    return reading;
}

void FirstFixText(char16_t* out, size_t units) {
    std::lock_guard<std::mutex> guard(gLock);
    FormatLocked(out, units);
}

void ShowFirstFix() {
    std::lock_guard<std::mutex> guard(gLock);
    ShowLocked();
}

void ResetSettingsPages() {
    {
        std::lock_guard<std::mutex> guard(gLock);
        gState.store(Watch::Idle, std::memory_order_relaxed);
        gType = ResetType::Snap;
        gStart = 0;
        gElapsed = 0;
        gElapsed3d = 0;
        gFixed3d = false;
        gResets = 0;
        gAwait3d.store(false, std::memory_order_relaxed);
    }
    OkToSendState = {1, 0, 0};
}

}  // namespace trelvix

#include "platform/clock.h"

#include <atomic>
#include <ctime>

namespace platform {

namespace {
std::atomic<bool> fakeTicks{false};
std::atomic<uint32_t> fakeTickValue{0};
std::atomic<bool> fakeTime{false};
std::atomic<uint32_t> fakeTimeValue{0};  // hour << 16 | minute << 8 | second

// The C library reads the time-zone rules on the first local-time conversion
// and allocates while doing so; loading them at start-up keeps that work off
// the reader thread, whose first reception time would otherwise pay for it.
[[maybe_unused]] const bool timeZoneLoaded = [] {
    tzset();
    return true;
}();
}  // namespace

uint32_t TickCount() {
    if (fakeTicks.load(std::memory_order_relaxed))
        return fakeTickValue.load(std::memory_order_relaxed);
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    uint64_t ms = static_cast<uint64_t>(now.tv_sec) * 1000u +
                  static_cast<uint64_t>(now.tv_nsec) / 1000000u;
    return static_cast<uint32_t>(ms);
}

TimeOfDay LocalTimeOfDay() {
    if (fakeTime.load(std::memory_order_relaxed)) {
        uint32_t v = fakeTimeValue.load(std::memory_order_relaxed);
        return {v >> 16, (v >> 8) & 0xFFu, v & 0xFFu};
    }
    time_t now = time(nullptr);
    tm local{};
    localtime_r(&now, &local);
    return {static_cast<unsigned>(local.tm_hour), static_cast<unsigned>(local.tm_min),
            static_cast<unsigned>(local.tm_sec)};
}

void SetFakeTickCount(uint32_t ticks) {
    fakeTickValue.store(ticks, std::memory_order_relaxed);
    fakeTicks.store(true, std::memory_order_relaxed);
}

void SetFakeTimeOfDay(TimeOfDay t) {
    fakeTimeValue.store((t.hour & 0xFFu) << 16 | (t.minute & 0xFFu) << 8 | (t.second & 0xFFu),
                        std::memory_order_relaxed);
    fakeTime.store(true, std::memory_order_relaxed);
}

void ResetClock() {
    fakeTicks.store(false, std::memory_order_relaxed);
    fakeTime.store(false, std::memory_order_relaxed);
}

}  // namespace platform

#include "platform/clock.h"

#include <atomic>
#include <ctime>

namespace trelvix::platform {

namespace {
std::atomic<bool> gFakeTicks{false};
std::atomic<uint32_t> gFakeTickValue{0};
std::atomic<bool> gFakeTime{false};
std::atomic<uint32_t> gFakeTimeValue{0};  // hour << 16 | minute << 8 | second
std::atomic<bool> gFakeDate{false};
std::atomic<uint32_t> gFakeDateValue{0};  // year << 16 | month << 8 | day

// The C library reads the time-zone rules on the first local-time conversion
// and allocates while doing so; loading them at start-up keeps that work off
// the reader thread, whose first reception time would otherwise pay for it.
[[maybe_unused]] const bool gTimeZoneLoaded = [] {
    tzset();
    return true;
}();

// The last local time read: the second it is for (its low 40 bits) above the
// hour, minute and second, one byte each; kNoLocalTime before the first.
constexpr uint64_t kSecondMask = (uint64_t{1} << 40) - 1;
constexpr uint64_t kNoLocalTime = 0xFFFFFF;
std::atomic<uint64_t> gLastLocalTime{kNoLocalTime};
}  // namespace

namespace {
uint32_t Milliseconds(clockid_t clock) {
    if (gFakeTicks.load(std::memory_order_relaxed))
        return gFakeTickValue.load(std::memory_order_relaxed);
    timespec now{};
    clock_gettime(clock, &now);
    uint64_t ms =
        static_cast<uint64_t>(now.tv_sec) * 1000u + static_cast<uint64_t>(now.tv_nsec) / 1000000u;
    return static_cast<uint32_t>(ms);
}
}  // namespace

uint32_t TickCount() {
    return Milliseconds(CLOCK_MONOTONIC);
}

uint32_t CoarseTickCount() {
    return Milliseconds(CLOCK_MONOTONIC_COARSE);
}

TimeOfDay LocalTimeOfDay() {
    if (gFakeTime.load(std::memory_order_relaxed)) {
        uint32_t v = gFakeTimeValue.load(std::memory_order_relaxed);
        return {v >> 16, (v >> 8) & 0xFFu, v & 0xFFu};
    }
    // The conversion takes the C library's time-zone lock; it is made once per
    // second of wall time, and every other call in that second gets its result.
    // A change of time zone (tzset) therefore shows from the next second on,
    // as a reception time taken a moment later would show it.
    const time_t now = time(nullptr);
    const uint64_t second = static_cast<uint64_t>(now) & kSecondMask;
    uint64_t cached = gLastLocalTime.load(std::memory_order_relaxed);
    if ((cached >> 24) != second || (cached & 0xFFFFFFu) == kNoLocalTime) {
        tm local{};
        localtime_r(&now, &local);
        cached = second << 24 | (static_cast<uint64_t>(local.tm_hour) & 0xFFu) << 16 |
                 (static_cast<uint64_t>(local.tm_min) & 0xFFu) << 8 |
                 (static_cast<uint64_t>(local.tm_sec) & 0xFFu);
        gLastLocalTime.store(cached, std::memory_order_relaxed);
    }
    return {static_cast<unsigned>(cached >> 16) & 0xFFu, static_cast<unsigned>(cached >> 8) & 0xFFu,
            static_cast<unsigned>(cached) & 0xFFu};
}

LocalDate LocalDateTime() {
    if (gFakeDate.load(std::memory_order_relaxed)) {
        const uint32_t d = gFakeDateValue.load(std::memory_order_relaxed);
        const TimeOfDay t = LocalTimeOfDay();
        return {d >> 16, (d >> 8) & 0xFFu, d & 0xFFu, t.hour, t.minute, t.second};
    }
    const time_t now = time(nullptr);
    tm local{};
    localtime_r(&now, &local);
    return {static_cast<unsigned>(local.tm_year + 1900), static_cast<unsigned>(local.tm_mon + 1),
            static_cast<unsigned>(local.tm_mday),        static_cast<unsigned>(local.tm_hour),
            static_cast<unsigned>(local.tm_min),         static_cast<unsigned>(local.tm_sec)};
}

bool TickCountIsFake() {
    return gFakeTicks.load(std::memory_order_relaxed);
}

void SetFakeTickCount(uint32_t ticks) {
    gFakeTickValue.store(ticks, std::memory_order_relaxed);
    gFakeTicks.store(true, std::memory_order_relaxed);
}

void SetFakeTimeOfDay(TimeOfDay t) {
    gFakeTimeValue.store((t.hour & 0xFFu) << 16 | (t.minute & 0xFFu) << 8 | (t.second & 0xFFu),
                         std::memory_order_relaxed);
    gFakeTime.store(true, std::memory_order_relaxed);
}

void SetFakeLocalDateTime(LocalDate date) {
    gFakeDateValue.store(
        (date.year & 0xFFFFu) << 16 | (date.month & 0xFFu) << 8 | (date.day & 0xFFu),
        std::memory_order_relaxed);
    SetFakeTimeOfDay({date.hour, date.minute, date.second});
    gFakeDate.store(true, std::memory_order_relaxed);
}

void ResetClock() {
    gFakeTicks.store(false, std::memory_order_relaxed);
    gFakeTime.store(false, std::memory_order_relaxed);
    gFakeDate.store(false, std::memory_order_relaxed);
}

}  // namespace trelvix::platform

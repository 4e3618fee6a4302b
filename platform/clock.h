// Time services: the millisecond tick count and the local time of day.
#pragma once

#include <cstdint>

namespace trelvix::platform {

// Milliseconds since an arbitrary start, wrapping at 2^32.
uint32_t TickCount();
// The same count as the system's timer last set it: several times cheaper to
// read than TickCount, but it moves only once every timer period (1 to 10 ms)
// and may be that much behind. For telling cheaply whether time has moved on.
uint32_t CoarseTickCount();

struct TimeOfDay {
    unsigned hour, minute, second;
};
// The machine's local time of day.
TimeOfDay LocalTimeOfDay();

struct LocalDate {
    unsigned year;  // four digits
    unsigned month, day, hour, minute, second;
};
// The machine's local date and time (the UI thread; it may take the C
// library's time-zone lock).
LocalDate LocalDateTime();

// Test control: from now on TickCount and CoarseTickCount return the given
// value (and only change when set again), LocalTimeOfDay the given time,
// LocalDateTime the given date and time (and LocalTimeOfDay its time).
// ResetClock returns them all to the real clocks.
void SetFakeTickCount(uint32_t ticks);
void SetFakeTimeOfDay(TimeOfDay time);
void SetFakeLocalDateTime(LocalDate date);
void ResetClock();
// Whether TickCount is a test's: it moves without waking anyone, so a wait
// for a tick to come looks at it again now and then.
bool TickCountIsFake();

}  // namespace trelvix::platform

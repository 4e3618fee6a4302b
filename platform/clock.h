// Time services: the millisecond tick count and the local time of day.
#pragma once

#include <cstdint>

namespace trelvix::platform {

// Milliseconds since an arbitrary start, wrapping at 2^32.
uint32_t TickCount();

struct TimeOfDay {
    unsigned hour, minute, second;
};
// The machine's local time of day.
TimeOfDay LocalTimeOfDay();

// Test control: from now on TickCount returns the given value (and only
// changes when set again), LocalTimeOfDay the given time. ResetClock returns
// both to the real clocks.
void SetFakeTickCount(uint32_t ticks);
void SetFakeTimeOfDay(TimeOfDay time);
void ResetClock();

}  // namespace trelvix::platform

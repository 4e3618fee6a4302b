// Auto-reset events: set wakes one waiter (or the next one to wait) and the
// event resets itself as that waiter is released.
#pragma once

#include <cstdint>

namespace trelvix::platform {

struct Event;
constexpr uint32_t kInfinite = 0xFFFFFFFFu;

Event* CreateAutoResetEvent();  // nullptr on failure
void DestroyEvent(Event* event);
void SetEvent(Event* event);  // nullptr: no effect
// Waits until the event is set or timeoutMs elapsed; true when it was set.
bool WaitEvent(Event* event, uint32_t timeoutMs);

}  // namespace trelvix::platform

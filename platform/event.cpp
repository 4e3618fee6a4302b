#include "platform/event.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace trelvix::platform {

struct Event {
    std::mutex lock;
    std::condition_variable changed;
    bool signalled = false;
};

Event* CreateAutoResetEvent() {
    return new Event();
}

void DestroyEvent(Event* event) {
    delete event;
}

void SetEvent(Event* event) {
    if (event == nullptr) return;
    {
        std::lock_guard<std::mutex> guard(event->lock);
        event->signalled = true;
    }
    event->changed.notify_one();
}

bool WaitEvent(Event* event, uint32_t timeoutMs) {
    if (event == nullptr) return false;
    std::unique_lock<std::mutex> guard(event->lock);
    auto ready = [event] { return event->signalled; };
    if (timeoutMs == kInfinite) {
        event->changed.wait(guard, ready);
    } else if (!event->changed.wait_for(guard, std::chrono::milliseconds(timeoutMs), ready)) {
        return false;
    }
    event->signalled = false;
    return true;
}

}  // namespace trelvix::platform

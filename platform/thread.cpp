#include "platform/thread.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include "platform/system_error.h"

namespace trelvix::platform {

namespace {

// The handle and the running procedure share this state; whichever lets go
// last frees it.
struct ThreadShared {
    std::thread thread;
    std::atomic<bool> finished{false};
    std::atomic<uint32_t> exitCode{STILL_ACTIVE};
};

}  // namespace

// A thread handle: one reference to the shared state.
struct Thread {
    std::shared_ptr<ThreadShared> shared;
};

namespace {

std::mutex gFailLock;
uint32_t gFailError = 0;
unsigned gFailCount = 0;

std::atomic<SleepHook> gSleepHook{nullptr};
std::atomic<void*> gSleepHookContext{nullptr};

}  // namespace

Thread* CreateThread(ThreadProc proc, void* context) {
    {
        std::lock_guard<std::mutex> guard(gFailLock);
        if (gFailCount > 0) {
            --gFailCount;
            SetLastError(gFailError);
            return nullptr;
        }
    }
    auto state = std::make_shared<ThreadShared>();
    // The handle keeps one reference (freed by CloseThreadHandle), the
    // running procedure the other.
    auto* handle = new (std::nothrow) Thread{state};
    if (handle == nullptr) {
        SetLastError(ENOMEM);
        return nullptr;
    }
    try {
        state->thread = std::thread([state, proc, context] {
            uint32_t code = proc(context);
            state->exitCode.store(code, std::memory_order_release);
            state->finished.store(true, std::memory_order_release);
        });
    } catch (const std::system_error& e) {
        delete handle;
        SetLastError(static_cast<uint32_t>(e.code().value()));
        return nullptr;
    }
    return handle;
}

bool GetExitCodeThread(Thread* thread, uint32_t* exitCode) {
    if (thread == nullptr) {
        SetLastError(EINVAL);
        return false;
    }
    const ThreadShared& t = *thread->shared;
    *exitCode = t.finished.load(std::memory_order_acquire)
                    ? t.exitCode.load(std::memory_order_acquire)
                    : STILL_ACTIVE;
    return true;
}

void CloseThreadHandle(Thread* thread) {
    if (thread == nullptr) return;
    ThreadShared& t = *thread->shared;
    if (t.thread.joinable()) {
        // A finished procedure has only its last instructions left: joining
        // waits for those and leaves no system thread behind.
        if (t.finished.load(std::memory_order_acquire))
            t.thread.join();
        else
            t.thread.detach();
    }
    delete thread;
}

void Sleep(uint32_t ms) {
    SleepHook hook = gSleepHook.load(std::memory_order_acquire);
    if (hook != nullptr) {
        hook(ms, gSleepHookContext.load(std::memory_order_acquire));
        return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

void FailNextThreadCreations(uint32_t error, unsigned count) {
    std::lock_guard<std::mutex> guard(gFailLock);
    gFailError = error;
    gFailCount = count;
}

void SetSleepHook(SleepHook hook, void* context) {
    gSleepHookContext.store(context, std::memory_order_release);
    gSleepHook.store(hook, std::memory_order_release);
}

void ResetThreads() {
    FailNextThreadCreations(0, 0);
    SetSleepHook(nullptr, nullptr);
}

}  // namespace trelvix::platform

// Threads and sleeping: start a thread, ask whether it still runs, close its
// handle, sleep for a number of milliseconds.
#pragma once

#include <cstdint>

namespace trelvix::platform {

// The exit code a thread reports while it is still running.
constexpr uint32_t STILL_ACTIVE = 259;

struct Thread;
using ThreadProc = uint32_t (*)(void* context);

// Starts proc(context) on a new thread. nullptr on failure, with the reason in
// GetLastError().
Thread* CreateThread(ThreadProc proc, void* context);

// STILL_ACTIVE while the thread runs, then the value its procedure returned.
// False (and EINVAL as the last error) for a null handle.
bool GetExitCodeThread(Thread* thread, uint32_t* exitCode);

// Releases the handle. A thread that has finished is joined here, so nothing
// of it is left behind; one that still runs goes on by itself and frees its
// own state when its procedure returns. nullptr: no effect.
void CloseThreadHandle(Thread* thread);

// Suspends the calling thread for ms milliseconds (through the sleep hook
// when one is set).
void Sleep(uint32_t ms);

// --- test control ------------------------------------------------------------
// The next `count` CreateThread calls fail with `error` without starting a
// thread.
void FailNextThreadCreations(uint32_t error, unsigned count);

// Replaces every Sleep with hook(ms, context) (tests record the pauses the
// logic asks for and skip the wait). nullptr restores the real sleep.
using SleepHook = void (*)(uint32_t ms, void* context);
void SetSleepHook(SleepHook hook, void* context);

// Back to the start state: no failures pending, real sleeps.
void ResetThreads();

}  // namespace trelvix::platform

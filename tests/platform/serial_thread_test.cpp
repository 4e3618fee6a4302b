// Threads of the serial link: start, still-running code, handle close, sleep.
#include <atomic>
#include <cerrno>
#include <set>
#include <thread>
#include <vector>

#include "platform/system_error.h"
#include "platform/thread.h"
#include "support/reset.h"
#include "support/wait.h"

using namespace trelvix;
using namespace platform;

namespace {

struct Gate {
    std::atomic<bool> open{false};
    std::atomic<bool> started{false};
};

uint32_t WaitAtGate(void* context) {
    auto* gate = static_cast<Gate*>(context);
    gate->started = true;
    while (!gate->open) std::this_thread::yield();
    return 42;
}

class SerialThreads : public TrelvixTest {
  protected:
    // Threads of the process before the test's own: a first thread started
    // and joined here lets runtimes that add a helper thread with the first
    // thread (ThreadSanitizer does) do so before the ids are taken.
    static std::set<int> ThreadsBefore() {
        std::thread([] {}).join();
        return ThreadIds();
    }
};

TEST_F(SerialThreads, StillActiveUntilTheProcedureReturnsThenItsCode) {
    const std::set<int> before = ThreadsBefore();
    Gate gate;
    Thread* thread = CreateThread(WaitAtGate, &gate);
    ASSERT_NE(thread, nullptr);
    ASSERT_TRUE(WaitFor([&] { return gate.started.load(); }));
    uint32_t code = 0;
    ASSERT_TRUE(GetExitCodeThread(thread, &code));
    EXPECT_EQ(code, STILL_ACTIVE);
    gate.open = true;
    EXPECT_TRUE(WaitFor([&] { return GetExitCodeThread(thread, &code) && code != STILL_ACTIVE; }));
    EXPECT_EQ(code, 42u);
    CloseThreadHandle(thread);
    // A joined thread leaves the task list a moment after the join returns.
    EXPECT_TRUE(WaitFor([&] { return NoThreadBesides(before); }));
}

TEST_F(SerialThreads, ClosingTheHandleOfARunningThreadLeavesNothingBehind) {
    const std::set<int> before = ThreadsBefore();
    // The thread outlives its handle: its gate must outlive this test.
    static Gate gate;
    gate.open = false;
    gate.started = false;
    Thread* thread = CreateThread(WaitAtGate, &gate);
    ASSERT_NE(thread, nullptr);
    ASSERT_TRUE(WaitFor([&] { return gate.started.load(); }));
    CloseThreadHandle(thread);
    gate.open = true;
    EXPECT_TRUE(WaitFor([&] { return NoThreadBesides(before); }));
}

TEST_F(SerialThreads, CreationFailsOnDemandWithItsError) {
    FailNextThreadCreations(EAGAIN, 1);
    Gate gate;
    gate.open = true;
    SetLastError(0);
    EXPECT_EQ(CreateThread(WaitAtGate, &gate), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<uint32_t>(EAGAIN));
    uint32_t code = 0;
    EXPECT_FALSE(GetExitCodeThread(nullptr, &code));

    Thread* thread = CreateThread(WaitAtGate, &gate);  // only the one failure
    ASSERT_NE(thread, nullptr);
    EXPECT_TRUE(WaitFor([&] { return GetExitCodeThread(thread, &code) && code == 42; }));
    CloseThreadHandle(thread);
}

TEST_F(SerialThreads, SleepGoesThroughTheHookWhenOneIsSet) {
    std::vector<uint32_t> pauses;
    SetSleepHook([](uint32_t ms,
                    void* context) { static_cast<std::vector<uint32_t>*>(context)->push_back(ms); },
                 &pauses);
    Sleep(100);
    Sleep(1000);
    EXPECT_EQ(pauses, (std::vector<uint32_t>{100, 1000}));
    SetSleepHook(nullptr, nullptr);
    Sleep(1);
    EXPECT_EQ(pauses.size(), 2u);
}

}  // namespace

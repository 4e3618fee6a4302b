// Waiting for what another thread or process does: always for a condition,
// never for a fixed time, never on which thread runs first. The deadline only
// ends a wait that would otherwise hang (a lost wake-up, a child that never
// answers); a working program meets every condition long before it, however
// loaded the machine is.
#pragma once

#include <chrono>
#include <set>

// How long any wait of a test may take before it counts as a hang.
inline constexpr std::chrono::milliseconds kDeadline{60000};

// A point kDeadline (or the given time) from now.
class Deadline {
  public:
    explicit Deadline(std::chrono::milliseconds span = kDeadline)
        : end_(std::chrono::steady_clock::now() + span) {}

    bool Passed() const { return std::chrono::steady_clock::now() >= end_; }

    // Milliseconds left, at least 0 (a poll time-out).
    int RemainingMs() const {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            end_ - std::chrono::steady_clock::now());
        return left.count() > 0 ? static_cast<int>(left.count()) : 0;
    }

  private:
    std::chrono::steady_clock::time_point end_;
};

// Gives up the processor for about a millisecond (between two checks of a
// condition; never as a wait of its own).
void PauseBriefly();

// Checks the condition about every millisecond until it holds; false when
// the deadline came first.
template <typename Condition>
bool WaitFor(Condition condition, std::chrono::milliseconds span = kDeadline) {
    const Deadline deadline(span);
    while (!condition()) {
        if (deadline.Passed()) return false;
        PauseBriefly();
    }
    return true;
}

// The kernel's ids of this process's threads (/proc/self/task). A thread that
// was joined may stay listed a moment longer; one started later has an id
// that is not in an earlier set.
std::set<int> ThreadIds();

// Whether every thread of this process is one of `ids` (none was started
// since, or none that was is left).
bool NoThreadBesides(const std::set<int>& ids);

// The calling thread's kernel id.
int CurrentThreadId();

// Whether thread `id` of this process sleeps in the kernel waiting for a file
// descriptor (poll, select, epoll): then it has reached the wait it was
// started for.
bool SleepsOnDescriptors(int id);

#include "support/overlap.h"

#include <atomic>
#include <thread>

#include "support/wait.h"

Overlap RunOverlapping(const std::function<void()>& work, const std::function<void()>& look,
                       int minWork, int looks) {
    std::atomic<int> workPasses{0};
    std::atomic<int> looksDuringWork{0};
    std::atomic<bool> done{false};
    bool workSawLooks = false;  // written by the second thread before `done`
    std::thread second([&] {
        const Deadline deadline;
        int passes = 0;
        bool saw = false;
        while (!deadline.Passed()) {
            // Read before the pass, so that the pass comes after those looks.
            saw = looksDuringWork.load() >= looks;
            work();
            workPasses.store(++passes);
            if (passes >= minWork && saw) break;
        }
        workSawLooks = saw;
        done.store(true);
    });
    while (!done.load()) {
        const bool afterFirstWork = workPasses.load() > 0;
        look();
        if (afterFirstWork) looksDuringWork.fetch_add(1);
    }
    second.join();
    return {workPasses.load(), looksDuringWork.load(), workSawLooks};
}

// Two threads that really run side by side, whichever of them the scheduler
// lets run first.
#pragma once

#include <functional>

struct Overlap {
    int workPasses = 0;       // passes of `work` on the second thread
    int looksDuringWork = 0;  // passes of `look` begun after the first pass of work, before its end
    bool workSawLooks = false;  // the second thread was still working after `looks` such passes
};

// Runs work() again and again on a second thread and look() again and again
// on this one. The second thread makes at least minWork passes and goes on
// until this thread has finished `looks` passes begun after its first pass;
// then it makes one more pass (which meets whatever those looks did) and
// ends. This thread looks until the second one has ended. Only a hang ends the
// work early (kDeadline); workSawLooks is then false.
Overlap RunOverlapping(const std::function<void()>& work, const std::function<void()>& look,
                       int minWork, int looks = 1);

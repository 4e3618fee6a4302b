// The two tick counts: the cheap one is the tick count as the system's timer
// last set it, so it never runs ahead of TickCount and always catches up with
// it; both follow the fake tick count of the tests.
#include <gtest/gtest.h>

#include <cstdint>

#include "platform/clock.h"
#include "support/wait.h"

using namespace trelvix;

namespace {

bool NotAhead(uint32_t coarse, uint32_t ticks) {
    return static_cast<int32_t>(ticks - coarse) >= 0;
}

TEST(TickCount, CoarseCountLagsTheTickCountAndCatchesUp) {
    platform::ResetClock();
    for (int i = 0; i < 10000; ++i) {
        const uint32_t coarse = platform::CoarseTickCount();
        const uint32_t ticks = platform::TickCount();
        ASSERT_TRUE(NotAhead(coarse, ticks)) << coarse << " " << ticks;
    }
    const uint32_t start = platform::TickCount();
    EXPECT_TRUE(WaitFor([&] { return NotAhead(start, platform::CoarseTickCount()); }));
}

TEST(TickCount, BothFollowTheFakeUntilReset) {
    platform::SetFakeTickCount(0xFFFFFFF0u);
    EXPECT_EQ(platform::TickCount(), 0xFFFFFFF0u);
    EXPECT_EQ(platform::CoarseTickCount(), 0xFFFFFFF0u);
    platform::ResetClock();
    const uint32_t coarse = platform::CoarseTickCount();
    EXPECT_TRUE(NotAhead(coarse, platform::TickCount()));
    EXPECT_NE(coarse, 0xFFFFFFF0u);
}

}  // namespace

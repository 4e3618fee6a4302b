// The effective baud rate on a real line: the program opens the simulator's
// pseudo-terminal through its own serial layer (gathering and all) while the
// simulator replays a capture at the full rate of its line, and the figure must
// be that rate.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "framing/link_state.h"
#include "serial/port_connection.h"
#include "sim_test_support.h"
#include "support/captures.h"
#include "support/pty_test_support.h"
#include "support/reset.h"
#include "support/wait.h"

namespace {

using simtest::SimProcess;

class EffectiveBaudOnTheLine : public TrelvixTest, public ::testing::WithParamInterface<uint32_t> {
  protected:
    void TearDown() override {
        StopPort();
        registry.reset();
        TrelvixTest::TearDown();
    }
    std::unique_ptr<serial_test::RegistryFile> registry;
};

TEST_P(EffectiveBaudOnTheLine, IsTheRateOfAReplayAtTheFullLineRate) {
    const uint32_t baud = GetParam();
    SimProcess sim({"--replay", CapturePath("nd-1005.log"), "--baud", std::to_string(baud)});
    ASSERT_FALSE(sim.device().empty());
    registry = std::make_unique<serial_test::RegistryFile>();
    ASSERT_TRUE(registry->Map(2, sim.device()));
    ASSERT_TRUE(OpenPort(u"COM2:", baud));

    // The simulator sends baud / 10 bytes a second. Once the first figure is
    // there, it is looked at after every further half second's worth. The
    // middle of five looks must find the line's rate within 5 %; a single
    // look may be off by a little more when the reader thread was held up
    // on a loaded machine and read a backlog in pieces, but never by 10 %.
    ASSERT_TRUE(WaitFor([] { return LinkStatistics.effectiveBaudrate.load() != 0.0f; }));
    const uint32_t halfSecond = baud / 20;
    std::vector<float> looks;
    for (int look = 0; look < 5; ++look) {
        SCOPED_TRACE(look);
        const uint32_t bytes = Counter(LinkStatistics.bytesReceived);
        ASSERT_TRUE(
            WaitFor([&] { return Counter(LinkStatistics.bytesReceived) >= bytes + halfSecond; }));
        looks.push_back(LinkStatistics.effectiveBaudrate.load());
        EXPECT_NEAR(looks.back(), static_cast<float>(baud), 0.10f * static_cast<float>(baud));
    }
    std::sort(looks.begin(), looks.end());
    EXPECT_NEAR(looks[2], static_cast<float>(baud), 0.05f * static_cast<float>(baud));
    StopPort();
    EXPECT_TRUE(platform::TakeMessageBoxes().empty());
}

INSTANTIATE_TEST_SUITE_P(Rates, EffectiveBaudOnTheLine, ::testing::Values(115200u, 38400u, 4800u),
                         [](const auto& param) { return std::to_string(param.param); });

}  // namespace

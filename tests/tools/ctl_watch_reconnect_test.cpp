// trelvix-ctl watch as a long-running watcher: trelvix-sim registered as
// COM6: is killed and started again, and the watch says the receiver went
// away, opens the new one by itself and prints its epochs again, while a TCP
// client of --share keeps receiving the receiver's sentences. (With
// --no-reconnect the watch ends with status 1 instead: tests/config.)
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "support/gpsd_support.h"
#include "tool_test_support.h"

namespace {

using tooltest::TerminalProcess;

// Runs two child processes against one private settings directory: StartSim registers the
// simulator as port 6, and StartWatch points the tool at that port with the same env_, so both use
// the same registry file. The test then swaps the simulator under a watch that keeps running. sim_
// is null from KillSim until a new StartSim is stored.
class CtlWatchReconnect : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_FALSE(dir_.path().empty());
        env_ = {"TRELVIX_REGISTRY=" + dir_.path() + "/registry.reg", "HOME=" + dir_.path(),
                "XDG_CONFIG_HOME"};
        sim_ = StartSim();
    }
    void TearDown() override {
        // Null when SetUp failed before StartSim or the test stopped between KillSim and the
        // restart; gtest runs TearDown in both cases.
        if (sim_ != nullptr) {
            kill(sim_->pid(), SIGTERM);
            int status = -1;
            sim_->WaitForExit(&status);
        }
    }

    std::unique_ptr<TerminalProcess> StartSim() {
        auto sim = std::make_unique<TerminalProcess>(
            std::vector<std::string>{tooltest::ToolPath("sim/trelvix-sim"), "--register", "6",
                                     "--fast"},
            env_);
        // EXPECT rather than ASSERT, because ASSERT needs a function returning void. Waiting for
        // the printed device path keeps the watch from starting before the simulator has announced
        // it.
        EXPECT_TRUE(sim->WaitForOutput("/dev/") && sim->WaitForOutput("\n")) << sim->output();
        return sim;
    }

    std::unique_ptr<TerminalProcess> StartWatch(const std::vector<std::string>& options) {
        std::vector<std::string> argv = {tooltest::ToolPath("ctl/trelvix-ctl"),
                                         "--port",
                                         "6",
                                         "--baud",
                                         "4800",
                                         "--protocol",
                                         "nmea",
                                         "watch"};
        argv.insert(argv.end(), options.begin(), options.end());
        auto watch = std::make_unique<TerminalProcess>(argv, env_);
        EXPECT_TRUE(watch->started());
        return watch;
    }

    void KillSim() {
        // SIGKILL can't be caught, so the simulator runs no cleanup of its own, unlike the SIGTERM
        // in TearDown.
        kill(sim_->pid(), SIGKILL);
        int status = -1;
        ASSERT_TRUE(sim_->WaitForExit(&status));
        sim_.reset();
    }

    // Declared first so it is destroyed last, after the process in sim_.
    tooltest::TempDir dir_;
    std::vector<std::string> env_;
    std::unique_ptr<TerminalProcess> sim_;
};

bool IsSentence(const std::string& line) {
    // "$GPGGA" alone is six characters and fails. The '*' only has to be present; the checksum
    // after it is not verified.
    return line.size() > 6 && line[0] == '$' && line.find('*') != std::string::npos;
}

TEST_F(CtlWatchReconnect, WaitsForTheSameReceiverAndSharesItThroughout) {
    auto watch = StartWatch({"--share", "0"});
    const std::string sharing = "sharing on 127.0.0.1:";
    ASSERT_TRUE(watch->WaitForOutput(sharing)) << watch->output();
    // Without the line's end, a port such as 43127 could be read while only "431" had arrived.
    ASSERT_TRUE(watch->WaitForOutput("\n", watch->output().find(sharing)));
    const int port =
        std::atoi(watch->output().c_str() + watch->output().find(sharing) + sharing.size());
    ASSERT_GT(port, 0) << watch->output();
    ASSERT_TRUE(watch->WaitForOutput("fix ")) << watch->output();

    gpsdtest::GpsdClient client;
    ASSERT_TRUE(client.Connect(port));
    ASSERT_TRUE(client.ReadUntil(IsSentence)) << client.Recent();

    KillSim();
    size_t from = watch->output().size();
    ASSERT_TRUE(watch->WaitForOutput(
        "waiting: COM6: receiver unplugged, waiting for it to come back", from))
        << watch->output().substr(from);
    from = watch->output().size();
    sim_ = StartSim();
    ASSERT_TRUE(watch->WaitForOutput("reconnected: away ", from)) << watch->output().substr(from);
    // Moving the start past the output so far matters here: the first receiver's "fix " lines
    // would otherwise match at once.
    from = watch->output().size();
    ASSERT_TRUE(watch->WaitForOutput("fix ", from)) << watch->output().substr(from);
    // The share's client stayed connected and hears the new receiver.
    ASSERT_TRUE(client.ReadUntil(IsSentence)) << client.Recent();

    ASSERT_TRUE(watch->Type("\x03"));
    int status = -1;
    ASSERT_TRUE(watch->WaitForExit(&status)) << watch->output();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << watch->output();
    // Searches the whole output, including the time without a receiver, so a loss reported by the
    // name of the read call fails.
    EXPECT_EQ(watch->output().find("ReadFile"), std::string::npos) << watch->output();
}

}  // namespace

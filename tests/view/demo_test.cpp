// scripts/demo with the window, run from a terminal with the programs already
// built (TRELVIX_TOOLS): without a display it explains what to do instead;
// with `-platform offscreen` it starts the simulator and trelvix, and Ctrl-C
// ends both and leaves no temporary file and no settings of the user's.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <filesystem>
#include <string>

#include "tool_test_support.h"

namespace {

namespace fs = std::filesystem;

class DemoWindow : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_FALSE(dir.path().empty());
        for (const char* sub : {"/home", "/tmp", "/run"})
            ASSERT_EQ(mkdir((dir.path() + sub).c_str(), 0700), 0);
    }
    std::vector<std::string> Environment() const {
        return {"HOME=" + dir.path() + "/home",
                "TMPDIR=" + dir.path() + "/tmp",
                "XDG_RUNTIME_DIR=" + dir.path() + "/run",
                "TRELVIX_TOOLS=" + tooltest::BinaryDir() + "/tools",
                "TRELVIX_REGISTRY",
                "XDG_CONFIG_HOME",
                "DISPLAY",
                "WAYLAND_DISPLAY",
                "QT_QPA_PLATFORM"};
    }
    std::string UserSettings() const { return dir.path() + "/home/.config/trelvix/registry.reg"; }

    tooltest::TempDir dir;
};

TEST_F(DemoWindow, WithoutADisplayItSaysWhatToDo) {
    tooltest::TerminalProcess demo({tooltest::SourceDir() + "/scripts/demo"}, Environment());
    int status = -1;
    ASSERT_TRUE(demo.WaitForExit(&status)) << demo.output();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2) << status;
    EXPECT_NE(demo.output().find("xvfb-run"), std::string::npos) << demo.output();
    EXPECT_NE(demo.output().find("-platform offscreen"), std::string::npos);
    EXPECT_NE(demo.output().find("--console"), std::string::npos);
    EXPECT_TRUE(fs::is_empty(dir.path() + "/tmp"));
}

TEST_F(DemoWindow, StartsTheSimulatorAndTheWindowAndCtrlCEndsBoth) {
    tooltest::TerminalProcess demo(
        {tooltest::SourceDir() + "/scripts/demo", "-platform", "offscreen"}, Environment());
    ASSERT_TRUE(demo.WaitForOutput("Starting trelvix")) << demo.output();
    // The window is up once it answers a second trelvix (same runtime folder).
    ASSERT_TRUE(WaitFor([&] { return fs::exists(dir.path() + "/run/trelvix.socket"); }));
    tooltest::RunResult second = tooltest::RunCommand(
        "env XDG_RUNTIME_DIR=" + dir.path() + "/run QT_QPA_PLATFORM=offscreen " +
        tooltest::BinaryDir() + "/app/qt/trelvix 2>&1");
    EXPECT_EQ(second.status, 0) << second.out;

    ASSERT_TRUE(demo.Type("\x03"));
    int status = -1;
    ASSERT_TRUE(demo.WaitForExit(&status)) << demo.output();
    EXPECT_TRUE(demo.WaitForHangUp());
    EXPECT_TRUE((WIFEXITED(status) && WEXITSTATUS(status) == 0) ||
                (WIFSIGNALED(status) && WTERMSIG(status) == SIGINT))
        << "wait status " << status << "\n"
        << demo.output();
    EXPECT_TRUE(fs::is_empty(dir.path() + "/tmp")) << demo.output();
    EXPECT_FALSE(fs::exists(UserSettings()));
}

}  // namespace

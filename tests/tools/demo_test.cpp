// scripts/demo --console with the simulated receiver, run from a terminal with the tools
// already built (TRELVIX_TOOLS): Ctrl-C ends it as it ends any program, with
// its temporary files and the simulator gone, and the user's own settings file
// is never written.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <filesystem>
#include <string>

#include "tool_test_support.h"

namespace {

namespace fs = std::filesystem;

std::string Listing(const std::string& directory) {
    std::string names;
    for (const fs::directory_entry& e : fs::recursive_directory_iterator(directory))
        names += e.path().string() + "\n";
    return names;
}

TEST(Demo, CtrlCEndsItCleanlyAndLeavesTheUsersSettingsAlone) {
    tooltest::TempDir dir;
    ASSERT_FALSE(dir.path().empty());
    const std::string home = dir.path() + "/home";
    const std::string temporary = dir.path() + "/tmp";
    ASSERT_EQ(mkdir(home.c_str(), 0700), 0);
    ASSERT_EQ(mkdir(temporary.c_str(), 0700), 0);
    const std::string userSettings = home + "/.config/trelvix/registry.reg";

    tooltest::TerminalProcess demo(
        {tooltest::SourceDir() + "/scripts/demo", "--console"},
        {"HOME=" + home, "TMPDIR=" + temporary, "TRELVIX_TOOLS=" + tooltest::BinaryDir() + "/tools",
         "TRELVIX_REGISTRY", "XDG_CONFIG_HOME"});
    ASSERT_TRUE(demo.started());
    // The simulator's sentences on the console's screen.
    ASSERT_TRUE(demo.WaitForOutput("protocol NMEA")) << demo.output();
    EXPECT_FALSE(fs::exists(userSettings));

    // Ctrl-C at the terminal: SIGINT to its foreground process group.
    ASSERT_TRUE(demo.Type("\x03"));
    int status = -1;
    ASSERT_TRUE(demo.WaitForExit(&status)) << demo.output();
    // Every process that had the terminal, the simulator among them, ends.
    EXPECT_TRUE(demo.WaitForHangUp());
    // Status 0, or the death by SIGINT of a shell that was interrupted (130).
    EXPECT_TRUE((WIFEXITED(status) && WEXITSTATUS(status) == 0) ||
                (WIFSIGNALED(status) && WTERMSIG(status) == SIGINT))
        << "wait status " << status << "\n"
        << demo.output();
    EXPECT_EQ(Listing(temporary), "");
    EXPECT_FALSE(fs::exists(userSettings));
}

}  // namespace

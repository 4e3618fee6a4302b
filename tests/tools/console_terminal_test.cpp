// trelvix-console on a terminal (a pseudo-terminal the test reads), watching a
// port that is another pseudo-terminal the test holds: the screen is redrawn
// in place on the alternate screen, the terminal is restored on every way
// out, and the header says when the port has failed (or went away) and why
// nothing frames;
// the port is opened again by itself when trelvix-sim returns under the
// same number.
#include <gtest/gtest.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "support/wait.h"
#include "tool_test_support.h"

namespace {

using tooltest::TerminalProcess;
using tooltest::WithoutCr;

const std::string kEnterScreen = "\x1b[?1049h";
const std::string kLeaveScreen = "\x1b[?1049l";

std::string Capture(const std::string& name) {
    return tooltest::ReadFile(CapturePath(std::string(name) + ".log"));
}

size_t Count(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

// COM3: as a pseudo-terminal: the console opens its device, the test writes
// what the "receiver" sends into the other side and can take it away.
class ConsoleOnTerminal : public ::testing::Test {
  protected:
    void SetUp() override { OpenPort(); }
    void TearDown() override { ClosePort(); }

    void OpenPort() {
        ASSERT_FALSE(dir_.path().empty());
        int device = -1;
        ASSERT_EQ(openpty(&port_, &device, nullptr, nullptr, nullptr), 0);
        std::string devicePath = ttyname(device);
        close(device);
        std::ofstream registry(dir_.path() + "/registry.reg");
        registry << "REGEDIT4\n\n[Drivers\\BuiltIn\\TestPort]\n\"Prefix\"=\"COM\"\n"
                 << "\"Index\"=dword:00000003\n\"FriendlyName\"=\"Test port\"\n"
                 << "\"DevicePath\"=\"" << devicePath << "\"\n";
        ASSERT_TRUE(registry.good());
    }

    std::unique_ptr<TerminalProcess> StartConsole(const std::vector<std::string>& options = {}) {
        std::vector<std::string> argv = {tooltest::ToolPath("trelvix-console"), "--port", "3",
                                         "--baud", "4800"};
        argv.insert(argv.end(), options.begin(), options.end());
        auto console = std::make_unique<TerminalProcess>(
            argv, std::vector<std::string>{"TRELVIX_REGISTRY=" + dir_.path() + "/registry.reg",
                                           "HOME=" + dir_.path(), "XDG_CONFIG_HOME"});
        EXPECT_TRUE(console->started());
        // The screen is up once the port is open and set up.
        EXPECT_TRUE(console->WaitForOutput("Ctrl-C to quit")) << console->output();
        return console;
    }

    void SendToPort(const std::string& bytes) {
        ASSERT_EQ(write(port_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }

    // The receiver goes away (a cable pulled, the other end closed).
    void ClosePort() {
        if (port_ >= 0) close(port_);
        port_ = -1;
    }

    // Ends the console with a signal (or Ctrl-C typed when signal is 0) and
    // reads all it wrote; its wait status.
    static int Stop(TerminalProcess& console, int signal) {
        if (signal == 0)
            EXPECT_TRUE(console.Type("\x03"));
        else
            EXPECT_EQ(kill(console.pid(), signal), 0);
        int status = -1;
        EXPECT_TRUE(console.WaitForExit(&status)) << console.output();
        EXPECT_TRUE(console.WaitForHangUp());
        return status;
    }

    tooltest::TempDir dir_;
    int port_ = -1;
};

TEST_F(ConsoleOnTerminal, RedrawsInPlaceAndShowsThatThePortFailed) {
    auto console = StartConsole({"--no-reconnect"});
    SendToPort(Capture("nd-1005"));
    ASSERT_TRUE(console->WaitForOutput("protocol NMEA")) << console->output();
    size_t beforeFailure = console->output().size();
    ClosePort();
    ASSERT_TRUE(console->WaitForOutput("PORT FAILED (ReadFile: Input/output error)", beforeFailure))
        << console->output();

    int status = Stop(*console, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    const std::string& out = console->output();
    // Into the alternate screen first, once; redrawn from the top left, never
    // cleared as a whole (which would push a copy into the scrollback).
    EXPECT_EQ(out.rfind(kEnterScreen, 0), 0u) << out.substr(0, 40);
    EXPECT_EQ(Count(out, kEnterScreen), 1u);
    EXPECT_EQ(out.find("\x1b[2J"), std::string::npos);
    EXPECT_GE(Count(out, "\x1b[H"), 3u);
    // Out of it after the last screen, and the failure kept on standard error.
    size_t leave = out.rfind(kLeaveScreen);
    ASSERT_NE(leave, std::string::npos);
    EXPECT_GT(leave, out.rfind("Ctrl-C to quit"));
    EXPECT_NE(out.find("trelvix: ReadFile: Input/output error", leave), std::string::npos)
        << out.substr(leave);
}

TEST_F(ConsoleOnTerminal, SaysWhyNothingFrames) {
    struct Case {
        const char* what;
        std::string bytes;
        const char* notice;
    } cases[] = {
        {"a log saved on Unix", WithoutCr(Capture("nd-1005")),
         "NOTHING FRAMES: lines end in LF without CR"},
        {"bytes at a wrong baud rate", std::string(2000, '\xF8'),
         "NOTHING FRAMES: neither '$' (NMEA) nor A0 A2 (SiRF binary)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ClosePort();
        OpenPort();
        auto console = StartConsole();
        SendToPort(c.bytes);
        EXPECT_TRUE(console->WaitForOutput(c.notice)) << console->output();
        int status = Stop(*console, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
}

TEST_F(ConsoleOnTerminal, RestoresTheTerminalOnSignals) {
    struct Case {
        int signal;
        bool crash;
    } cases[] = {{SIGTERM, false}, {SIGHUP, false}, {SIGSEGV, true}, {SIGABRT, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(strsignal(c.signal));
        // A port of its own for each: a pseudo-terminal the port connection
        // has opened once cannot be opened again by a user without privilege
        // while its other side stays open.
        ClosePort();
        OpenPort();
        auto console = StartConsole();
        int status = Stop(*console, c.signal);
        if (c.crash)
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.signal) << status;
        else
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        const std::string& out = console->output();
        size_t leave = out.rfind(kLeaveScreen);
        ASSERT_NE(leave, std::string::npos) << out;
        EXPECT_GT(leave, out.rfind("Ctrl-C to quit"));
        EXPECT_GT(leave, out.rfind(kEnterScreen));
    }
}

// What a process holds: its threads and open descriptors.
size_t Entries(const std::string& folder) {
    size_t n = 0;
    std::error_code error;
    for (auto it = std::filesystem::directory_iterator(folder, error);
         !error && it != std::filesystem::directory_iterator(); it.increment(error))
        ++n;
    return n;
}

// The last "Messages N" the console drew, -1 before the first.
long LastMessages(const std::string& out) {
    const size_t at = out.rfind("Messages ");
    return at == std::string::npos ? -1 : std::strtol(out.c_str() + at + 9, nullptr, 10);
}

// trelvix-sim as COM5:, killed and started again (SIGTERM and SIGKILL in
// turn): the console waits, opens the new one by itself and counts on, with
// its threads and descriptors back to their counts each time.
TEST(ConsoleReconnect, TheSimulatorRestartedUnderTheSameNumberIsOpenedByItself) {
    tooltest::TempDir dir;
    ASSERT_FALSE(dir.path().empty());
    const std::vector<std::string> env = {"TRELVIX_REGISTRY=" + dir.path() + "/registry.reg",
                                          "HOME=" + dir.path(), "XDG_CONFIG_HOME"};
    auto startSim = [&] {
        auto sim = std::make_unique<TerminalProcess>(
            std::vector<std::string>{tooltest::ToolPath("sim/trelvix-sim"), "--register", "5",
                                     "--fast"},
            env);
        EXPECT_TRUE(sim->WaitForOutput("/dev/") && sim->WaitForOutput("\n")) << sim->output();
        return sim;
    };
    auto sim = startSim();
    TerminalProcess console(
        {tooltest::ToolPath("trelvix-console"), "--port", "5", "--baud", "4800"}, env);
    ASSERT_TRUE(console.WaitForOutput("protocol NMEA")) << console.output();
    const std::string proc = "/proc/" + std::to_string(console.pid());
    const size_t threads = Entries(proc + "/task");
    const size_t descriptors = Entries(proc + "/fd");

    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        kill(sim->pid(), round % 2 == 0 ? SIGTERM : SIGKILL);
        int status = -1;
        ASSERT_TRUE(sim->WaitForExit(&status));
        size_t from = console.output().size();
        ASSERT_TRUE(console.WaitForOutput(
            "WAITING: COM5: receiver unplugged, waiting for it to come back", from))
            << console.output().substr(from);
        from = console.output().size();
        const long messages = LastMessages(console.output());
        sim = startSim();
        ASSERT_TRUE(console.WaitForOutput("RECONNECTED ", from)) << console.output().substr(from);
        // The count goes on from where it was.
        ASSERT_TRUE(WaitFor([&] {
            console.WaitForOutput("Messages ", console.output().size());
            return LastMessages(console.output()) > messages + 5;
        })) << console.output().substr(from);
        EXPECT_TRUE(WaitFor([&] { return Entries(proc + "/task") == threads; }));
        EXPECT_EQ(Entries(proc + "/fd"), descriptors);
    }
    EXPECT_TRUE(console.Type("\x03"));
    int status = -1;
    ASSERT_TRUE(console.WaitForExit(&status)) << console.output();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    // No box was raised (they are printed once the screen is left).
    EXPECT_TRUE(console.WaitForHangUp());
    EXPECT_EQ(console.output().find("ReadFile"), std::string::npos);
    kill(sim->pid(), SIGTERM);
    ASSERT_TRUE(sim->WaitForExit(&status));
}

}  // namespace

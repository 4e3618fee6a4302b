// The trelvix program as a user starts it: --help and --version, one
// instance per user (two real processes, from two terminals), and the stop
// signals ending it cleanly. Each run has a runtime folder, home and settings
// of its own, and the offscreen platform.
#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QRegularExpression>
#include <filesystem>
#include <string>
#include <vector>

#include "app/qt/single_instance.h"
#include "support/share_client.h"
#include "support/wait.h"
#include "tool_test_support.h"

namespace {

namespace fs = std::filesystem;

std::string Program() {
    return tooltest::BinaryDir() + "/app/qt/trelvix";
}

class ProgramTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_FALSE(dir.path().empty());
        runtime = dir.path() + "/run";
        ASSERT_EQ(mkdir(runtime.c_str(), 0700), 0);
        ASSERT_EQ(mkdir((dir.path() + "/home").c_str(), 0700), 0);
        ASSERT_EQ(mkdir((dir.path() + "/tmp").c_str(), 0700), 0);
    }

    std::vector<std::string> Environment() const {
        return {"QT_QPA_PLATFORM=offscreen", "XDG_RUNTIME_DIR=" + runtime,
                "HOME=" + dir.path() + "/home", "TMPDIR=" + dir.path() + "/tmp",
                "TRELVIX_REGISTRY=" + dir.path() + "/registry.reg"};
    }

    // The same environment on a command line for sh.
    std::string CommandLine(const std::vector<std::string>& env, const std::string& args) const {
        std::string unset, set;
        for (const std::string& e : env) {
            if (e.find('=') == std::string::npos)
                unset += " -u " + e;
            else
                set += " '" + e + "'";
        }
        return "env" + unset + set + " " + Program() + " " + args + " 2>&1";
    }

    // Starts a second instance and waits for it to end: status 0 means the
    // running one answered, which it does from its event loop, once the
    // window and the stop signals are in place. (An instance that found none
    // to answer would run on: the deadline ends it, as a hang.)
    tooltest::RunResult Second(const std::vector<std::string>& env) const {
        return tooltest::RunCommand("timeout -s KILL " + std::to_string(kDeadline.count() / 1000) +
                                    " " + CommandLine(env, "-platform offscreen"));
    }

    // Whether a process listens on the socket (a dead instance's file
    // refuses connections).
    bool Listening() const {
        const std::string path = runtime + "/trelvix.socket";
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
        const int s = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const bool up = connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        close(s);
        return up;
    }

    static bool Running(tooltest::TerminalProcess& p) { return kill(p.pid(), 0) == 0; }

    static void StopCleanly(tooltest::TerminalProcess& p) {
        kill(p.pid(), SIGTERM);
        int status = -1;
        ASSERT_TRUE(p.WaitForExit(&status)) << p.output();
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
            << "wait status " << status << "\n"
            << p.output();
    }

    tooltest::TempDir dir;
    std::string runtime;
};

TEST_F(ProgramTest, HelpAndVersionPrintAndEnd) {
    tooltest::RunResult help = tooltest::RunCommand(Program() + " --help");
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out.rfind("usage: trelvix", 0), 0u) << help.out;
    EXPECT_NE(help.out.find("--version"), std::string::npos);
    tooltest::RunResult version = tooltest::RunCommand(Program() + " --version");
    EXPECT_EQ(version.status, 0);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^trelvix [0-9]+\\.[0-9]+\\.[0-9]+\n$"))
                    .match(QString::fromStdString(version.out))
                    .hasMatch())
        << version.out;
    // Even with Qt's options around it, and without a display.
    tooltest::RunResult withQt = tooltest::RunCommand("env -u DISPLAY -u WAYLAND_DISPLAY " +
                                                      Program() + " -platform offscreen --version");
    EXPECT_EQ(withQt.status, 0);
    EXPECT_EQ(withQt.out, version.out);
}

TEST_F(ProgramTest, ASecondInstanceFromAnyTerminalBringsTheFirstForwardAndEnds) {
    tooltest::TerminalProcess first({Program(), "-platform", "offscreen"}, Environment());
    ASSERT_TRUE(first.started());
    ASSERT_TRUE(WaitFor([&] { return fs::exists(runtime + "/trelvix.socket"); })) << first.output();
    tooltest::RunResult second = Second(Environment());
    EXPECT_EQ(second.status, 0) << second.out;
    // It says so, with the running one's process ID.
    EXPECT_EQ(second.out, "trelvix: Trelvix is already running (pid " +
                              std::to_string(first.pid()) + "); it was brought to the front\n");
    EXPECT_TRUE(Running(first));

    // From a terminal of its own (its own session).
    tooltest::TerminalProcess third({Program(), "-platform", "offscreen"}, Environment());
    int status = -1;
    ASSERT_TRUE(third.WaitForExit(&status)) << third.output();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << third.output();
    EXPECT_TRUE(Running(first));
    StopCleanly(first);
}

// --share: the program says where it shares the receiver, clients can
// connect (the join is told on standard error), and a clean end closes
// them; --share without a value is refused.
TEST_F(ProgramTest, ShareListensUntilTheProgramEnds) {
    tooltest::TerminalProcess p({Program(), "-platform", "offscreen", "--share", "0"},
                                Environment());
    ASSERT_TRUE(p.started());
    ASSERT_TRUE(p.WaitForOutput("trelvix: sharing on 127.0.0.1:")) << p.output();
    ASSERT_TRUE(p.WaitForOutput("\n", p.output().find("sharing on"))) << p.output();
    const int port = std::atoi(p.output().c_str() + p.output().find("127.0.0.1:") + 10);
    ASSERT_GT(port, 0) << p.output();
    sharetest::ShareClient client;
    ASSERT_TRUE(client.Connect(static_cast<uint16_t>(port)));
    ASSERT_TRUE(p.WaitForOutput("share: client 127.0.0.1:")) << p.output();
    StopCleanly(p);
    EXPECT_TRUE(client.ReadUntilClosed());

    const tooltest::RunResult missing = tooltest::RunCommand(Program() + " --share 2>&1");
    EXPECT_EQ(missing.status, 2);
    EXPECT_EQ(missing.out, "trelvix: --share takes [ADDR:]PORT\n");
}

// Without a display Qt would abort (SIGABRT, exit 134) with advice about
// reinstalling: the program says in one line what to run instead and ends
// with 1, before Qt starts, wherever the choice of platform came from.
TEST_F(ProgramTest, WithoutADisplayOneLineSaysWhatToRunInstead) {
    const std::string noDisplay = "env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM ";
    const std::string cases[] = {
        noDisplay + Program(),
        noDisplay + "QT_QPA_PLATFORM=xcb " + Program(),
        noDisplay + "QT_QPA_PLATFORM='wayland;xcb' " + Program(),
        noDisplay + Program() + " -platform xcb",
    };
    for (const std::string& command : cases) {
        SCOPED_TRACE(command);
        const tooltest::RunResult run = tooltest::RunCommand(command + " 2>&1");
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.out,
                  "trelvix: no display found (neither DISPLAY nor WAYLAND_DISPLAY is set): run "
                  "`xvfb-run -a trelvix`, `trelvix -platform offscreen` or `trelvix-console` "
                  "instead\n");
    }
}

TEST_F(ProgramTest, ASocketLeftByAKilledInstanceIsTakenOver) {
    {
        tooltest::TerminalProcess killed({Program(), "-platform", "offscreen"}, Environment());
        ASSERT_TRUE(WaitFor([&] { return fs::exists(runtime + "/trelvix.socket"); }));
        ASSERT_EQ(Second(Environment()).status, 0);
    }  // SIGKILL: the socket file stays
    ASSERT_FALSE(Listening());

    tooltest::TerminalProcess next({Program(), "-platform", "offscreen"}, Environment());
    // The new instance listens in place of the dead one, and answers the
    // next one.
    ASSERT_TRUE(WaitFor([&] { return Listening(); })) << next.output();
    EXPECT_EQ(Second(Environment()).status, 0);
    EXPECT_TRUE(Running(next)) << next.output();
    StopCleanly(next);
}

TEST_F(ProgramTest, WithoutARuntimeFolderAPrivateOneIsMade) {
    std::vector<std::string> env = Environment();
    env[1] = "XDG_RUNTIME_DIR";  // removed
    const std::string folder = dir.path() + "/tmp/trelvix-" + std::to_string(getuid());
    tooltest::TerminalProcess first({Program(), "-platform", "offscreen"}, env);
    ASSERT_TRUE(WaitFor([&] { return fs::exists(folder + "/trelvix.socket"); })) << first.output();
    struct stat info {};
    ASSERT_EQ(stat(folder.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    EXPECT_EQ(info.st_uid, getuid());
    EXPECT_EQ(Second(env).status, 0);
    StopCleanly(first);
}

TEST_F(ProgramTest, AFolderOthersCanEnterIsNotUsed) {
    std::vector<std::string> env = Environment();
    env[1] = "XDG_RUNTIME_DIR";
    const std::string folder = dir.path() + "/tmp/trelvix-" + std::to_string(getuid());
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    ASSERT_EQ(chmod(folder.c_str(), 0777), 0);
    tooltest::TerminalProcess first({Program(), "-platform", "offscreen"}, env);
    ASSERT_TRUE(first.WaitForOutput("not a folder of this user's alone")) << first.output();
    EXPECT_FALSE(fs::exists(folder + "/trelvix.socket"));
    EXPECT_TRUE(Running(first));
    kill(first.pid(), SIGTERM);
    int status = -1;
    ASSERT_TRUE(first.WaitForExit(&status));
}

TEST_F(ProgramTest, StopSignalsEndTheProgramCleanly) {
    struct Case {
        const char* name;
        int signal;  // 0: Ctrl-C typed at the terminal
    };
    for (const Case& c : {Case{"SIGTERM", SIGTERM}, Case{"SIGHUP", SIGHUP}, Case{"Ctrl-C", 0}}) {
        SCOPED_TRACE(c.name);
        tooltest::TerminalProcess p({Program(), "-platform", "offscreen"}, Environment());
        ASSERT_TRUE(WaitFor([&] { return fs::exists(runtime + "/trelvix.socket"); }));
        ASSERT_EQ(Second(Environment()).status, 0);  // the window is up
        if (c.signal != 0)
            kill(p.pid(), c.signal);
        else
            ASSERT_TRUE(p.Type("\x03"));
        int status = -1;
        ASSERT_TRUE(p.WaitForExit(&status)) << p.output();
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
            << "wait status " << status << "\n"
            << p.output();
    }
}

// --play FILE: the log plays from the start; a stop signal ends the program
// cleanly with the log's reader running. Without a file it says what is missing.
TEST_F(ProgramTest, PlayOptionPlaysALogUntilTheProgramEnds) {
    tooltest::RunResult missing = tooltest::RunCommand(CommandLine(Environment(), "--play"));
    EXPECT_EQ(missing.status, 2);
    EXPECT_EQ(missing.out, "trelvix: --play needs a log file\n");

    tooltest::TerminalProcess p(
        {Program(), "-platform", "offscreen", "--play", CapturePath("nd-1005.log")}, Environment());
    ASSERT_TRUE(WaitFor([&] { return fs::exists(runtime + "/trelvix.socket"); }));
    ASSERT_EQ(Second(Environment()).status, 0);  // the window is up
    StopCleanly(p);
}

// A process of another user that reaches the socket is refused (run as root,
// which can become `nobody`).
TEST(SingleInstance, OnlyTheSameUserIsAnswered) {
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    EXPECT_TRUE(trelvix::view::PeerIsSameUser(pair[0]));
    close(pair[0]);
    close(pair[1]);
    EXPECT_FALSE(trelvix::view::PeerIsSameUser(-1));

    const passwd* nobody = getpwnam("nobody");
    if (geteuid() != 0 || nobody == nullptr) GTEST_SKIP() << "needs root to act as another user";
    tooltest::TempDir dir;
    ASSERT_EQ(chmod(dir.path().c_str(), 0777), 0);
    const std::string path = dir.path() + "/s";
    int server = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
    ASSERT_EQ(bind(server, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(chmod(path.c_str(), 0777), 0);
    ASSERT_EQ(listen(server, 1), 0);
    const uid_t uid = nobody->pw_uid;
    const gid_t gid = nobody->pw_gid;
    pid_t child = fork();
    if (child == 0) {
        if (setgid(gid) != 0 || setuid(uid) != 0) _exit(2);
        int s = socket(AF_UNIX, SOCK_STREAM, 0);
        if (connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) _exit(3);
        char c;
        (void)!read(s, &c, 1);  // until the test closes its side
        _exit(0);
    }
    int accepted = accept(server, nullptr, nullptr);
    ASSERT_GE(accepted, 0);
    EXPECT_FALSE(trelvix::view::PeerIsSameUser(accepted));
    close(accepted);
    int status = -1;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    close(server);
}

}  // namespace

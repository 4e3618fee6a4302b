// trelvix-ctl against the simulated receiver: the pages read, set, refused
// and the two protocol switches, each run as a user would run the program,
// with the simulator's command log as the judge of what reached the line;
// and page 128's time to first fix over the line, with the port's threads.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "../sim/sim_test_support.h"
#include "config/config_sheet.h"
#include "framing/link_state.h"
#include "platform/registry.h"
#include "platform/system_error.h"
#include "platform/ui.h"
#include "resources/config_pages.h"
#include "serial/port_connection.h"
#include "support/paths.h"
#include "support/reset.h"
#include "support/wait.h"

extern char** environ;

namespace {

// A folder of the test's own, with the registry file both programs share.
class Folder {
  public:
    Folder() {
        char pattern[] = "/tmp/trelvix-ctl-XXXXXX";
        if (mkdtemp(pattern) != nullptr) path_ = pattern;
    }
    ~Folder() {
        std::error_code ignored;
        if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
    }
    const std::string& path() const { return path_; }

  private:
    std::string path_;
};

// trelvix-sim as COM5: (stopped when the test ends), with its command log.
class Simulator : public simtest::SimProcess {
  public:
    Simulator(const Folder& folder, std::vector<std::string> args)
        : SimProcess(Registered(folder, std::move(args)),
                     {"TRELVIX_REGISTRY=" + folder.path() + "/registry.reg"}) {}
    bool started() const { return !device().empty(); }
    // The log holds the line once the simulator has handled the command;
    // it may write it just after its answer has gone out.
    bool Logged(const std::string& text) const { return WaitForLog(text); }

  private:
    static std::vector<std::string> Registered(const Folder& folder,
                                               std::vector<std::string> args) {
        for (const char* a : {"--register", "5", "--fast", "--log"}) args.emplace_back(a);
        args.push_back(folder.path() + "/sim.log");
        return args;
    }
};

struct CtlRun {
    std::string out;
    std::string err;
    int status;
};

// Runs trelvix-ctl on COM5: with the words given (each one argument). It
// ends by itself when a wait for the receiver runs out (--wait); one that
// is still running long after that hangs, and is killed (status -1).
CtlRun Ctl(const Folder& folder, const std::vector<std::string>& words) {
    CtlRun r{"", "", -1};
    const std::string program = TestBuildDir() + "/tools/ctl/trelvix-ctl";
    const std::string waitSeconds = std::to_string(kDeadline.count() / 1000);
    std::vector<std::string> args{program, "--port", "5", "--wait", waitSeconds};
    args.insert(args.end(), words.begin(), words.end());
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> envStore{"TRELVIX_REGISTRY=" + folder.path() + "/registry.reg"};
    for (char** e = environ; *e != nullptr; ++e)
        if (std::string(*e).rfind("TRELVIX_REGISTRY=", 0) != 0) envStore.emplace_back(*e);
    std::vector<char*> envp;
    for (std::string& e : envStore) envp.push_back(e.data());
    envp.push_back(nullptr);

    int out[2], err[2];
    if (pipe2(out, O_CLOEXEC) != 0) return r;
    if (pipe2(err, O_CLOEXEC) != 0) {
        close(out[0]);
        close(out[1]);
        return r;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    pid_t pid = -1;
    if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data()) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    close(err[1]);

    std::string* into[2] = {&r.out, &r.err};
    pollfd p[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    const Deadline deadline(2 * kDeadline);
    while (pid > 0 && (p[0].fd >= 0 || p[1].fd >= 0) && !deadline.Passed()) {
        if (poll(p, 2, deadline.RemainingMs()) <= 0) continue;
        for (int i = 0; i < 2; ++i) {
            if (p[i].fd < 0 || p[i].revents == 0) continue;
            char buffer[4096];
            const ssize_t n = read(p[i].fd, buffer, sizeof buffer);
            if (n > 0)
                into[i]->append(buffer, static_cast<size_t>(n));
            else
                p[i].fd = -1;
        }
    }
    close(out[0]);
    close(err[0]);
    if (pid <= 0) return r;
    int raw = 0;
    if (p[0].fd >= 0 || p[1].fd >= 0) {
        kill(pid, SIGKILL);
        r.err += "(trelvix-ctl hung: killed)\n";
        waitpid(pid, &raw, 0);
        return r;
    }
    if (waitpid(pid, &raw, 0) == pid && WIFEXITED(raw)) r.status = WEXITSTATUS(raw);
    return r;
}

size_t Count(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

TEST(CtlWithSimulator, VersionAndAPageRead) {
    Folder folder;
    Simulator sim(folder, {"--protocol", "sirf", "--baud", "38400", "--firmware", "xtrac"});
    ASSERT_TRUE(sim.started());
    CtlRun r = Ctl(folder, {"--baud", "38400", "version"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "XTrac2.0.2-TRELVIXSIM\n");

    // The baud rate that answered is remembered: no --baud from now on.
    r = Ctl(folder, {"--json", "get", "Switch to NMEA Protocol"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.rfind("{\"GGA\": \"1\", \"GLL\": \"1\", \"GSA\": \"5\", \"GSV\": \"5\", ", 0),
              0u)
        << r.out;
    EXPECT_NE(r.out.find("\"User 8\": \"0\""), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\"Use Checksums\": \"on\", \"Debug Messages\": \"unknown\", "
                         "\"Baudrate\": \"38400\""),
              std::string::npos)
        << r.out;
}

// A command done whose port and rate cannot be saved says so on standard
// error, with the system's text and the file, and ends with status 4.
TEST(CtlWithSimulator, VersionWhoseSaveFailsSaysSoAndEndsWithStatus4) {
    struct Case {
        const char* what;
        bool needsNonRoot;  // root writes into read-only folders
        std::function<void(const std::string&)> breakSaves;
        int error;
    };
    const Case cases[] = {
        {"the lock file is a folder", false,
         [](const std::string& dir) {
             std::filesystem::remove(dir + "/registry.reg.lock");
             std::filesystem::create_directory(dir + "/registry.reg.lock");
         },
         EISDIR},
        {"a read-only folder", true, [](const std::string& dir) { chmod(dir.c_str(), 0555); },
         EACCES},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.needsNonRoot && geteuid() == 0) continue;
        Folder folder;
        Simulator sim(folder, {"--protocol", "sirf", "--baud", "38400"});
        ASSERT_TRUE(sim.started());
        c.breakSaves(folder.path());
        CtlRun r = Ctl(folder, {"--baud", "38400", "version"});
        chmod(folder.path().c_str(), 0700);
        EXPECT_EQ(r.status, 4) << r.err;
        EXPECT_EQ(r.out, "GSW2.3.2-TRELVIXSIM\n");  // the command itself was done
        const std::string says = "WriteSetting: " + platform::SystemMessageText(c.error) +
                                 " (settings file " + folder.path() + "/registry.reg)\n";
        EXPECT_NE(r.err.find(says), std::string::npos) << r.err;
    }
}

TEST(CtlWithSimulator, SetSendsAndReportsRefusals) {
    Folder folder;
    Simulator sim(folder, {"--protocol", "sirf", "--baud", "38400"});
    ASSERT_TRUE(sim.started());
    CtlRun r = Ctl(folder, {"--baud", "38400", "set", "166", "MID=41 Geodetic Navigation Data",
                            "Update Rate [s]=2"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(sim.Logged("sirf 166 Set Message Rate: mode=0 message=41 rate=2 -> acknowledged"))
        << sim.Log();

    // A rate the page refuses: its box, nothing sent.
    r = Ctl(folder, {"set", "Set Message Rate", "#16616=41", "Update Rate [s]=31"});
    EXPECT_EQ(r.status, 3) << r.err;
    EXPECT_EQ(r.err, "Message Rate: Range 0-30 s\n");
    // A message the receiver refuses: message 12's box.
    r = Ctl(folder, {"set", "166", "MID=7", "Update Rate [s]=1"});
    EXPECT_EQ(r.status, 3) << r.err;
    EXPECT_EQ(r.err, "NAcknowledgment: Command 166  Command or parameter not accepted.\n");
    EXPECT_TRUE(sim.Logged("message=7 rate=1 -> refused")) << sim.Log();
    EXPECT_EQ(Count(sim.Log(), "sirf 166 "), 2u) << sim.Log();  // the rate of 31 was not sent

    // Text that is not a number: the field's box, nothing sent (the page
    // only polls with message 168); a good value then goes out alone.
    r = Ctl(folder, {"set", "138", "DGPS Time Out [s]=1e2"});
    EXPECT_EQ(r.status, 3) << r.err;
    EXPECT_EQ(r.err, "DGPS TimeOut: Range 0-255 s\n");
    r = Ctl(folder, {"set", "138", "DGPS Time Out [s]=7"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(sim.Logged("sirf 138 ")) << sim.Log();
    EXPECT_EQ(Count(sim.Log(), "sirf 138 "), 1u) << sim.Log();

    r = Ctl(folder, {"set", "166", "Rate=1"});
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_NE(r.err.find("page 166 has no control \"Rate\"; it has:\n  message_id  (MID)\n"
                         "  update_rate  (Update Rate [s])\n"),
              std::string::npos)
        << r.err;
    r = Ctl(folder, {"get", "Page 999"});
    EXPECT_EQ(r.status, 2) << r.err;
}

// The line keeps the rate of its last use until the port has set the one
// asked for: what the receiver sent meanwhile at that old rate does not tell
// that it talks at the new one.
TEST(CtlWithSimulator, OnlyWhatArrivesAtTheAskedRateCounts) {
    Folder folder;
    Simulator sim(folder, {"--protocol", "nmea", "--baud", "19200"});
    ASSERT_TRUE(sim.started());
    {
        // The line is left at 19200, with the receiver talking.
        simtest::LineClient line(sim);
        ASSERT_TRUE(line.SetSpeed(B19200));
        simtest::Units units;
        ASSERT_TRUE(
            line.ReadUntil(&units, [](const simtest::Units& u) { return !u.nmea.empty(); }));
    }
    // Nothing can be heard at 38400: a short wait does.
    CtlRun r = Ctl(folder, {"--baud", "38400", "--wait", "2", "version"});
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(r.err, "trelvix-ctl: no receiver talks on COM5: at 38400 baud\n");
}

TEST(CtlWithSimulator, SwitchesToSirfAndBackToNmea) {
    Folder folder;
    Simulator sim(folder, {"--protocol", "nmea", "--baud", "4800"});
    ASSERT_TRUE(sim.started());
    // Each step starts where the one before left the receiver: one that
    // failed ends the test.
    CtlRun r = Ctl(folder, {"--baud", "4800", "version"});
    ASSERT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find("does not talk SiRF binary"), std::string::npos) << r.err;

    r = Ctl(folder, {"--baud", "4800", "--yes", "switch", "sirf", "--rate", "38400"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "SiRF binary at 38400 baud\n");
    ASSERT_TRUE(sim.Logged("nmea PSRF100,0,38400,8,1,0 -> switched to SiRF binary at 38400"))
        << sim.Log();

    // Asked about a rate other than the port's: No unless --yes.
    r = Ctl(folder, {"switch", "nmea", "Baudrate=4800", "GSV=0"});
    ASSERT_EQ(r.status, 3) << r.err;
    EXPECT_NE(r.err.find("Baudrate: This baudrate might not be safe to use.  Try it anyway?"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(Count(sim.Log(), "sirf 129 "), 0u);

    r = Ctl(folder, {"--yes", "switch", "nmea", "Baudrate=4800", "GSV=0"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "NMEA at 4800 baud\n");
    EXPECT_TRUE(sim.Logged("gsv=0 gsv_checksum=1")) << sim.Log();
    EXPECT_TRUE(sim.Logged("-> switched to NMEA at 4800 baud")) << sim.Log();
}

}  // namespace

namespace {

// Every settings page through trelvix-ctl: set new values, then get them
// back from the simulator's stored settings, with no page-specific code in
// the program.
TEST(CtlWithSimulator, EveryPageReadsBackWhatWasSet) {
    struct Page {
        const char* page;
        std::vector<std::string> set;
        std::vector<std::string> got;  // lines of `get`
    } pages[] = {
        {"Mode Control",
         {"Degraded Mode=Hold clock", "Altitude [m]=-250", "Altitude Hold Mode=Always",
          "Altitude Hold Source=User input", "Degraded Timeout [s]=60",
          "Dead Reckoning Timeout [s]=90", "Track Smoothing=off"},
         {"Altitude Hold Mode: Always", "Altitude Hold Source: User input", "Altitude [m]: -250",
          "Degraded Mode: Hold clock", "Degraded Timeout [s]: 60", "Dead Reckoning Timeout [s]: 90",
          "Track Smoothing: off"}},
        {"143", {"Static Navigation=on"}, {"Static Navigation: on"}},
        {"DOP Mask",
         {"DOP Selection=HDOP", "GDOP Value=10", "PDOP Value=12", "HDOP Value=14"},
         {"DOP Selection: HDOP", "GDOP Value: 10", "PDOP Value: 12", "HDOP Value: 14"}},
        {"139",
         {"Tracking Mask [\u00B0]=-7.25", "Navigation Mask [\u00B0]=12.25"},
         {"Tracking Mask [\u00B0]: -7.3", "Navigation Mask [\u00B0]: 12.3"}},
        {"Power Mask",
         {"Tracking Mask [dB-Hz]=20", "Navigation Mask [dB-Hz]=45"},
         {"Tracking Mask [dB-Hz]: 20", "Navigation Mask [dB-Hz]: 45"}},
        {"DGPS Source",
         {"DGPS Source=Internal Beacon", "Internal Beacon Frequency [Hz]=300000",
          "Internal Beacon Bit Rate [bps]=100"},
         {"DGPS Source: Internal Beacon", "Internal Beacon Frequency [Hz]: 300000",
          "Internal Beacon Bit Rate [bps]: 100"}},
        {"138",
         {"DGPS Selection=Exclusive", "DGPS Time Out [s]=200"},
         {"DGPS Selection: Exclusive", "DGPS Time Out [s]: 200"}},
        {"SBAS",
         {"SBAS PRN=129 MSAS", "SBAS Mode=Integrity", "Timeout=User input"},
         {"SBAS PRN: 129 MSAS", "SBAS Mode: Integrity", "Timeout: User input"}},
        {"Trickle Power",
         {"Push-to-Fix Mode=on", "Duty Cycle [%]=100", "#1515=300"},
         {"Push-to-Fix Mode: on", "Duty Cycle [%]: 100.0", "#1515: 300"}},
        // Message 19 carries the two times only.
        {"Low Power",
         {"Max Off Time [ms]=60000", "Max Acq. Search Time [ms]=90000",
          "Push-to-Fix Period [s]=1200", "Adaptive TricklePower=on"},
         {"Max Off Time [ms]: 60000", "Max Acq. Search Time [ms]: 90000"}},
        {"53",
         {"APM Enabled=on", "APM Cycles Before Sleep=3", "Time Between Fixes [s]=45",
          "Power Duty Cycle [%]=25", "Timing Priority=Time Between Fixes",
          "Max Response Time [s]=200", "Max Horizontal Error [m]=10",
          "Max Vertical Error [m]=No Max", "Accuracy Priority=Max Horizontal Error"},
         {"APM Enabled: on", "APM Cycles Before Sleep: 3", "Time Between Fixes [s]: 45",
          "Power Duty Cycle [%]: 25", "Timing Priority: Time Between Fixes",
          "Max Response Time [s]: 200", "Max Horizontal Error [m]: 10",
          "Max Vertical Error [m]: No Max", "Accuracy Priority: Max Horizontal Error"}},
        // A warm start at a position in the southern and western hemispheres.
        {"Initialize Data Source",
         {"Warm Start (Init)=on", "ECEF X [m]=-2000000", "ECEF Y [m]=-345000",
          "ECEF Z [m]=-5000000", "Clock Offset [Hz]=96000", "Time of Week [s]=100",
          "Week Number=2400", "Channels=10", "NavLib=on", "Debug=off", "Clear=off"},
         {"ECEF X [m]: -2000000", "ECEF Y [m]: -345000", "ECEF Z [m]: -5000000",
          "Clock Offset [Hz]: 96000", "Week Number: 2400", "Channels: 10", "Warm Start (Init): on",
          "Cold Start: off", "NavLib: on", "Debug: off", "Clear: off"}},
    };
    Folder folder;
    Simulator sim(folder, {"--protocol", "sirf", "--baud", "38400"});
    ASSERT_TRUE(sim.started());
    CtlRun r = Ctl(folder, {"--baud", "38400", "version"});
    ASSERT_EQ(r.status, 0) << r.err;
    for (const Page& p : pages) {
        SCOPED_TRACE(p.page);
        std::vector<std::string> words{"set", p.page};
        words.insert(words.end(), p.set.begin(), p.set.end());
        r = Ctl(folder, words);
        ASSERT_EQ(r.status, 0) << r.err;
        r = Ctl(folder, {"get", p.page});
        ASSERT_EQ(r.status, 0) << r.err;
        for (const std::string& line : p.got)
            EXPECT_NE(("\n" + r.out).find("\n" + line + "\n"), std::string::npos) << line << " in\n"
                                                                                  << r.out;
    }
    EXPECT_TRUE(sim.Logged("ecef_x=-2000000 ecef_y=-345000 ecef_z=-5000000")) << sim.Log();
}

// Page 151's warning is a question: Cancel unless --yes, and then nothing
// is sent.
TEST(CtlWithSimulator, ALongTricklePowerCycleIsSentOnlyWithYes) {
    Folder folder;
    Simulator sim(folder, {"--protocol", "sirf", "--baud", "38400"});
    ASSERT_TRUE(sim.started());
    const std::vector<std::string> longCycle = {"set", "151", "Push-to-Fix Mode=off",
                                                "Duty Cycle [%]=2", "#1515=200"};
    CtlRun r = Ctl(folder, {"--baud", "38400", "set", "151", "Push-to-Fix Mode=off",
                            "Duty Cycle [%]=2", "#1515=200"});
    EXPECT_EQ(r.status, 3) << r.err;
    EXPECT_EQ(r.err,
              "Warning: GPS will be on for only 200 milliseconds every 10 seconds. It may be "
              "VERY difficult to communicate with it. Try anyway?\n"
              "trelvix-ctl: answered Cancel (--yes answers OK)\n");
    // A short cycle goes out at once; the long one never went before it.
    r = Ctl(folder, {"set", "151", "Push-to-Fix Mode=off", "Duty Cycle [%]=100", "#1515=200"});
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_TRUE(sim.Logged("duty_cycle=1000 on_time=200 -> acknowledged")) << sim.Log();
    EXPECT_EQ(Count(sim.Log(), "sirf 151 "), 1u) << sim.Log();

    std::vector<std::string> yes{"--yes"};
    yes.insert(yes.end(), longCycle.begin(), longCycle.end());
    r = Ctl(folder, yes);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(sim.Logged("duty_cycle=20 on_time=200 -> acknowledged, TricklePower cycling"))
        << sim.Log();
}

}  // namespace

namespace {

using namespace trelvix;

// The program's own port, reader and writer threads on the simulator's line:
// a cold start from page 128 is timed until the receiver's fix is back.
class FirstFixOverTheLine : public TrelvixTest {
  protected:
    void SetUp() override {
        TrelvixTest::SetUp();
        // The registry file the simulator maps COM5: in.
        setenv("TRELVIX_REGISTRY", (folder.path() + "/registry.reg").c_str(), 1);
        platform::ResetRegistry(platform::RegistryBacking::File);
        platform::SetDeviceTreeRoot("");
    }
    void TearDown() override {
        StopPort();
        StopWriterThread();
        CloseConfigSheet();
        platform::ResetRegistry(platform::RegistryBacking::Memory);
        unsetenv("TRELVIX_REGISTRY");
        TrelvixTest::TearDown();
    }
    static std::string FirstFix() {
        return platform::ToUtf8(platform::ControlText(kInitDataSourcePage, kFirstFixText));
    }
    Folder folder;
};

TEST_F(FirstFixOverTheLine, ColdStartIsTimedUntilTheFixIsBack) {
    Simulator sim(folder, {"--protocol", "sirf", "--baud", "38400"});
    ASSERT_TRUE(sim.started());
    ASSERT_TRUE(StartWriterThread());
    ASSERT_TRUE(OpenPort(u"COM5:", 38400));
    ASSERT_TRUE(WaitFor([] { return ProtocolMode.load() == kProtocolSirf; }));
    ShowConfigSheet();
    ASSERT_TRUE(ShowConfigPage(kInitDataSourcePage));
    for (int box : {kNavLibCheck, kDebugCheck, kClearUserRamCheck})
        ASSERT_TRUE(platform::UserSetCheck(kInitDataSourcePage, box, platform::kUnchecked));
    ASSERT_TRUE(platform::UserSetCheck(kInitDataSourcePage, kColdStartRadio, platform::kChecked));
    ASSERT_TRUE(platform::UserClick(kInitDataSourcePage, kInitDataSourceSet));
    EXPECT_EQ(FirstFix(), "Time to first fix: waiting (Cold Start)");
    EXPECT_TRUE(sim.Logged("reset_bits=4 -> acknowledged, restarting")) << sim.Log();

    // The receiver needs 30 epochs of 100 ms for a cold start; the reader
    // thread stops the watch whichever page shows meanwhile.
    ASSERT_TRUE(ShowConfigPage(kDopMaskPage));
    ASSERT_TRUE(WaitFor([] { return FirstFix().find(" s (") != std::string::npos; })) << FirstFix();
    const std::string shown = FirstFix();
    const std::string prefix = "Time to first fix: ", suffix = " s (Cold Start)";
    ASSERT_GT(shown.size(), prefix.size() + suffix.size()) << shown;
    EXPECT_EQ(shown.substr(0, prefix.size()), prefix);
    EXPECT_EQ(shown.substr(shown.size() - suffix.size()), suffix);
    const std::string seconds =
        shown.substr(prefix.size(), shown.size() - prefix.size() - suffix.size());
    EXPECT_EQ(seconds.find_first_not_of("0123456789."), std::string::npos) << shown;
    EXPECT_EQ(seconds.find('.'), seconds.size() - 2) << shown;  // one decimal
}

}  // namespace

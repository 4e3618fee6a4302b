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

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "../sim/sim_test_support.h"
#include "config/config_sheet.h"
#include "framing/link_state.h"
#include "platform/registry.h"
#include "platform/system_error.h"
#include "platform/ui.h"
#include "resources/config_pages.h"
#include "resources/field_keys.h"
#include "serial/port_connection.h"
#include "support/paths.h"
#include "support/reset.h"
#include "support/wait.h"
#include "tools/sim/sim_receiver.h"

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

// trelvix-ctl on COM5: with the folder's registry file and the words after
// it, as posix_spawn takes them; the rest of the environment as the test's.
class CtlCommandLine {
  public:
    CtlCommandLine(const Folder& folder, const std::vector<std::string>& words)
        : args_{TestBuildDir() + "/tools/ctl/trelvix-ctl", "--port", "5"},
          env_{"TRELVIX_REGISTRY=" + folder.path() + "/registry.reg"} {
        args_.insert(args_.end(), words.begin(), words.end());
        for (char** e = environ; *e != nullptr; ++e)
            if (std::string(*e).rfind("TRELVIX_REGISTRY=", 0) != 0) env_.emplace_back(*e);
        for (std::string& a : args_) argv_.push_back(a.data());
        argv_.push_back(nullptr);
        for (std::string& e : env_) envp_.push_back(e.data());
        envp_.push_back(nullptr);
    }
    CtlCommandLine(const CtlCommandLine&) = delete;
    CtlCommandLine& operator=(const CtlCommandLine&) = delete;
    const char* program() const { return args_[0].c_str(); }
    char* const* argv() const { return argv_.data(); }
    char* const* envp() const { return envp_.data(); }

  private:
    std::vector<std::string> args_, env_;
    std::vector<char*> argv_, envp_;
};

// Runs trelvix-ctl on COM5: with the words given (each one argument). It
// ends by itself when a wait for the receiver runs out (--wait); one that
// is still running long after that hangs, and is killed (status -1).
CtlRun Ctl(const Folder& folder, const std::vector<std::string>& words) {
    CtlRun r{"", "", -1};
    std::vector<std::string> options{"--wait", std::to_string(kDeadline.count() / 1000)};
    options.insert(options.end(), words.begin(), words.end());
    const CtlCommandLine line(folder, options);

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
    if (posix_spawn(&pid, line.program(), &actions, nullptr, line.argv(), line.envp()) != 0)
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
    ASSERT_EQ(r.status, 0) << r.err << sim.Log();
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
    ASSERT_EQ(r.status, 0) << r.err << sim.Log();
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

// --- field keys --------------------------------------------------------------------

bool ShowsValue(const ControlSpec& c) {
    return c.id > 0 && c.kind != ControlKind::Button && c.kind != ControlKind::Group &&
           c.kind != ControlKind::Icon;
}

// Every control of every page that shows a value has a key: lower case,
// unique on its page; and every key names such a control of its page.
TEST(FieldKeys, EveryFieldHasOneKeyOfItsOwnOnItsPage) {
    for (const DialogTemplate* page : kConfigSheetPages) {
        SCOPED_TRACE(page->id);
        std::set<std::string> keys;
        for (size_t i = 0; i < page->count; ++i) {
            const ControlSpec& c = page->controls[i];
            if (!ShowsValue(c)) continue;
            const char* key = FieldKeyOf(page->id, c.id);
            ASSERT_NE(key, nullptr) << "control " << c.id;
            const std::string k = key;
            EXPECT_EQ(k.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789_"),
                      std::string::npos)
                << k;
            EXPECT_TRUE(keys.insert(k).second) << "two fields are " << k;
        }
    }
    for (const FieldKey& k : kFieldKeys) {
        SCOPED_TRACE(k.key);
        const DialogTemplate* page = nullptr;
        for (const DialogTemplate* p : kConfigSheetPages)
            if (p->id == k.page) page = p;
        ASSERT_NE(page, nullptr);
        bool found = false;
        for (size_t i = 0; i < page->count; ++i)
            found |= page->controls[i].id == k.control && ShowsValue(page->controls[i]);
        EXPECT_TRUE(found) << "no field " << k.control << " on page " << k.page;
    }
}

// The lines of the fields command: key, label, type, range, value.
std::vector<std::vector<std::string>> FieldRows(const std::string& out) {
    std::vector<std::vector<std::string>> rows;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        std::vector<std::string> row;
        size_t from = 0;
        for (size_t tab = line.find('\t'); tab != std::string::npos; tab = line.find('\t', from)) {
            row.push_back(line.substr(from, tab - from));
            from = tab + 1;
        }
        row.push_back(line.substr(from));
        rows.push_back(row);
    }
    return rows;
}

// `fields` lists every page's fields by key, with the label and value that
// `get` shows for the same field.
TEST(CtlWithSimulator, FieldsListsEveryPageByKeyWithGetsLabelsAndValues) {
    Folder folder;
    Simulator sim(folder, {"--protocol", "sirf", "--baud", "38400"});
    ASSERT_TRUE(sim.started());
    for (const DialogTemplate* page : kConfigSheetPages) {
        SCOPED_TRACE(page->id);
        const std::string id = std::to_string(page->id);
        CtlRun fields = Ctl(folder, {"--baud", "38400", "--protocol", "sirf", "fields", id});
        ASSERT_EQ(fields.status, 0) << fields.err;
        CtlRun get = Ctl(folder, {"--baud", "38400", "--protocol", "sirf", "get", id});
        ASSERT_EQ(get.status, 0) << get.err;
        std::vector<std::string> got;
        std::istringstream lines(get.out);
        for (std::string line; std::getline(lines, line);) got.push_back(line);
        const auto rows = FieldRows(fields.out);
        ASSERT_EQ(rows.size(), got.size()) << fields.out << get.out;
        for (size_t i = 0; i < rows.size(); ++i) {
            ASSERT_EQ(rows[i].size(), 5u) << fields.out;
            EXPECT_NE(rows[i][0], "") << fields.out;
            EXPECT_NE(rows[i][2], "") << fields.out;
            EXPECT_NE(rows[i][3], "") << fields.out;
            // Values that move with the receiver's clock and walk, and the
            // arrival times of page 166, are left out.
            const std::set<std::string> moving = {"utc", "time_of_week", "ecef_x", "ecef_y",
                                                  "ecef_z"};
            if (moving.count(rows[i][0]) != 0 || rows[i][0].rfind("arrival_", 0) == 0) continue;
            EXPECT_EQ(rows[i][1] + ": " + rows[i][4], got[i]);
        }
    }
}

// set by key and by label put the same bytes on the line.
TEST(CtlWithSimulator, SetByKeyAndByLabelSendTheSameBytes) {
    const struct {
        const char* page;
        std::vector<std::string> byKey, byLabel;
    } cases[] = {
        {"137",
         {"dop_mask_mode=PDOP", "gdop_mask=9", "pdop_mask=7", "hdop_mask=6"},
         {"DOP Selection=PDOP", "GDOP Value=9", "PDOP Value=7", "HDOP Value=6"}},
        {"143", {"static_navigation=on"}, {"Static Navigation=on"}},
        {"136",
         {"altitude=250", "degraded_timeout=45", "track_smoothing=off"},
         {"Altitude [m]=250", "Degraded Timeout [s]=45", "Track Smoothing=off"}},
        {"139",
         {"tracking_elevation_mask=7.5", "navigation_elevation_mask=10.0"},
         {"Tracking Mask [°]=7.5", "Navigation Mask [°]=10.0"}},
        {"166",
         {"message_id=41 Geodetic Navigation Data", "update_rate=3"},
         {"MID=41 Geodetic Navigation Data", "Update Rate [s]=3"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.page);
        std::string sent[2];
        for (int way = 0; way < 2; ++way) {
            Folder folder;
            Simulator sim(folder, {"--protocol", "sirf", "--baud", "38400"});
            ASSERT_TRUE(sim.started());
            std::vector<std::string> words{"--baud", "38400", "--protocol", "sirf", "set", c.page};
            const auto& assignments = way == 0 ? c.byKey : c.byLabel;
            words.insert(words.end(), assignments.begin(), assignments.end());
            CtlRun r = Ctl(folder, words);
            ASSERT_EQ(r.status, 0) << r.err;
            const std::string prefix = std::string("sirf ") + c.page + " ";
            ASSERT_TRUE(sim.Logged(prefix)) << sim.Log();
            const std::string log = sim.Log();
            const size_t at = log.find(prefix);
            sent[way] = log.substr(at, log.find('\n', at) - at);
        }
        EXPECT_EQ(sent[0], sent[1]);
    }
}

// --- ttff and watch --------------------------------------------------------------------

// trelvix-sim as COM5: at the given epoch and rate, in SiRF binary.
class SeriesSimulator : public simtest::SimProcess {
  public:
    SeriesSimulator(const Folder& folder, std::vector<std::string> args)
        : SimProcess(Args(folder, std::move(args)),
                     {"TRELVIX_REGISTRY=" + folder.path() + "/registry.reg"}) {}

  private:
    static std::vector<std::string> Args(const Folder& folder, std::vector<std::string> args) {
        for (const char* a : {"--register", "5", "--protocol", "sirf", "--log"})
            args.emplace_back(a);
        args.push_back(folder.path() + "/sim.log");
        return args;
    }
};

// trelvix-ctl running on COM5: while the test acts on the simulator; its
// output goes to files in the folder.
class CtlProcess {
  public:
    CtlProcess(const Folder& folder, const std::vector<std::string>& words)
        : out_(folder.path() + "/ctl.out"), err_(folder.path() + "/ctl.err") {
        const CtlCommandLine line(folder, words);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0600);
        posix_spawn_file_actions_addopen(&actions, 2, err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0600);
        if (posix_spawn(&pid_, line.program(), &actions, nullptr, line.argv(), line.envp()) != 0)
            pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
    }
    ~CtlProcess() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    std::string Out() const { return simtest::ReadWholeFile(out_); }
    std::string Err() const { return simtest::ReadWholeFile(err_); }
    // Waits for the exit: the exit status, or -1 when it hangs (killed).
    int Wait() {
        int raw = 0;
        const bool ended = WaitFor([&] { return waitpid(pid_, &raw, WNOHANG) == pid_; });
        if (!ended) return -1;
        pid_ = -1;
        return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    }
    void Signal(int signal) const { kill(pid_, signal); }

  private:
    std::string out_, err_;
    pid_t pid_ = -1;
};

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The times the simulator logged for the reports of its first fixes, in
// seconds from the reset's arrival to the moment the report's last byte went
// on the line, in order (each one after its "fix: first fix after the MODE
// restart" line).
std::vector<double> TrueFirstFixes(const std::string& log, const std::string& mode) {
    std::vector<double> times;
    const std::string head = "fix: first fix after the " + mode + " restart, ";
    const std::string left = "fix: its report left ";
    bool pending = false;
    for (const std::string& line : Lines(log)) {
        if (line.rfind(head, 0) == 0) pending = true;
        if (pending && line.rfind(left, 0) == 0) {
            times.push_back(std::atof(line.c_str() + left.size()));
            pending = false;
        }
    }
    return times;
}

// Five resets of each kind against the simulator: each time measured is the
// simulator's own to within one epoch plus the line's delay, and the CSV
// file and JSON summary say what the runs said.
TEST(CtlSeries, EachRunIsTheSimulatorsTimeToFirstFix) {
    constexpr int kEpochMs = 50;
    constexpr int kBaud = 115200;
    // The simulator's figure ends when the report's last byte went on the
    // line; the program's adds the reset's way there and the report's way
    // back through the pseudo-terminal: within one epoch plus the line's
    // delay of an epoch's output and the boot text (under 1 KB).
    constexpr double kLineSeconds = 1024.0 * 10 / kBaud;
    constexpr double kTolerance = kEpochMs / 1000.0 + kLineSeconds;
    for (const char* mode : {"hot", "warm", "cold", "factory"}) {
        SCOPED_TRACE(mode);
        Folder folder;
        SeriesSimulator sim(folder, {"--baud", std::to_string(kBaud), "--epoch",
                                     std::to_string(kEpochMs), "--seed", "11"});
        ASSERT_FALSE(sim.device().empty());
        const std::string csv = folder.path() + "/runs.csv";
        CtlRun r = Ctl(folder, {"--baud", std::to_string(kBaud), "--json", "ttff", "--mode", mode,
                                "--runs", "5", "--timeout", "30", "--csv", csv});
        ASSERT_EQ(r.status, 0) << r.err;
        const std::vector<double> truth = TrueFirstFixes(sim.Log(), mode);
        ASSERT_EQ(truth.size(), 5u) << sim.Log();

        const std::vector<std::string> rows = Lines(simtest::ReadWholeFile(csv));
        ASSERT_EQ(rows.size(), 6u) << simtest::ReadWholeFile(csv);
        EXPECT_EQ(rows[0], "run,mode,first_fix_s,first_3d_fix_s,timed_out");
        std::vector<double> measured;
        for (size_t i = 1; i < rows.size(); ++i) {
            SCOPED_TRACE(rows[i]);
            char modeName[16] = "";
            int run = 0;
            double fix = -1, fix3d = -1;
            char timedOut[8] = "";
            ASSERT_EQ(std::sscanf(rows[i].c_str(), "%d,%15[a-z],%lf,%lf,%7s", &run, modeName, &fix,
                                  &fix3d, timedOut),
                      5);
            EXPECT_EQ(run, static_cast<int>(i));
            EXPECT_STREQ(modeName, mode);
            EXPECT_STREQ(timedOut, "no");
            EXPECT_NEAR(fix, truth[i - 1], kTolerance);
            EXPECT_DOUBLE_EQ(fix3d, fix);  // the simulator's first fix is a 3D one
            measured.push_back(fix);
        }
        std::sort(measured.begin(), measured.end());
        char summary[256];
        std::snprintf(summary, sizeof summary,
                      "{\"mode\": \"%s\", \"runs\": 5, \"first_fix_s\": {\"count\": 5, \"min\": "
                      "%.3f, \"median\": %.3f, \"p95\": %.3f, \"max\": %.3f}",
                      mode, measured[0], measured[2], measured[4], measured[4]);
        // With --json standard output is the summary alone.
        const std::vector<std::string> out = Lines(r.out);
        ASSERT_EQ(out.size(), 1u) << r.out;
        EXPECT_EQ(out.back().rfind(summary, 0), 0u) << out.back();
        EXPECT_NE(out.back().find("\"timed_out\": []}"), std::string::npos) << out.back();
        EXPECT_EQ(Count(r.err, std::string(": ") + mode + ": first fix "), 5u) << r.err;
    }
}

// Ctrl-C ends a series with the summary of the runs done so far.
TEST(CtlSeries, AnInterruptEndsTheSeriesWithItsSummary) {
    Folder folder;
    SeriesSimulator sim(folder, {"--baud", "115200", "--epoch", "50"});
    ASSERT_FALSE(sim.device().empty());
    CtlProcess ctl(folder, {"--baud", "115200", "ttff", "--mode", "cold", "--runs", "1000"});
    ASSERT_TRUE(WaitFor([&] {
        return ctl.Out().find("run 2: cold: first fix ") != std::string::npos;
    })) << ctl.Out()
        << ctl.Err();
    ctl.Signal(SIGINT);
    ASSERT_EQ(ctl.Wait(), 0) << ctl.Err();
    const std::string out = ctl.Out();
    EXPECT_NE(out.find("\ncold: "), std::string::npos) << out;
    EXPECT_NE(out.find("\nfirst fix: "), std::string::npos) << out;
    EXPECT_NE(out.find("\ntimed out: none\n"), std::string::npos) << out;
}

// A receiver that stops answering in the middle of a series: the run under
// way times out, the series ends with status 1 and still prints its summary
// with the runs that timed out.
TEST(CtlSeries, AReceiverThatStopsAnsweringEndsTheSeriesWithItsSummary) {
    Folder folder;
    SeriesSimulator sim(folder, {"--baud", "115200", "--epoch", "50"});
    ASSERT_FALSE(sim.device().empty());
    CtlProcess ctl(folder, {"--baud", "115200", "--wait", "1", "ttff", "--mode", "hot", "--runs",
                            "1000", "--timeout", "1"});
    ASSERT_TRUE(WaitFor([&] {
        return ctl.Out().find("run 1: hot: first fix ") != std::string::npos;
    })) << ctl.Out()
        << ctl.Err();
    ASSERT_TRUE(sim.Hold());
    const int status = ctl.Wait();
    sim.Release();
    EXPECT_EQ(status, 1) << ctl.Out() << ctl.Err();
    const std::string out = ctl.Out();
    EXPECT_NE(ctl.Err().find("trelvix-ctl: the receiver did not take the reset\n"),
              std::string::npos)
        << ctl.Err();
    EXPECT_NE(out.find("\nhot: "), std::string::npos) << out;
    EXPECT_NE(out.find("\nfirst fix: "), std::string::npos) << out;
    // The run that was waiting for its fix when the receiver stopped, if the
    // reset had gone through, is listed as timed out.
    const size_t timedOut = out.find("\ntimed out: ");
    ASSERT_NE(timedOut, std::string::npos) << out;
    const bool aRunTimedOut = out.find(": no fix within 1 s\n") != std::string::npos;
    EXPECT_EQ(out.find("\ntimed out: none\n") == std::string::npos, aRunTimedOut) << out;
}

// A receiver that comes back from a factory reset in NMEA: the run is timed
// by GGA (which does not tell a 3D fix), and the receiver is switched back
// to SiRF binary for the next reset.
TEST(CtlSeries, AReceiverBackInNmeaIsTimedAndSwitchedBack) {
    constexpr double kTolerance = 0.05 + 1024.0 * 10 / 115200;  // as above
    Folder folder;
    SeriesSimulator sim(folder, {"--baud", "115200", "--epoch", "50", "--factory-nmea"});
    ASSERT_FALSE(sim.device().empty());
    const std::string csv = folder.path() + "/runs.csv";
    // --yes: 115200 baud asks whether the rate is safe to use.
    CtlRun r = Ctl(folder, {"--baud", "115200", "--yes", "ttff", "--mode", "factory", "--runs", "2",
                            "--timeout", "30", "--csv", csv});
    ASSERT_EQ(r.status, 0) << r.err;
    // Back to SiRF binary before the second reset; the series ends after it.
    EXPECT_EQ(Count(r.err, "the receiver came back in NMEA: switching it to SiRF\n"), 1u) << r.err;
    EXPECT_EQ(Count(sim.Log(), "-> switched to SiRF binary at 115200 baud"), 1u) << sim.Log();
    const std::vector<double> truth = TrueFirstFixes(sim.Log(), "factory");
    ASSERT_EQ(truth.size(), 2u) << sim.Log();
    const std::vector<std::string> rows = Lines(simtest::ReadWholeFile(csv));
    ASSERT_EQ(rows.size(), 3u);
    for (size_t i = 1; i < rows.size(); ++i) {
        SCOPED_TRACE(rows[i]);
        int run = 0;
        double fix = -1;
        char rest[32] = "";
        ASSERT_EQ(std::sscanf(rows[i].c_str(), "%d,factory,%lf,%31s", &run, &fix, rest), 3);
        EXPECT_STREQ(rest, ",no");  // no 3D time
        EXPECT_NEAR(fix, truth[i - 1], kTolerance);
    }
    EXPECT_EQ(r.out.find("SiRF binary at"), std::string::npos) << r.out;  // only the runs
}

// A number after "key": in a JSON line.
double JsonNumber(const std::string& line, const std::string& key) {
    const size_t at = line.find("\"" + key + "\":");
    return at == std::string::npos ? std::nan("") : std::atof(line.c_str() + at + key.size() + 3);
}
std::string JsonText(const std::string& line, const std::string& key) {
    const size_t at = line.find("\"" + key + "\":\"");
    if (at == std::string::npos) return "";
    const size_t from = at + key.size() + 4;
    return line.substr(from, line.find('"', from) - from);
}

// watch --json-lines prints each epoch as the receiver computed it: the
// simulator's model, run in the test for the same second, is the judge.
TEST(CtlWatch, JsonLinesAreTheSimulatorsEpochs) {
    constexpr int64_t kStartUtc = 1797552000;  // 2026-12-18 00:00:00 UTC
    Folder folder;
    SeriesSimulator sim(
        folder, {"--baud", "115200", "--epoch", "100", "--start-utc", std::to_string(kStartUtc)});
    ASSERT_FALSE(sim.device().empty());
    CtlRun r = Ctl(folder, {"--baud", "115200", "--protocol", "sirf", "watch", "--json-lines",
                            "--seconds", "2"});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<std::string> lines = Lines(r.out);
    ASSERT_GE(lines.size(), 3u) << r.out;
    int checked = 0;
    for (const std::string& line : lines) {
        SCOPED_TRACE(line);
        ASSERT_EQ(line.front(), '{');
        ASSERT_EQ(line.back(), '}');
        const std::string utc = JsonText(line, "utc");
        std::tm t{};
        ASSERT_NE(strptime(utc.c_str(), "%Y-%m-%dT%H:%M:%S", &t), nullptr) << utc;
        const int64_t epoch = static_cast<int64_t>(timegm(&t)) - kStartUtc;
        ASSERT_GE(epoch, 1);

        sim::Receiver truth;
        sim::ReceiverConfig config;
        config.protocol = sim::Protocol::Sirf;
        config.baud = 115200;
        config.startUtc = kStartUtc;
        sim::InitReceiver(truth, config);
        truth.epoch = static_cast<uint32_t>(epoch);
        sim::ComputeEpoch(truth);
        ASSERT_TRUE(truth.fix);
        EXPECT_EQ(JsonText(line, "kind"), "3d");
        EXPECT_EQ(JsonNumber(line, "satellitesUsed"), truth.tracked);
        EXPECT_NEAR(JsonNumber(line, "latitudeDegrees"), truth.latitude, 1e-7);
        EXPECT_NEAR(JsonNumber(line, "longitudeDegrees"), truth.longitude, 1e-7);
        EXPECT_NEAR(JsonNumber(line, "altitudeMslMetres"), truth.altitudeMsl, 0.01);
        EXPECT_NEAR(JsonNumber(line, "speedMetresPerSecond"), truth.speed, 0.01);
        EXPECT_NEAR(JsonNumber(line, "courseDegrees"), truth.course, 0.01);
        ++checked;
    }
    EXPECT_GE(checked, 3);
}

// A receiver that stops talking for 3 s is reported, and again when it
// talks again; the text lines carry the epoch's figures.
TEST(CtlWatch, SaysWhenTheReceiverFallsSilentAndComesBack) {
    Folder folder;
    SeriesSimulator sim(folder, {"--baud", "115200", "--epoch", "100"});
    ASSERT_FALSE(sim.device().empty());
    CtlProcess ctl(folder, {"--baud", "115200", "--protocol", "sirf", "watch", "--no-reconnect"});
    // A line with a mean C/N0 ("C/N0 " and a digit) comes once the channels did.
    const auto hasChannelsFrom = [](const std::string& out, size_t from) {
        for (size_t at = out.find("C/N0 ", from); at != std::string::npos;
             at = out.find("C/N0 ", at + 1)) {
            if (at + 5 < out.size() && std::isdigit(static_cast<unsigned char>(out[at + 5])))
                return true;
        }
        return false;
    };
    ASSERT_TRUE(WaitFor([&] { return hasChannelsFrom(ctl.Out(), 0); })) << ctl.Out() << ctl.Err();
    ASSERT_TRUE(sim.Hold());
    const bool silent = WaitFor(
        [&] { return ctl.Out().find("silent: no message for 3 s\n") != std::string::npos; });
    sim.Release();
    ASSERT_TRUE(silent) << ctl.Out();
    ASSERT_TRUE(WaitFor([&] {
        const std::string out = ctl.Out();
        const size_t back = out.find("back: the receiver talks again\n");
        return back != std::string::npos && hasChannelsFrom(out, back);
    })) << ctl.Out();
    ctl.Signal(SIGTERM);
    EXPECT_EQ(ctl.Wait(), 0) << ctl.Err();
    const std::string out = ctl.Out();
    EXPECT_LT(out.find("silent: "), out.find("back: ")) << out;
    // The first epoch after the open may come before the channels did; one
    // before the silence and one after it had them.
    size_t withChannels = 0;
    for (const std::string& line : Lines(out)) {
        if (line.rfind("fix ", 0) != 0) continue;
        int used = 0, tracked = 0, read = 0;
        double lat = 0, lon = 0, alt = 0, hdop = 0;
        char cn0Text[16] = "";
        ASSERT_EQ(std::sscanf(line.c_str(),
                              "fix 3D  used %d/%d  lat %lf  lon %lf  alt %lf m  HDOP %lf  C/N0 "
                              "%15s%n",
                              &used, &tracked, &lat, &lon, &alt, &hdop, cn0Text, &read),
                  7)
            << line;
        EXPECT_EQ(static_cast<size_t>(read), line.size()) << line;
        EXPECT_NEAR(lat, 52.095, 0.005) << line;  // the simulator's point
        EXPECT_NEAR(lon, 5.125, 0.005) << line;
        EXPECT_GE(used, 4) << line;  // a 3D fix
        if (std::string(cn0Text) == "-") continue;
        EXPECT_GE(tracked, used) << line;
        const double cn0 = std::strtod(cn0Text, nullptr);
        EXPECT_GE(cn0, 20.0) << line;  // the simulator's range
        EXPECT_LE(cn0, 50.0) << line;
        ++withChannels;
    }
    EXPECT_GE(withChannels, 2u) << out;
}

// A port that fails ends watch with status 1 when told not to wait for the
// receiver to come back.
TEST(CtlWatch, APortThatFailsEndsWithStatus1) {
    Folder folder;
    auto sim = std::make_unique<SeriesSimulator>(
        folder, std::vector<std::string>{"--baud", "115200", "--epoch", "100"});
    ASSERT_FALSE(sim->device().empty());
    CtlProcess ctl(folder, {"--baud", "115200", "--protocol", "sirf", "watch", "--no-reconnect"});
    ASSERT_TRUE(WaitFor([&] { return ctl.Out().find("fix ") != std::string::npos; }))
        << ctl.Out() << ctl.Err();
    sim.reset();  // the receiver's end of the line goes away
    EXPECT_EQ(ctl.Wait(), 1) << ctl.Out() << ctl.Err();
    EXPECT_NE(ctl.Err().find("trelvix-ctl: COM5: failed"), std::string::npos) << ctl.Err();
    EXPECT_EQ(ctl.Out().find("waiting:"), std::string::npos) << ctl.Out();
}

}  // namespace

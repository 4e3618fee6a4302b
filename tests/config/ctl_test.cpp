// trelvix-ctl against the simulated receiver: the pages read, set, refused
// and the two protocol switches, each run as a user would run the program,
// with the simulator's command log as the judge of what reached the line;
// and page 128's time to first fix over the line, with the port's threads.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "config/config_sheet.h"
#include "framing/link_state.h"
#include "platform/registry.h"
#include "platform/ui.h"
#include "resources/config_pages.h"
#include "serial/port_connection.h"
#include "support/paths.h"
#include "support/reset.h"
#include "support/wait.h"

extern char** environ;

namespace {

std::string ReadWhole(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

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
class Simulator {
  public:
    Simulator(const Folder& folder, std::vector<std::string> args)
        : log_(folder.path() + "/sim.log") {
        const std::string program = TestBuildDir() + "/tools/sim/trelvix-sim";
        args.insert(args.begin(), program);
        for (const char* a : {"--register", "5", "--fast", "--log"}) args.emplace_back(a);
        args.push_back(log_);
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        std::vector<std::string> envStore{"TRELVIX_REGISTRY=" + folder.path() + "/registry.reg"};
        for (char** e = environ; *e != nullptr; ++e)
            if (std::string(*e).rfind("TRELVIX_REGISTRY=", 0) != 0) envStore.emplace_back(*e);
        std::vector<char*> envp;
        for (std::string& e : envStore) envp.push_back(e.data());
        envp.push_back(nullptr);

        int out[2];
        if (pipe(out) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        posix_spawn_file_actions_addclose(&actions, out[1]);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        if (posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), envp.data()) != 0)
            pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        close(out[1]);
        // The device path comes once the registry key is written.
        char c;
        while (read(out[0], &c, 1) == 1 && c != '\n') device_ += c;
        close(out[0]);
    }
    ~Simulator() {
        if (pid_ <= 0) return;
        kill(pid_, SIGTERM);
        int status = 0;
        waitpid(pid_, &status, 0);
    }
    bool started() const { return pid_ > 0 && !device_.empty(); }
    std::string Log() const { return ReadWhole(log_); }
    // The log holds the line once the simulator has handled the command;
    // it may write it just after its answer has gone out.
    bool Logged(const std::string& text) const {
        return WaitFor([&] { return Log().find(text) != std::string::npos; });
    }

  private:
    std::string log_;
    pid_t pid_ = -1;
    std::string device_;
};

struct CtlRun {
    std::string out;
    std::string err;
    int status;
};

// Runs trelvix-ctl on COM5: with the words given (each one argument).
CtlRun Ctl(const Folder& folder, const std::vector<std::string>& words) {
    std::string command = "TRELVIX_REGISTRY='" + folder.path() + "/registry.reg' '" +
                          TestBuildDir() + "/tools/ctl/trelvix-ctl' --port 5 --wait 60";
    for (const std::string& w : words) command += " '" + w + "'";
    const std::string errFile = folder.path() + "/stderr";
    command += " 2>'" + errFile + "'";
    CtlRun r{"", "", -1};
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return r;
    std::array<char, 4096> buffer;
    size_t n;
    while ((n = fread(buffer.data(), 1, buffer.size(), pipe)) > 0) r.out.append(buffer.data(), n);
    const int raw = pclose(pipe);
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    r.err = ReadWhole(errFile);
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
    EXPECT_EQ(r.status, 0) << r.err;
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

TEST(CtlWithSimulator, SetSendsAndReportsRefusals) {
    Folder folder;
    Simulator sim(folder, {"--protocol", "sirf", "--baud", "38400"});
    ASSERT_TRUE(sim.started());
    CtlRun r = Ctl(folder, {"--baud", "38400", "set", "166", "MID=41 Geodetic Navigation Data",
                            "Update Rate [s]=2"});
    EXPECT_EQ(r.status, 0) << r.err;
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

    r = Ctl(folder, {"set", "166", "Rate=1"});
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_NE(r.err.find("page 166 has no control \"Rate\"; it has:\n  MID\n  Update Rate [s]\n"),
              std::string::npos)
        << r.err;
    r = Ctl(folder, {"get", "Page 999"});
    EXPECT_EQ(r.status, 2) << r.err;
}

TEST(CtlWithSimulator, SwitchesToSirfAndBackToNmea) {
    Folder folder;
    Simulator sim(folder, {"--protocol", "nmea", "--baud", "4800"});
    ASSERT_TRUE(sim.started());
    CtlRun r = Ctl(folder, {"--baud", "4800", "version"});
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find("does not talk SiRF binary"), std::string::npos) << r.err;

    r = Ctl(folder, {"--baud", "4800", "--yes", "switch", "sirf", "--rate", "38400"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "SiRF binary at 38400 baud\n");
    EXPECT_TRUE(sim.Logged("nmea PSRF100,0,38400,8,1,0 -> switched to SiRF binary at 38400"))
        << sim.Log();

    // Asked about a rate other than the port's: No unless --yes.
    r = Ctl(folder, {"switch", "nmea", "Baudrate=4800", "GSV=0"});
    EXPECT_EQ(r.status, 3) << r.err;
    EXPECT_NE(r.err.find("Baudrate: This baudrate might not be safe to use.  Try it anyway?"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(Count(sim.Log(), "sirf 129 "), 0u);

    r = Ctl(folder, {"--yes", "switch", "nmea", "Baudrate=4800", "GSV=0"});
    EXPECT_EQ(r.status, 0) << r.err;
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
        EXPECT_EQ(r.status, 0) << r.err;
        r = Ctl(folder, {"get", p.page});
        EXPECT_EQ(r.status, 0) << r.err;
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
    EXPECT_EQ(r.status, 0) << r.err;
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

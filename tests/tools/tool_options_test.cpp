// The tools' --help and --version, their numeric options, and what
// trelvix-replay says and does for a log that frames nothing: the reason at
// the end, and --crlf for a log whose lines end in LF alone.
#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <string>

#include "tool_test_support.h"

namespace {

using namespace tooltest;

const std::string kReplay = ToolPath("trelvix-replay");

// The version in the top CMakeLists.txt: project(trelvix VERSION x.y.z ...).
std::string ProjectVersion() {
    std::string lists = ReadFile(SourceDir() + "/CMakeLists.txt");
    const std::string key = "project(trelvix VERSION ";
    size_t at = lists.find(key);
    if (at == std::string::npos) return "";
    at += key.size();
    return lists.substr(at, lists.find_first_of(" )", at) - at);
}

TEST(ToolOptions, HelpAndVersionAnswerOnStandardOutput) {
    const std::string projectVersion = ProjectVersion();
    ASSERT_FALSE(projectVersion.empty());
    for (const char* tool : {"trelvix-replay", "trelvix-console"}) {
        SCOPED_TRACE(tool);
        std::string program = ToolPath(tool);
        std::string quiet = " </dev/null 2>&1";
        RunResult help = RunCommand(program + " --help" + quiet);
        EXPECT_EQ(help.status, 0);
        EXPECT_EQ(help.out.rfind(std::string("usage: ") + tool + " [", 0), 0u) << help.out;
        EXPECT_NE(help.out.find("--version"), std::string::npos) << help.out;

        RunResult version = RunCommand(program + " --version" + quiet);
        EXPECT_EQ(version.status, 0);
        EXPECT_EQ(version.out, std::string(tool) + " " + projectVersion + "\n");

        RunResult wrong = RunCommand(program + " --no-such-option" + quiet);
        EXPECT_EQ(wrong.status, 2);
        EXPECT_EQ(wrong.out.rfind(std::string("usage: ") + tool, 0), 0u) << wrong.out;
    }
}

// Not-a-number and the infinities pass any range check made with comparisons
// (the simulator took --epoch nan and divided by zero): every numeric option
// of every tool refuses them, naming the option and the value, with the usage
// status. (The simulator is told to end soon, so that an option taken runs
// it only briefly; the time-out is only against a run that never ends.)
TEST(ToolOptions, NumbersAreFinite) {
    const std::string sim = BinaryDir() + "/tools/sim/trelvix-sim --duration 0.01";
    const std::string console = ToolPath("trelvix-console");
    const std::string ctl = BinaryDir() + "/tools/ctl/trelvix-ctl";
    struct Option {
        const char* tool;
        const std::string& program;
        const char* option;
        const char* after;  // the rest of the command line
    } options[] = {
        {"trelvix-sim", sim, "--baud", ""},         {"trelvix-sim", sim, "--lat", ""},
        {"trelvix-sim", sim, "--lon", ""},          {"trelvix-sim", sim, "--alt", ""},
        {"trelvix-sim", sim, "--epoch", ""},        {"trelvix-sim", sim, "--register", ""},
        {"trelvix-sim", sim, "--rate", ""},         {"trelvix-sim", sim, "--duration", ""},
        {"trelvix-sim", sim, "--boot-delay", ""},   {"trelvix-console", console, "--port", ""},
        {"trelvix-console", console, "--baud", ""}, {"trelvix-console", console, "--seconds", ""},
        {"trelvix-ctl", ctl, "--port", " version"}, {"trelvix-ctl", ctl, "--baud", " version"},
        {"trelvix-ctl", ctl, "--wait", " version"}, {"trelvix-ctl", ctl, "--rate", " version"},
    };
    for (const Option& o : options) {
        for (const char* value : {"nan", "-NaN", "inf", "-infinity"}) {
            SCOPED_TRACE(std::string(o.tool) + " " + o.option + " " + value);
            RunResult r = RunCommand("timeout 60 " + o.program + " " + o.option + " " + value +
                                     o.after + " </dev/null 2>&1 >/dev/null");
            EXPECT_EQ(r.status, 2);
            const std::string first = r.out.substr(0, r.out.find('\n'));
            EXPECT_EQ(first.rfind(std::string(o.tool) + ": " + o.option + " takes ", 0), 0u)
                << r.out;
            EXPECT_NE(first.find(std::string(", not \"") + value + "\""), std::string::npos)
                << first;
        }
    }
}

class ReplayOfBrokenLog : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_FALSE(dir_.path().empty()); }

    std::string Write(const std::string& name, const std::string& bytes) {
        std::string path = dir_.path() + "/" + name;
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }

    TempDir dir_;
};

TEST_F(ReplayOfBrokenLog, SaysWhyNothingFramedOnStandardError) {
    std::string nmea = ReadFile(CapturePath("nd-1005.log"));
    ASSERT_FALSE(nmea.empty());
    // Noise, as from a wrong baud rate: its "$" and LFs (without CR) are as
    // frequent as NMEA's, but no sentence ends in them.
    std::string noise(65536, '\0');
    std::mt19937 random(7);
    for (char& c : noise) c = static_cast<char>(random() & 0xFF);
    const std::string mostlyBad = "mostly bad bytes: a wrong baud rate or a poor line?";
    struct Case {
        const char* what;
        std::string bytes;
        const char* options;
        std::string reason;  // "" for none
    } cases[] = {
        {"lines in LF alone", WithoutCr(nmea), "",
         "lines end in LF without CR (a log saved on Unix?); NMEA needs CR LF (replay it with "
         "--crlf)"},
        {"no unit starts", std::string(3000, '\x55'), "",
         "neither '$' (NMEA) nor A0 A2 (SiRF binary) in the bytes: likely a wrong baud rate"},
        {"wrong checksums", WithWrongChecksums(nmea), "", mostlyBad},
        {"wrong checksums and LF alone", WithoutCr(WithWrongChecksums(nmea)), "", mostlyBad},
        {"noise", noise, "", mostlyBad},
        {"noise with --crlf", noise, "--crlf", mostlyBad},
        {"an empty log", "", "", "the log is empty"},
        {"an empty log with --crlf", "", "--crlf", "the log is empty"},
        // Too little to judge, and a log that frames.
        {"a few bad bytes", std::string(100, '\x55'), "", ""},
        {"a good log", nmea, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string path = Write("log", c.bytes);
        RunResult errors =
            RunCommand(kReplay + " " + c.options + " '" + path + "' 2>&1 >/dev/null");
        EXPECT_EQ(errors.status, 0);
        if (c.reason.empty())
            EXPECT_EQ(errors.out, "");
        else
            EXPECT_EQ(errors.out, "trelvix-replay: nothing framed: " + c.reason + "\n");
    }
}

TEST_F(ReplayOfBrokenLog, CrlfReplaysALogInLfAloneAsTheOriginal) {
    // The NMEA capture with Unix line ends: CR LF on every sentence, LF alone
    // on its comment lines. With --crlf it gives the original's screen and
    // counts, byte for byte; without, nothing frames.
    std::string path = Write("unix.log", WithoutCr(ReadFile(CapturePath("nd-1005.log"))));
    RunResult fixed = RunCommand(kReplay + " --crlf '" + path + "' 2>&1");
    EXPECT_EQ(fixed.status, 0);
    EXPECT_EQ(fixed.out, ReadFile(GoldenPath("nd-1005")));
    RunResult fromStdin = RunCommand(kReplay + " - --crlf < '" + path + "' 2>&1");
    EXPECT_EQ(fromStdin.out, ReadFile(GoldenPath("nd-1005")));
    RunResult plain = RunCommand(kReplay + " '" + path + "' 2>/dev/null");
    EXPECT_NE(plain.out.find("\nmessages=0 "), std::string::npos) << plain.out;
}

TEST(Replay, CrlfLeavesLogsWithCrLfAndSirfBinaryAsTheyAre) {
    // LFs after a CR, LFs inside SiRF binary payloads and on comment lines
    // get no CR: every capture replays to its golden screen and counts.
    for (const char* name : {"bu303-moving", "bu303b-nofix", "nd-1005", "nokia-ld-4w"}) {
        SCOPED_TRACE(name);
        RunResult r =
            RunCommand(kReplay + " --crlf '" + CapturePath(std::string(name) + ".log") + "' 2>&1");
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, ReadFile(GoldenPath(name)));
    }
}

}  // namespace

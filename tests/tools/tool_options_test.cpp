// The tools' --help and --version, and what trelvix-replay says and does for
// a log that frames nothing: the reason at the end, and --crlf for a log whose
// lines end in LF alone.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <string>

#include "tool_test_support.h"

namespace {

using namespace tooltest;

const std::string kReplay = ToolPath("trelvix-replay");

TEST(ToolOptions, HelpAndVersionAnswerOnStandardOutput) {
    std::string versions;
    for (const char* tool : {"trelvix-replay", "trelvix-console"}) {
        SCOPED_TRACE(tool);
        std::string program = ToolPath(tool);
        // Standard input and the registry away: an answer that tried to open
        // anything would show.
        std::string quiet = " </dev/null 2>&1";
        RunResult help = RunCommand(program + " --help" + quiet);
        EXPECT_EQ(help.status, 0);
        EXPECT_EQ(help.out.rfind(std::string("usage: ") + tool + " [", 0), 0u) << help.out;
        EXPECT_NE(help.out.find("--version"), std::string::npos) << help.out;

        RunResult version = RunCommand(program + " --version" + quiet);
        EXPECT_EQ(version.status, 0);
        std::smatch m;
        ASSERT_TRUE(std::regex_match(
            version.out, m, std::regex(std::string(tool) + " ([0-9]+\\.[0-9]+\\.[0-9]+)\n")))
            << version.out;
        versions += m[1].str() + " ";

        RunResult wrong = RunCommand(program + " --no-such-option" + quiet);
        EXPECT_EQ(wrong.status, 2);
        EXPECT_EQ(wrong.out.rfind(std::string("usage: ") + tool, 0), 0u) << wrong.out;
    }
    // One version, the project's, for both.
    std::string first = versions.substr(0, versions.find(' '));
    EXPECT_EQ(versions, first + " " + first + " ");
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
    std::string nmea = ReadFile(CapturePath("nd-1005"));
    ASSERT_FALSE(nmea.empty());
    std::string wrongChecksums = std::regex_replace(nmea, std::regex("\\*[0-9A-F]{2}\r"), "*00\r");
    struct Case {
        const char* what;
        std::string bytes;
        std::string reason;  // "" for none
    } cases[] = {
        {"lines in LF alone", WithoutCr(nmea),
         "lines end in LF without CR (a log saved on Unix?); NMEA needs CR LF (replay it with "
         "--crlf)"},
        {"no unit starts", std::string(3000, '\x55'),
         "neither '$' (NMEA) nor A0 A2 (SiRF binary) in the bytes: likely a wrong baud rate"},
        {"wrong checksums", wrongChecksums, "mostly bad bytes"},
        // Too little to judge, and a log that frames.
        {"a few bad bytes", std::string(100, '\x55'), ""},
        {"a good log", nmea, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string path = Write("log", c.bytes);
        RunResult errors = RunCommand(kReplay + " '" + path + "' 2>&1 >/dev/null");
        EXPECT_EQ(errors.status, 0);
        if (c.reason.empty())
            EXPECT_EQ(errors.out, "");
        else
            EXPECT_EQ(errors.out.rfind("trelvix-replay: nothing framed: " + c.reason, 0), 0u)
                << errors.out;
    }
}

TEST_F(ReplayOfBrokenLog, CrlfReplaysALogInLfAloneAsTheOriginal) {
    // The NMEA capture with Unix line ends: CR LF on every sentence, LF alone
    // on its comment lines. With --crlf it gives the original's screen and
    // counts, byte for byte; without, nothing frames.
    std::string path = Write("unix.log", WithoutCr(ReadFile(CapturePath("nd-1005"))));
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
        RunResult r = RunCommand(kReplay + " --crlf '" + CapturePath(name) + "' 2>&1");
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, ReadFile(GoldenPath(name)));
    }
}

}  // namespace

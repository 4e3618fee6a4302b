// trelvix-replay on the shared receiver captures: the final status screen and
// the counts must match the expected files byte for byte, with nothing on
// standard error.
#include <gtest/gtest.h>

#include <string>

#include "tool_test_support.h"

namespace {

using namespace tooltest;

const std::string kReplay = ToolPath("trelvix-replay");

class ReplayGolden : public ::testing::TestWithParam<const char*> {};

// The parameter is a bare capture name: GoldenPath takes it as it is, while CapturePath needs
// ".log" added, so "nd-1005" pairs nd-1005.log with its golden.
TEST_P(ReplayGolden, FinalScreenAndCountsMatch) {
    std::string golden = ReadFile(GoldenPath(GetParam()));
    // An empty golden would equal the output of a run that printed nothing.
    ASSERT_FALSE(golden.empty());
    RunResult r =
        RunCommand(kReplay + " '" + CapturePath(std::string(GetParam()) + ".log") + "' 2>&1");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, golden);
}

INSTANTIATE_TEST_SUITE_P(Captures, ReplayGolden,
                         ::testing::Values("bu303-moving", "bu303b-nofix", "nd-1005",
                                           "nokia-ld-4w"),
                         [](const ::testing::TestParamInfo<const char*>& param) {
                             // GoogleTest accepts only letters, digits and underscores here, so
                             // "nokia-ld-4w" becomes "nokia_ld_4w".
                             std::string name = param.param;
                             for (char& c : name)
                                 if (c == '-') c = '_';
                             return name;
                         });

TEST(Replay, ReadsStandardInputWithADash) {
    // Shares the golden of the run by file name, so the output may not depend on how the log is
    // given.
    RunResult r = RunCommand(kReplay + " - < '" + CapturePath("nd-1005.log") + "'");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, ReadFile(GoldenPath("nd-1005")));
}

TEST(Replay, EmptyInputGivesAnEmptyScreen) {
    RunResult r = RunCommand(kReplay + " - < /dev/null 2>/dev/null");
    EXPECT_EQ(r.status, 0);
    // Nineteen blank screen lines, then the counts on the twentieth.
    EXPECT_EQ(r.out, std::string(19, '\n') + "messages=0 bytes=0 bad=0\n");
    // The order of redirections matters: standard error takes over the captured pipe before
    // standard output is discarded; swapped, both would be lost.
    RunResult errors = RunCommand(kReplay + " - < /dev/null 2>&1 >/dev/null");
    EXPECT_EQ(errors.out, "trelvix-replay: nothing framed: the log is empty\n");
}

TEST(Replay, UnreadableInputFailsWithAMessage) {
    // Status 1 is for input that cannot be opened or read ("/" is a directory), 2 for a wrong
    // command line.
    struct Case {
        std::string args;
        int status;
        std::string message;
    } cases[] = {
        {"/nonexistent/capture.log", 1, "cannot open /nonexistent/capture.log"},
        {"/", 1, "cannot read /"},
        {"", 2, "usage: trelvix-replay [--crlf] FILE"},
        {"--crlf", 2, "usage: trelvix-replay [--crlf] FILE"},
        {"--no-such-option -", 2, "usage: trelvix-replay [--crlf] FILE"},
        {"- -", 2, "usage: trelvix-replay [--crlf] FILE"},
    };
    for (const Case& c : cases) {
        RunResult r = RunCommand(kReplay + " " + c.args + " 2>&1 </dev/null");
        EXPECT_EQ(r.status, c.status) << c.args;
        EXPECT_NE(r.out.find(c.message), std::string::npos) << r.out;
        // A failed run must not print the counts line, which would look like a finished replay.
        EXPECT_EQ(r.out.find("messages="), std::string::npos) << c.args;
    }
}

}  // namespace

// trelvix-replay on the shared receiver captures: the final status screen and
// the counts must match the expected files byte for byte.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "support/captures.h"

namespace {

const std::string kReplay = std::string(TRELVIX_BINARY_DIR) + "/tools/trelvix-replay";

struct RunResult {
    std::string out;
    int status;
};

RunResult RunCommand(const std::string& command) {
    RunResult r{"", -1};
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return r;
    std::array<char, 4096> buffer;
    size_t n;
    while ((n = fread(buffer.data(), 1, buffer.size(), pipe)) > 0) r.out.append(buffer.data(), n);
    int raw = pclose(pipe);
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return r;
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class ReplayGolden : public ::testing::TestWithParam<const char*> {};

TEST_P(ReplayGolden, FinalScreenAndCountsMatch) {
    std::string capture = CapturePath(std::string(GetParam()) + ".log");
    std::string golden = ReadFile(std::string(TRELVIX_GOLDEN_DIR) + "/" + GetParam() + ".txt");
    ASSERT_FALSE(golden.empty());
    RunResult r = RunCommand(kReplay + " '" + capture + "'");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, golden);
}

INSTANTIATE_TEST_SUITE_P(Captures, ReplayGolden,
                         ::testing::Values("bu303-moving", "bu303b-nofix", "nd-1005",
                                           "nokia-ld-4w"),
                         [](const ::testing::TestParamInfo<const char*>& param) {
                             std::string name = param.param;
                             for (char& c : name)
                                 if (c == '-') c = '_';
                             return name;
                         });

TEST(Replay, ReadsStandardInputWithADash) {
    std::string capture = CapturePath("nd-1005.log");
    RunResult r = RunCommand(kReplay + " - < '" + capture + "'");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, ReadFile(std::string(TRELVIX_GOLDEN_DIR) + "/nd-1005.txt"));
}

TEST(Replay, EmptyInputGivesAnEmptyScreen) {
    RunResult r = RunCommand(kReplay + " - < /dev/null");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, std::string(19, '\n') + "messages=0 bytes=0 bad=0\n");
}

TEST(Replay, UnreadableInputFailsWithAMessage) {
    struct Case {
        std::string args;
        int status;
        std::string message;
    } cases[] = {
        {"/nonexistent/capture.log", 1, "cannot open /nonexistent/capture.log"},
        {"/", 1, "cannot read /"},
        {"", 2, "usage: trelvix-replay FILE"},
    };
    for (const Case& c : cases) {
        RunResult r = RunCommand(kReplay + " " + c.args + " 2>&1");
        EXPECT_EQ(r.status, c.status) << c.args;
        EXPECT_NE(r.out.find(c.message), std::string::npos) << r.out;
        EXPECT_EQ(r.out.find("messages="), std::string::npos) << c.args;
    }
}

}  // namespace

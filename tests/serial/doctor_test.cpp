// `trelvix-ctl doctor` run as a user runs it, against each wall a port can
// hit: no device, a device this user may not open, a device another program
// holds, a line that stays silent, a receiver at another rate, a receiver
// with no fix yet, and a receiver with a fix. The simulator is the receiver;
// COM5: is mapped in a registry file of the test's own, and the machine's
// own serial devices are kept out (an empty device tree).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "../sim/sim_test_support.h"
#include "support/holder.h"
#include "support/paths.h"
#include "support/wait.h"

extern char** environ;

namespace {

// A folder of the test's own: the registry file, and an empty device tree.
class Folder {
  public:
    Folder() {
        char pattern[] = "/tmp/trelvix-doctor-XXXXXX";
        if (mkdtemp(pattern) != nullptr) path_ = pattern;
        std::filesystem::create_directories(path_ + "/sys");
    }
    ~Folder() {
        std::error_code ignored;
        if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
    }
    const std::string& path() const { return path_; }
    std::vector<std::string> Environment() const {
        return {"TRELVIX_REGISTRY=" + path_ + "/registry.reg", "TRELVIX_SYSFS=" + path_ + "/sys"};
    }
    // COM5: stands for `device`.
    void MapCom5(const std::string& device) const {
        std::ofstream(path_ + "/registry.reg")
            << "REGEDIT4\n\n[Drivers\\BuiltIn\\Test]\n\"Prefix\"=\"COM\"\n"
               "\"Index\"=dword:00000005\n\"DevicePath\"=\""
            << device << "\"\n";
    }

  private:
    std::string path_;
};

// trelvix-sim as COM5: in the folder's registry file.
class Simulator : public simtest::SimProcess {
  public:
    Simulator(const Folder& folder, std::vector<std::string> args)
        : SimProcess(Registered(std::move(args)), folder.Environment()) {}

  private:
    static std::vector<std::string> Registered(std::vector<std::string> args) {
        args.emplace_back("--register");
        args.emplace_back("5");
        return args;
    }
};

struct DoctorRun {
    std::string out;
    int status = -1;
};

// Runs `trelvix-ctl --port 5 ARGS... doctor`; killed (status -1) if it hangs.
DoctorRun Doctor(const Folder& folder, std::vector<std::string> args) {
    DoctorRun r;
    const std::string program = TestBuildDir() + "/tools/ctl/trelvix-ctl";
    std::vector<std::string> words{program, "--port", "5"};
    words.insert(words.end(), args.begin(), args.end());
    words.emplace_back("doctor");
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    std::vector<std::string> envStore = folder.Environment();
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry = *e;
        if (entry.rfind("TRELVIX_REGISTRY=", 0) != 0 && entry.rfind("TRELVIX_SYSFS=", 0) != 0)
            envStore.push_back(entry);
    }
    std::vector<char*> envp;
    for (std::string& e : envStore) envp.push_back(e.data());
    envp.push_back(nullptr);

    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) return r;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data()) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    // The doctor's own waits add up to well under the deadline of two waits.
    const Deadline deadline(2 * kDeadline);
    pollfd p{out[0], POLLIN, 0};
    while (pid > 0 && !deadline.Passed()) {
        if (poll(&p, 1, deadline.RemainingMs()) <= 0) continue;
        char buffer[4096];
        const ssize_t n = read(out[0], buffer, sizeof buffer);
        if (n <= 0) break;
        r.out.append(buffer, static_cast<size_t>(n));
    }
    close(out[0]);
    if (pid <= 0) return r;
    int raw = 0;
    if (deadline.Passed()) {
        kill(pid, SIGKILL);
        waitpid(pid, &raw, 0);
        r.out += "(trelvix-ctl hung: killed)\n";
        return r;
    }
    if (waitpid(pid, &raw, 0) == pid && WIFEXITED(raw)) r.status = WEXITSTATUS(raw);
    return r;
}

// The checklist's line for check n (1-6), and the remedy line under it.
std::string Line(const std::string& out, int n) {
    const std::string names[] = {"Device", "Permission", "Other programs",
                                 "Bytes",  "Framing",    "Fix"};
    const std::string key = std::to_string(n) + ". " + names[n - 1];
    const size_t at = out.find(key);
    if (at == std::string::npos) return "";
    const size_t start = out.rfind('\n', at) + 1;
    return out.substr(start, out.find('\n', at) - start);
}

std::string RemedyUnder(const std::string& out, int n) {
    const std::string line = Line(out, n);
    const size_t at = out.find(line);
    if (line.empty() || at == std::string::npos) return "";
    const size_t start = at + line.size() + 1;
    const size_t end = out.find('\n', start);
    const std::string next = out.substr(start, end == std::string::npos ? end : end - start);
    return next.rfind("           ", 0) == 0 ? next.substr(11) : "";
}

// The checks before the failed one are OK, the failed one has a remedy, and
// the doctor stopped there.
void ExpectWallAt(const DoctorRun& r, int wall) {
    EXPECT_EQ(r.status, 1) << r.out;
    for (int n = 1; n < wall; ++n) EXPECT_EQ(Line(r.out, n).rfind("OK ", 0), 0u) << r.out;
    EXPECT_EQ(Line(r.out, wall).rfind("FAILED ", 0), 0u) << r.out;
    EXPECT_NE(RemedyUnder(r.out, wall), "") << r.out;
    for (int n = wall + 1; n <= 6; ++n) EXPECT_EQ(Line(r.out, n).rfind("- ", 0), 0u) << r.out;
}

bool Has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

TEST(Doctor, AMissingDeviceIsTheFirstWall) {
    struct Case {
        const char* what;
        const char* device;  // "" for no mapping at all
        const char* finding;
        const char* remedy;
    };
    const Case cases[] = {
        {"no device has the number", "", "COM5: stands for no device", "Plug the receiver in"},
        {"the mapped device is gone", "/ttyUSB9", "which is not there", "Plug the receiver in"},
        {"a Bluetooth port not bound", "/rfcomm3", "which is not bound", "rfcomm bind 3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Folder folder;
        if (c.device[0] != 0) folder.MapCom5(folder.path() + c.device);
        const DoctorRun r = Doctor(folder, {});
        ExpectWallAt(r, 1);
        EXPECT_TRUE(Has(Line(r.out, 1), c.finding)) << r.out;
        EXPECT_TRUE(Has(RemedyUnder(r.out, 1), c.remedy)) << r.out;
    }
}

// Root may open any device: this wall is met by a user (scripts/test runs
// this program as `nobody` too).
TEST(Doctor, ADeviceTheUserMayNotOpen) {
    if (geteuid() == 0) GTEST_SKIP() << "root may open any device; run as a user";
    Folder folder;
    Simulator sim(folder, {"--fast"});
    ASSERT_FALSE(sim.device().empty());
    ASSERT_EQ(chmod(sim.device().c_str(), 0), 0);
    const DoctorRun r = Doctor(folder, {});
    ExpectWallAt(r, 2);
    EXPECT_TRUE(Has(Line(r.out, 2), "c---------")) << r.out;
    EXPECT_TRUE(Has(Line(r.out, 2), "you may not read and write it")) << r.out;
}

TEST(Doctor, ADeviceAnotherProgramHolds) {
    Folder folder;
    Simulator sim(folder, {"--fast"});
    ASSERT_FALSE(sim.device().empty());
    // `cat` reads the device, as a forgotten terminal command would.
    const pid_t holder = holder_test::StartCatHolding(sim.device());
    ASSERT_GT(holder, 0);
    const DoctorRun r = Doctor(folder, {});
    holder_test::EndHolder(holder);
    ExpectWallAt(r, 3);
    EXPECT_TRUE(Has(Line(r.out, 3), "cat, pid " + std::to_string(holder))) << r.out;
    EXPECT_TRUE(Has(RemedyUnder(r.out, 3), "`kill " + std::to_string(holder) + "`")) << r.out;
}

TEST(Doctor, ASilentLine) {
    Folder folder;
    // Stopped before anything opened its line: the line says nothing.
    Simulator sim(folder, {});
    ASSERT_FALSE(sim.device().empty());
    ASSERT_TRUE(sim.Hold());
    const DoctorRun r = Doctor(folder, {"--baud", "4800"});
    sim.Release();
    ExpectWallAt(r, 4);
    EXPECT_TRUE(Has(Line(r.out, 4), "nothing in 3 s at 4800 baud")) << r.out;
}

TEST(Doctor, AReceiverAtAnotherRateIsFoundByTheRateSearch) {
    Folder folder;
    Simulator sim(folder, {"--fast", "--baud", "38400"});
    ASSERT_FALSE(sim.device().empty());
    const DoctorRun r = Doctor(folder, {"--baud", "4800"});
    ExpectWallAt(r, 5);
    EXPECT_TRUE(Has(Line(r.out, 5),
                    "no NMEA or SiRF binary at 4800 baud; the receiver talks "
                    "NMEA at 38400 baud"))
        << r.out;
    EXPECT_TRUE(Has(RemedyUnder(r.out, 5), "--baud 38400")) << r.out;
}

TEST(Doctor, AReceiverAfterAColdStartHasNoFixYet) {
    Folder folder;
    // 30 epochs of half a second to the first fix; the doctor waits 3 s.
    Simulator sim(folder, {"--cold-start", "--epoch", "500", "--protocol", "sirf"});
    ASSERT_FALSE(sim.device().empty());
    const DoctorRun r = Doctor(folder, {"--baud", "4800", "--wait", "3"});
    ExpectWallAt(r, 6);
    EXPECT_TRUE(Has(Line(r.out, 5), "SiRF binary frames at 4800 baud")) << r.out;
    EXPECT_TRUE(Has(Line(r.out, 6), "no fix in 3 s; ")) << r.out;
    EXPECT_TRUE(Has(Line(r.out, 6), "tracked")) << r.out;
}

TEST(Doctor, AReceiverWithAFixIsOkThroughout) {
    Folder folder;
    Simulator sim(folder, {"--fast"});
    ASSERT_FALSE(sim.device().empty());
    const DoctorRun r = Doctor(folder, {"--baud", "4800"});
    EXPECT_EQ(r.status, 0) << r.out;
    for (int n = 1; n <= 6; ++n) EXPECT_EQ(Line(r.out, n).rfind("OK ", 0), 0u) << r.out;
    EXPECT_TRUE(Has(Line(r.out, 1), "COM5: is " + sim.device())) << r.out;
    EXPECT_TRUE(Has(Line(r.out, 6), "fix with ")) << r.out;

    const DoctorRun json = Doctor(folder, {"--baud", "4800", "--json"});
    EXPECT_EQ(json.status, 0) << json.out;
    EXPECT_EQ(json.out.rfind("{\"port\": \"COM5:\", \"device\": \"" + sim.device() +
                                 "\", \"ok\": true, \"checks\": [{\"check\": \"device\", "
                                 "\"result\": \"ok\"",
                             0),
              0u)
        << json.out;
}

}  // namespace

// The simulator program driven over its pseudo-terminal by a test client, as
// the program's serial port would drive it: line speeds, polls and Sets,
// protocol switches, firmware flavours, replay, the command log and the
// registry key.
#include <gtest/gtest.h>
#include <sys/file.h>
#include <termios.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/registry.h"
#include "sim_test_support.h"
#include "support/captures.h"
#include "support/reset.h"
#include "support/wait.h"
#include "tools/sim/sim_receiver.h"

namespace {

using simtest::LineClient;
using simtest::Payload;
using simtest::ReadWholeFile;
using simtest::SimProcess;
using simtest::TempDir;
using simtest::Units;

class SimLineTest : public TrelvixTest {};

// More bytes than any stretch of a right-speed stream without a whole NMEA
// sentence (at most 82 bytes) or SiRF frame (at most 196 here) in it.
constexpr size_t kEnoughToHoldAUnit = 600;

// At a wrong speed (also B0) the client gets bytes, but never a sentence; at
// the receiver's own speed sentences come.
TEST_F(SimLineTest, OnlyTheReceiversSpeedGivesSentences) {
    SimProcess sim({"--baud", "38400", "--fast"});
    ASSERT_FALSE(sim.device().empty());
    LineClient client(sim);
    ASSERT_TRUE(client.ok());

    for (speed_t wrong : {B9600, B0}) {
        SCOPED_TRACE(wrong);
        ASSERT_TRUE(client.SetSpeed(wrong));
        std::string garbage = client.ReadAtLeast(kEnoughToHoldAUnit);
        ASSERT_GE(garbage.size(), kEnoughToHoldAUnit);
        EXPECT_EQ(garbage.find('$'), std::string::npos);
        EXPECT_EQ(garbage.find('\xA0'), std::string::npos);
        Units units;
        simtest::Frame(garbage, &units);
        EXPECT_TRUE(units.nmea.empty());
        EXPECT_TRUE(units.sirf.empty());
    }

    ASSERT_TRUE(client.SetSpeed(B38400));
    Units units;
    EXPECT_TRUE(client.ReadUntil(&units, [](const Units& u) {
        return u.CountNmea("GPGGA,") > 0 && u.CountNmea("GPRMC,") > 0;
    }));
}

// A speed set as a plain number counts by its value.
TEST_F(SimLineTest, NumericSpeedsCountByTheirValue) {
    SimProcess sim({"--baud", "57600", "--fast"});
    ASSERT_FALSE(sim.device().empty());
    LineClient client(sim);
    ASSERT_TRUE(client.SetSpeed(B57600));

    ASSERT_TRUE(client.SetNumericSpeed(57601));
    Units units;
    simtest::Frame(client.ReadAtLeast(kEnoughToHoldAUnit), &units);
    EXPECT_TRUE(units.nmea.empty());
    EXPECT_TRUE(units.sirf.empty());

    ASSERT_TRUE(client.SetNumericSpeed(57600));
    units.Clear();
    EXPECT_TRUE(client.ReadUntil(&units, [](const Units& u) { return !u.nmea.empty(); }));
}

// The receiver keeps running while nobody has the device open, and talks to
// whoever opens it next.
TEST_F(SimLineTest, KeepsRunningAcrossClosesAndOpens) {
    SimProcess sim({"--baud", "115200", "--fast"});
    ASSERT_FALSE(sim.device().empty());
    {
        LineClient client(sim);
        ASSERT_TRUE(client.SetSpeed(B115200));
        Units units;
        ASSERT_TRUE(
            client.ReadUntil(&units, [](const Units& u) { return u.CountNmea("GPGGA,") > 0; }));
    }
    ASSERT_TRUE(sim.WaitForLog("line: other side closed"));
    LineClient again(sim);
    ASSERT_TRUE(again.ok());
    ASSERT_TRUE(again.SetSpeed(B115200));  // the speed is kept, set it anyway as a port would
    Units units;
    ASSERT_TRUE(again.ReadUntil(&units, [](const Units& u) { return u.CountNmea("GPGGA,") > 0; }));
    EXPECT_EQ(units.CountNmea("PSRFTXT,Version"), 0u);  // no second power-on
    EXPECT_TRUE(sim.WaitForLog("line: other side opened", 2));
}

struct Exchange {
    Payload command;
    uint8_t answerId;
};

// Every poll is answered, every Set acknowledged and read back byte for byte
// by the next poll, over the line at 115200 baud; the command log names each
// command with its fields.
TEST_F(SimLineTest, PollsAndSetsOverTheLine) {
    std::string dir = TempDir("polls");
    std::string log = dir + "/commands.log";
    SimProcess sim({"--protocol", "sirf", "--baud", "115200", "--log", log});
    ASSERT_FALSE(sim.device().empty());
    LineClient client(sim);
    ASSERT_TRUE(client.SetSpeed(B115200));

    auto ask = [&](const Payload& command, uint8_t answerId) {
        Units units;
        client.Write(simtest::SirfFrame(command));
        client.ReadUntil(&units, [&](const Units& u) { return u.CountSirf(answerId) > 0; });
        const Payload* answer = units.LastSirf(answerId);
        return answer != nullptr ? *answer : Payload{};
    };

    Payload version = ask({132, 0}, 6);
    ASSERT_FALSE(version.empty());
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(version.data() + 1)),
              sim::SoftwareVersion(sim::Firmware::Standard));
    EXPECT_EQ(ask({152, 0}, 19).size(), 65u);

    const std::vector<Payload> sets = {
        {133, 3, 0x00, 0x04, 0x93, 0xE0, 100},
        {136, 0, 0, 2, 0, 0, 0xFF, 0x06, 1, 1, 0, 60, 90, 0},
        {137, 2, 10, 12, 14},
        {138, 1, 200},
        {139, 0xFF, 0x38, 0x03, 0x84},
        {140, 50, 0},
        {143, 1},
        {151, 0, 1, 0x03, 0xE8, 0, 0, 0x03, 0x84},
        {167, 0, 0x36, 0xEE, 0x80, 0, 0, 0x03, 0xE8, 0, 0, 0x0E, 0x10, 0, 1},
        {170, 129, 1, 0x09, 0, 0},
        {128, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 12, 0x40},
    };
    for (const Payload& set : sets) {
        SCOPED_TRACE(static_cast<int>(set[0]));
        EXPECT_EQ(ask(set, 11), (Payload{11, set[0]}));
        Payload expected{43};
        expected.insert(expected.end(), set.begin(), set.end());
        EXPECT_EQ(ask({168, set[0]}, 43), expected);
    }
    EXPECT_EQ(ask({53, 1, 5, 30, 0, 2, 4, 20, 1, 6, 2, 0}, 11), (Payload{11, 53}));
    EXPECT_EQ(ask({152, 0}, 19)[57], 0x86);
    EXPECT_EQ(ask({166, 0, 41, 2, 0, 0, 0, 0}, 11), (Payload{11, 166}));
    EXPECT_EQ(ask({200, 1}, 12), (Payload{12, 200}));

    std::string text = ReadWholeFile(log);
    EXPECT_NE(text.find("sirf 137 DOP Mask: dop_mode=2 gdop=10 pdop=12 hdop=14 -> acknowledged"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("sirf 168 Poll Command Parameters: message=137 -> answered 43/137"),
              std::string::npos);
    EXPECT_NE(text.find("sirf 136 Mode Control: degraded_mode=2 altitude=-250"), std::string::npos);
    EXPECT_NE(text.find("sirf 200 unknown: 2 bytes 01 -> refused, unknown message"),
              std::string::npos);
    std::filesystem::remove_all(dir);
}

// PSRF100 moves an NMEA receiver to SiRF binary at the new rate, message 129
// moves it back with the rates and checksum flags it carries.
TEST_F(SimLineTest, Psrf100AndMessage129SwitchProtocolAndRate) {
    SimProcess sim({"--baud", "115200", "--epoch", "250"});
    ASSERT_FALSE(sim.device().empty());
    LineClient client(sim);
    ASSERT_TRUE(client.SetSpeed(B115200));
    Units units;
    ASSERT_TRUE(client.ReadUntil(&units, [](const Units& u) { return u.CountNmea("GPGGA,") > 0; }));

    client.Write(simtest::NmeaSentence("PSRF100,0,57600,8,1,0"));
    ASSERT_TRUE(sim.WaitForLog("-> switched to SiRF binary at 57600 baud"));
    // Still at 115200: only garbage from now on.
    client.DropInput();
    units.Clear();
    simtest::Frame(client.ReadAtLeast(kEnoughToHoldAUnit), &units);
    EXPECT_TRUE(units.nmea.empty());
    EXPECT_TRUE(units.sirf.empty());

    ASSERT_TRUE(client.SetSpeed(B57600));
    units.Clear();
    ASSERT_TRUE(client.ReadUntil(
        &units, [](const Units& u) { return u.CountSirf(41) > 0 && u.CountSirf(4) > 0; }));
    EXPECT_TRUE(units.nmea.empty());

    // GGA every second without checksum, VTG every second with, at 9600.
    Payload toNmea{129, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0x25, 0x80};
    client.Write(simtest::SirfFrame(toNmea));
    ASSERT_TRUE(sim.WaitForLog("-> switched to NMEA at 9600 baud"));
    ASSERT_TRUE(client.SetSpeed(B9600));
    std::string text;
    units.Clear();
    client.ReadUntil(
        &units,
        [](const Units& u) { return u.CountNmea("GPGGA,") >= 2 && u.CountNmea("GPVTG,") >= 2; },
        &text);
    EXPECT_GE(units.CountNmea("GPGGA,"), 2u);
    EXPECT_GE(units.CountNmea("GPVTG,"), 2u);
    EXPECT_EQ(units.CountNmea("GPGSA,") + units.CountNmea("GPRMC,") + units.CountNmea("GPGSV,"),
              0u);
    EXPECT_TRUE(units.sirf.empty());
    size_t gga = text.find("$GPGGA,");
    ASSERT_NE(gga, std::string::npos);
    EXPECT_EQ(text.substr(gga, text.find('\r', gga) - gga).find('*'), std::string::npos);
    size_t vtg = text.find("$GPVTG,");
    ASSERT_NE(vtg, std::string::npos);
    EXPECT_NE(text.substr(vtg, text.find('\r', vtg) - vtg).find('*'), std::string::npos);
}

// xtrac refuses Set SBAS and the SBAS poll, gsw3 only the SBAS poll.
TEST_F(SimLineTest, SbasRefusalsPerFirmwareFlavour) {
    const struct {
        const char* firmware;
        Payload setAnswer;
        Payload pollAnswer;  // first two bytes
    } cases[] = {
        {"standard", {11, 170}, {43, 170}},
        {"xtrac", {12, 170}, {12, 168}},
        {"gsw3", {11, 170}, {12, 168}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.firmware);
        SimProcess sim({"--protocol", "sirf", "--baud", "115200", "--firmware", c.firmware});
        ASSERT_FALSE(sim.device().empty());
        LineClient client(sim);
        ASSERT_TRUE(client.SetSpeed(B115200));
        Units units;
        client.Write(simtest::SirfFrame({170, 0, 1, 0x01, 0, 0}));
        ASSERT_TRUE(client.ReadUntil(
            &units, [](const Units& u) { return u.CountSirf(11) + u.CountSirf(12) > 0; }));
        const Payload* set = units.LastSirf(c.setAnswer[0]);
        ASSERT_NE(set, nullptr);
        EXPECT_EQ(*set, c.setAnswer);

        units.Clear();
        client.Write(simtest::SirfFrame({168, 170}));
        ASSERT_TRUE(client.ReadUntil(
            &units, [](const Units& u) { return u.CountSirf(43) + u.CountSirf(12) > 0; }));
        const Payload* poll = units.LastSirf(c.pollAnswer[0]);
        ASSERT_NE(poll, nullptr);
        EXPECT_EQ(Payload(poll->begin(), poll->begin() + 2), c.pollAnswer);
    }
}

// Replay sends the capture byte for byte in a loop (the comment lines at its
// top included) and ignores commands.
TEST_F(SimLineTest, ReplaySendsTheCaptureByteForByte) {
    for (const char* name : {"nd-1005.log", "bu303-moving.log"}) {
        SCOPED_TRACE(name);
        std::string path = CapturePath(name);
        std::string capture = ReadWholeFile(path);
        ASSERT_GT(capture.size(), 1000u);
        SimProcess sim({"--replay", path, "--baud", "115200"});
        ASSERT_FALSE(sim.device().empty());
        LineClient client(sim);
        ASSERT_TRUE(client.SetSpeed(B115200));
        client.Write(simtest::SirfFrame({132, 0}) + simtest::NmeaSentence("PSRF105,1"));

        std::string received = client.ReadAtLeast(2 * capture.size() + 64);
        ASSERT_GE(received.size(), 2 * capture.size() + 64);
        // Where in the capture the client came in (bytes sent before its
        // speed was set were dropped), then every byte after that.
        std::string twice = capture + capture;
        size_t at = twice.find(received.substr(0, 64));
        ASSERT_NE(at, std::string::npos);
        for (size_t i = 0; i < received.size(); ++i) {
            ASSERT_EQ(received[i], capture[(at + i) % capture.size()]) << "byte " << i;
        }
    }
}

struct StopCase {
    const char* what;
    int signal;  // 0: the program ends by itself (--duration)
};

// --register writes the key that makes the device COMn: and removes it on
// every kind of exit.
TEST_F(SimLineTest, RegisterWritesAndRemovesTheKey) {
    const StopCase cases[] = {{"SIGINT", SIGINT}, {"SIGTERM", SIGTERM}, {"normal exit", 0}};
    for (const StopCase& c : cases) {
        SCOPED_TRACE(c.what);
        std::string dir = TempDir("registry");
        std::string file = dir + "/registry.reg";
        const std::vector<std::string> env{"TRELVIX_REGISTRY=" + file};
        std::unique_ptr<SimProcess> running;
        if (c.signal != 0) {
            running =
                std::make_unique<SimProcess>(std::vector<std::string>{"--register", "7"}, env);
            // The signal comes once the program runs its loop (it logs the
            // open of its line): a program built with ThreadSanitizer (GCC
            // 12) can lose a signal that arrives before its first wait.
            ASSERT_FALSE(running->device().empty());
            LineClient client(*running);
            ASSERT_TRUE(running->WaitForLog("line: other side opened"));
        } else {
            // The duration runs by the clock: the program is held still while
            // the test reads its key, and run again for longer should it have
            // ended before the hold.
            for (int seconds = 1; seconds <= 64; seconds *= 2) {
                running = std::make_unique<SimProcess>(
                    std::vector<std::string>{"--register", "7", "--duration",
                                             std::to_string(seconds)},
                    env);
                if (running->device().empty() || running->Hold()) break;
            }
        }
        SimProcess& sim = *running;
        ASSERT_FALSE(sim.device().empty());

        std::string text = ReadWholeFile(file);
        size_t key = text.find("[Drivers\\BuiltIn\\TrelvixSim7]");
        ASSERT_NE(key, std::string::npos) << text;
        std::string section = text.substr(key, text.find("\n[", key + 1) - key);
        EXPECT_NE(section.find("\"Prefix\"=\"COM\""), std::string::npos) << section;
        EXPECT_NE(section.find("\"Index\"=dword:00000007"), std::string::npos) << section;
        EXPECT_NE(section.find("\"FriendlyName\"=\"Simulated SiRF receiver\""), std::string::npos)
            << section;
        EXPECT_NE(section.find("\"DevicePath\"=\"" + sim.device() + "\""), std::string::npos)
            << section;

        // Port discovery reads the same file and finds the device as COM7:.
        setenv("TRELVIX_REGISTRY", file.c_str(), 1);
        platform::ResetRegistry(platform::RegistryBacking::File);
        platform::SetDeviceTreeRoot("");  // only the file's keys, no devices of this machine
        std::string resolved;
        EXPECT_TRUE(platform::ResolveComPort(7, &resolved));
        EXPECT_EQ(resolved, sim.device());

        sim.Release();
        int status = c.signal != 0 ? sim.Stop(c.signal) : sim.Wait();
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0);
        EXPECT_EQ(ReadWholeFile(file).find("TrelvixSim7"), std::string::npos);
        platform::ResetRegistry(platform::RegistryBacking::File);
        platform::SetDeviceTreeRoot("");
        EXPECT_FALSE(platform::ResolveComPort(7, &resolved));

        unsetenv("TRELVIX_REGISTRY");
        ResetAllModules();
        std::filesystem::remove_all(dir);
    }
}

// The key --register writes, as the file holds it after the simulator was
// killed between two saves of the file: the test holds the writers' lock,
// lets one save through, takes the lock back and kills the simulator there.
// A key holding "Prefix" alone would name no device.
TEST(SimProgram, RegisterKilledBetweenSavesLeavesTheKeyWhole) {
    const std::string dir = TempDir("register-kill");
    const std::string file = dir + "/registry.reg";
    const int lock = open((file + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(lock, 0);
    ASSERT_EQ(flock(lock, LOCK_EX), 0);

    std::string program = TestBuildDir() + "/tools/sim/trelvix-sim";
    std::vector<std::string> args{program, "--register", "7"};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> envStore{"TRELVIX_REGISTRY=" + file};
    for (char** e = environ; *e != nullptr; ++e) envStore.emplace_back(*e);
    std::vector<char*> envp;
    for (std::string& e : envStore) envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    ASSERT_EQ(posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data()), 0);
    posix_spawn_file_actions_destroy(&actions);

    // One save goes through: the file appears. The lock, taken back, waits
    // for that save to end and holds the next one off.
    ASSERT_EQ(flock(lock, LOCK_UN), 0);
    EXPECT_TRUE(WaitFor([&] { return std::filesystem::exists(file); }));
    ASSERT_EQ(flock(lock, LOCK_EX), 0);
    kill(pid, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    close(lock);

    const std::string text = ReadWholeFile(file);
    const size_t key = text.find("[Drivers\\BuiltIn\\TrelvixSim7]");
    ASSERT_NE(key, std::string::npos) << text;
    const std::string section = text.substr(key, text.find("\n[", key + 1) - key);
    for (const char* value : {"\"Prefix\"=\"COM\"", "\"Index\"=dword:00000007",
                              "\"FriendlyName\"=\"Simulated SiRF receiver\"", "\"DevicePath\"="})
        EXPECT_NE(section.find(value), std::string::npos) << value << " in\n" << section;
    std::filesystem::remove_all(dir);
}

TEST(SimProgram, RefusesBadOptions) {
    for (std::vector<std::string> args : {std::vector<std::string>{"--baud", "1000"},
                                          {"--protocol", "ubx"},
                                          {"--register", "10"},
                                          {"--firmware", "gsw4"},
                                          {"--replay", "/nonexistent/capture.log"},
                                          {"--bogus"}}) {
        SCOPED_TRACE(args[0] + " " + (args.size() > 1 ? args[1] : ""));
        SimProcess sim(args);
        EXPECT_TRUE(sim.device().empty());
        int status = sim.Wait();
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_NE(WEXITSTATUS(status), 0);
    }
}

}  // namespace

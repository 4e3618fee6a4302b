// What a client such as gpsd does when it sets a receiver up, against the
// simulator: message 134 (Set Main Serial Port) with its rate change after the
// acknowledgement, message 166 for the 1 PPS time (message 52) and for
// messages the receiver does not produce, the delayed power-up that lets an
// opener set its rate before the boot text, and --help / --version.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <termios.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "sim_test_support.h"
#include "support/reset.h"
#include "tools/sim/sim_receiver.h"
#include "tools/sim/sim_wire.h"

namespace {

using simtest::LineClient;
using simtest::Payload;
using simtest::SimProcess;
using simtest::Units;

constexpr int64_t kStartUtc = 1765972800;  // 2025-12-17 12:00:00 UTC

// More bytes than any stretch of a right-speed stream without a whole SiRF
// frame in it.
constexpr size_t kEnoughToHoldAUnit = 600;

// 134 as gpsd sends it: rate, 8 data bits, 1 stop bit, no parity, pad.
Payload SetSerialPort(uint32_t baud, uint8_t dataBits = 8, uint8_t stopBits = 1,
                      uint8_t parity = 0) {
    Payload p{134, 0, 0, 0, 0, dataBits, stopBits, parity, 0};
    sim::PutU32(p.data() + 1, baud);
    return p;
}

class SimClientSetupTest : public TrelvixTest {
  protected:
    void Start(uint32_t baud) {
        sim::ReceiverConfig config;
        config.protocol = sim::Protocol::Sirf;
        config.baud = baud;
        config.startUtc = kStartUtc;
        sim::InitReceiver(r, config);
        sim::PowerOn(r, now);
    }

    // The answer to one command, with nothing else waiting in tx.
    Units Command(const Payload& payload) {
        r.tx.clear();
        sim::HandleSirfCommand(r, payload.data(), payload.size(), now);
        return Framed(r.tx);
    }

    // Runs the clock on by ms; everything sent meanwhile.
    Units Run(uint64_t ms) {
        r.tx.clear();
        for (uint64_t end = now + ms; now < end;) {
            now += 10;
            sim::Tick(r, now);
        }
        return Framed(r.tx);
    }

    static Units Framed(const std::string& bytes) {
        Units units;
        simtest::Frame(bytes, &units);
        return units;
    }

    sim::Receiver r;
    uint64_t now = 1000;
};

// The acknowledgement, and everything queued before it, goes out at the old
// rate; the new rate starts with the first byte after it.
TEST_F(SimClientSetupTest, Message134SwitchesAfterItsAcknowledgementHasGoneOut) {
    Start(4800);
    ASSERT_FALSE(r.tx.empty());  // the boot text is still waiting
    Payload command = SetSerialPort(38400);
    sim::HandleSirfCommand(r, command.data(), command.size(), now);
    const size_t atOldRate = r.tx.size();
    Units queued = Framed(r.tx);
    ASSERT_FALSE(queued.sirf.empty());
    EXPECT_EQ(queued.sirf.back(), (Payload{11, 134}));
    EXPECT_EQ(r.baud, 4800u);
    EXPECT_EQ(sim::BytesAtCurrentRate(r), atOldRate);

    // An epoch queued meanwhile waits for the new rate.
    for (int i = 0; i < 110; ++i) sim::Tick(r, now += 10);
    ASSERT_GT(r.tx.size(), atOldRate);
    EXPECT_EQ(sim::BytesAtCurrentRate(r), atOldRate);

    sim::BytesSent(r, atOldRate - 1);
    EXPECT_EQ(r.baud, 4800u);  // the last byte of the acknowledgement is still to go
    EXPECT_EQ(sim::BytesAtCurrentRate(r), 1u);
    sim::BytesSent(r, 1);
    EXPECT_EQ(r.baud, 38400u);
    EXPECT_EQ(sim::BytesAtCurrentRate(r), r.tx.size());
    Units after = Framed(r.tx);
    EXPECT_EQ(after.CountSirf(41), 1u);  // the epoch, now at 38400

    // A protocol switch before the acknowledgement has gone out drops it and
    // the rate change with it.
    command = SetSerialPort(9600);
    sim::HandleSirfCommand(r, command.data(), command.size(), now);
    Payload toNmea{129, 2, 1, 1, 0, 0, 1, 1, 5, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x12, 0xC0};
    sim::HandleSirfCommand(r, toNmea.data(), toNmea.size(), now);
    EXPECT_EQ(r.baud, 4800u);
    EXPECT_EQ(sim::BytesAtCurrentRate(r), r.tx.size());
    sim::BytesSent(r, r.tx.size());
    EXPECT_EQ(r.baud, 4800u);
}

TEST_F(SimClientSetupTest, Message134RefusesWhatTheLineCannotCarry) {
    const struct {
        const char* what;
        Payload command;
    } cases[] = {
        {"230400 baud", SetSerialPort(230400)},
        {"1000 baud", SetSerialPort(1000)},
        {"0 baud", SetSerialPort(0)},
        {"7 data bits", SetSerialPort(38400, 7)},
        {"2 stop bits", SetSerialPort(38400, 8, 2)},
        {"even parity", SetSerialPort(38400, 8, 1, 2)},
        {"no pad byte", Payload{134, 0, 0, 0x96, 0, 8, 1, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Start(4800);
        EXPECT_EQ(Command(c.command).sirf, std::vector<Payload>{(Payload{12, 134})});
        EXPECT_EQ(sim::BytesAtCurrentRate(r), r.tx.size());
        sim::BytesSent(r, r.tx.size());
        EXPECT_EQ(r.baud, 4800u);
    }
    // Every rate of the receiver is taken.
    for (uint32_t baud : {1200u, 2400u, 4800u, 9600u, 19200u, 38400u, 57600u, 115200u}) {
        SCOPED_TRACE(baud);
        Start(4800);
        EXPECT_EQ(Command(SetSerialPort(baud)).sirf, std::vector<Payload>{(Payload{11, 134})});
        sim::BytesSent(r, r.tx.size());
        EXPECT_EQ(r.baud, baud);
    }
}

// Message 52 comes at the rate message 166 asks for, first in its epoch, with
// the UTC time of the second, the 18 s offset and a valid-UTC status.
TEST_F(SimClientSetupTest, PpsTimeComesAtTheRequestedRate) {
    Start(38400);
    EXPECT_EQ(Run(3000).CountSirf(52), 0u);  // off until asked for

    EXPECT_EQ(Command({166, 0, 52, 2, 0, 0, 0, 0}).sirf, std::vector<Payload>{(Payload{11, 166})});
    Units units = Run(4000);
    ASSERT_EQ(units.CountSirf(52), 2u);
    EXPECT_EQ(units.sirf[0][0], 52);  // ahead of the navigation data of its epoch
    // Every 2 s from epoch 4 on; each has the time of its own epoch, the one
    // that message 41 after it reports.
    int seen = 0;
    for (size_t i = 0; i + 1 < units.sirf.size(); ++i) {
        const Payload& pps = units.sirf[i];
        if (pps[0] != 52) continue;
        SCOPED_TRACE(seen);
        ASSERT_EQ(pps.size(), 19u);
        ASSERT_EQ(units.sirf[i + 1][0], 41);
        const Payload& geo = units.sirf[i + 1];
        std::time_t second = static_cast<std::time_t>(kStartUtc + 4 + 2 * seen++);
        std::tm utc;
        gmtime_r(&second, &utc);
        EXPECT_EQ(pps[1], utc.tm_hour);
        EXPECT_EQ(pps[2], utc.tm_min);
        EXPECT_EQ(pps[3], utc.tm_sec);
        EXPECT_EQ(pps[4], utc.tm_mday);
        EXPECT_EQ(pps[5], utc.tm_mon + 1);
        EXPECT_EQ(sim::GetU16(pps.data() + 6), utc.tm_year + 1900);
        EXPECT_EQ(Payload(pps.begin() + 1, pps.begin() + 3),
                  Payload(geo.begin() + 15, geo.begin() + 17));
        EXPECT_EQ(sim::GetU16(geo.data() + 17), pps[3] * 1000);
        EXPECT_EQ(sim::GetS16(pps.data() + 8), 18);
        EXPECT_EQ(sim::GetU32(pps.data() + 10), 0u);
        EXPECT_EQ(pps[14], 0x07);
    }
    EXPECT_EQ(seen, 2);

    // Without a fix the time is not valid.
    Payload cold(25, 0);
    cold[0] = 128;
    cold[23] = 12;
    cold[24] = 0x04;
    Command(cold);
    units = Run(2000);
    ASSERT_GE(units.CountSirf(52), 1u);
    EXPECT_EQ((*units.LastSirf(52))[14], 0x00);

    // Mode 1 sends it once, at once.
    Units once = Command({166, 1, 52, 0, 0, 0, 0, 0});
    EXPECT_EQ(once.CountSirf(11), 1u);
    EXPECT_EQ(once.CountSirf(52), 1u);
}

// A message the receiver does not produce cannot be enabled or polled: the
// request is refused rather than acknowledged and never honoured.
TEST_F(SimClientSetupTest, MessageRateRefusesMessagesNotProduced) {
    Start(38400);
    for (Payload command :
         {Payload{166, 0, 7, 1, 0, 0, 0, 0}, Payload{166, 0, 64, 0, 0, 0, 0, 0},
          Payload{166, 1, 64, 0, 0, 0, 0, 0}, Payload{166, 5, 0, 0, 0, 0, 0, 0}}) {
        SCOPED_TRACE(static_cast<int>(command[2]));
        EXPECT_EQ(Command(command).sirf, std::vector<Payload>{(Payload{12, 166})});
    }
    for (uint8_t id : std::vector<uint8_t>{2, 4, 9, 27, 29, 41, 52}) {
        SCOPED_TRACE(static_cast<int>(id));
        EXPECT_EQ(Command({166, 0, id, 1, 0, 0, 0, 0}).sirf[0], (Payload{11, 166}));
    }
}

// Each test starts with a fresh receive framer (it keeps its state between
// calls, as on a line).
class SimClientSetupLine : public TrelvixTest {};

// Over the line: the acknowledgement of 134 arrives readable at 4800, after
// it only the new rate carries the receiver's output.
TEST_F(SimClientSetupLine, Message134AcknowledgesAtTheOldRateThenTalksAtTheNew) {
    SimProcess sim({"--protocol", "sirf", "--baud", "4800", "--fast"});
    ASSERT_FALSE(sim.device().empty());
    LineClient client(sim);
    ASSERT_TRUE(client.SetSpeed(B4800));
    Units units;
    ASSERT_TRUE(client.ReadUntil(&units, [](const Units& u) { return u.CountSirf(41) > 0; }));

    client.Write(simtest::SirfFrame(SetSerialPort(38400)));
    units.Clear();
    ASSERT_TRUE(client.ReadUntil(
        &units, [](const Units& u) { return u.CountSirf(11) + u.CountSirf(12) > 0; }));
    EXPECT_EQ(units.CountSirf(12), 0u);
    ASSERT_NE(units.LastSirf(11), nullptr);
    EXPECT_EQ(*units.LastSirf(11), (Payload{11, 134}));

    // Still at 4800: from now on nothing decodes (more than a frame's worth).
    units.Clear();
    std::string garbage = client.ReadAtLeast(kEnoughToHoldAUnit);
    ASSERT_GE(garbage.size(), kEnoughToHoldAUnit);
    simtest::Frame(garbage, &units);
    EXPECT_TRUE(units.nmea.empty());
    EXPECT_TRUE(units.sirf.empty());

    ASSERT_TRUE(client.SetSpeed(B38400));
    units.Clear();
    EXPECT_TRUE(client.ReadUntil(
        &units, [](const Units& u) { return u.CountSirf(41) >= 2 && u.CountSirf(4) >= 2; }));
    // And it takes commands at the new rate.
    client.Write(simtest::SirfFrame({132, 0}));
    EXPECT_TRUE(client.ReadUntil(&units, [](const Units& u) { return u.CountSirf(6) > 0; }));
}

// A client that opens the device and only sets 4800 a moment later (after the
// receiver has seen the open) gets the whole boot text and not one bad byte
// before it.
TEST_F(SimClientSetupLine, BootTextWaitsForTheOpenerToSetItsRate) {
    // The test holds the simulator still as soon as it has logged the open,
    // so the delay only has to outlast that reaction; the default (250 ms)
    // serves a program that opens and sets its rate at once.
    SimProcess sim({"--boot-delay", "3000"});
    ASSERT_FALSE(sim.device().empty());
    LineClient client(sim);
    ASSERT_TRUE(client.ok());
    ASSERT_TRUE(sim.WaitForLog("line: other side opened"));
    ASSERT_TRUE(sim.Hold());
    // The receiver has seen the open; only now does the client set its rate.
    // A receiver that boots at the open has sent its first lines into this
    // gap at the wrong speed.
    ASSERT_TRUE(simtest::SetRawSpeed(client.fd(), B4800));
    sim.Release();

    std::string received;
    Units units;
    EXPECT_TRUE(client.ReadUntil(
        &units, [](const Units& u) { return u.CountNmea("PSRFTXT,Baud rate:") > 0; }, &received));
    EXPECT_EQ(received.rfind("$PSRFTXT,Version:", 0), 0u) << received.substr(0, 80);
    const std::vector<std::string> prefixes = {
        "PSRFTXT,Version:", "PSRFTXT,TOW:",  "PSRFTXT,WK:",       "PSRFTXT,POS:",
        "PSRFTXT,CLK:",     "PSRFTXT,CHNL:", "PSRFTXT,Baud rate:"};
    ASSERT_GE(units.nmea.size(), prefixes.size());
    for (size_t i = 0; i < prefixes.size(); ++i) {
        EXPECT_EQ(units.nmea[i].rfind(prefixes[i], 0), 0u) << units.nmea[i];
    }
}

// A program that sends a switch command and at once closes the port, to
// reopen it at the new rate, has put the command on the wire before the
// close: the receiver takes it even when it only gets to read it after the
// close, and talks at the new rate to the reopened port.
TEST_F(SimClientSetupLine, ACommandWrittenJustBeforeTheCloseIsTaken) {
    SimProcess sim({"--protocol", "nmea", "--baud", "4800", "--fast"});
    ASSERT_FALSE(sim.device().empty());
    auto client = std::make_unique<LineClient>(sim);
    ASSERT_TRUE(client->SetSpeed(B4800));
    Units units;
    ASSERT_TRUE(client->ReadUntil(&units, [](const Units& u) { return !u.nmea.empty(); }));

    // Held still, the receiver reads nothing before the close.
    ASSERT_TRUE(sim.Hold());
    client->Write(simtest::NmeaSentence("PSRF100,0,38400,8,1,0"));
    client.reset();
    sim.Release();
    ASSERT_TRUE(sim.WaitForLog("line: other side closed")) << sim.Log();

    client = std::make_unique<LineClient>(sim);
    ASSERT_TRUE(client->SetSpeed(B38400));
    EXPECT_TRUE(sim.WaitForLog("nmea PSRF100,0,38400,8,1,0 -> switched to SiRF binary at 38400"))
        << sim.Log();
    units.Clear();
    EXPECT_TRUE(client->ReadUntil(&units, [](const Units& u) { return u.CountSirf(41) > 0; }));
}

// A copy the simulator cannot write (a full disk) is not lost without a word:
// it names the file and the reason on standard error and ends with status 1.
TEST(SimClientSetupProgram, AFailedWriteOfSentOrLogEndsTheRunWithAMessage) {
    const std::string dir = simtest::TempDir("full");
    const std::string errors = dir + "/errors";
    for (const char* option : {"--sent", "--log"}) {
        SCOPED_TRACE(option);
        SimProcess sim({option, "/dev/full", "--boot-delay", "0"}, {}, errors);
        ASSERT_FALSE(sim.device().empty());
        // The open goes in the log; the receiver powers up and sends.
        LineClient client(sim);
        ASSERT_TRUE(client.ok());
        const int status = sim.Wait();
        ASSERT_TRUE(WIFEXITED(status)) << status;
        EXPECT_EQ(WEXITSTATUS(status), 1);
        EXPECT_EQ(
            simtest::ReadWholeFile(errors),
            std::string("trelvix-sim: cannot write /dev/full: ") + std::strerror(ENOSPC) + "\n");
    }
    std::filesystem::remove_all(dir);
}

TEST(SimClientSetupProgram, HelpAndVersionGoToStandardOutput) {
    {
        SimProcess sim({"--help"});
        EXPECT_EQ(sim.device().rfind("usage: trelvix-sim", 0), 0u) << sim.device();
        int status = sim.Wait();
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0);
    }
    {
        SimProcess sim({"--version"});
        EXPECT_EQ(sim.device().rfind("trelvix-sim ", 0), 0u) << sim.device();
        EXPECT_GT(sim.device().size(), std::string("trelvix-sim ").size());
        int status = sim.Wait();
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0);
    }
}

}  // namespace

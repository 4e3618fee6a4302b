// The simulated receiver in-process: its answers to polls and Sets, its
// refusals, protocol switches, restarts and TricklePower cycling, and the
// layouts of its navigation output, all read through the program's receive
// framer and decoded here by the offsets the protocol gives.
#include "tools/sim/sim_receiver.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "sim_test_support.h"
#include "support/reset.h"
#include "tools/sim/sim_wire.h"

namespace {

using simtest::Frame;
using simtest::Payload;
using simtest::Units;

constexpr int64_t kStartUtc = 1765972800;  // 2025-12-17 12:00:00 UTC
constexpr double kLatitude = 52.0907, kLongitude = 5.1214;

uint16_t U16(const Payload& p, size_t at) {
    return sim::GetU16(p.data() + at);
}
uint32_t U32(const Payload& p, size_t at) {
    return sim::GetU32(p.data() + at);
}
int32_t S32(const Payload& p, size_t at) {
    return static_cast<int32_t>(U32(p, at));
}

std::vector<std::string> Split(const std::string& body) {
    std::vector<std::string> fields(1);
    for (char c : body) {
        if (c == ',') {
            fields.emplace_back();
        } else {
            fields.back().push_back(c);
        }
    }
    return fields;
}

class SimReceiverTest : public TrelvixTest {
  protected:
    void Start(sim::Protocol protocol, sim::Firmware firmware = sim::Firmware::Standard,
               bool coldStart = false) {
        sim::ReceiverConfig config;
        config.coldStart = coldStart;
        config.protocol = protocol;
        config.baud = 38400;
        config.firmware = firmware;
        config.startUtc = kStartUtc;
        config.latitude = kLatitude;
        config.longitude = kLongitude;
        sim::InitReceiver(r, config);
        sim::PowerOn(r, now);
    }

    // Sends a SiRF command and returns what the receiver answered at once.
    Units Command(const Payload& payload) {
        r.tx.clear();
        sim::HandleSirfCommand(r, payload.data(), payload.size(), now);
        return Output();
    }

    Units Sentence(const std::string& body) {
        r.tx.clear();
        sim::HandleNmeaCommand(r, body.c_str(), now);
        return Output();
    }

    // Runs the clock on by ms and returns everything sent meanwhile.
    Units Run(uint64_t ms) {
        r.tx.clear();
        for (uint64_t end = now + ms; now < end;) {
            now += 10;
            sim::Tick(r, now);
        }
        return Output();
    }

    Units Output() {
        Units units;
        Frame(r.tx, &units);
        return units;
    }

    sim::Receiver r;
    uint64_t now = 1000;
};

// Set payloads with values other than the receiver's defaults.
const std::vector<Payload>& SetPayloads() {
    static const std::vector<Payload> payloads = {
        {128, 0, 0x3B, 0xAE, 0xC2, 0,    5,    0x59, 0x18, 0,    0x4C, 0x6E, 0xA1,
         0,   1, 0x77, 0x9A, 0x03, 0x9A, 0xDA, 0x00, 0x09, 0x91, 10,   0x13},  // warm start with
                                                                               // data, NavLib
        {133, 3, 0x00, 0x04, 0x93, 0xE0, 100},  // internal beacon, 300000 Hz
        {136, 0, 0, 2, 0, 0, 0xFF, 0x06, 1, 1, 0, 60, 90, 0},
        {137, 2, 10, 12, 14},
        {138, 1, 200},
        {139, 0xFF, 0x38, 0x03, 0x84},  // -20.0 and 90.0 degrees
        {140, 50, 0},
        {143, 1},
        {151, 0, 1, 0x03, 0xE8, 0, 0, 0x03, 0x84},  // push-to-fix, 100 %, 900 ms
        {167, 0, 0x36, 0xEE, 0x80, 0, 0, 0x03, 0xE8, 0, 0, 0x0E, 0x10, 0, 1},
        {170, 129, 1, 0x09, 0, 0},
    };
    return payloads;
}

TEST_F(SimReceiverTest, PollsGetTheirAnswers) {
    Start(sim::Protocol::Sirf);

    Units version = Command({132, 0});
    ASSERT_EQ(version.sirf.size(), 1u);
    std::string text = sim::SoftwareVersion(sim::Firmware::Standard);
    Payload expected{6};
    expected.insert(expected.end(), text.begin(), text.end());
    expected.push_back(0);  // shorter than 80 bytes: ended by a zero byte
    EXPECT_EQ(version.sirf[0], expected);

    Units navigation = Command({152, 0});
    ASSERT_EQ(navigation.sirf.size(), 1u);
    EXPECT_EQ(navigation.sirf[0].size(), 65u);
    EXPECT_EQ(navigation.sirf[0][0], 19);
    EXPECT_EQ(navigation.sirf[0][1], 1);

    for (uint8_t id : std::vector<uint8_t>{128, 133, 136, 137, 138, 139, 140, 143, 151, 167, 170}) {
        SCOPED_TRACE(id);
        Units answer = Command({168, id});
        ASSERT_EQ(answer.sirf.size(), 1u);
        EXPECT_EQ(answer.sirf[0][0], 43);
        EXPECT_EQ(answer.sirf[0][1], id);
    }
}

TEST_F(SimReceiverTest, EachSetIsAcknowledgedAndReadBackByteForByte) {
    Start(sim::Protocol::Sirf);
    for (const Payload& set : SetPayloads()) {
        SCOPED_TRACE(static_cast<int>(set[0]));
        Units ack = Command(set);
        ASSERT_FALSE(ack.sirf.empty());
        EXPECT_EQ(ack.sirf[0], (Payload{11, set[0]}));
        EXPECT_EQ(ack.CountSirf(12), 0u);

        Units answer = Command({168, set[0]});
        ASSERT_EQ(answer.sirf.size(), 1u);
        Payload expected{43};
        expected.insert(expected.end(), set.begin(), set.end());
        EXPECT_EQ(answer.sirf[0], expected);
    }
}

// Advanced power management and the low-power limits come back in message 19
// at the bytes the program reads them from.
TEST_F(SimReceiverTest, PowerSettingsComeBackInNavigationParameters) {
    Start(sim::Protocol::Sirf);
    // APM on, 5 fixes, 30 s apart, error codes 2 and 4, 20 s, priorities 1
    // and 2, duty cycle 6 x 5 %.
    EXPECT_EQ(Command({53, 1, 5, 30, 0, 2, 4, 20, 1, 6, 2, 0}).sirf[0], (Payload{11, 53}));
    // Off time 1000000 ms, search time 200000 ms.
    EXPECT_EQ(Command({167, 0, 0x0F, 0x42, 0x40, 0, 0x03, 0x0D, 0x40, 0, 0, 0, 60, 0, 0}).sirf[0],
              (Payload{11, 167}));

    Units answer = Command({152, 0});
    ASSERT_EQ(answer.sirf.size(), 1u);
    const Payload& p = answer.sirf[0];
    EXPECT_EQ(p[1], 1);
    EXPECT_EQ(U32(p, 49), 200000u);   // maximum acquisition search time
    EXPECT_EQ(U32(p, 53), 1000000u);  // maximum off time
    EXPECT_EQ(p[57], 0x86);           // APM enabled, duty cycle 6
    EXPECT_EQ(U16(p, 58), 5);
    EXPECT_EQ(U16(p, 60), 30);
    EXPECT_EQ(p[62], 0x24);
    EXPECT_EQ(p[63], 20);
    EXPECT_EQ(p[64], (1 << 2) | 2);
}

struct FirmwareCase {
    sim::Firmware firmware;
    Payload setAnswer;   // to Set SBAS
    uint8_t pollAnswer;  // message ID answering poll 168 with 170
};

TEST_F(SimReceiverTest, SbasRefusalsFollowTheFirmwareFlavour) {
    const FirmwareCase cases[] = {
        {sim::Firmware::Standard, {11, 170}, 43},
        {sim::Firmware::Xtrac, {12, 170}, 12},
        {sim::Firmware::Gsw3, {11, 170}, 12},
    };
    for (const FirmwareCase& c : cases) {
        SCOPED_TRACE(sim::SoftwareVersion(c.firmware));
        Start(sim::Protocol::Sirf, c.firmware);
        Units set = Command({170, 0, 1, 0x01, 0, 0});
        ASSERT_EQ(set.sirf.size(), 1u);
        EXPECT_EQ(set.sirf[0], c.setAnswer);

        Units poll = Command({168, 170});
        ASSERT_EQ(poll.sirf.size(), 1u);
        EXPECT_EQ(poll.sirf[0][0], c.pollAnswer);
        if (c.pollAnswer == 12) {
            EXPECT_EQ(poll.sirf[0], (Payload{12, 168}));
        }

        // Every flavour answers the other polls.
        Units other = Command({168, 137});
        ASSERT_EQ(other.sirf.size(), 1u);
        EXPECT_EQ(other.sirf[0][0], 43);
    }
}

TEST_F(SimReceiverTest, UnknownAndMalformedCommandsAreRefused) {
    Start(sim::Protocol::Sirf);
    const struct {
        Payload command;
        uint8_t refused;
    } cases[] = {
        {{200, 1, 2}, 200},              // no such input message
        {{134, 0, 0, 0x12, 0xC0}, 134},  // four bytes short
        {{137, 2, 10, 12}, 137},         // one byte short
        {{137, 2, 0, 12, 14}, 137},      // GDOP threshold 0
        {{170, 119, 0, 0, 0, 0}, 170},   // no SBAS satellite 119
        {{151, 0, 0, 0, 100, 0, 0, 0, 199}, 151},
        {{166, 0, 41, 31, 0, 0, 0, 0}, 166},  // rate above 30 s
        {{168, 166}, 168},                    // message 166 cannot be polled
        {{168}, 168},
        {{129, 2}, 129},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.command[0]));
        Units answer = Command(c.command);
        ASSERT_EQ(answer.sirf.size(), 1u);
        EXPECT_EQ(answer.sirf[0], (Payload{12, c.refused}));
    }
    // A refused Set changes nothing.
    EXPECT_EQ(Command({168, 137}).sirf[0], (Payload{43, 137, 0, 8, 8, 8}));
    EXPECT_EQ(r.protocol, sim::Protocol::Sirf);
}

TEST_F(SimReceiverTest, MessageRateChangesTheOutput) {
    Start(sim::Protocol::Sirf);
    Units before = Run(4000);
    EXPECT_EQ(before.CountSirf(9), 4u);
    EXPECT_EQ(before.CountSirf(41), 4u);

    EXPECT_EQ(Command({166, 0, 9, 0, 0, 0, 0, 0}).sirf[0], (Payload{11, 166}));
    EXPECT_EQ(Command({166, 0, 41, 2, 0, 0, 0, 0}).sirf[0], (Payload{11, 166}));
    Units after = Run(4000);
    EXPECT_EQ(after.CountSirf(9), 0u);
    EXPECT_EQ(after.CountSirf(41), 2u);
    EXPECT_EQ(after.CountSirf(4), 4u);

    // Mode 1 sends the message once, now.
    Units once = Command({166, 1, 9, 0, 0, 0, 0, 0});
    EXPECT_EQ(once.CountSirf(11), 1u);
    EXPECT_EQ(once.CountSirf(9), 1u);
}

TEST_F(SimReceiverTest, Message129SwitchesToNmeaWithItsRatesAndChecksums) {
    Start(sim::Protocol::Sirf);
    ASSERT_FALSE(r.tx.empty());  // the boot text is still waiting to go out
    // GGA and RMC every second without checksums, GSA every 2 s with, 19200 baud.
    Payload command{129, 1, 1, 0, 0, 0, 2, 1, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x4B, 0x00};
    sim::HandleSirfCommand(r, command.data(), command.size(), now);
    EXPECT_TRUE(r.tx.empty());  // dropped, and no acknowledgement: the switch is at once
    EXPECT_EQ(r.protocol, sim::Protocol::Nmea);
    EXPECT_EQ(r.baud, 19200u);

    Units units = Run(4000);
    EXPECT_TRUE(units.sirf.empty());
    EXPECT_EQ(units.CountNmea("GPGGA,"), 4u);
    EXPECT_EQ(units.CountNmea("GPRMC,"), 4u);
    EXPECT_EQ(units.CountNmea("GPGSA,"), 2u);
    EXPECT_EQ(units.CountNmea("GPGSV,"), 0u);
    EXPECT_EQ(units.CountNmea("GPVTG,"), 0u);
    // Checksums on GSA only.
    std::string text = r.tx;
    for (size_t at = text.find("$GPGGA"); at != std::string::npos;
         at = text.find("$GPGGA", at + 1)) {
        EXPECT_EQ(text.substr(at, text.find('\r', at) - at).find('*'), std::string::npos);
    }
    size_t gsa = text.find("$GPGSA");
    ASSERT_NE(gsa, std::string::npos);
    EXPECT_NE(text.substr(gsa, text.find('\r', gsa) - gsa).find('*'), std::string::npos);

    // A rate the receiver does not run at is refused.
    Start(sim::Protocol::Sirf);
    command[22] = 0x03;
    command[23] = 0xE8;  // 1000 baud
    EXPECT_EQ(Command(command).sirf[0], (Payload{12, 129}));
    EXPECT_EQ(r.protocol, sim::Protocol::Sirf);
}

TEST_F(SimReceiverTest, NmeaCommandsSwitchOrAreAnsweredWithText) {
    Start(sim::Protocol::Nmea);
    Units dev = Sentence("PSRF105,1");
    EXPECT_EQ(dev.nmea, std::vector<std::string>{"PSRFTXT,Development Data On"});
    EXPECT_TRUE(r.developmentText);
    EXPECT_EQ(Sentence("GPXYZ,1,2").nmea,
              std::vector<std::string>{"PSRFTXT,Command GPXYZ not supported"});
    for (const char* bad : {"PSRF100,0,1000,8,1,0", "PSRF100,0,4800,7,1,0", "PSRF100,2,4800,8,1,0",
                            "PSRF100,0,4800,8,1"}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(Sentence(bad).nmea,
                  std::vector<std::string>{"PSRFTXT,Command PSRF100 not accepted"});
        EXPECT_EQ(r.protocol, sim::Protocol::Nmea);
        EXPECT_EQ(r.baud, 38400u);
    }

    // A bad checksum or none: ignored, no answer at all.
    r.tx.clear();
    for (std::string line : {"$PSRF100,0,57600,8,1,0*00\r\n", "$PSRF100,0,57600,8,1,0\r\n"}) {
        sim::Receive(r, reinterpret_cast<const uint8_t*>(line.data()), line.size(), now);
    }
    EXPECT_TRUE(r.tx.empty());
    EXPECT_EQ(r.protocol, sim::Protocol::Nmea);

    // Through the line with its checksum: switch to binary at 57600.
    std::string good = simtest::NmeaSentence("PSRF100,0,57600,8,1,0");
    sim::Receive(r, reinterpret_cast<const uint8_t*>(good.data()), good.size(), now);
    EXPECT_EQ(r.protocol, sim::Protocol::Sirf);
    EXPECT_EQ(r.baud, 57600u);
    Units binary = Run(1000);
    EXPECT_TRUE(binary.nmea.empty());
    EXPECT_EQ(binary.CountSirf(41), 1u);

    // NMEA commands are not read while the receiver talks binary.
    std::string back = simtest::NmeaSentence("PSRF100,1,4800,8,1,0");
    sim::Receive(r, reinterpret_cast<const uint8_t*>(back.data()), back.size(), now);
    EXPECT_EQ(r.protocol, sim::Protocol::Sirf);
}

// Sentences carry the field counts and field forms that the program's
// handlers accept, at the default rates, with time advancing by a second an
// epoch and the position near the configured point.
TEST_F(SimReceiverTest, NmeaEpochsHaveTheExpectedSentences) {
    Start(sim::Protocol::Nmea);
    Units boot = Output();
    ASSERT_GE(boot.nmea.size(), 3u);
    EXPECT_EQ(boot.nmea[0],
              std::string("PSRFTXT,Version:") + sim::SoftwareVersion(sim::Firmware::Standard));

    Units units = Run(10000);
    EXPECT_EQ(units.CountNmea("GPGGA,"), 10u);
    EXPECT_EQ(units.CountNmea("GPGSA,"), 10u);
    EXPECT_EQ(units.CountNmea("GPRMC,"), 10u);
    EXPECT_EQ(units.CountNmea("GPVTG,"), 10u);
    EXPECT_EQ(units.CountNmea("GPGLL,"), 0u);
    EXPECT_EQ(units.CountNmea("GPZDA,"), 0u);

    int gga = 0, gsvGroups = 0;
    for (const std::string& s : units.nmea) {
        std::vector<std::string> f = Split(s);
        if (f[0] == "GPGGA") {
            ASSERT_EQ(f.size(), 15u);
            // 12:00:01, 12:00:02, ... one second an epoch.
            EXPECT_EQ(f[1], "1200" + std::string(gga + 1 < 10 ? "0" : "") +
                                std::to_string(gga + 1) + ".000");
            ++gga;
            ASSERT_EQ(f[2].size(), 9u);
            EXPECT_EQ(f[2][4], '.');
            ASSERT_EQ(f[4].size(), 10u);
            EXPECT_EQ(f[4][5], '.');
            double lat = std::stoi(f[2].substr(0, 2)) + std::stod(f[2].substr(2)) / 60;
            double lon = std::stoi(f[4].substr(0, 3)) + std::stod(f[4].substr(3)) / 60;
            EXPECT_NEAR(lat, kLatitude, 0.001);
            EXPECT_NEAR(lon, kLongitude, 0.001);
            EXPECT_EQ(f[3], "N");
            EXPECT_EQ(f[6], "1");
            int used = std::stoi(f[7]);
            EXPECT_GE(used, 4);
            EXPECT_LE(used, 12);
        } else if (f[0] == "GPGSA") {
            EXPECT_EQ(f.size(), 18u);
        } else if (f[0] == "GPRMC") {
            ASSERT_EQ(f.size(), 13u);
            EXPECT_EQ(f[2], "A");
            EXPECT_EQ(f[9], "171225");
        } else if (f[0] == "GPVTG") {
            EXPECT_EQ(f.size(), 10u);
        } else if (f[0] == "GPGSV") {
            int total = std::stoi(f[1]), number = std::stoi(f[2]), inView = std::stoi(f[3]);
            EXPECT_LE(total, 3);
            EXPECT_GE(inView, 8);
            EXPECT_LE(inView, 12);
            int blocks = number < total ? 4 : inView - 4 * (total - 1);
            EXPECT_EQ(f.size(), 4u + 4u * static_cast<size_t>(blocks));
            if (number == total) ++gsvGroups;
        }
    }
    EXPECT_EQ(gsvGroups, 2);  // every 5 s
}

TEST_F(SimReceiverTest, SirfEpochsHaveTheExpectedMessages) {
    Start(sim::Protocol::Sirf);
    Units units = Run(3000);
    EXPECT_EQ(units.CountSirf(41), 3u);
    EXPECT_EQ(units.CountSirf(4), 3u);
    EXPECT_EQ(units.CountSirf(2), 3u);
    EXPECT_EQ(units.CountSirf(9), 3u);
    EXPECT_EQ(units.CountSirf(27), 0u);  // no DGPS source
    EXPECT_TRUE(units.nmea.empty());

    const Payload* geo = units.LastSirf(41);
    ASSERT_NE(geo, nullptr);
    ASSERT_EQ(geo->size(), 91u);
    EXPECT_EQ(U16(*geo, 3) & 7, 4);  // 4+ satellite fix
    EXPECT_EQ(U16(*geo, 11), 2025);
    EXPECT_EQ((*geo)[13], 12);
    EXPECT_EQ((*geo)[14], 17);
    EXPECT_EQ((*geo)[15], 12);
    EXPECT_EQ((*geo)[16], 0);
    EXPECT_EQ(U16(*geo, 17), 3000);
    EXPECT_NEAR(S32(*geo, 23) * 1e-7, kLatitude, 0.001);
    EXPECT_NEAR(S32(*geo, 27) * 1e-7, kLongitude, 0.001);
    EXPECT_EQ(S32(*geo, 31) - S32(*geo, 35), 4700);  // geoid separation, cm
    EXPECT_EQ((*geo)[39], 21);                       // WGS-84
    EXPECT_NEAR(U16(*geo, 40), 140, 1);              // 1.4 m/s
    EXPECT_GE((*geo)[88], 4);
    EXPECT_GT((*geo)[89], 0);
    uint32_t week, tow;
    sim::GpsTime(kStartUtc + 3, &week, &tow);
    EXPECT_EQ(U32(*geo, 7), tow * 1000);

    const Payload* track = units.LastSirf(4);
    ASSERT_NE(track, nullptr);
    ASSERT_EQ(track->size(), 188u);
    EXPECT_EQ((*track)[7], 12);
    int inView = 0;
    for (int ch = 0; ch < 12; ++ch) {
        size_t e = 8 + 15 * static_cast<size_t>(ch);
        if ((*track)[e] == 0) continue;
        ++inView;
        EXPECT_EQ(U16(*track, e + 3), 0x00BF);
        EXPECT_GE((*track)[e + 5], 20);
    }
    EXPECT_GE(inView, 8);
    EXPECT_LE(inView, 12);

    const Payload* solution = units.LastSirf(2);
    ASSERT_NE(solution, nullptr);
    ASSERT_EQ(solution->size(), 41u);
    double x = S32(*solution, 1), y = S32(*solution, 5), z = S32(*solution, 9);
    EXPECT_NEAR(std::sqrt(x * x + y * y + z * z), 6365000, 10000);  // on the earth's surface
    EXPECT_EQ(U32(*solution, 24), tow * 100);
}

TEST_F(SimReceiverTest, DgpsOutputFollowsSourceModeAndNavLib) {
    Start(sim::Protocol::Sirf);
    Command({133, 1, 0, 0, 0, 0, 0});  // SBAS
    Units sbas = Run(2000);
    EXPECT_EQ(sbas.CountSirf(27), 2u);
    EXPECT_EQ(sbas.CountSirf(29), 0u);  // navigation-library output is off
    const Payload* status = sbas.LastSirf(27);
    ASSERT_NE(status, nullptr);
    EXPECT_EQ(status->size(), 52u);
    EXPECT_EQ((*status)[1], 1);
    EXPECT_NE((*status)[16], 0);  // first satellite entry
    EXPECT_EQ(U16(*sbas.LastSirf(41), 3) & 0x80, 0x80);
    // The SBAS satellite takes the last channel.
    EXPECT_EQ((*sbas.LastSirf(4))[8 + 15 * 11], 124);

    // A restart with the NavLib bit turns message 29 on: one per corrected
    // satellite, once the receiver has its fix back.
    Command({128, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 12, 0x50});
    Units navLib = Run(4000);
    EXPECT_GT(navLib.CountSirf(29), 4u);
    EXPECT_EQ(navLib.LastSirf(29)->size(), 26u);

    Command({138, 2, 30});  // never use corrections
    Units never = Run(2000);
    EXPECT_EQ(never.CountSirf(27), 0u);
    EXPECT_EQ(never.CountSirf(29), 0u);
    EXPECT_EQ(U16(*never.LastSirf(41), 3) & 0x80, 0);
}

TEST_F(SimReceiverTest, RestartsLoseTheFixForTheirTimeToFirstFix) {
    const struct {
        uint8_t bits;
        sim::RestartKind kind;
    } cases[] = {{0x04, sim::RestartKind::Cold},
                 {0x02, sim::RestartKind::Warm},
                 {0x40, sim::RestartKind::Hot},
                 {0x08, sim::RestartKind::Factory}};
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.bits));
        Start(sim::Protocol::Sirf);
        Run(2000);
        Payload restart(25, 0);
        restart[0] = 128;
        restart[23] = 12;
        restart[24] = c.bits;
        Units answer = Command(restart);
        ASSERT_FALSE(answer.sirf.empty());
        EXPECT_EQ(answer.sirf[0], (Payload{11, 128}));
        // Boot text as development data.
        ASSERT_GE(answer.CountSirf(255), 1u);
        EXPECT_EQ(std::string(answer.sirf[1].begin() + 1, answer.sirf[1].end()),
                  std::string("Version:") + sim::SoftwareVersion(sim::Firmware::Standard));

        uint32_t firstFix = 0, firstTracked = 0;
        // The drawn time lies in the kind's range.
        const sim::TtffRange range = sim::TtffOf(c.kind);
        EXPECT_EQ(r.restartKind, c.kind);
        EXPECT_GE(r.ttff, range.low);
        EXPECT_LE(r.ttff, range.high);
        for (uint32_t epoch = 1; epoch <= range.high + 2 && firstFix == 0; ++epoch) {
            Units u = Run(1000);
            const Payload* geo = u.LastSirf(41);
            ASSERT_NE(geo, nullptr);
            if ((U16(*geo, 3) & 7) != 0) firstFix = epoch;
            const Payload* track = u.LastSirf(4);
            int tracked = 0;
            for (int ch = 0; ch < 12; ++ch) tracked += U16(*track, 8 + 15 * ch + 3) == 0xBF;
            if (firstTracked == 0 && tracked > 0) firstTracked = epoch;
            if (firstFix == 0) {
                EXPECT_EQ(S32(*geo, 23), 0);
            }
        }
        EXPECT_EQ(firstFix, r.ttff);
        EXPECT_LE(firstTracked, r.ttff);
    }
}

// --cold-start: the receiver powers on without a fix and gets its first one
// only after a cold start's time (drawn from the cold range); by default the
// first epoch has one.
TEST_F(SimReceiverTest, PowerOnTakesTheTimeToFirstFixAsked) {
    const sim::TtffRange cold = sim::TtffOf(sim::RestartKind::Cold);
    for (const bool coldStart : {false, true}) {
        SCOPED_TRACE(coldStart);
        Start(sim::Protocol::Sirf, sim::Firmware::Standard, coldStart);
        uint32_t firstFix = 0;
        for (uint32_t epoch = 1; epoch <= cold.high + 2 && firstFix == 0; ++epoch) {
            const Units u = Run(1000);
            const Payload* geo = u.LastSirf(41);
            ASSERT_NE(geo, nullptr);
            if ((U16(*geo, 3) & 7) != 0) firstFix = epoch;
        }
        if (coldStart) {
            EXPECT_GE(firstFix, cold.low);
            EXPECT_LE(firstFix, cold.high);
            EXPECT_EQ(firstFix, r.ttff);
        } else {
            EXPECT_EQ(firstFix, 1u);
        }
    }
}

TEST_F(SimReceiverTest, TricklePowerAlternatesOkToSend) {
    Start(sim::Protocol::Sirf);
    // Duty cycle 50.0 %, on-time 400 ms: 400 ms on, 400 ms off.
    Units set = Command({151, 0, 0, 0x01, 0xF4, 0, 0, 0x01, 0x90});
    ASSERT_GE(set.sirf.size(), 2u);
    EXPECT_EQ(set.sirf[0], (Payload{11, 151}));
    EXPECT_EQ(set.sirf[1], (Payload{18, 1}));
    EXPECT_EQ(set.CountSirf(41), 1u);  // it navigates when it wakes

    // Flag changes with their times.
    std::vector<std::pair<uint64_t, uint8_t>> flags;
    uint64_t start = now;
    int navigations = 0;
    for (int step = 0; step < 240; ++step) {
        Units u = Run(10);
        for (const Payload& p : u.sirf) {
            if (p[0] == 18) flags.emplace_back(now - start, p[1]);
            navigations += p[0] == 41;
        }
    }
    ASSERT_EQ(flags.size(), 6u);
    for (size_t i = 0; i < flags.size(); ++i) {
        EXPECT_EQ(flags[i].second, i % 2 == 0 ? 0 : 1);
        EXPECT_NEAR(static_cast<double>(flags[i].first), 400.0 * static_cast<double>(i + 1), 10.0);
    }
    EXPECT_EQ(navigations, 3);  // once a cycle, not once a second

    // Asleep, it hears nothing; awake, it answers.
    while (r.awake) Run(10);
    std::string poll = simtest::SirfFrame({132, 0});
    r.tx.clear();
    sim::Receive(r, reinterpret_cast<const uint8_t*>(poll.data()), poll.size(), now);
    EXPECT_EQ(Output().CountSirf(6), 0u);
    while (!r.awake) Run(10);
    r.tx.clear();
    sim::Receive(r, reinterpret_cast<const uint8_t*>(poll.data()), poll.size(), now);
    EXPECT_EQ(Output().CountSirf(6), 1u);

    // Back to 100 %: continuous, no more messages 18.
    EXPECT_EQ(Command({151, 0, 0, 0x03, 0xE8, 0, 0, 0x01, 0x90}).sirf[0], (Payload{11, 151}));
    Units continuous = Run(3000);
    EXPECT_EQ(continuous.CountSirf(18), 0u);
    EXPECT_EQ(continuous.CountSirf(41), 3u);
}

}  // namespace

// The spread of the times to first fix follows the seed: the same seed gives
// the same series, another seed another; and each first fix is logged with
// its time after the reset.
TEST_F(SimReceiverTest, TimesToFirstFixFollowTheSeedAndAreLogged) {
    auto series = [&](uint32_t seed, std::vector<std::string>* log) {
        sim::ReceiverConfig config;
        config.protocol = sim::Protocol::Sirf;
        config.baud = 38400;
        config.startUtc = kStartUtc;
        config.seed = seed;
        sim::InitReceiver(r, config);
        r.log = [log](const std::string& line) {
            if (log != nullptr) log->push_back(line);
        };
        sim::PowerOn(r, now);
        std::vector<uint32_t> times;
        for (int run = 0; run < 8; ++run) {
            Payload restart(25, 0);
            restart[0] = 128;
            restart[23] = 12;
            restart[24] = 0x04;  // cold
            Command(restart);
            times.push_back(r.ttff);
            for (uint32_t s = 0; s <= sim::TtffOf(sim::RestartKind::Cold).high; ++s) Run(1000);
        }
        return times;
    };
    std::vector<std::string> log;
    const std::vector<uint32_t> first = series(7, &log);
    EXPECT_EQ(series(7, nullptr), first);
    EXPECT_NE(series(8, nullptr), first);

    std::vector<std::string> fixes;
    for (const std::string& line : log)
        if (line.rfind("fix: first fix", 0) == 0) fixes.push_back(line);
    ASSERT_EQ(fixes.size(), first.size());
    for (size_t i = 0; i < fixes.size(); ++i) {
        // One epoch is 1000 ms here and the reset arrives at an epoch's start.
        char expected[160];
        std::snprintf(expected, sizeof expected,
                      "fix: first fix after the cold restart, %u s of receiver time, %.3f s after "
                      "the reset arrived",
                      first[i], static_cast<double>(first[i]));
        EXPECT_EQ(fixes[i], expected);
    }
}

// The simulator's framing and parsing, checked against the program's own
// receive framer and transmit queue: what one side builds, the other must
// take unchanged.
#include "tools/sim/sim_wire.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framing/link_state.h"
#include "framing/port_handle.h"
#include "framing/transmit_queue.h"
#include "sim_test_support.h"
#include "support/reset.h"

namespace {

using simtest::Frame;
using simtest::Payload;
using simtest::Units;

class SimWireTest : public TrelvixTest {};

TEST_F(SimWireTest, SirfFramesAreTakenByTheProgramFramer) {
    // A two-byte payload framed byte for byte as the receiver sends it.
    EXPECT_EQ(simtest::SirfFrame({0x01, 0x02}),
              std::string("\xA0\xA2\x00\x02\x01\x02\x00\x03\xB0\xB3", 10));

    Payload allOnes(188, 0xFF);  // sum 47940: only the 15-bit checksum matches
    allOnes[0] = 4;
    Payload longest(1023);
    for (size_t i = 0; i < longest.size(); ++i) longest[i] = static_cast<uint8_t>(i * 7);
    const std::vector<Payload> payloads = {{132}, {11, 166}, allOnes, longest};

    std::string stream;
    for (const Payload& p : payloads) stream += simtest::SirfFrame(p);
    Units units;
    Frame(stream, &units);
    EXPECT_EQ(units.sirf, payloads);
    EXPECT_EQ(Counter(LinkStatistics.bad), 0u);

    std::string tooLong;
    sim::AppendSirfFrame(tooLong, longest.data(), 1024);
    EXPECT_TRUE(tooLong.empty());
}

TEST_F(SimWireTest, NmeaSentencesAreTakenByTheProgramFramer) {
    EXPECT_EQ(simtest::NmeaSentence("PSRF105,1"), "$PSRF105,1*3E\r\n");
    std::string plain;
    sim::AppendNmeaSentence(plain, "GPGGA,1,2", false);
    EXPECT_EQ(plain, "$GPGGA,1,2\r\n");

    Units units;
    Frame(simtest::NmeaSentence("PSRFTXT,Version:GSW2") + plain +
              simtest::NmeaSentence("GPZDA,120000.000,17,12,2026,00,00"),
          &units);
    EXPECT_EQ(units.nmea, (std::vector<std::string>{"PSRFTXT,Version:GSW2", "GPGGA,1,2",
                                                    "GPZDA,120000.000,17,12,2026,00,00"}));
    EXPECT_EQ(Counter(LinkStatistics.bad), 0u);
}

// Every command the program frames for the receiver arrives whole at the
// simulator's parser.
TEST_F(SimWireTest, ProgramCommandsAreTakenByTheSimulatorParser) {
    PortHandle.store(5);  // the senders only queue while a port is open
    const std::vector<Payload> commands = {
        {132, 0},
        {168, 170},
        {137, 2, 10, 12, 14},
        {129, 2, 1, 1, 1, 1, 5, 1, 5, 1, 1, 1, 1, 1, 0, 1, 0, 1, 0, 1, 0, 1, 18, 192},
        Payload(127, 0xEE),
    };
    sim::InputParser parser;
    for (const Payload& command : commands) {
        SendSirfMessage(command.data(), static_cast<uint16_t>(command.size()));
        std::vector<sim::UnitKind> kinds;
        while (!TransmitQueueEmpty()) {
            sim::UnitKind k = sim::FeedInputByte(parser, PeekQueuedByte());
            AdvanceQueueRead();
            if (k != sim::UnitKind::None) kinds.push_back(k);
        }
        ASSERT_EQ(kinds, std::vector<sim::UnitKind>{sim::UnitKind::Sirf});
        EXPECT_EQ(Payload(parser.payload, parser.payload + parser.length), command);
    }

    const char* body = "PSRF100,0,57600,8,1,0";
    SendNmeaSentence(body, static_cast<uint8_t>(std::strlen(body)));
    sim::UnitKind last = sim::UnitKind::None;
    while (!TransmitQueueEmpty()) {
        sim::UnitKind k = sim::FeedInputByte(parser, PeekQueuedByte());
        AdvanceQueueRead();
        if (k != sim::UnitKind::None) last = k;
    }
    EXPECT_EQ(last, sim::UnitKind::Nmea);
    EXPECT_STREQ(parser.body, body);
}

struct ParserCase {
    const char* what;
    std::string bytes;
    sim::UnitKind expected;
};

// Broken units are reported as bad (the receiver ignores them), and the unit
// right after one is still found.
TEST(SimWireParser, RejectsBrokenUnitsAndResynchronises) {
    const std::string good = simtest::SirfFrame({132, 0});
    std::string badSum = simtest::SirfFrame({132, 0});
    badSum[7] = 0x7F;  // checksum low byte
    std::string topBit = simtest::SirfFrame({3});
    topBit[5] = static_cast<char>(0x80);  // 0x8003: the 15-bit sum never has the top bit
    std::string badTrailer = simtest::SirfFrame({132, 0});
    badTrailer[9] = static_cast<char>(0xB4);
    std::string lowerCase = "$PSRF105,1*3e\r\n";

    const ParserCase cases[] = {
        {"wrong SiRF checksum", badSum, sim::UnitKind::BadSirf},
        {"checksum with top bit", topBit, sim::UnitKind::BadSirf},
        {"wrong trailer", badTrailer, sim::UnitKind::BadSirf},
        {"wrong NMEA checksum", "$PSRF105,1*3F\r\n", sim::UnitKind::BadNmea},
        {"NMEA without checksum", "$PSRF105,1\r\n", sim::UnitKind::BadNmea},
        {"lower-case checksum digits", lowerCase, sim::UnitKind::Nmea},
        {"length 0", std::string("\xA0\xA2\x00\x00", 4), sim::UnitKind::None},
        {"length 1024", std::string("\xA0\xA2\x04\x00", 4), sim::UnitKind::None},
        {"sentence cut by a new one", "$PSRF1$PSRF105,1*3E\r\n", sim::UnitKind::Nmea},
        {"noise", std::string("\x13\xA0\x41$\x07\xB0\xB3", 7), sim::UnitKind::None},
    };
    for (const ParserCase& c : cases) {
        SCOPED_TRACE(c.what);
        sim::InputParser parser;
        std::vector<sim::UnitKind> kinds;
        for (char b : c.bytes + good) {
            sim::UnitKind k = sim::FeedInputByte(parser, static_cast<uint8_t>(b));
            if (k != sim::UnitKind::None) kinds.push_back(k);
        }
        std::vector<sim::UnitKind> expected;
        if (c.expected != sim::UnitKind::None) expected.push_back(c.expected);
        expected.push_back(sim::UnitKind::Sirf);  // the good frame after it
        EXPECT_EQ(kinds, expected);
        EXPECT_EQ(parser.length, 2);
        EXPECT_EQ(parser.payload[0], 132);
    }
}

TEST_F(SimWireTest, GarbageNeverFormsAUnit) {
    // Valid units of both kinds, garbled byte by byte as at a wrong speed.
    std::string clean;
    for (int i = 0; i < 200; ++i) {
        clean += simtest::NmeaSentence("GPGGA,120000.000,5205.4428,N,00507.3191,E,1,09,1.0");
        Payload p(41);
        for (size_t k = 0; k < p.size(); ++k) p[k] = static_cast<uint8_t>(i + k);
        clean += simtest::SirfFrame(p);
    }
    for (int b = 0; b < 256; ++b) clean.push_back(static_cast<char>(b));
    uint32_t seed = 1;
    std::string garbage;
    for (char c : clean)
        garbage.push_back(static_cast<char>(sim::GarbleByte(static_cast<uint8_t>(c), seed)));

    EXPECT_EQ(garbage.size(), clean.size());
    EXPECT_EQ(garbage.find('$'), std::string::npos);
    EXPECT_EQ(garbage.find('\xA0'), std::string::npos);
    Units units;
    Frame(garbage, &units);
    EXPECT_TRUE(units.nmea.empty());
    EXPECT_TRUE(units.sirf.empty());
    EXPECT_EQ(Counter(LinkStatistics.messages), 0u);
}

}  // namespace

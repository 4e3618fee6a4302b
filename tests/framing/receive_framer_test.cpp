// The receive framer: its state table row by row, the checksum, length and
// resynchronisation rules that follow from it, the 255-character body limit,
// the statistics text every 500 bytes and the effective baud measurement.
#include "framing/receive_framer.h"

#include <cstdint>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "framing/link_state.h"
#include "platform/clock.h"
#include "platform/ui.h"
#include "resources/resource_ids.h"
#include "support/frames.h"
#include "support/reset.h"

using namespace trelvix;
using enum FramerState;

namespace {

std::vector<std::string> nmeaDelivered;
std::vector<std::vector<uint8_t>> sirfDelivered;

// The body must arrive NUL-terminated: the string stops at the terminator.
void CaptureNmea(char* body) {
    nmeaDelivered.emplace_back(body);
}
void CaptureSirf(const uint8_t* payload, uint16_t length) {
    sirfDelivered.emplace_back(payload, payload + length);
}

std::string Bytes(std::initializer_list<int> values) {
    std::string out;
    for (int v : values) out += static_cast<char>(v);
    return out;
}

std::string Bytes(const std::vector<uint8_t>& values) {
    return std::string(values.begin(), values.end());
}

// The smallest frame of the protocol description: payload 01 02, checksum 00 03.
const std::string kFrame = Bytes({0xA0, 0xA2, 0x00, 0x02, 0x01, 0x02, 0x00, 0x03, 0xB0, 0xB3});

// Real sentences from a SiRF III receiver, with their receiver-made checksums.
const std::string kGsaBody = "GPGSA,A,3,23,04,20,31,32,17,13,24,,,,,2.1,1.0,1.8";  // *3F, 49 chars
const std::string kGgaBody =
    "GPGGA,110518.000,5709.8067,N,00207.2822,W,1,08,1.0,59.3,M,48.2,M,,0000";  // *77, 70 chars
const std::string kVtg = "$GPVTG,,T,,M,0.00,N,0.0,K,A*13\r\n";

class FramerTest : public TrelvixTest {
  protected:
    void SetUp() override {
        TrelvixTest::SetUp();
        nmeaDelivered.clear();
        sirfDelivered.clear();
        SetFramerConsumers(CaptureNmea, CaptureSirf);
    }
    static uint32_t Bad() { return Counter(LinkStatistics.bad); }
    static uint32_t Messages() { return Counter(LinkStatistics.messages); }
    static FramerState State() { return ReceiveFramer.state; }
};

// --- the state table, one transition per row -------------------------------

struct Transition {
    const char* name;
    std::string prefix;  // brings the machine into `from`
    FramerState from;
    int byte;
    FramerState next;
    uint32_t badAdded;
};

TEST_F(FramerTest, EveryStateTableRowMovesAndCountsAsTheTableSays) {
    const std::string sirf = kFrame;
    const Transition rows[] = {
        {"Hunt $ starts a sentence", "", Hunt, '$', NmeaBody, 0},
        {"Hunt A0 starts a frame", "", Hunt, 0xA0, SirfSync2, 0},
        {"Hunt letter", "", Hunt, 'G', Hunt, 1},
        {"Hunt A2 alone", "", Hunt, 0xA2, Hunt, 1},
        {"Hunt CR", "", Hunt, '\r', Hunt, 1},
        {"Hunt NUL", "", Hunt, 0x00, Hunt, 1},
        {"Hunt B3", "", Hunt, 0xB3, Hunt, 1},

        {"Body *", "$GP", NmeaBody, '*', NmeaChecksumHigh, 0},
        {"Body CR", "$GP", NmeaBody, '\r', NmeaAwaitLf, 0},
        {"Body letter", "$GP", NmeaBody, 'A', NmeaBody, 0},
        {"Body blank", "$GP", NmeaBody, ' ', NmeaBody, 0},
        {"Body tilde", "$GP", NmeaBody, '~', NmeaBody, 0},
        {"Body $ is printable", "$GP", NmeaBody, '$', NmeaBody, 0},
        {"Body LF", "$GP", NmeaBody, '\n', Hunt, 1},
        {"Body LF right after $", "$", NmeaBody, '\n', Hunt, 1},
        {"Body A0 is no frame start", "$GP", NmeaBody, 0xA0, Hunt, 1},
        {"Body DEL", "$GP", NmeaBody, 0x7F, Hunt, 1},
        {"Body 0x1F", "$GP", NmeaBody, 0x1F, Hunt, 1},
        {"Body tab", "$GP", NmeaBody, '\t', Hunt, 1},
        {"Body 0x80", "$GP", NmeaBody, 0x80, Hunt, 1},
        {"Body 0xFF", "$GP", NmeaBody, 0xFF, Hunt, 1},

        {"ChecksumHigh CR", "$GP*", NmeaChecksumHigh, '\r', NmeaAwaitLf, 0},
        {"ChecksumHigh 0", "$GP*", NmeaChecksumHigh, '0', NmeaChecksumLow, 0},
        {"ChecksumHigh 9", "$GP*", NmeaChecksumHigh, '9', NmeaChecksumLow, 0},
        {"ChecksumHigh A", "$GP*", NmeaChecksumHigh, 'A', NmeaChecksumLow, 0},
        {"ChecksumHigh f", "$GP*", NmeaChecksumHigh, 'f', NmeaChecksumLow, 0},
        {"ChecksumHigh G", "$GP*", NmeaChecksumHigh, 'G', Hunt, 2},
        {"ChecksumHigh *", "$GP*", NmeaChecksumHigh, '*', Hunt, 2},
        {"ChecksumHigh LF", "$GP*", NmeaChecksumHigh, '\n', Hunt, 2},
        {"ChecksumHigh longer body", "$GPGGA*", NmeaChecksumHigh, 'x', Hunt, 5},

        {"ChecksumLow match", "$GP*1", NmeaChecksumLow, '7', NmeaAwaitCr, 0},
        {"ChecksumLow one below", "$GP*1", NmeaChecksumLow, '6', Hunt, 2},
        {"ChecksumLow one above", "$GP*1", NmeaChecksumLow, '8', Hunt, 2},
        {"ChecksumLow not hex", "$GP*1", NmeaChecksumLow, 'x', Hunt, 2},
        {"ChecksumLow CR", "$GP*1", NmeaChecksumLow, '\r', Hunt, 2},
        {"ChecksumLow lower-case digit", "$GPZ*4", NmeaChecksumLow, 'd', NmeaAwaitCr, 0},
        {"ChecksumLow upper-case digit", "$GPZ*4", NmeaChecksumLow, 'D', NmeaAwaitCr, 0},
        {"ChecksumLow empty body", "$*0", NmeaChecksumLow, '0', NmeaAwaitCr, 0},
        {"ChecksumLow after a-digit high", "$GP*a", NmeaChecksumLow, '7', Hunt, 2},

        {"AwaitCr CR", "$GP*17", NmeaAwaitCr, '\r', NmeaAwaitLf, 0},
        {"AwaitCr LF", "$GP*17", NmeaAwaitCr, '\n', Hunt, 2},
        {"AwaitCr third digit", "$GP*17", NmeaAwaitCr, '7', Hunt, 2},
        {"AwaitCr $", "$GP*17", NmeaAwaitCr, '$', Hunt, 2},

        {"AwaitLf LF", "$GP*17\r", NmeaAwaitLf, '\n', Hunt, 0},
        {"AwaitLf CR", "$GP*17\r", NmeaAwaitLf, '\r', Hunt, 2},
        {"AwaitLf $", "$GP*17\r", NmeaAwaitLf, '$', Hunt, 2},
        {"AwaitLf LF without *", "$GP\r", NmeaAwaitLf, '\n', Hunt, 0},
        {"AwaitLf other without *", "$GP\r", NmeaAwaitLf, 'x', Hunt, 2},

        {"Sync2 A2", sirf.substr(0, 1), SirfSync2, 0xA2, SirfLengthHigh, 0},
        {"Sync2 A0", sirf.substr(0, 1), SirfSync2, 0xA0, Hunt, 1},
        {"Sync2 $ is not looked at again", sirf.substr(0, 1), SirfSync2, '$', Hunt, 1},
        {"Sync2 NUL", sirf.substr(0, 1), SirfSync2, 0x00, Hunt, 1},

        {"LengthHigh 00", sirf.substr(0, 2), SirfLengthHigh, 0x00, SirfLengthLow, 0},
        {"LengthHigh FF", sirf.substr(0, 2), SirfLengthHigh, 0xFF, SirfLengthLow, 0},
        {"LengthHigh A0", sirf.substr(0, 2), SirfLengthHigh, 0xA0, SirfLengthLow, 0},

        {"LengthLow 2", sirf.substr(0, 3), SirfLengthLow, 0x02, SirfPayload, 0},
        {"LengthLow 1", sirf.substr(0, 3), SirfLengthLow, 0x01, SirfPayload, 0},
        {"LengthLow 0", sirf.substr(0, 3), SirfLengthLow, 0x00, Hunt, 1},
        {"LengthLow 256", Bytes({0xA0, 0xA2, 0x01}), SirfLengthLow, 0x00, SirfPayload, 0},
        {"LengthLow 1023", Bytes({0xA0, 0xA2, 0x03}), SirfLengthLow, 0xFF, SirfPayload, 0},
        {"LengthLow 1024", Bytes({0xA0, 0xA2, 0x04}), SirfLengthLow, 0x00, Hunt, 1},
        {"LengthLow 65535", Bytes({0xA0, 0xA2, 0xFF}), SirfLengthLow, 0xFF, Hunt, 1},

        {"Payload first of two", sirf.substr(0, 4), SirfPayload, 0x01, SirfPayload, 0},
        {"Payload A0 is data", sirf.substr(0, 4), SirfPayload, 0xA0, SirfPayload, 0},
        {"Payload last", sirf.substr(0, 5), SirfPayload, 0x02, SirfChecksumHigh, 0},

        {"ChecksumHigh 00", sirf.substr(0, 6), SirfChecksumHigh, 0x00, SirfChecksumLow, 0},
        {"ChecksumHigh FF", sirf.substr(0, 6), SirfChecksumHigh, 0xFF, SirfChecksumLow, 0},

        {"ChecksumLow match", sirf.substr(0, 7), SirfChecksumLow, 0x03, SirfEnd1, 0},
        {"ChecksumLow 04", sirf.substr(0, 7), SirfChecksumLow, 0x04, Hunt, 2},
        {"ChecksumLow 02", sirf.substr(0, 7), SirfChecksumLow, 0x02, Hunt, 2},
        {"ChecksumLow after FF high", sirf.substr(0, 6) + Bytes({0xFF}), SirfChecksumLow, 0x03,
         Hunt, 2},

        {"End1 B0", sirf.substr(0, 8), SirfEnd1, 0xB0, SirfEnd2, 0},
        {"End1 B3", sirf.substr(0, 8), SirfEnd1, 0xB3, Hunt, 2},
        {"End1 A0 is no new frame", sirf.substr(0, 8), SirfEnd1, 0xA0, Hunt, 2},

        {"End2 B3", sirf.substr(0, 9), SirfEnd2, 0xB3, Hunt, 0},
        {"End2 B0", sirf.substr(0, 9), SirfEnd2, 0xB0, Hunt, 2},
        {"End2 A0", sirf.substr(0, 9), SirfEnd2, 0xA0, Hunt, 2},
    };
    for (const Transition& row : rows) {
        SCOPED_TRACE(row.name);
        ResetReceiveFramer();
        SetFramerConsumers(CaptureNmea, CaptureSirf);
        ResetLinkState();
        FeedBytes(row.prefix);
        ASSERT_EQ(State(), row.from);
        ASSERT_EQ(Bad(), 0u);
        FeedReceivedByte(static_cast<uint8_t>(row.byte));
        EXPECT_EQ(State(), row.next);
        EXPECT_EQ(Bad(), row.badAdded);
    }
}

// --- whole streams: what is delivered and what is counted -------------------

struct StreamCase {
    const char* name;
    std::string input;
    std::vector<std::string> nmea;
    std::vector<std::vector<uint8_t>> sirf;
    uint32_t bad;
};

TEST_F(FramerTest, StreamsDeliverAndCountAsTheChecksumAndLengthRulesSay) {
    std::vector<uint8_t> ff129(129, 0xFF);  // sum 0x807F: 15-bit checksum 00 7F
    std::vector<uint8_t> zeros1023(1023, 0x00);
    const StreamCase cases[] = {
        {"checksum right", "$" + kGsaBody + "*3F\r\n", {kGsaBody}, {}, 0},
        // The body is discarded at the second digit; CR and LF are then noise.
        {"checksum second digit wrong", "$" + kGsaBody + "*3E\r\n", {}, {}, 49 + 2},
        {"checksum first digit wrong", "$" + kGsaBody + "*2F\r\n", {}, {}, 49 + 2},
        {"checksum lower-case digit", "$" + kGsaBody + "*3f\r\n", {kGsaBody}, {}, 0},
        {"checksum lower-case, real GLL",
         "$GPGLL,5709.8067,N,00207.2822,W,110518.000,A,A*4a\r\n",
         {"GPGLL,5709.8067,N,00207.2822,W,110518.000,A,A"},
         {},
         0},
        {"* then CR: no checksum test", "$" + kGsaBody + "*\r\n", {kGsaBody}, {}, 0},
        {"no * at all: no checksum test", "$" + kGsaBody + "\r\n", {kGsaBody}, {}, 0},
        {"empty body", "$\r\n", {""}, {}, 0},
        {"$ inside a body is a character", "$GP$GSA*66\r\n", {"GP$GSA"}, {}, 0},
        {"0xA0 inside a body ends it, the rest is noise", "$GPG" + kFrame, {}, {}, 1 + 9},
        {"noise before a sentence", "xyz\r\n" + kVtg, {"GPVTG,,T,,M,0.00,N,0.0,K,A"}, {}, 5},
        {"binary frame", kFrame, {}, {{0x01, 0x02}}, 0},
        {"binary checksum 00 04", kFrame.substr(0, 7) + Bytes({0x04}), {}, {}, 2},
        {"binary checksum 00 04, end bytes then noise",
         kFrame.substr(0, 7) + Bytes({0x04, 0xB0, 0xB3}),
         {},
         {},
         2 + 2},
        {"length 0 hunts again from the next byte",
         Bytes({0xA0, 0xA2, 0x00, 0x00}) + kFrame,
         {},
         {{0x01, 0x02}},
         1},
        {"length 1024 hunts again from the next byte",
         Bytes({0xA0, 0xA2, 0x04, 0x00}) + kFrame,
         {},
         {{0x01, 0x02}},
         1},
        {"length 0 then a sentence",
         Bytes({0xA0, 0xA2, 0x00, 0x00}) + kVtg,
         {"GPVTG,,T,,M,0.00,N,0.0,K,A"},
         {},
         1},
        {"length 1023 accepted", SirfFrame(zeros1023), {}, {zeros1023}, 0},
        {"last byte not B3", kFrame.substr(0, 9) + Bytes({0xB0}), {}, {}, 2},
        {"first end byte not B0, then noise",
         kFrame.substr(0, 8) + Bytes({0xB3, 0xB3}),
         {},
         {},
         2 + 1},
        {"15-bit checksum matches", SirfFrame(ff129), {}, {ff129}, 0},
        {"checksum with top bit set never matches",
         Bytes({0xA0, 0xA2, 0x00, 0x81}) + Bytes(ff129) + Bytes({0x80, 0x7F, 0xB0, 0xB3}),
         {},
         {},
         129 + 2},
        {"NMEA and binary back to back",
         kVtg + kFrame + kVtg,
         {"GPVTG,,T,,M,0.00,N,0.0,K,A", "GPVTG,,T,,M,0.00,N,0.0,K,A"},
         {{0x01, 0x02}},
         0},
        {"a frame straight after a discarded sentence",
         "$GP*00\r\n" + kFrame,
         {},
         {{0x01, 0x02}},
         2 + 2},
    };
    for (const StreamCase& c : cases) {
        SCOPED_TRACE(c.name);
        ResetReceiveFramer();
        SetFramerConsumers(CaptureNmea, CaptureSirf);
        ResetLinkState();
        nmeaDelivered.clear();
        sirfDelivered.clear();
        FeedBytes(c.input);
        EXPECT_EQ(nmeaDelivered, c.nmea);
        EXPECT_EQ(sirfDelivered, c.sirf);
        EXPECT_EQ(Bad(), c.bad);
        EXPECT_EQ(Messages(), c.nmea.size() + c.sirf.size());
        EXPECT_EQ(Counter(LinkStatistics.bytes), c.input.size());
        EXPECT_EQ(State(), Hunt);
    }
}

TEST_F(FramerTest, ControlCharacterInABodyAddsExactlyOneWhateverTheLength) {
    const struct {
        size_t length;
        int control;
    } cases[] = {{0, '\n'}, {1, '\n'}, {49, 0x00}, {70, 0x1B}, {200, '\n'}, {255, '\n'}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.length);
        ResetLinkState();
        ResetReceiveFramer();
        SetFramerConsumers(CaptureNmea, CaptureSirf);
        FeedBytes(std::string("$") + std::string(c.length, 'A'));
        FeedReceivedByte(static_cast<uint8_t>(c.control));
        EXPECT_EQ(Bad(), 1u);
        EXPECT_EQ(State(), Hunt);
    }
    EXPECT_TRUE(nmeaDelivered.empty());
}

TEST_F(FramerTest, DeliveredBufferHoldsOnlyTheBodyOfTheLatestUnit) {
    // A long body, then a short one: the second must not carry the first's tail.
    FeedBytes("$" + kGgaBody + "*77\r\n");
    FeedBytes("$GP\r\n");
    ASSERT_EQ(nmeaDelivered.size(), 2u);
    EXPECT_EQ(nmeaDelivered[0], kGgaBody);
    EXPECT_EQ(nmeaDelivered[1], "GP");
    // Same for binary payloads: the delivered length is the announced one.
    std::vector<uint8_t> longer(40, 0x11);
    FeedBytes(SirfFrame(longer) + kFrame);
    ASSERT_EQ(sirfDelivered.size(), 2u);
    EXPECT_EQ(sirfDelivered[1], (std::vector<uint8_t>{0x01, 0x02}));
    EXPECT_EQ(Messages(), 4u);
}

// --- bodies at and over 255 characters --------------------------------------

TEST_F(FramerTest, BodyOf255IsAcceptedWithOrWithoutChecksum) {
    const std::string body = "GP" + std::string(253, 'A');  // XOR 0x56
    FeedBytes("$" + body + "\r\n");
    FeedBytes("$" + body + "*56\r\n");
    ASSERT_EQ(nmeaDelivered.size(), 2u);
    EXPECT_EQ(nmeaDelivered[0], body);
    EXPECT_EQ(nmeaDelivered[1], body);
    EXPECT_EQ(Bad(), 0u);
    EXPECT_EQ(Messages(), 2u);
}

TEST_F(FramerTest, The256thPrintableByteDiscardsAll256) {
    FeedBytes(std::string("$") + std::string(255, 'B'));
    EXPECT_EQ(Bad(), 0u);
    EXPECT_EQ(State(), NmeaBody);
    FeedReceivedByte('B');
    EXPECT_EQ(Bad(), 256u);
    EXPECT_EQ(State(), Hunt);
    // What follows is hunted as noise, byte by byte, until the next "$".
    FeedBytes(std::string(44, 'B') + "*00\r\n");
    EXPECT_EQ(Bad(), 256u + 44 + 5);
    EXPECT_TRUE(nmeaDelivered.empty());
    // The next sentence is whole again.
    FeedBytes(kVtg);
    ASSERT_EQ(nmeaDelivered.size(), 1u);
    EXPECT_EQ(nmeaDelivered[0], "GPVTG,,T,,M,0.00,N,0.0,K,A");
}

// --- the statistics text in the communication dialog ------------------------

class StatisticsTextTest : public FramerTest {
  protected:
    void SetUp() override {
        FramerTest::SetUp();
        const platform::ControlSpec controls[] = {
            {kStatisticsControl, platform::ControlKind::Label, nullptr}};
        platform::OpenDialog(kCommDialog, u"Communication", controls, 1);
        platform::SetActiveDialog(kCommDialog);
    }
    static std::string Text() {
        return platform::ToUtf8(platform::ControlText(kCommDialog, kStatisticsControl));
    }
};

TEST_F(StatisticsTextTest, ShownOnThe500thByteWithCountersBeforeThatByte) {
    FeedBytes(std::string(499, 'x'));
    EXPECT_EQ(Text(), "");
    FeedReceivedByte('x');
    // The 500th byte is counted in Bytes but not yet framed: Bad is 499.
    EXPECT_EQ(Text(),
              "Messages 0\rEffective Baudrate 0\rBytes 500 Bad 499\r"
              "Errors FE=0 PE=0 OE=0 QOE=0");
    FeedBytes(std::string(499, 'x'));
    EXPECT_EQ(Text(),
              "Messages 0\rEffective Baudrate 0\rBytes 500 Bad 499\r"
              "Errors FE=0 PE=0 OE=0 QOE=0");
    FeedReceivedByte('x');
    EXPECT_EQ(Text(),
              "Messages 0\rEffective Baudrate 0\rBytes 1000 Bad 999\r"
              "Errors FE=0 PE=0 OE=0 QOE=0");
}

TEST_F(StatisticsTextTest, ShowsEveryCounterInItsPlace) {
    LinkStatistics.frameErrors.store(1);
    LinkStatistics.parityErrors.store(2);
    LinkStatistics.overrunErrors.store(3);
    LinkStatistics.queueOverflows.store(4);
    // 70 characters in 137 ms: 5109.49 baud, shown without decimals.
    platform::SetFakeTickCount(1000);
    FeedBytes("$" + kGgaBody);
    platform::SetFakeTickCount(1137);
    FeedBytes("*77\r\n");
    FeedBytes(kFrame);
    const size_t fed = 1 + 70 + 5 + kFrame.size();
    FeedBytes(std::string(500 - fed, 'x'));
    EXPECT_EQ(Text(), "Messages 2\rEffective Baudrate 5109\rBytes 500 Bad " +
                          std::to_string(500 - fed - 1) + "\rErrors FE=1 PE=2 OE=3 QOE=4");
}

TEST_F(StatisticsTextTest, NeverWrittenWhileDetectionIsActive) {
    FeedBytes(std::string(500, 'x'));
    const std::string first = Text();
    ASSERT_NE(first, "");
    DetectionActive.store(1);
    FeedBytes(std::string(1000, 'x'));
    EXPECT_EQ(Text(), first);
    DetectionActive.store(0);
    FeedBytes(std::string(499, 'x'));
    EXPECT_EQ(Text(), first);
    FeedReceivedByte('x');
    EXPECT_EQ(Text(),
              "Messages 0\rEffective Baudrate 0\rBytes 2000 Bad 1999\r"
              "Errors FE=0 PE=0 OE=0 QOE=0");
}

TEST_F(StatisticsTextTest, GoesToTheActiveDialogOnly) {
    // Dialog 100 in front: the communication dialog, still open behind it,
    // keeps its text, and dialog 100 has no control 1658 to receive it.
    const platform::ControlSpec controls[] = {{1017, platform::ControlKind::Label, nullptr}};
    platform::OpenDialog(100, u"Switch to SiRF Protocol", controls, 1);
    platform::SetActiveDialog(100);
    FeedBytes(std::string(500, 'x'));
    EXPECT_EQ(Text(), "");
    EXPECT_FALSE(platform::HasControl(100, kStatisticsControl));
    EXPECT_EQ(platform::ControlText(100, 1017), u"");
    platform::SetActiveDialog(kCommDialog);
    FeedBytes(std::string(500, 'x'));
    EXPECT_NE(Text().find("Bytes 1000 Bad 999"), std::string::npos);
}

// --- effective baud measurement ----------------------------------------------

struct Segment {
    uint32_t tick;  // the tick count while these bytes arrive
    std::string bytes;
};
struct BaudCase {
    const char* name;
    std::vector<Segment> segments;
    float expected;
};

constexpr float kBefore = 1234.0f;  // the value before each case

TEST_F(FramerTest, EffectiveBaudIsMeasuredOnLongUnitsOnly) {
    std::vector<uint8_t> p188(188, 0x00);
    p188[0] = 4;
    const std::string f188 = SirfFrame(p188);  // header 4, payload 188, tail 4
    std::vector<uint8_t> p187(187, 0x00), p189(189, 0x00);
    const std::string f187 = SirfFrame(p187), f189 = SirfFrame(p189);
    const std::string body65(65, 'A'), body64(64, 'A'), body255(255, 'A');

    const BaudCase cases[] = {
        {"188-byte payload, 376 ms", {{1000, f188.substr(0, 191)}, {1376, f188.substr(191)}}, 5000},
        {"188: the clock starts at the second length byte",
         {{0, f188.substr(0, 3)}, {1000, f188.substr(3, 188)}, {1376, f188.substr(191)}},
         5000},
        {"188: measured at the last payload byte, not at the end",
         {{1000, f188.substr(0, 191)}, {1376, f188.substr(191, 1)}, {9999, f188.substr(192)}},
         5000},
        {"188: measured even when the checksum then fails",
         {{1000, f188.substr(0, 191)}, {1376, f188.substr(191, 1) + Bytes({0x7F, 0x7F})}},
         5000},
        {"188: tick count wraps in between",
         {{0xFFFFFF00u, f188.substr(0, 191)}, {0x78u, f188.substr(191)}},
         5000},
        {"188: elapsed 0 ms keeps the last value",
         {{1000, f188.substr(0, 191)}, {1000, f188.substr(191)}},
         kBefore},
        {"187-byte payload", {{1000, f187.substr(0, 190)}, {1376, f187.substr(190)}}, kBefore},
        {"189-byte payload", {{1000, f189.substr(0, 192)}, {1376, f189.substr(192)}}, kBefore},
        {"NMEA 65 characters up to *",
         {{100, "$"}, {150, body65}, {230, "*"}, {9999, "00\r\n"}},
         5000},
        {"NMEA 65 characters up to CR", {{100, "$" + body65}, {230, "\r\n"}}, 5000},
        {"NMEA 255 characters", {{0, "$" + body255}, {510, "\r\n"}}, 5000},
        {"NMEA 70 characters in 137 ms",
         {{1000, "$" + kGgaBody}, {1137, "*77\r\n"}},
         static_cast<float>(70 * 10000.0 / 137)},
        {"NMEA 64 characters", {{100, "$" + body64}, {228, "\r\n"}}, kBefore},
        {"NMEA 65 characters, elapsed 0 ms", {{100, "$" + body65}, {100, "\r\n"}}, kBefore},
        {"NMEA 65 characters discarded by a control byte",
         {{100, "$" + body65}, {230, "\n"}},
         kBefore},
    };
    for (const BaudCase& c : cases) {
        SCOPED_TRACE(c.name);
        ResetReceiveFramer();
        SetFramerConsumers(CaptureNmea, CaptureSirf);
        LinkStatistics.effectiveBaudrate.store(kBefore);
        for (const Segment& s : c.segments) {
            platform::SetFakeTickCount(s.tick);
            FeedBytes(s.bytes);
        }
        EXPECT_FLOAT_EQ(LinkStatistics.effectiveBaudrate.load(), c.expected);
    }
}

TEST_F(StatisticsTextTest, ShowsTheFirstMeasuredRate) {
    std::vector<uint8_t> p188(188, 0x00);
    p188[0] = 4;
    const std::string f188 = SirfFrame(p188);
    platform::SetFakeTickCount(1000);
    FeedBytes(f188.substr(0, 191));
    platform::SetFakeTickCount(1376);
    FeedBytes(f188.substr(191));
    FeedBytes(std::string(500 - f188.size(), 'x'));
    EXPECT_EQ(Text(), "Messages 1\rEffective Baudrate 5000\rBytes 500 Bad " +
                          std::to_string(500 - f188.size() - 1) + "\rErrors FE=0 PE=0 OE=0 QOE=0");
}

}  // namespace

// The receive framer: its state table row by row, the checksum, length and
// resynchronisation rules that follow from it, the 255-character body limit,
// the statistics text every 500 bytes and the effective baud measurement on
// the deliveries of a line.
#include "framing/receive_framer.h"

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "framing/link_state.h"
#include "platform/clock.h"
#include "platform/ui.h"
#include "resources/resource_ids.h"
#include "support/captures.h"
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
    // The figure without decimals (the bytes fed here are too few to change it).
    LinkStatistics.effectiveBaudrate.store(5109.49f);
    FeedBytes("$" + kGgaBody + "*77\r\n");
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

// A line as the serial layer hands it over. The receiver puts bytes on the
// line at baud / 10 a second while it talks; the serial layer delivers what
// has come at once after a quiet spell and otherwise 16 ms after its last
// delivery, as a USB adapter's latency timer does.
struct LinePattern {
    uint32_t baud;
    uint32_t durationMs;
    uint32_t talkMs = 1000;    // the receiver talks this long ...
    uint32_t periodMs = 1000;  // ... at the start of every period
    // From this time on the line runs at laterBaud (0: never).
    uint32_t changeAtMs = 0;
    uint32_t laterBaud = 0;
    // The reader is held up for holdMs at the start of every holdEveryMs and
    // then reads the backlog in 256-byte pieces, a millisecond apart.
    uint32_t holdEveryMs = 0;
    uint32_t holdMs = 0;
};

struct BaudCase {
    const char* name;
    LinePattern line;
    float expected;  // kUnchanged: the figure keeps its value from before
};

constexpr float kUnchanged = -1.0f;
constexpr float kBefore = 1234.0f;  // the figure before each case

// Plays the line to the framer byte by byte, the clock set to each delivery's
// time, starting at tick count `start`.
void PlayLine(const LinePattern& line, const std::string& content, uint32_t start) {
    double carried = 0;  // bytes the line has carried so far
    uint64_t taken = 0;  // bytes the serial layer has delivered
    int64_t lastDelivery = -1000;
    for (uint32_t t = 0; t < line.durationMs; ++t) {
        const uint32_t baud =
            line.laterBaud != 0 && t >= line.changeAtMs ? line.laterBaud : line.baud;
        if (t % line.periodMs < line.talkMs) carried += baud / 10000.0;
        const bool held = line.holdEveryMs != 0 && t % line.holdEveryMs < line.holdMs;
        const uint64_t waiting = static_cast<uint64_t>(carried) - taken;
        if (held || waiting == 0 || t < lastDelivery + 16) continue;
        // After a hold-up the backlog comes in reads of 256 bytes at most.
        const uint64_t piece = std::min<uint64_t>(waiting, 256);
        platform::SetFakeTickCount(start + t);
        for (uint64_t i = 0; i < piece; ++i)
            FeedReceivedByte(static_cast<uint8_t>(content[(taken + i) % content.size()]));
        taken += piece;
        if (piece == waiting) lastDelivery = t;
    }
}

TEST_F(FramerTest, EffectiveBaudIsTheRateOfTheBytesWhileTheyFlow) {
    const std::string capture = ReadCapture("nd-1005.log");
    ASSERT_FALSE(capture.empty());
    const BaudCase cases[] = {
        {"saturated line at 1200", {1200, 4000}, 1200},
        {"saturated line at 4800", {4800, 3000}, 4800},
        {"saturated line at 38400", {38400, 3000}, 38400},
        {"saturated line at 115200", {115200, 3000}, 115200},
        // The rate while the receiver talks, not its load.
        {"4800, talking 600 ms of each second", {4800, 5000, 600, 1000}, 4800},
        {"38400, talking 130 ms of each second", {38400, 5000, 130, 1000}, 38400},
        {"115200, talking 60 ms of each second", {115200, 5000, 60, 1000}, 115200},
        // Too little flow for a figure yet: it keeps its value.
        {"first bytes: 0.9 s at 115200", {115200, 900}, kUnchanged},
        {"first bytes: 4800 for 0.9 s, talking 600 ms of each second",
         {4800, 900, 600, 1000},
         kUnchanged},
        // A long silence after the flow leaves the figure as it was.
        {"idle gap: 2 s at 4800, then 10 s of silence", {4800, 12000, 2000, 20000}, 4800},
        {"idle gap: 2 s at 115200, 10 s of silence, 2 s again",
         {115200, 14000, 2000, 12000},
         115200},
        // A reader held up reads what waited in one go: the hold-up is
        // no flow, and the backlog no burst of speed.
        {"reader held up 300 ms of every second at 115200",
         {115200, 6000, 1000, 1000, 0, 0, 1000, 300},
         115200},
        {"reader held up 150 ms of every 700 ms at 38400",
         {38400, 6000, 1000, 1000, 0, 0, 700, 150},
         38400},
        // The receiver changes its rate: the figure follows within two
        // seconds of flow at the new rate.
        {"115200, then 4800 from 2 s on", {115200, 5000, 1000, 1000, 2000, 4800}, 4800},
        {"4800, then 115200 from 2 s on", {4800, 5000, 1000, 1000, 2000, 115200}, 115200},
    };
    for (uint32_t start : {1000u, 0xFFFFF000u}) {  // the second crosses the wrap
        for (const BaudCase& c : cases) {
            SCOPED_TRACE(std::string(c.name) + ", starting at tick " + std::to_string(start));
            ResetReceiveFramer();
            LinkStatistics.effectiveBaudrate.store(kBefore);
            PlayLine(c.line, capture, start);
            const float figure = LinkStatistics.effectiveBaudrate.load();
            if (c.expected == kUnchanged)
                EXPECT_EQ(figure, kBefore);
            else
                EXPECT_NEAR(figure, c.expected, 0.05f * c.expected);
        }
    }
}

TEST_F(StatisticsTextTest, ShowsTheFirstMeasuredRate) {
    // Eight bytes every 16 ms: 5000 baud. When the 500th byte comes, less
    // than a second of flow has been counted: no figure yet. By the 1000th
    // there is one.
    for (uint32_t delivery = 0; delivery < 125; ++delivery) {
        platform::SetFakeTickCount(1000 + 16 * delivery);
        FeedBytes(std::string(8, 'x'));
        if (delivery == 62) {
            EXPECT_EQ(Text(),
                      "Messages 0\rEffective Baudrate 0\rBytes 500 Bad 499\r"
                      "Errors FE=0 PE=0 OE=0 QOE=0");
        }
    }
    EXPECT_EQ(Text(),
              "Messages 0\rEffective Baudrate 5000\rBytes 1000 Bad 999\r"
              "Errors FE=0 PE=0 OE=0 QOE=0");
}

}  // namespace

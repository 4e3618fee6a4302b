// Page 166: "Set" with its two checks and message 166, and the arrival
// lines that the SiRF dispatch writes through the MidSlotTable.
#include "config/config_seams.h"
#include "config_test_support.h"
#include "platform/clock.h"
#include "support/frames.h"

namespace {

// Drives the message rate page in both directions. Fed SiRF frames must reach the arrival lines
// through MidSlotTable and NextMidSlot, and a press of Set must either raise one refusal box or
// send an eight-byte message 166. Tests start at 14:03:07 in NMEA mode, so one that needs Set
// enabled stores another mode before it opens the page.
class MessageRateTest : public ConfigTest {
  protected:
    void SetUp() override {
        ConfigTest::SetUp();
        platform::SetFakeTimeOfDay({14, 3, 7});
        ProtocolMode.store(kProtocolNmea);  // the receiver talked NMEA before
    }
    // Sends a two-byte payload, the ID and a zero, in a complete frame, so the normal receive path
    // is exercised. The cast keeps the low eight bits, so IDs must lie in 0-255.
    static void Receive(int messageId) {
        FeedBytes(SirfFrame(Bytes{static_cast<uint8_t>(messageId), 0}));
    }
    // Slots count from 1; a 0 in MidSlotTable means that the ID has no line.
    static std::string Line(int slot) {
        return Text(kMessageRatePage, kFirstArrivalControl + slot);
    }
    // The page in SiRF binary mode, with the rate and ID typed in.
    void SetRate(const std::string& messageId, const std::string& rate) {
        Type(kMessageRatePage, kRateMessageIdCombo, messageId);
        Type(kMessageRatePage, kRateUpdateRateCombo, rate);
        // A disabled button makes UserClick return false. The assertion then leaves this helper
        // only, not the calling test.
        ASSERT_TRUE(platform::UserClick(kMessageRatePage, kMessageRateSet));
    }
};

TEST_F(MessageRateTest, IdsTakeLinesInTheOrderFirstSeen) {
    OpenSheetAt(kMessageRatePage);
    for (int id : {41, 4, 2, 9}) Receive(id);
    // The clock moves on so that refreshed lines can be told from untouched ones: 41 and 4 show
    // :09, while 2 and 9 keep :07.
    platform::SetFakeTimeOfDay({14, 3, 9});
    for (int id : {41, 4}) Receive(id);
    EXPECT_EQ(Line(1), "041  14:03:09");
    EXPECT_EQ(Line(2), "004  14:03:09");
    EXPECT_EQ(Line(3), "002  14:03:07");
    EXPECT_EQ(Line(4), "009  14:03:07");
    EXPECT_EQ(Line(5), "");
    EXPECT_EQ(MidSlotTable[41], 1);
    // Four IDs took slots 1-4, and repeats took none, so the next free slot is 5.
    EXPECT_EQ(NextMidSlot, 5);
}

TEST_F(MessageRateTest, TheThirteenthAndLaterIdsShareTheLastLine) {
    OpenSheetAt(kMessageRatePage);
    const uint8_t ids[] = {1, 2, 3, 4, 5, 7, 8, 9, 10, 13, 16, 17, 20, 21};
    for (uint8_t id : ids) Receive(id);
    EXPECT_EQ(Line(12), "017  14:03:07");
    EXPECT_EQ(Line(13), "021  14:03:07");
    EXPECT_EQ(MidSlotTable[20], 13);
    EXPECT_EQ(MidSlotTable[21], 13);
    // The counter stops at the last slot instead of running past the lines.
    EXPECT_EQ(NextMidSlot, 13);
    Receive(20);
    EXPECT_EQ(Line(13), "020  14:03:07");
}

TEST_F(MessageRateTest, AnswersAndAcknowledgmentsNeverTakeALine) {
    OpenSheetAt(kMessageRatePage);
    for (int id : {6, 11, 12, 14, 15, 18, 19, 43}) Receive(id);
    for (int slot = 1; slot <= kArrivalSlotCount; ++slot) EXPECT_EQ(Line(slot), "") << slot;
    for (int id : {6, 11, 12, 14, 15, 18, 19, 43}) EXPECT_EQ(MidSlotTable[id], 0);
    EXPECT_EQ(NextMidSlot, 1);
    Receive(41);
    EXPECT_EQ(Line(1), "041  14:03:07");
}

TEST_F(MessageRateTest, ArrivalsWhileAnotherPageShowsKeepTheirSlotsOnly) {
    OpenSheetAt(kSoftwareVersionPage);
    Receive(41);
    ASSERT_TRUE(ShowConfigPage(kMessageRatePage));
    EXPECT_EQ(Line(1), "");
    Receive(4);
    EXPECT_EQ(Line(2), "004  14:03:07");

    // Leaving SiRF binary and coming back hands the slots out afresh.
    ProtocolMode.store(kProtocolSwitchSent);
    Receive(2);
    EXPECT_EQ(Line(1), "002  14:03:07");
}

// Rate and ID as typed -> the refusal (text, caption), or the payload sent.
TEST_F(MessageRateTest, SetChecksTheRateFirstThenTheId) {
    struct Case {
        const char* messageId;
        const char* rate;
        Box refusal;  // empty: sent
        Bytes payload;
    } cases[] = {
        {"41 Geodetic Navigation Data", "1", {}, {166, 0, 41, 1, 0, 0, 0, 0}},
        {"41", "", {"Range 0-30 s", "Message Rate"}, {}},
        {"0", "31", {"Range 0-30 s", "Message Rate"}, {}},
        {"41", "-1", {"Range 0-30 s", "Message Rate"}, {}},
        {"41", "abc", {"Range 0-30 s", "Message Rate"}, {}},
        {"41", "4294967296", {"Range 0-30 s", "Message Rate"}, {}},
        {"41", "1.5", {"Range 0-30 s", "Message Rate"}, {}},
        {"0", "2s", {"Range 0-30 s", "Message Rate"}, {}},  // before the ID
        {"41", " +2 ", {}, {166, 0, 41, 2, 0, 0, 0, 0}},
        {"41", "30", {}, {166, 0, 41, 30, 0, 0, 0, 0}},
        {"1000", "0", {}, {166, 0, 100, 0, 0, 0, 0, 0}},  // the first three characters
        {"255 Development Data", "10", {}, {166, 0, 255, 10, 0, 0, 0, 0}},
        {"0", "1", {"Range 1-255", "Message ID"}, {}},
        {"", "1", {"Range 1-255", "Message ID"}, {}},
        {"256", "1", {"Range 1-255", "Message ID"}, {}},
        {"Geodetic", "1", {"Range 1-255", "Message ID"}, {}},
        {" 7", "1", {}, {166, 0, 7, 1, 0, 0, 0, 0}},
    };
    ProtocolMode.store(kProtocolNone);
    OpenSheetAt(kMessageRatePage);
    // The page stays open for all rows; SetRate overwrites both fields, so no text carries over.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.messageId) + " / " + c.rate);
        SetRate(c.messageId, c.rate);
        ExpectRefusedOrSent(c.refusal, c.payload);
    }
}

TEST_F(MessageRateTest, ChoosingAListItemSendsItsId) {
    ProtocolMode.store(kProtocolSirf);
    OpenSheetAt(kMessageRatePage);
    // This also empties the record of sent messages, so the last check sees Set's message alone.
    ASSERT_EQ(SentPayloads(), (std::vector<Bytes>{{132, 0}}));  // page 132's own poll
    ASSERT_TRUE(platform::UserSelect(kMessageRatePage, kRateMessageIdCombo, 53));  // 225
    ASSERT_TRUE(platform::UserSelect(kMessageRatePage, kRateUpdateRateCombo, 3));  // 5
    ASSERT_TRUE(platform::UserClick(kMessageRatePage, kMessageRateSet));
    EXPECT_EQ(SentPayloads(), (std::vector<Bytes>{{166, 0, 225, 5, 0, 0, 0, 0}}));
}

TEST_F(MessageRateTest, SetIsDisabledInNmeaMode) {
    OpenSheetAt(kMessageRatePage);
    EXPECT_FALSE(platform::ControlEnabled(kMessageRatePage, kMessageRateSet));
    // SetUp left the mode at NMEA, so the click must be rejected as well.
    EXPECT_FALSE(platform::UserClick(kMessageRatePage, kMessageRateSet));
}

}  // namespace

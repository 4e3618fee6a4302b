// Answers to the pages' polls and commands: the software version (6), the
// refusals (12) with their texts and what they do to PendingPoll, the
// command parameters (43) with the registered fills, the showing-page rule
// and the short answers that are ignored.
#include <thread>

#include "config/config_seams.h"
#include "config_test_support.h"
#include "support/frames.h"

namespace {

using ResponsesTest = ConfigTest;

// Feeds one message through the framer and the SiRF dispatch, as the reader
// thread does.
void Receive(const Bytes& payload) {
    FeedBytes(SirfFrame(payload));
}

TEST_F(ResponsesTest, SoftwareVersionFillsPage132) {
    OpenSheetAt(kSoftwareVersionPage);
    struct Case {
        const char* why;
        std::string text;  // after the message ID
        std::string shown;
    } cases[] = {
        {"ended by a zero byte", std::string("GSW3.2.4_3.1.00.12-SDK003P1.00a\0junk", 36),
         "GSW3.2.4_3.1.00.12-SDK003P1.00a"},
        {"80 bytes, no zero", std::string(80, 'v'), std::string(80, 'v')},
        {"cut at 80 bytes", std::string(80, 'w') + "beyond", std::string(80, 'w')},
        {"code page and control glyphs", "\x80\xE9\x01", "\xE2\x82\xAC\xC3\xA9\xE2\x98\xBA"},
        {"zero byte first", std::string(1, '\0'), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        FeedBytes(SirfFrame("\x06" + c.text));
        EXPECT_EQ(Text(kSoftwareVersionPage, kSoftwareVersionText), c.shown);
    }
}

TEST_F(ResponsesTest, SoftwareVersionOfLengthOneOrForAnotherPageChangesNothing) {
    OpenSheetAt(kSoftwareVersionPage);
    HandleSoftwareVersion(Bytes{6, 'A'}.data(), 2);
    ASSERT_EQ(Text(kSoftwareVersionPage, kSoftwareVersionText), "A");
    HandleSoftwareVersion(Bytes{6, 'B'}.data(), 1);
    EXPECT_EQ(Text(kSoftwareVersionPage, kSoftwareVersionText), "A");

    ASSERT_TRUE(ShowConfigPage(kMessageRatePage));
    Receive({6, 'C'});
    EXPECT_EQ(Text(kSoftwareVersionPage, kSoftwareVersionText), "A");

    CloseConfigSheet();
    Receive({6, 'D'});  // no sheet: nothing anywhere, nothing breaks
    EXPECT_EQ(platform::CurrentConfigPage(), platform::kNoDialog);
}

// Message 12: the refused ID and PendingPoll before -> the box's text (none:
// no box) and PendingPoll after.
TEST_F(ResponsesTest, RefusalTextsAndPendingPoll) {
    struct Case {
        uint8_t refused;
        uint8_t pendingBefore;
        const char* text;  // nullptr: no box
        uint8_t pendingAfter;
    } cases[] = {
        {168, 0, nullptr, 0},
        {168, 137, "Command 168 with parameter 137 not accepted.", 0},
        {168, 170,
         "Get SBAS parameters not accepted. A likely reason is that it is not supported on XTrac "
         "or GSW3 firmware.",
         0},
        {170, 137,
         "Set SBAS parameters not accepted. A likely reason is that it is not supported on XTrac "
         "firmware.",
         137},
        {166, 0, "Command 166\r\rCommand or parameter not accepted.", 0},
        {166, 128, "Command 166\r\rCommand or parameter not accepted.", 128},
        {129, 0, "Command 129\r\rCommand or parameter not accepted.", 0},
    };
    OpenSheetAt(kMessageRatePage);
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.refused));
        PendingPoll.store(c.pendingBefore);
        Receive({12, c.refused});
        const auto boxes = platform::TakeMessageBoxes();
        if (c.text == nullptr) {
            EXPECT_TRUE(boxes.empty());
        } else {
            ASSERT_EQ(boxes.size(), 1u);
            EXPECT_EQ(platform::ToUtf8(boxes[0].text), c.text);
            EXPECT_EQ(boxes[0].caption, u"NAcknowledgment");
            EXPECT_EQ(boxes[0].style, platform::MB_OK | platform::MB_ICONINFORMATION);
            EXPECT_EQ(boxes[0].owner, kMessageRatePage);
        }
        EXPECT_EQ(PendingPoll.load(), c.pendingAfter);
    }
}

TEST_F(ResponsesTest, RefusalWithoutASheetIsOwnedByNothingAndAShortOneIsIgnored) {
    Receive({12, 166});
    auto boxes = platform::TakeMessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].owner, platform::kNoDialog);

    PendingPoll.store(137);
    HandleCommandNak(Bytes{12, 168}.data(), 1);
    EXPECT_TRUE(platform::TakeMessageBoxes().empty());
    EXPECT_EQ(PendingPoll.load(), 137);
}

// On the reader thread the refusal is a notice posted to the UI thread: the
// reader goes on at once, the view shows it later, owned by the showing page.
TEST_F(ResponsesTest, RefusalOnTheReaderThreadIsPostedAsANotice) {
    platform::SetUiThread();
    OpenSheetAt(kMessageRatePage);
    std::thread reader([] { HandleCommandNak(Bytes{12, 166}.data(), 2); });
    reader.join();
    const auto boxes = platform::TakeMessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_TRUE(boxes[0].posted);
    EXPECT_EQ(boxes[0].owner, kMessageRatePage);
    EXPECT_EQ(boxes[0].caption, u"NAcknowledgment");
}

// Fills of two pages, registered as the settings pages register theirs: each
// writes its page's control by ID into whatever page shows.
class CommandParametersTest : public ResponsesTest {
  protected:
    void SetUp() override {
        ResponsesTest::SetUp();
        RegisterConfigPage({kModeControlPage, nullptr, nullptr, nullptr, FillModeControl, 15});
        RegisterConfigPage({kDopMaskPage, nullptr, nullptr, nullptr, FillDopMask, 6});
    }
    static void FillModeControl(platform::DialogId page, const uint8_t* answer, uint16_t) {
        platform::SetControlNumber(page, kDegradedTimeoutEdit, answer[12], false);
    }
    static void FillDopMask(platform::DialogId page, const uint8_t* answer, uint16_t) {
        platform::SetControlNumber(page, kGdopEdit, answer[3], false);
    }
    static Bytes DopAnswer(uint8_t gdop) { return {43, 137, 0, gdop, 8, 8}; }
};

TEST_F(CommandParametersTest, AnswerFillsTheShowingPageAndClearsPendingPoll) {
    OpenSheetAt(kDopMaskPage);
    PendingPoll.store(137);
    Receive(DopAnswer(12));
    EXPECT_EQ(Text(kDopMaskPage, kGdopEdit), "12");
    EXPECT_EQ(PendingPoll.load(), 0);

    // An answer for page 136 while page 137 shows changes nothing there.
    Bytes mode(15, 0);
    mode[0] = 43;
    mode[1] = 136;
    mode[12] = 99;
    Receive(mode);
    EXPECT_EQ(Text(kDopMaskPage, kGdopEdit), "12");
    EXPECT_EQ(Text(kModeControlPage, kDegradedTimeoutEdit), "");
}

TEST_F(CommandParametersTest, UnknownSubIdChangesNoControlButClearsPendingPoll) {
    OpenSheetAt(kDopMaskPage);
    PendingPoll.store(137);
    const uint32_t before = platform::ControlVersion(kDopMaskPage, kGdopEdit);
    Receive({43, 152, 1, 2, 3, 4, 5});
    EXPECT_EQ(platform::ControlVersion(kDopMaskPage, kGdopEdit), before);
    EXPECT_EQ(PendingPoll.load(), 0);
}

TEST_F(CommandParametersTest, ShortAnswersAreIgnoredWhole) {
    OpenSheetAt(kDopMaskPage);
    for (Bytes shortAnswer : {Bytes{43}, Bytes{43, 137, 0, 33, 8}}) {
        SCOPED_TRACE(shortAnswer.size());
        PendingPoll.store(137);
        Receive(shortAnswer);
        EXPECT_EQ(Text(kDopMaskPage, kGdopEdit), "");
        EXPECT_EQ(PendingPoll.load(), 137);
    }
}

}  // namespace

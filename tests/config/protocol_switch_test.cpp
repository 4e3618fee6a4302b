// The protocol switches: dialog 100 (the "Received" column, a free sentence
// and its answer, "Switch to SiRF") and page 129 (message 129), with the
// rates they propose, the question, the settings they keep and the refusal
// of a Set with no baud rate chosen.
#include "config/protocol_switch.h"

#include "config_test_support.h"
#include "nmea/nmea.h"
#include "platform/clock.h"
#include "platform/registry.h"
#include "platform/status_screen.h"
#include "platform/text.h"
#include "serial/port_connection.h"
#include "serial/settings.h"

namespace {

// Both ways of switching ask this same question, so the tests of dialog 100 and of page 129 share
// the text.
const std::string kQuestion = "This baudrate might not be safe to use.\r\rTry it anyway?";

// "$body*hh\r\n" with the body's checksum, as a receiver sends it.
std::string Sentence(const std::string& body) {
    // The checksum is the exclusive or of the characters between "$" and "*": for "PSRF105,1" it
    // is 3E, as the Set test below spells out.
    unsigned sum = 0;
    // The cast keeps a character above 127 from being sign-extended, which would set the high bits
    // of sum and print more than two digits.
    for (char c : body) sum ^= static_cast<unsigned char>(c);
    // "*", two digits, CR, LF and the closing zero take 6 of the 8 bytes, as sum stays below 256.
    char tail[8];
    std::snprintf(tail, sizeof tail, "*%02X\r\n", sum);
    return "$" + body + tail;
}

// Common ground for both switches: an NMEA receiver and a driver rate of 9600, at which no
// question about the rate is asked. Tests that want the question, or another proposal, change the
// rate themselves.
class SwitchTest : public ConfigTest {
  protected:
    void SetUp() override {
        ConfigTest::SetUp();
        DriverBaudRate = 9600;
        ProtocolMode.store(kProtocolNmea);
    }
    // Saved settings, as the registry holds them (-1: none).
    static void Save(const char16_t* name, int32_t value) {
        // Writing nothing for -1 keeps "never saved" distinct from a stored value; ReadSetting
        // then returns -1 for the name.
        if (value != -1) WriteSetting(name, value);
    }
};

using SwitchToSirfTest = SwitchTest;

// Saved SirfBaudrateIdx, the driver's rate and the connection's BaudrateIdx
// -> the rate dialog 100 proposes; the same with NmeaBaudrateIdx -> page 129.
TEST_F(SwitchTest, ProposedRates) {
    // A saved index wins, even one outside the list, which leaves nothing selected. With nothing
    // saved, a driver rate other than 9600 lets the connection's BaudrateIdx decide; otherwise, or
    // if that is -1, the proposals are 38400 and 4800. BaudrateIdx numbers its rates differently:
    // 3 is 4800 there, while index 2 is 4800 in the two lists here.
    struct Case {
        const char* why;
        int32_t saved;
        uint32_t driverRate;
        int32_t baudrateIdx;
        const char* sirf;  // dialog 100
        const char* nmea;  // page 129
    } cases[] = {
        {"nothing saved, driver at 9600", -1, 9600, 3, "38400", "4800"},
        {"nothing saved, connection at 4800", -1, 4800, 3, "4800", "4800"},
        {"nothing saved, no connection rate", -1, 4800, -1, "38400", "4800"},
        {"nothing saved, connection at 115200", -1, 4800, 8, "115200", ""},
        {"saved 1 (2400)", 1, 9600, 3, "2400", "2400"},
        {"saved past the list", 8, 9600, 3, "", ""},
        {"saved below the list", -5, 9600, 3, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        // Drops the NmeaBaudrateIdx of the row before, which a row with -1 would otherwise still
        // find.
        platform::ResetRegistry(platform::RegistryBacking::Memory);
        // Dialog 100 takes its saved index from this variable, page 129 from the registry, so the
        // row's value has to be put in both places.
        SirfBaudrateIdx = c.saved;
        Save(u"NmeaBaudrateIdx", c.saved);
        DriverBaudRate = c.driverRate;
        BaudrateIdx = c.baudrateIdx;
        OpenSwitchToSirfDialog();
        EXPECT_EQ(Text(kSwitchToSirfDialog, kSirfBaudList), c.sirf);
        OpenSheetAt(kSwitchToNmeaPage);
        EXPECT_EQ(Text(kSwitchToNmeaPage, kNmeaBaudList), c.nmea);
        CloseConfigSheet();
    }
}

TEST_F(SwitchToSirfTest, OpensActiveWithItsSentenceAndClearsAPendingReply) {
    // Stands for a reply still awaited from earlier; opening the dialog must reset it, or the next
    // text sentence would be shown as an answer to nothing.
    SentenceReplyPending.store(1);
    OpenSwitchToSirfDialog();
    EXPECT_EQ(platform::ActiveDialog(), kSwitchToSirfDialog);
    EXPECT_EQ(platform::DialogCaption(kSwitchToSirfDialog), u"Switch to SiRF Protocol");
    EXPECT_EQ(Text(kSwitchToSirfDialog, kSentenceEdit), "PSRF105,1");
    EXPECT_EQ(SentenceReplyPending.load(), 0);
    // Eight entries, so 7 is the last valid index, and the 8 used in other tests is the first one
    // past the list.
    EXPECT_EQ(platform::ControlItems(kSwitchToSirfDialog, kSirfBaudList).size(), 8u);
    // Counts through the control ids, so it relies on those of the "Received" column being
    // consecutive.
    for (int control = kGgaReceivedControl; control <= kSrfTextReceivedControl; ++control)
        EXPECT_EQ(Text(kSwitchToSirfDialog, control), "-") << control;
}

TEST_F(SwitchToSirfTest, ButtonsAreDisabledWhileTheReceiverTalksSirf) {
    for (uint8_t mode : {kProtocolNone, kProtocolNmea, kProtocolSirf, kProtocolSwitchSent}) {
        SCOPED_TRACE(static_cast<int>(mode));
        // The mode is set before the dialog opens, since the buttons get their state from it at
        // that point.
        ProtocolMode.store(mode);
        OpenSwitchToSirfDialog();
        EXPECT_EQ(platform::ControlEnabled(kSwitchToSirfDialog, kSwitchToSirfButton),
                  mode != kProtocolSirf);
        EXPECT_EQ(platform::ControlEnabled(kSwitchToSirfDialog, kSendSentenceButton),
                  mode != kProtocolSirf);
    }
}

TEST_F(SwitchToSirfTest, ReceivedColumnShowsWhenEachSentenceArrived) {
    // Fixes the time of day before the sentences arrive, as the column shows the time of arrival.
    platform::SetFakeTimeOfDay({9, 5, 1});
    OpenSwitchToSirfDialog();
    // GSV and the text sentence have fields of their own. GRS has none, so it is counted under
    // "other" and its name is shown beside it. GGA did not arrive and keeps its "-".
    FeedBytes(Sentence("GPGSV,1,1,00") + Sentence("PSRFTXT,Hello") + Sentence("GPGRS,1"));
    EXPECT_EQ(Text(kSwitchToSirfDialog, kGsvReceivedControl), "09:05:01");
    EXPECT_EQ(Text(kSwitchToSirfDialog, kSrfTextReceivedControl), "09:05:01");
    EXPECT_EQ(Text(kSwitchToSirfDialog, kOtherReceivedControl), "09:05:01");
    EXPECT_EQ(Text(kSwitchToSirfDialog, kSentenceNameControl), "GPGRS");
    EXPECT_EQ(Text(kSwitchToSirfDialog, kGgaReceivedControl), "-");
}

TEST_F(SwitchToSirfTest, SwitchSendsTheCommandAndRemembersTheRate) {
    OpenSwitchToSirfDialog();
    ASSERT_TRUE(platform::UserSelect(kSwitchToSirfDialog, kSirfBaudList, 6));  // 57600
    ASSERT_TRUE(platform::UserClick(kSwitchToSirfDialog, kSwitchToSirfButton));
    EXPECT_EQ(SentText(), "$PSRF100,0,57600,8,1,0*37\r\n");
    EXPECT_EQ(Boxes(), std::vector<Box>{});  // the driver reported 9600: no question
    EXPECT_EQ(SirfBaudrateIdx, 6);
    EXPECT_EQ(ReadSetting(u"SirfBaudrateIdx"), 6);
    // The connection's list is one entry ahead of this one: index 6 here is 7 there, both 57600.
    // The value changes in memory and is not written to the registry, as the next line checks.
    EXPECT_EQ(BaudrateIdx, 7);  // what the communication dialog proposes next
    EXPECT_EQ(ReadSetting(u"BaudrateIdx"), -1);
    EXPECT_EQ(ProtocolMode.load(), kProtocolSwitchSent);
}

TEST_F(SwitchToSirfTest, AnotherRateOnAPortNotAt9600IsAskedFirst) {
    // The question needs a driver rate that is neither 9600 nor the rate chosen. With 4800 here,
    // 38400 is asked about, and 4800 further down is not.
    DriverBaudRate = 4800;
    BaudrateIdx = 3;
    OpenSwitchToSirfDialog();
    ASSERT_TRUE(platform::UserSelect(kSwitchToSirfDialog, kSirfBaudList, 5));  // 38400
    platform::ScriptMessageBoxAnswer(platform::IDNO);
    ASSERT_TRUE(platform::UserClick(kSwitchToSirfDialog, kSwitchToSirfButton));
    const auto boxes = platform::TakeMessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(platform::ToUtf8(boxes[0].text), kQuestion);
    EXPECT_EQ(boxes[0].caption, u"Baudrate");
    // No is the preselected button, being the second of the two.
    EXPECT_EQ(boxes[0].style,
              platform::MB_YESNO | platform::MB_ICONQUESTION | platform::MB_DEFBUTTON2);
    EXPECT_EQ(boxes[0].owner, kSwitchToSirfDialog);
    // After No nothing may have happened: no command, no remembered rate in memory or registry,
    // and the mode as before.
    EXPECT_TRUE(Sent().empty());
    EXPECT_EQ(SirfBaudrateIdx, -1);
    EXPECT_EQ(ReadSetting(u"SirfBaudrateIdx"), -1);
    EXPECT_EQ(ProtocolMode.load(), kProtocolNmea);

    // The list still has 38400 selected after the No, so a second click repeats the same request.
    platform::ScriptMessageBoxAnswer(platform::IDYES);
    ASSERT_TRUE(platform::UserClick(kSwitchToSirfDialog, kSwitchToSirfButton));
    EXPECT_EQ(SentText(), "$PSRF100,0,38400,8,1,0*3C\r\n");
    EXPECT_EQ(SirfBaudrateIdx, 5);

    // The rate the driver reported needs no question.
    Boxes();
    // 4800 equals DriverBaudRate, which the switch just sent has not changed.
    ASSERT_TRUE(platform::UserSelect(kSwitchToSirfDialog, kSirfBaudList, 2));  // 4800
    ASSERT_TRUE(platform::UserClick(kSwitchToSirfDialog, kSwitchToSirfButton));
    EXPECT_EQ(Boxes(), std::vector<Box>{});
    EXPECT_EQ(SentText(), "$PSRF100,0,4800,8,1,0*0F\r\n");
}

// A saved index outside the list leaves nothing selected; the switch then
// refuses instead of reading the command table out of its bounds.
TEST_F(SwitchToSirfTest, SwitchWithNoRateChosenIsRefused) {
    // Just past the list, far past it and below it. -1 is left out because it means that nothing
    // is saved, and then a rate is proposed.
    for (int32_t saved : {8, 200, -2}) {
        SCOPED_TRACE(saved);
        SirfBaudrateIdx = saved;
        OpenSwitchToSirfDialog();
        // Makes sure that the refusal tested below comes from an empty selection; otherwise the
        // click would send a command.
        ASSERT_EQ(platform::GetControlSelection(kSwitchToSirfDialog, kSirfBaudList), -1);
        ASSERT_TRUE(platform::UserClick(kSwitchToSirfDialog, kSwitchToSirfButton));
        EXPECT_EQ(Boxes(), (std::vector<Box>{{"Bad selection", "Baudrate"}}));
        EXPECT_TRUE(Sent().empty());
        EXPECT_EQ(SirfBaudrateIdx, saved);
        EXPECT_EQ(ReadSetting(u"SirfBaudrateIdx"), -1);
        EXPECT_EQ(ProtocolMode.load(), kProtocolNmea);
    }
}

TEST_F(SwitchToSirfTest, SetSendsTheSentenceAndShowsTheAnswer) {
    OpenSwitchToSirfDialog();
    // Put there to show that sending clears the answer to an earlier sentence.
    platform::SetControlText(kSwitchToSirfDialog, kSentenceReplyControl, u"old answer");
    ASSERT_TRUE(platform::UserClick(kSwitchToSirfDialog, kSendSentenceButton));
    EXPECT_EQ(SentText(), "$PSRF105,1*3E\r\n");
    EXPECT_EQ(Text(kSwitchToSirfDialog, kSentenceReplyControl), "");
    EXPECT_EQ(SentenceReplyPending.load(), 1);

    // The first text sentence uses up the pending reply, so the second does not overwrite the
    // answer.
    FeedBytes(Sentence("PSRFTXT,Version 2.3.2") + Sentence("PSRFTXT,Next"));
    EXPECT_EQ(Text(kSwitchToSirfDialog, kSentenceReplyControl), "Version 2.3.2");

    // At most 79 characters are sent.
    Type(kSwitchToSirfDialog, kSentenceEdit, std::string(100, 'A'));
    ASSERT_TRUE(platform::UserClick(kSwitchToSirfDialog, kSendSentenceButton));
    // The limit applies to the typed text, before "$" and the checksum are added, and the checksum
    // covers the cut text: 79 times "A" gives 41, whereas 100 times would give 00.
    EXPECT_EQ(SentText(), Sentence(std::string(79, 'A')));
}

// An NMEA receiver at 4800 with no port open: the switch neither asks about
// the rate nor keeps 38400 for the next Open, and the free sentence is not
// taken as sent (no answer awaited).
TEST_F(SwitchToSirfTest, WithNoPortOpenNothingIsSentOrSaved) {
    PortHandle.store(-1);
    DriverBaudRate = 4800;
    BaudrateIdx = 3;
    OpenSwitchToSirfDialog();
    ASSERT_TRUE(platform::UserSelect(kSwitchToSirfDialog, kSirfBaudList, 5));  // 38400
    // Were the rate question asked, this Yes would let the switch go on; the single box below
    // shows that the port is checked first.
    platform::ScriptMessageBoxAnswer(platform::IDYES);  // a Yes to any question
    ASSERT_TRUE(platform::UserClick(kSwitchToSirfDialog, kSwitchToSirfButton));
    const auto boxes = platform::TakeMessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(platform::ToUtf8(boxes[0].text), "No port is open. Open one in Comm first.");
    EXPECT_EQ(boxes[0].caption, u"Switch to SiRF");
    EXPECT_EQ(boxes[0].style, platform::MB_OK | platform::MB_ICONINFORMATION);
    EXPECT_EQ(boxes[0].owner, kSwitchToSirfDialog);
    EXPECT_TRUE(Sent().empty());
    EXPECT_EQ(SirfBaudrateIdx, -1);
    EXPECT_EQ(ReadSetting(u"SirfBaudrateIdx"), -1);
    // Still the connection's own rate. A changed index would make the next Open use a rate the
    // receiver was never told about.
    EXPECT_EQ(BaudrateIdx, 3);
    EXPECT_EQ(ProtocolMode.load(), kProtocolNmea);

    platform::SetControlText(kSwitchToSirfDialog, kSentenceReplyControl, u"old answer");
    ASSERT_TRUE(platform::UserClick(kSwitchToSirfDialog, kSendSentenceButton));
    EXPECT_EQ(Boxes(), (std::vector<Box>{{"No port is open. Open one in Comm first.", "Set"}}));
    EXPECT_TRUE(Sent().empty());
    EXPECT_EQ(SentenceReplyPending.load(), 0);
    // The refusal comes before the answer field is cleared, so the earlier answer stays readable.
    EXPECT_EQ(Text(kSwitchToSirfDialog, kSentenceReplyControl), "old answer");
}

TEST_F(SwitchToSirfTest, ClosingEndsTheDialogAndItsPendingReply) {
    OpenSwitchToSirfDialog();
    // Leaves a reply pending, so that closing has something to reset.
    ASSERT_TRUE(platform::UserClick(kSwitchToSirfDialog, kSendSentenceButton));
    ASSERT_TRUE(platform::SendCommand(kSwitchToSirfDialog, 0, platform::UiEvent::Closing));
    EXPECT_FALSE(platform::DialogIsOpen(kSwitchToSirfDialog));
    EXPECT_EQ(platform::ActiveDialog(), platform::kNoDialog);
    // The receiver's text goes to the status screen again, not to a closed
    // dialog.
    EXPECT_EQ(SentenceReplyPending.load(), 0);
    // Emptied first, so that "After" can have come from nothing but the sentence fed next.
    ClearStatusScreen();
    FeedBytes(Sentence("PSRFTXT,After"));
    EXPECT_NE(ScreenLine(11).find("After"), std::string::npos);
}

// --- page 129 --------------------------------------------------------------------

class SwitchToNmeaTest : public SwitchTest {
  protected:
    // The order counts: the base set-up stores the NMEA mode, in which Set is disabled, so the
    // mode must be replaced after it and before the page is opened.
    void SetUp() override {
        SwitchTest::SetUp();
        ProtocolMode.store(kProtocolSwitchSent);  // Set enabled, no poll at set-up
        OpenSheetAt(kSwitchToNmeaPage);
    }
    // Fills the rows from the top, one text per row, so the list must not be longer than
    // kNmeaRateCombos.
    static void TypeRates(const std::vector<std::string>& rates) {
        for (size_t i = 0; i < rates.size(); ++i)
            Type(kSwitchToNmeaPage, kNmeaRateCombos[i], rates[i]);
    }
    static bool PressSet() { return platform::UserClick(kSwitchToNmeaPage, kSwitchToNmeaSet); }
};

TEST_F(SwitchToNmeaTest, SetUpProposesTheDefaultRates) {
    std::vector<std::string> shown;
    for (int combo : kNmeaRateCombos) shown.push_back(Text(kSwitchToNmeaPage, combo));
    // The rows run GGA, GLL, GSA, GSV, RMC, VTG, MSS, user 8, ZDA, user 10; the captions in a
    // later test follow the same order.
    EXPECT_EQ(shown, (std::vector<std::string>{"1", "1", "5", "5", "1", "1", "0", "0", "0", "0"}));
}

TEST_F(SwitchToNmeaTest, SetSendsMessage129ByteForByteAndSavesTheChoices) {
    ASSERT_TRUE(PressSet());  // the defaults, checksums on, debug indeterminate, 4800
    EXPECT_EQ(Boxes(), std::vector<Box>{});
    // Byte 1 is the debug mode, 2 for an indeterminate box. Ten pairs of rate and checksum flag
    // follow, then the baud rate, high byte first: 18 * 256 + 192 = 4800.
    EXPECT_EQ(SentPayloads(), (std::vector<Bytes>{{129, 2, 1, 1, 1, 1, 5, 1, 5, 1, 1,  1,
                                                   1,   1, 0, 1, 0, 1, 0, 1, 0, 1, 18, 192}}));
    const int32_t rates[] = {1, 1, 5, 5, 1, 1, 0, 0, 0, 0};
    for (int i = 0; i < kNmeaRateCount; ++i) {
        char16_t name[32];
        platform::FormatWide(name, 32, "NmeaIntervalIdx%02d", i + 1);
        // The value names count from 01, the rows from 0. What is stored is the rate in seconds
        // itself.
        EXPECT_EQ(ReadSetting(name), rates[i]) << i;
    }
    EXPECT_EQ(ReadSetting(u"NmeaBaudrateIdx"), 2);
    // Index 2 of this list is 4800, which is index 3 in the connection's list.
    EXPECT_EQ(BaudrateIdx, 3);
    EXPECT_EQ(ProtocolMode.load(), kProtocolSwitchSent);
}

TEST_F(SwitchToNmeaTest, ChecksumsDebugModeAndRateGoIntoTheirBytes) {
    TypeRates({"0", "2", "10", "255", "3", "0", "1", "7", "9", "30"});
    ASSERT_TRUE(
        platform::UserSetCheck(kSwitchToNmeaPage, kUseChecksumsCheck, platform::kUnchecked));
    ASSERT_TRUE(platform::UserSetCheck(kSwitchToNmeaPage, kDebugMessagesCheck, platform::kChecked));
    ASSERT_TRUE(platform::UserSelect(kSwitchToNmeaPage, kNmeaBaudList, 6));  // 57600
    ASSERT_TRUE(PressSet());
    // All checksum flags are 0 now, 255 is the highest rate allowed, and 57600 is 0xE100. A
    // checked debug box gives 0 in byte 1, an unchecked one gives 1, as the second press shows.
    EXPECT_EQ(SentPayloads(), (std::vector<Bytes>{{129, 0, 0, 0, 2, 0, 10, 0,  255, 0,    3,   0, 0,
                                                   0,   1, 0, 7, 0, 9, 0,  30, 0,   0xE1, 0x00}}));
    ASSERT_TRUE(
        platform::UserSetCheck(kSwitchToNmeaPage, kDebugMessagesCheck, platform::kUnchecked));
    ASSERT_TRUE(PressSet());
    EXPECT_EQ(SentPayloads().at(0).at(1), 1);
}

TEST_F(SwitchToNmeaTest, TheFirstBadRateIsRefusedWithItsRowsName) {
    const char* captions[] = {"GGA Update Rate",    "GLL Update Rate",    "GSA Update Rate",
                              "GSV Update Rate",    "RMC Update Rate",    "VTG Update Rate",
                              "MSS Update Rate",    "User 8 Update Rate", "ZDA Update Rate",
                              "User 10 Update Rate"};
    for (int row = 0; row < kNmeaRateCount; ++row) {
        // Besides the numbers just outside the range, texts that a lenient conversion would accept
        // in part: trailing letters, a letter O for a zero, an exponent, a decimal point.
        for (const char* bad : {"256", "-1", "", "x", "12abc", "1O", "1e2", "1.5"}) {
            SCOPED_TRACE(std::to_string(row) + ": " + bad);
            // Restores good values, since the pass before left one or two bad rows behind.
            TypeRates({"1", "1", "5", "5", "1", "1", "0", "0", "0", "0"});
            Type(kSwitchToNmeaPage, kNmeaRateCombos[row], bad);
            // A second bad row right below proves that the box names the upper one. The last row
            // has no successor.
            if (row + 1 < kNmeaRateCount) Type(kSwitchToNmeaPage, kNmeaRateCombos[row + 1], "300");
            ASSERT_TRUE(PressSet());
            EXPECT_EQ(Boxes(), (std::vector<Box>{{"Range 0-255 s", captions[row]}}));
            EXPECT_TRUE(Sent().empty());
            // Row 1 would be saved first, so its absence shows that the rates are all checked
            // before any is stored.
            EXPECT_EQ(ReadSetting(u"NmeaIntervalIdx01"), -1);
        }
    }
}

TEST_F(SwitchToNmeaTest, ARateOfThreeIsSavedAndShownNextTime) {
    Type(kSwitchToNmeaPage, kNmeaRateCombos[3], "3");
    ASSERT_TRUE(PressSet());
    // Row 3 has its rate in byte 2 + 2 * 3 = 8.
    EXPECT_EQ(SentPayloads().at(0).at(8), 3);
    EXPECT_EQ(ReadSetting(u"NmeaIntervalIdx04"), 3);
    OpenSheetAt(kSwitchToNmeaPage);
    EXPECT_EQ(Text(kSwitchToNmeaPage, kNmeaRateCombos[3]), "3");
}

// With a connection at 115200 and nothing saved the list has no entry for
// the rate: Set refuses instead of sending a rate of 0.
TEST_F(SwitchToNmeaTest, SetWithNoRateChosenIsRefused) {
    DriverBaudRate = 4800;
    BaudrateIdx = 8;
    // Opened again because set-up opened the page with a driver rate of 9600, and the proposal is
    // made at opening.
    OpenSheetAt(kSwitchToNmeaPage);
    ASSERT_EQ(platform::GetControlSelection(kSwitchToNmeaPage, kNmeaBaudList), -1);
    ASSERT_TRUE(PressSet());
    EXPECT_EQ(Boxes(), (std::vector<Box>{{"Bad selection", "Baudrate"}}));
    EXPECT_TRUE(Sent().empty());
    EXPECT_EQ(ReadSetting(u"NmeaBaudrateIdx"), -1);
    EXPECT_EQ(ReadSetting(u"NmeaIntervalIdx01"), -1);
    EXPECT_EQ(BaudrateIdx, 8);
    EXPECT_EQ(ProtocolMode.load(), kProtocolSwitchSent);
}

TEST_F(SwitchToNmeaTest, AnotherRateOnAPortNotAt9600IsAskedFirst) {
    DriverBaudRate = 38400;
    // In this mode Set is enabled too, and a changed mode can be seen afterwards; the one from
    // set-up already equals what a successful switch stores.
    ProtocolMode.store(kProtocolSirf);
    OpenSheetAt(kSwitchToNmeaPage);
    Sent();  // page 132's poll
    platform::ScriptMessageBoxAnswer(platform::IDNO);
    ASSERT_TRUE(PressSet());  // 4800 proposed (BaudrateIdx -1)
    auto boxes = platform::TakeMessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(platform::ToUtf8(boxes[0].text), kQuestion);
    EXPECT_EQ(boxes[0].caption, u"Baudrate");
    EXPECT_EQ(boxes[0].style,
              platform::MB_YESNO | platform::MB_ICONQUESTION | platform::MB_DEFBUTTON2);
    EXPECT_TRUE(Sent().empty());
    EXPECT_EQ(ReadSetting(u"NmeaBaudrateIdx"), -1);
    EXPECT_EQ(ProtocolMode.load(), kProtocolSirf);

    platform::ScriptMessageBoxAnswer(platform::IDYES);
    ASSERT_TRUE(PressSet());
    // One payload in all: the refused press has left nothing that would be sent along now.
    EXPECT_EQ(SentPayloads().size(), 1u);
    EXPECT_EQ(ProtocolMode.load(), kProtocolSwitchSent);
}

TEST_F(SwitchToNmeaTest, WithNoPortOpenNothingIsSentOrSaved) {
    // Closed after the page was opened, so the check must happen at the press and not at set-up.
    PortHandle.store(-1);
    ASSERT_TRUE(PressSet());  // the defaults, which a port would take
    EXPECT_EQ(Boxes(), (std::vector<Box>{{"No port is open. Open one in Comm first.", "Set"}}));
    EXPECT_TRUE(Sent().empty());
    EXPECT_EQ(ReadSetting(u"NmeaBaudrateIdx"), -1);
    EXPECT_EQ(ReadSetting(u"NmeaIntervalIdx01"), -1);
    EXPECT_EQ(BaudrateIdx, -1);
    EXPECT_EQ(ProtocolMode.load(), kProtocolSwitchSent);  // as before the press
}

TEST_F(SwitchToNmeaTest, SetIsDisabledInNmeaMode) {
    ProtocolMode.store(kProtocolNmea);
    // Set-up opened the page with Set enabled; opening it again applies the new mode to the
    // button.
    OpenSheetAt(kSwitchToNmeaPage);
    EXPECT_FALSE(platform::ControlEnabled(kSwitchToNmeaPage, kSwitchToNmeaSet));
}

}  // namespace

// Pages 136 "Mode Control", 143 "Static Navigation", 137 "DOP Mask", 139
// "Elevation Mask" and 140 "Power Mask": each Set's checks in their order
// with their texts, the payloads byte for byte, and each answer's fill sent
// back unchanged by an immediate Set.
#include "config_test_support.h"

namespace {

// Checks five navigation pages in both directions: typed inputs become a payload or a refusal box,
// and received answers become control contents. The Set tests start from a list of valid inputs,
// and their rows replace some of them and name the box or bytes expected. The protocol mode is
// stored before a page opens, because opening in SiRF mode could send a poll that would mix with
// the messages under test.
class NavigationPagesTest : public ConfigTest {
  protected:
    void SetUp() override {
        ConfigTest::SetUp();
        ProtocolMode.store(kProtocolNone);  // buttons enabled, no automatic poll
    }
    // Opens the page and insists that nothing was sent by doing so. Later checks compare the whole
    // list of sent payloads, so a stray poll here would make them fail for the wrong reason.
    void Open(platform::DialogId page) {
        OpenSheetAt(page);
        ASSERT_EQ(SentPayloads(), std::vector<Bytes>{});
    }
};

// Several refusal rows break two fields at once and expect the box of the earlier one. This pins
// the order of the checks: degraded mode, altitude, hold mode, hold source, degraded time-out,
// dead reckoning time-out, track smoothing.
TEST_F(NavigationPagesTest, ModeControlSet) {
    Open(kModeControlPage);
    // Lists take an index, with "-1" for no selection; check boxes take 0, 1 or 2, where 2 is the
    // indeterminate state.
    const std::vector<Input> valid = {
        {kDegradedModeList, "0"},     {kAltitudeEdit, "-250"},
        {kAltHoldModeList, "1"},      {kAltHoldSourceList, "1"},
        {kDegradedTimeoutEdit, "60"}, {kDeadReckoningTimeoutEdit, "90"},
        {kTrackSmoothingCheck, "1"},
    };
    // An empty altitude gets the same box as one out of range, so it is not read as 0.
    const Box altitude{"Range -1000 to +10000 m", "Altitude"};
    // In the payload, byte 3 is the degraded mode, bytes 6-7 the altitude, 8 and 9 the hold mode
    // and source, 11 and 12 the time-outs, and 13 the smoothing flag. The altitude is a signed
    // 16-bit number with the high byte first: -1000 is 65536 - 1000 = 64536, or FC 18, and 10000
    // is 27 10.
    RunSetCases(kModeControlPage, kModeControlSet, valid,
                {
                    {"altitude -250 is FF 06",
                     {},
                     {},
                     {136, 0, 0, 0, 0, 0, 0xFF, 0x06, 1, 1, 0, 60, 90, 1}},
                    {"both ends of every range",
                     {{kDegradedModeList, "4"},
                      {kAltitudeEdit, "-1000"},
                      {kAltHoldModeList, "2"},
                      {kAltHoldSourceList, "0"},
                      {kDegradedTimeoutEdit, "0"},
                      {kDeadReckoningTimeoutEdit, "120"},
                      {kTrackSmoothingCheck, "0"}},
                     {},
                     {136, 0, 0, 4, 0, 0, 0xFC, 0x18, 2, 0, 0, 0, 120, 0}},
                    {"altitude 10000",
                     {{kAltitudeEdit, "10000"}},
                     {},
                     {136, 0, 0, 0, 0, 0, 0x27, 0x10, 1, 1, 0, 60, 90, 1}},
                    {"altitude -1001", {{kAltitudeEdit, "-1001"}}, altitude, {}},
                    {"altitude 10001", {{kAltitudeEdit, "10001"}}, altitude, {}},
                    {"altitude empty", {{kAltitudeEdit, ""}}, altitude, {}},
                    {"degraded mode first",
                     {{kDegradedModeList, "-1"}, {kAltitudeEdit, "x"}},
                     {"Bad selection", "Degraded Mode"},
                     {}},
                    {"altitude before hold mode",
                     {{kAltitudeEdit, "-1001"}, {kAltHoldModeList, "-1"}},
                     altitude,
                     {}},
                    {"hold mode",
                     {{kAltHoldModeList, "-1"}, {kAltHoldSourceList, "-1"}},
                     {"Bad selection", "Alt Hold Mode"},
                     {}},
                    {"hold source",
                     {{kAltHoldSourceList, "-1"}, {kDegradedTimeoutEdit, "121"}},
                     {"Bad selection", "Alt Hold Source"},
                     {}},
                    {"degraded time-out",
                     {{kDegradedTimeoutEdit, "121"}, {kDeadReckoningTimeoutEdit, "-1"}},
                     {"Range 0-120 s", "Degraded Time Out"},
                     {}},
                    {"dead reckoning time-out",
                     {{kDeadReckoningTimeoutEdit, "-1"}, {kTrackSmoothingCheck, "2"}},
                     {"Range 0-120 s", "DR Time Out"},
                     {}},
                    {"track smoothing",
                     {{kTrackSmoothingCheck, "2"}},
                     {"Indeterminate", "Track Smoothing"},
                     {}},
                });
}

TEST_F(NavigationPagesTest, StaticNavigationSet) {
    Open(kStaticNavigationPage);
    // The third state of the check box has no byte value to stand for it, so it is refused instead
    // of being sent as on or off.
    RunSetCases(kStaticNavigationPage, kStaticNavigationSet, {{kStaticNavigationCheck, "1"}},
                {
                    {"on", {}, {}, {143, 1}},
                    {"off", {{kStaticNavigationCheck, "0"}}, {}, {143, 0}},
                    {"indeterminate",
                     {{kStaticNavigationCheck, "2"}},
                     {"Indeterminate", "Static Navigation Flag"},
                     {}},
                });
}

TEST_F(NavigationPagesTest, DopMaskSet) {
    Open(kDopMaskPage);
    // The four values differ, so two fields swapped in the payload would show up.
    const std::vector<Input> valid = {
        {kDopSelectionList, "2"}, {kGdopEdit, "10"}, {kPdopEdit, "12"}, {kHdopEdit, "14"}};
    // The limits are tested on both sides: 1 and 50 go out, 0 and 51 are refused. Rows with two
    // faults fix the order as selection, GDOP, PDOP, HDOP; for example, GDOP 0 with PDOP 51 must
    // name GDOP.
    RunSetCases(
        kDopMaskPage, kDopMaskSet, valid,
        {
            {"valid", {}, {}, {137, 2, 10, 12, 14}},
            {"1 and 50",
             {{kDopSelectionList, "4"}, {kGdopEdit, "1"}, {kPdopEdit, "50"}, {kHdopEdit, "1"}},
             {},
             {137, 4, 1, 50, 1}},
            {"no selection",
             {{kDopSelectionList, "-1"}, {kGdopEdit, "0"}},
             {"Bad selection", "DOP Selection"},
             {}},
            {"GDOP 0", {{kGdopEdit, "0"}, {kPdopEdit, "51"}}, {"Range 1-50", "GDOP Value"}, {}},
            {"PDOP 51", {{kPdopEdit, "51"}, {kHdopEdit, "0"}}, {"Range 1-50", "PDOP Value"}, {}},
            {"HDOP 0", {{kHdopEdit, "0"}}, {"Range 1-50", "HDOP Value"}, {}},
            {"HDOP 51", {{kHdopEdit, "51"}}, {"Range 1-50", "HDOP Value"}, {}},
        });
}

// The page takes degrees as decimal text and sends signed 16-bit tenths, so 10.5 travels as 105.
// The rows cover the rounding, the limits and what counts as a number.
TEST_F(NavigationPagesTest, ElevationMaskSetReadsDecimalsInTenths) {
    Open(kElevationMaskPage);
    const std::vector<Input> valid = {{kTrackingElevationEdit, "10.5"},
                                      {kNavigationElevationEdit, "5"}};
    // Both fields have the same range text, so the caption alone tells which of them was refused.
    const Box tracking{"Range -20.0 to 90.0 \u00B0", "Tracking Mask"};
    const Box navigation{"Range -20.0 to 90.0 \u00B0", "Navigation Mask"};
    // Builds the expected message from two values in tenths, high byte first. The value is made
    // unsigned before the shift, so a negative one gives its two's complement bytes: -73 is FFB7
    // and becomes FF B7.
    auto tenths = [](int16_t t, int16_t n) {
        return Bytes{139, static_cast<uint8_t>(static_cast<uint16_t>(t) >> 8),
                     static_cast<uint8_t>(t & 0xFF),
                     static_cast<uint8_t>(static_cast<uint16_t>(n) >> 8),
                     static_cast<uint8_t>(n & 0xFF)};
    };
    // Rounding goes to the nearest tenth with halves away from zero: 12.34 gives 123, 12.25 is
    // 122.5 tenths and gives 123, and -7.25 is -72.5 and gives -73. The limits are written as raw
    // bytes, -200 as FF 38 and 900 as 03 84, so they don't depend on the helper above. In the
    // 19-character row the cut falls right after the 9, which loses ".5" and leaves 90 tenths.
    RunSetCases(
        kElevationMaskPage, kElevationMaskSet, valid,
        {
            {"10.5 and 5", {}, {}, tenths(105, 50)},
            {"-20 and 90",
             {{kTrackingElevationEdit, "-20"}, {kNavigationElevationEdit, "90"}},
             {},
             {139, 0xFF, 0x38, 0x03, 0x84}},
            {"12.34 and 12.25",
             {{kTrackingElevationEdit, "12.34"}, {kNavigationElevationEdit, "12.25"}},
             {},
             tenths(123, 123)},
            {"halves away from zero",
             {{kTrackingElevationEdit, "-7.25"}, {kNavigationElevationEdit, "0.05"}},
             {},
             tenths(-73, 1)},
            // Text without a number is refused like a number out of range;
            // nan, inf and hexadecimal forms are such text.
            {"text without a number",
             {{kTrackingElevationEdit, "abc"}, {kNavigationElevationEdit, ""}},
             tracking,
             {}},
            {"empty", {{kNavigationElevationEdit, ""}}, navigation, {}},
            {"nan", {{kTrackingElevationEdit, "nan"}}, tracking, {}},
            {"inf", {{kNavigationElevationEdit, "inf"}}, navigation, {}},
            {"hex", {{kTrackingElevationEdit, "0x1A"}}, tracking, {}},
            {"-infinity", {{kNavigationElevationEdit, "-infinity"}}, navigation, {}},
            {"text after the number", {{kTrackingElevationEdit, " 45.5deg"}}, tracking, {}},
            {"blanks around the number", {{kTrackingElevationEdit, " 45.5 "}}, {}, tenths(455, 50)},
            {"the first 19 characters",
             {{kTrackingElevationEdit, "0000000000000000009.5"}},
             {},
             tenths(90, 50)},
            {"90.1",
             {{kTrackingElevationEdit, "90.1"}, {kNavigationElevationEdit, "-21"}},
             tracking,
             {}},
            {"-20.1", {{kTrackingElevationEdit, "-20.1"}}, tracking, {}},
            {"too large for a double", {{kTrackingElevationEdit, "1e999"}}, tracking, {}},
            {"navigation 90.1", {{kNavigationElevationEdit, "90.1"}}, navigation, {}},
            {"navigation -20.1", {{kNavigationElevationEdit, "-20.1"}}, navigation, {}},
        });
}

TEST_F(NavigationPagesTest, PowerMaskSet) {
    Open(kPowerMaskPage);
    // Here 0 is a valid value, unlike on the DOP page, and each mask is sent as one byte. When
    // both are 51, the tracking mask is reported, because it is checked first.
    RunSetCases(kPowerMaskPage, kPowerMaskSet,
                {{kTrackingPowerEdit, "28"}, {kNavigationPowerEdit, "30"}},
                {
                    {"valid", {}, {}, {140, 28, 30}},
                    {"0 and 50",
                     {{kTrackingPowerEdit, "0"}, {kNavigationPowerEdit, "50"}},
                     {},
                     {140, 0, 50}},
                    {"tracking 51",
                     {{kTrackingPowerEdit, "51"}, {kNavigationPowerEdit, "51"}},
                     {"Range 0-50 dBHz", "Tracking Mask"},
                     {}},
                    {"navigation 51",
                     {{kNavigationPowerEdit, "51"}},
                     {"Range 0-50 dBHz", "Navigation Mask"},
                     {}},
                    {"navigation -1",
                     {{kNavigationPowerEdit, "-1"}},
                     {"Range 0-50 dBHz", "Navigation Mask"},
                     {}},
                });
}

// Each answer fills its page; Set at once sends the same payload back.
TEST_F(NavigationPagesTest, AnswersFillThePagesAndGoBackUnchanged) {
    // One payload serves as the answer fed in and as the message expected back, so a row needs no
    // separate expected value.
    struct Case {
        platform::DialogId page;
        int setButton;
        Bytes payload;
    } cases[] = {
        {kModeControlPage, kModeControlSet, {136, 0, 0, 3, 0, 0, 0xFE, 0x0C, 2, 1, 0, 120, 0, 1}},
        {kModeControlPage, kModeControlSet, {136, 0, 0, 0, 0, 0, 0x27, 0x10, 0, 0, 0, 0, 7, 0}},
        {kStaticNavigationPage, kStaticNavigationSet, {143, 1}},
        {kStaticNavigationPage, kStaticNavigationSet, {143, 0}},
        {kDopMaskPage, kDopMaskSet, {137, 4, 50, 1, 8}},
        {kElevationMaskPage, kElevationMaskSet, {139, 0xFF, 0xCE, 0x03, 0x84}},  // -5.0, 90.0
        {kElevationMaskPage, kElevationMaskSet, {139, 0xFF, 0x38, 0x00, 0x7B}},  // -20.0, 12.3
        {kPowerMaskPage, kPowerMaskSet, {140, 0, 50}},
    };
    // The sheet is shown once and the loop only switches pages. Pages with two rows are therefore
    // filled a second time over the values of the first, which must leave no trace.
    ShowConfigSheet();
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.payload[0]));
        ASSERT_TRUE(ShowConfigPage(c.page));
        Sent();  // the poll of a page first shown after an answer came
        // A value that lost its sign or its decimal on the way would come back changed. For
        // example, 00 7B is 123 tenths, must be shown as 12.3, and is read back as 123.
        ExpectRoundTrip(c.page, c.setButton, c.payload);
    }
}

TEST_F(NavigationPagesTest, AnswerFillsShowSignedAndDecimalValues) {
    Open(kModeControlPage);
    // FE 0C is 65036 unsigned, and 65036 - 65536 = -500, the altitude expected below.
    ReceiveAnswer({136, 0, 0, 2, 0, 0, 0xFE, 0x0C, 1, 0, 0, 30, 40, 1});
    EXPECT_EQ(Text(kModeControlPage, kAltitudeEdit), "-500");
    EXPECT_EQ(platform::GetControlSelection(kModeControlPage, kDegradedModeList), 2);
    // The text is checked beside the index, so a list with its items in another order would be
    // noticed.
    EXPECT_EQ(Text(kModeControlPage, kDegradedModeList), "Hold direction");
    EXPECT_EQ(platform::GetControlSelection(kModeControlPage, kAltHoldModeList), 1);
    EXPECT_EQ(platform::GetControlSelection(kModeControlPage, kAltHoldSourceList), 0);
    EXPECT_EQ(Text(kModeControlPage, kDegradedTimeoutEdit), "30");
    EXPECT_EQ(Text(kModeControlPage, kDeadReckoningTimeoutEdit), "40");
    EXPECT_EQ(platform::GetControlCheck(kModeControlPage, kTrackSmoothingCheck),
              platform::kChecked);

    // Any byte but 0 checks the box; an index beyond the list selects nothing.
    ReceiveAnswer({136, 0, 0, 9, 0, 0, 0, 0, 3, 2, 0, 0, 0, 0x80});
    // The three indexes received, 9, 3 and 2, lie just or far beyond lists that end at 4, 2 and 1.
    // The earlier selection must be cleared, not kept, or the page would show a mode that the
    // receiver did not report.
    EXPECT_EQ(platform::GetControlSelection(kModeControlPage, kDegradedModeList), -1);
    EXPECT_EQ(platform::GetControlSelection(kModeControlPage, kAltHoldModeList), -1);
    EXPECT_EQ(platform::GetControlSelection(kModeControlPage, kAltHoldSourceList), -1);
    EXPECT_EQ(platform::GetControlCheck(kModeControlPage, kTrackSmoothingCheck),
              platform::kChecked);

    ASSERT_TRUE(ShowConfigPage(kElevationMaskPage));
    ReceiveAnswer({139, 0xFF, 0xCE, 0x00, 0x7B});
    // FF CE is -50 tenths. Whole degrees keep their decimal, so the text is "-5.0" and not "-5".
    EXPECT_EQ(Text(kElevationMaskPage, kTrackingElevationEdit), "-5.0");
    EXPECT_EQ(Text(kElevationMaskPage, kNavigationElevationEdit), "12.3");
}

// An answer shorter than the page's payload, or for another page, changes
// nothing on the page showing.
TEST_F(NavigationPagesTest, ShortAndForeignAnswersChangeNothing) {
    Open(kDopMaskPage);
    // These values differ from what the three answers below would put in the same fields, so a
    // wrong fill can't go unnoticed.
    Enter(kDopMaskPage,
          {{kDopSelectionList, "1"}, {kGdopEdit, "7"}, {kPdopEdit, "8"}, {kHdopEdit, "9"}});
    ReceiveAnswer({137, 4, 50, 50});                              // one byte short
    ReceiveAnswer({136, 0, 0, 3, 0, 0, 0, 5, 1, 1, 0, 1, 2, 1});  // page 136's
    ReceiveAnswer({140, 20, 21});                                 // page 140's
    EXPECT_EQ(platform::GetControlSelection(kDopMaskPage, kDopSelectionList), 1);
    EXPECT_EQ(Text(kDopMaskPage, kGdopEdit), "7");
    EXPECT_EQ(Text(kDopMaskPage, kPdopEdit), "8");
    EXPECT_EQ(Text(kDopMaskPage, kHdopEdit), "9");
    ReceiveAnswer({137, 3, 10, 11, 12, 99});  // longer: the page's bytes are read
    // Besides the surplus byte being ignored, this shows that the page still accepts its own
    // answers after the ones it had to ignore.
    EXPECT_EQ(platform::GetControlSelection(kDopMaskPage, kDopSelectionList), 3);
    EXPECT_EQ(Text(kDopMaskPage, kHdopEdit), "12");
}

// The mode set in SetUp allows no automatic poll, so a message seen here comes from the Get
// button.
TEST_F(NavigationPagesTest, GetAsksForThePagesOwnParameters) {
    ShowConfigSheet();
    for (platform::DialogId page : {kModeControlPage, kStaticNavigationPage, kDopMaskPage,
                                    kElevationMaskPage, kPowerMaskPage}) {
        ASSERT_TRUE(ShowConfigPage(page));
        // The button ID differs from page to page. The last branch stands for the power mask page,
        // so a page added to the list above needs its own branch here.
        const int get = page == kModeControlPage        ? kModeControlGet
                        : page == kStaticNavigationPage ? kStaticNavigationGet
                        : page == kDopMaskPage          ? kDopMaskGet
                        : page == kElevationMaskPage    ? kElevationMaskGet
                                                        : kPowerMaskGet;
        ASSERT_TRUE(platform::UserClick(page, get));
        // The page's dialog ID doubles as the message ID asked for, so page 137 sends 168, 137.
        // Reading the list also empties it, and the next page starts from nothing.
        EXPECT_EQ(SentPayloads(), (std::vector<Bytes>{{168, static_cast<uint8_t>(page)}}));
        // No answer is fed in this test, so each Get has to replace the page that the previous one
        // left pending.
        EXPECT_EQ(PendingPoll.load(), page);
    }
}

}  // namespace

// Pages 151 "Trickle Power", 167 "Low Power" and 53 "Advanced Power
// Management": checks, payloads, the long-cycle warning, the fills from
// messages 43 and 19, and the measured on- and off-times of message 18.
#include "config/settings_pages.h"
#include "config_test_support.h"
#include "platform/clock.h"

namespace {

// Fixture for the tests of pages 151, 167 and 53. Its helpers build the two receiver messages that
// need more than a literal: message 19 with its long run of zeros, and message 18, whose effect
// depends on the clock.
class PowerPagesTest : public ConfigTest {
  protected:
    void SetUp() override {
        ConfigTest::SetUp();
        // Stored after the base set-up and before a test opens the sheet, so the pages are set up
        // with this mode whatever the base class left behind.
        ProtocolMode.store(kProtocolNone);
    }
    // Message 19 as the receiver answers poll 152: byte 1 and the bytes
    // from 49 on as given, the rest 0.
    static Bytes NavigationParameters(uint8_t valid, const Bytes& from49) {
        // Indexes 0 to 64. The length matters: LowPowerFills shows that a message 19 of 64 bytes
        // is dropped whole.
        Bytes p(65, 0);
        p[0] = 19;
        p[1] = valid;
        // Index 0 of from49 lands in byte 49 and index 15 in byte 64. A shorter list leaves zeros
        // behind it, a longer one is cut at the end of the message.
        for (size_t i = 0; i < from49.size() && 49 + i < p.size(); ++i) p[49 + i] = from49[i];
        return p;
    }
    // The clock is set before the message goes in, because the pages measure from the tick count
    // at the moment message 18 arrives.
    static void OkToSend(uint32_t tick, uint8_t flag) {
        platform::SetFakeTickCount(tick);
        ReceiveSirf({18, flag});
    }
};

TEST_F(PowerPagesTest, TricklePowerSet) {
    OpenSheetAt(kTricklePowerPage);
    // The starting input for the table below: a row lists just the controls it changes, then the
    // box it expects, then the payload. Rows that expect a box expect no payload.
    const std::vector<Input> valid = {
        {kPushToFixCheck, "1"}, {kDutyCycleEdit, "10"}, {kOnTimeEdit, "200"}};
    const Box duty{"Range 0.0-100.0 %", "Duty Cycle"};
    const Box onTime{"Range 200-900 ms", "On-Time"};
    // The payload holds push-to-fix in bytes 1-2, the duty cycle in tenths of a percent in bytes
    // 3-4 and the on-time in bytes 5-8, high byte first: 100.0 % is 1000, 0x03E8, and 900 ms is
    // 0x0384. 12.25 % is 122.5 tenths and goes out as 123. Rows with two bad inputs pin the order
    // of the checks: push-to-fix, duty cycle, on-time.
    RunSetCases(
        kTricklePowerPage, kTricklePowerSet, valid,
        {
            {"10 % of 200 ms: a 2 s cycle", {}, {}, {151, 0, 1, 0, 100, 0, 0, 0, 200}},
            {"2.1 %: 9.5 s, no warning",
             {{kDutyCycleEdit, "2.1"}},
             {},
             {151, 0, 1, 0, 21, 0, 0, 0, 200}},
            {"0 %: no warning",
             {{kDutyCycleEdit, "0"}, {kPushToFixCheck, "0"}},
             {},
             {151, 0, 0, 0, 0, 0, 0, 0, 200}},
            {"100.0 %",
             {{kDutyCycleEdit, "100.0"}, {kOnTimeEdit, "900"}},
             {},
             {151, 0, 1, 0x03, 0xE8, 0, 0, 0x03, 0x84}},
            {"halves up", {{kDutyCycleEdit, "12.25"}}, {}, {151, 0, 1, 0, 123, 0, 0, 0, 200}},
            {"nan", {{kDutyCycleEdit, "nan"}}, duty, {}},
            {"push-to-fix first",
             {{kPushToFixCheck, "2"}, {kDutyCycleEdit, "-1"}},
             {"Indeterminate", "Push-to-Fix Mode"},
             {}},
            {"100.1 %", {{kDutyCycleEdit, "100.1"}, {kOnTimeEdit, "1"}}, duty, {}},
            {"-0.1 %", {{kDutyCycleEdit, "-0.1"}}, duty, {}},
            {"inf", {{kDutyCycleEdit, "1e400"}}, duty, {}},
            {"199 ms", {{kOnTimeEdit, "199"}}, onTime, {}},
            {"901 ms", {{kOnTimeEdit, "901"}}, onTime, {}},
        });
}

// A cycle of 10 s or more asks first, Cancel preselected; Cancel sends nothing.
TEST_F(PowerPagesTest, TricklePowerWarnsOfALongCycle) {
    OpenSheetAt(kTricklePowerPage);
    // 200 ms at 2 % is 200 / 0.02 = 10000 ms, exactly the shortest cycle that warns. The 2.1 % row
    // of TricklePowerSet sits just below it.
    Enter(kTricklePowerPage, {{kPushToFixCheck, "0"}, {kDutyCycleEdit, "2"}, {kOnTimeEdit, "200"}});
    // The answer has to be scripted before the click, since the box is shown and answered while
    // the click is being handled.
    platform::ScriptMessageBoxAnswer(platform::IDCANCEL);
    ASSERT_TRUE(platform::UserClick(kTricklePowerPage, kTricklePowerSet));
    const std::vector<platform::RecordedMessageBox> boxes = platform::TakeMessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(platform::ToUtf8(boxes[0].text),
              "GPS will be on for only 200 milliseconds every 10 seconds. It may be VERY "
              "difficult to communicate with it. Try anyway?");
    EXPECT_EQ(platform::ToUtf8(boxes[0].caption), "Warning");
    // The second of the OK and Cancel buttons is Cancel, so pressing Enter by habit does not send
    // the command.
    EXPECT_EQ(boxes[0].style,
              platform::MB_OKCANCEL | platform::MB_ICONEXCLAMATION | platform::MB_DEFBUTTON2);
    EXPECT_EQ(SentPayloads(), std::vector<Bytes>{});

    // OK goes on; the period is rounded to whole seconds in the text.
    Enter(kTricklePowerPage, {{kDutyCycleEdit, "0.1"}, {kOnTimeEdit, "250"}});
    // 250 ms at 0.1 % is 250 / 0.001 = 250000 ms, hence the 250 seconds in the text.
    platform::ScriptMessageBoxAnswer(platform::IDOK);
    ASSERT_TRUE(platform::UserClick(kTricklePowerPage, kTricklePowerSet));
    const std::vector<Box> shown = Boxes();
    ASSERT_EQ(shown.size(), 1u);
    // The first sentence is 59 characters long; the rest of the text was compared in full above.
    EXPECT_EQ(shown[0].text.substr(0, 59),
              "GPS will be on for only 250 milliseconds every 250 seconds.");
    // 0.1 % is one tenth, so byte 4 is 1. Push-to-fix is still 0 from the first Enter, as the
    // second one does not touch it.
    EXPECT_EQ(SentPayloads(), (std::vector<Bytes>{{151, 0, 0, 0, 1, 0, 0, 0, 250}}));
}

TEST_F(PowerPagesTest, TricklePowerAnswerFillsAndGoesBack) {
    OpenSheetAt(kTricklePowerPage);
    // 125 tenths must show as 12.5, and 0x012C as 300 ms.
    ReceiveAnswer({151, 0, 1, 0, 125, 0, 0, 0x01, 0x2C});
    EXPECT_EQ(platform::GetControlCheck(kTricklePowerPage, kPushToFixCheck), platform::kChecked);
    EXPECT_EQ(Text(kTricklePowerPage, kDutyCycleEdit), "12.5");
    EXPECT_EQ(Text(kTricklePowerPage, kOnTimeEdit), "300");
    // Takes what was sent up to here, so that the round trips below see their own payloads alone.
    Sent();
    // The answer fills the page and Set must send the same bytes. Neither of the two answers leads
    // to the long-cycle question: 900 ms at 100 % is a cycle of 0.9 s, and a duty cycle of 0 does
    // not warn.
    ExpectRoundTrip(kTricklePowerPage, kTricklePowerSet, {151, 0, 0, 0x03, 0xE8, 0, 0, 0x03, 0x84});
    ExpectRoundTrip(kTricklePowerPage, kTricklePowerSet, {151, 0, 1, 0, 0, 0, 0, 0, 200});
}

TEST_F(PowerPagesTest, LowPowerSet) {
    OpenSheetAt(kLowPowerPage);
    const std::vector<Input> valid = {{kMaxOffTimeEdit, "30000"},
                                      {kMaxSearchTimeEdit, "120000"},
                                      {kPushToFixPeriodEdit, "1800"},
                                      {kAdaptiveTricklePowerCheck, "1"}};
    // Three four-byte numbers, high byte first, then the adaptive flag in two bytes: 30000 is
    // 0x7530, 120000 is 0x01D4C0, 1800 is 0x0708. The first three refused rows also break the next
    // field, which pins the order of the checks: off time, search time, period, adaptive.
    RunSetCases(kLowPowerPage, kLowPowerSet, valid,
                {
                    {"defaults",
                     {},
                     {},
                     {167, 0, 0, 0x75, 0x30, 0, 0x01, 0xD4, 0xC0, 0, 0, 0x07, 0x08, 0, 1}},
                    {"the highest",
                     {{kMaxOffTimeEdit, "3600000"},
                      {kMaxSearchTimeEdit, "3600000"},
                      {kPushToFixPeriodEdit, "3600"},
                      {kAdaptiveTricklePowerCheck, "0"}},
                     {},
                     {167, 0, 0x36, 0xEE, 0x80, 0, 0x36, 0xEE, 0x80, 0, 0, 0x0E, 0x10, 0, 0}},
                    {"off time",
                     {{kMaxOffTimeEdit, "3600001"}, {kMaxSearchTimeEdit, "-1"}},
                     {"Range 0-3600000 ms\rDefault 30 s", "Max Off Time"},
                     {}},
                    {"search time",
                     {{kMaxSearchTimeEdit, "3600001"}, {kPushToFixPeriodEdit, "3601"}},
                     {"Range 0-3600000 ms\rDefault 120 s", "Max Acq. Search Time"},
                     {}},
                    {"period",
                     {{kPushToFixPeriodEdit, "3601"}, {kAdaptiveTricklePowerCheck, "2"}},
                     {"Range 0-3600 s\rDefault 1800 s", "Push-to-Fix Period"},
                     {}},
                    {"adaptive",
                     {{kAdaptiveTricklePowerCheck, "2"}},
                     {"Indeterminate", "Adaptive TricklePower"},
                     {}},
                });
}

TEST_F(PowerPagesTest, LowPowerFills) {
    OpenSheetAt(kLowPowerPage);
    Sent();
    // Besides checking the round trip, this leaves known values in the page, against which the
    // partial refill by message 19 can be seen.
    ExpectRoundTrip(kLowPowerPage, kLowPowerSet,
                    {167, 0, 0x36, 0xEE, 0x80, 0, 0, 0x03, 0xE8, 0, 0, 0x0E, 0x10, 0, 1});
    EXPECT_EQ(Text(kLowPowerPage, kMaxOffTimeEdit), "3600000");
    EXPECT_EQ(Text(kLowPowerPage, kPushToFixPeriodEdit), "3600");

    // Message 19 refills the two times only.
    ReceiveSirf(NavigationParameters(0, {0, 0, 0x27, 0x10, 0, 0, 0x13, 0x88}));
    // Message 19 has the two times in the opposite order to message 167: search time in bytes
    // 49-52 (0x2710 is 10000), off time in bytes 53-56 (0x1388 is 5000). Byte 1 is 0 here, so they
    // are taken without the flag that the APM bytes need.
    EXPECT_EQ(Text(kLowPowerPage, kMaxSearchTimeEdit), "10000");
    EXPECT_EQ(Text(kLowPowerPage, kMaxOffTimeEdit), "5000");
    EXPECT_EQ(Text(kLowPowerPage, kPushToFixPeriodEdit), "3600");
    EXPECT_EQ(platform::GetControlCheck(kLowPowerPage, kAdaptiveTricklePowerCheck),
              platform::kChecked);

    // One byte short of 65: ignored whole.
    Bytes shortAnswer = NavigationParameters(1, {0, 0, 0, 1, 0, 0, 0, 2});
    // The dropped byte lies behind both times, which are complete in the message. Still they must
    // not be taken: the fields would show 1 and 2.
    shortAnswer.pop_back();
    ReceiveSirf(shortAnswer);
    EXPECT_EQ(Text(kLowPowerPage, kMaxSearchTimeEdit), "10000");
    EXPECT_EQ(Text(kLowPowerPage, kMaxOffTimeEdit), "5000");
}

TEST_F(PowerPagesTest, AdvancedPowerSet) {
    OpenSheetAt(kAdvancedPowerPage);
    // The lists are given by index, and -1 in the rows below means that nothing is selected.
    const std::vector<Input> valid = {
        {kApmEnabledCheck, "1"},          {kApmFixesEdit, "3"},
        {kApmTimeBetweenFixesEdit, "10"}, {kApmHorizontalErrorList, "2"},
        {kApmVerticalErrorList, "7"},     {kApmResponseTimeEdit, "255"},
        {kApmAccuracyPriorityList, "1"},  {kApmDutyCycleEdit, "12"},
        {kApmTimingPriorityList, "2"},
    };
    // The duty cycle goes out in whole steps of 5 %, the remainder dropped: 12 gives 2, 5 gives 1,
    // 100 gives 20. Refused rows with two bad inputs break a field and the one checked after it,
    // so together they fix the order from APM Enabled to Timing Priority.
    RunSetCases(
        kAdvancedPowerPage, kAdvancedPowerSet, valid,
        {
            {"12 % is 2 steps of 5 %", {}, {}, {53, 1, 3, 10, 0, 2, 7, 255, 1, 2, 2, 0}},
            {"5 % and 100 %, 180 s",
             {{kApmDutyCycleEdit, "5"}, {kApmTimeBetweenFixesEdit, "180"}, {kApmEnabledCheck, "0"}},
             {},
             {53, 0, 3, 180, 0, 2, 7, 255, 1, 1, 2, 0}},
            {"100 %",
             {{kApmDutyCycleEdit, "100"}, {kApmFixesEdit, "0"}, {kApmResponseTimeEdit, "0"}},
             {},
             {53, 1, 0, 10, 0, 2, 7, 0, 1, 20, 2, 0}},
            {"enabled first",
             {{kApmEnabledCheck, "2"}, {kApmFixesEdit, "256"}},
             {"Indeterminate", "APM Enabled"},
             {}},
            {"fixes",
             {{kApmFixesEdit, "256"}, {kApmTimeBetweenFixesEdit, "9"}},
             {"Range 0-255", "Number of Fixes"},
             {}},
            {"9 s between fixes",
             {{kApmTimeBetweenFixesEdit, "9"}, {kApmHorizontalErrorList, "-1"}},
             {"Range 10-180", "Time Between Fixes"},
             {}},
            {"181 s between fixes",
             {{kApmTimeBetweenFixesEdit, "181"}},
             {"Range 10-180", "Time Between Fixes"},
             {}},
            {"horizontal",
             {{kApmHorizontalErrorList, "-1"}, {kApmVerticalErrorList, "-1"}},
             {"Bad selection", "Maximum Horizontal Error"},
             {}},
            {"vertical",
             {{kApmVerticalErrorList, "-1"}, {kApmResponseTimeEdit, "256"}},
             {"Bad selection", "Maximum Vertical Error"},
             {}},
            {"response",
             {{kApmResponseTimeEdit, "256"}, {kApmAccuracyPriorityList, "-1"}},
             {"Range 0-255", "Maximum Response Time"},
             {}},
            {"accuracy",
             {{kApmAccuracyPriorityList, "-1"}, {kApmDutyCycleEdit, "4"}},
             {"Bad selection", "Time Accuracy Priority"},
             {}},
            {"4 %",
             {{kApmDutyCycleEdit, "4"}, {kApmTimingPriorityList, "-1"}},
             {"Range 5-100%", "Power Duty Cycle"},
             {}},
            {"101 %", {{kApmDutyCycleEdit, "101"}}, {"Range 5-100%", "Power Duty Cycle"}, {}},
            {"timing", {{kApmTimingPriorityList, "-1"}}, {"Bad selection", "Timing Priority"}, {}},
        });
}

TEST_F(PowerPagesTest, AdvancedPowerFillsFromNavigationParameters) {
    OpenSheetAt(kAdvancedPowerPage);
    // Bytes 57-64: APM on with 5 steps (25 %), 3 fixes (0x0103: the low 8
    // bits), 45 s, errors 2 and 7, 200 s, priorities 2 and 1.
    const Bytes apm = {0, 0, 0, 0, 0, 0, 0, 0, 0x85, 0x01, 0x03, 0x00, 45, 0x27, 200, 0x09};
    ReceiveSirf(NavigationParameters(2, apm));  // byte 1 not 1: the APM bytes do not count
    // The check box and the edit still show their state from before any usable answer.
    EXPECT_EQ(platform::GetControlCheck(kAdvancedPowerPage, kApmEnabledCheck),
              platform::kIndeterminate);
    EXPECT_EQ(Text(kAdvancedPowerPage, kApmDutyCycleEdit), "");

    // The same bytes now count. 0x85 is the enable bit 0x80 plus 5 steps, 0x27 holds the errors 2
    // and 7 in its two halves, and 0x09, binary 1001, holds accuracy priority 2 (10) and timing
    // priority 1 (01).
    ReceiveSirf(NavigationParameters(1, apm));
    EXPECT_EQ(platform::GetControlCheck(kAdvancedPowerPage, kApmEnabledCheck), platform::kChecked);
    EXPECT_EQ(Text(kAdvancedPowerPage, kApmDutyCycleEdit), "25");
    EXPECT_EQ(Text(kAdvancedPowerPage, kApmFixesEdit), "3");
    EXPECT_EQ(Text(kAdvancedPowerPage, kApmTimeBetweenFixesEdit), "45");
    EXPECT_EQ(Text(kAdvancedPowerPage, kApmHorizontalErrorList), "10");
    EXPECT_EQ(Text(kAdvancedPowerPage, kApmVerticalErrorList), "No Max");
    EXPECT_EQ(Text(kAdvancedPowerPage, kApmResponseTimeEdit), "200");
    EXPECT_EQ(Text(kAdvancedPowerPage, kApmAccuracyPriorityList), "Max Horizontal Error");
    EXPECT_EQ(Text(kAdvancedPowerPage, kApmTimingPriorityList), "Time Between Fixes");

    // What the receiver reported goes back unchanged.
    ASSERT_TRUE(platform::UserClick(kAdvancedPowerPage, kAdvancedPowerSet));
    EXPECT_EQ(Boxes(), std::vector<Box>{});
    // 25 % turns back into 5 steps without loss. Of the 0x0103 fixes the page kept 3, so 3 is
    // sent.
    EXPECT_EQ(SentPayloads(), (std::vector<Bytes>{{53, 1, 3, 45, 0, 2, 7, 200, 2, 5, 1, 0}}));

    // 0x05 lacks the enable bit, so APM is off although steps are given. The bytes behind it are
    // 0, and error index 0 is the entry "1".
    ReceiveSirf(NavigationParameters(1, {0, 0, 0, 0, 0, 0, 0, 0, 0x05}));
    EXPECT_EQ(platform::GetControlCheck(kAdvancedPowerPage, kApmEnabledCheck),
              platform::kUnchecked);
    EXPECT_EQ(Text(kAdvancedPowerPage, kApmHorizontalErrorList), "1");
}

// Each measurement runs from the latest message 18 of the other kind; a
// message with the same flag as the last moves its time on silently.
TEST_F(PowerPagesTest, OkToSendMeasuresOnAndOffTimes) {
    for (platform::DialogId page : {kTricklePowerPage, kAdvancedPowerPage}) {
        SCOPED_TRACE(page);
        // Forgets the times and flag of the previous page's pass. Without it the second pass would
        // not start from a wake time of 0, and its first on-time would not be 5000.
        ResetSettingsPages();
        OpenSheetAt(page);
        OkToSend(5000, 0);  // wake time still 0: the ticks since their origin
        EXPECT_EQ(Text(page, kMeasuredOnTimeControl), "5000");
        EXPECT_EQ(Text(page, kMeasuredOffTimeControl), "");
        OkToSend(5800, 1);
        EXPECT_EQ(Text(page, kMeasuredOffTimeControl), "800");
        OkToSend(6000, 1);  // same flag: no display changes
        EXPECT_EQ(Text(page, kMeasuredOffTimeControl), "800");
        // 300 ms counts from the repeated awake message at 6000; from the first one at 5800 it
        // would be 500.
        OkToSend(6300, 0);
        EXPECT_EQ(Text(page, kMeasuredOnTimeControl), "300");
        OkToSend(6400, 0);
        // Likewise 1000 ms from the repeated message at 6400, not 1100 from 6300.
        OkToSend(7400, 2);  // any flag but 0 is awake
        EXPECT_EQ(Text(page, kMeasuredOffTimeControl), "1000");
        // Modulo 2^32 across the tick count's wrap.
        OkToSend(0xFFFFFF00u, 0);
        // 0x100 ticks up to the wrap and 0x100 after it make 512, which unsigned subtraction
        // yields directly.
        OkToSend(0x100u, 1);
        EXPECT_EQ(Text(page, kMeasuredOffTimeControl), "512");
        ReceiveSirf({18});  // too short: nothing
        // The flag of the last complete message stays.
        EXPECT_EQ(OkToSendState.lastFlag, 1);
        CloseConfigSheet();
    }
}

// Message 41 writes the UTC time of day into 1518 of pages 151 and 53.
TEST_F(PowerPagesTest, UtcFollowsMessage41) {
    Bytes geodetic(91, 0);
    geodetic[0] = 41;
    geodetic[15] = 7;     // hour
    geodetic[16] = 4;     // minute
    geodetic[17] = 0xE9;  // 59999 ms
    // Bytes 17-18 are milliseconds within the minute, high byte first: 0xE95F is 59743. The
    // display cuts them to 59; rounding would give 60.
    geodetic[18] = 0x5F;
    for (platform::DialogId page : {kTricklePowerPage, kAdvancedPowerPage}) {
        OpenSheetAt(page);
        ReceiveSirf(geodetic);
        EXPECT_EQ(Text(page, kUtcLabelControl), "07:04:59") << page;
    }
}

}  // namespace

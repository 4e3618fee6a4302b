// Number fields on every page read the whole text as one number: a text that
// is not a number (a typo like "1O", "12abc", an exponent in an integer field,
// "inf" in a decimal field) is refused with the field's own box and sends
// nothing, the way a number out of range is. Blanks around the number and a
// sign are allowed.
#include "config_test_support.h"

namespace {

// Types one odd text at a time into a form that is otherwise valid and presses Set. A refused text
// must raise the field's own box and send nothing. An accepted one must send the same bytes as a
// plain spelling of the number, so the rows need no payloads of their own. The expected bytes are
// captured from a first Set with the plain spelling, then compared with those of a second Set with
// the odd text.
class NumberFieldsTest : public ConfigTest {
  protected:
    void SetUp() override {
        ConfigTest::SetUp();
        ProtocolMode.store(kProtocolNone);  // buttons enabled, no automatic poll
    }
    // A page with inputs its Set accepts.
    struct Form {
        // Every input listed must be acceptable to Set, or a row could be refused for a field
        // other than the one it tests.
        platform::DialogId page;
        int set;
        std::vector<Input> valid;
    };
    // (page, field, text) -> the field's box, or the payload that `sameAs`
    // typed in its place sends.
    struct FieldCase {
        // Points to a form that is local to the test and has to outlive the rows.
        const Form* form;
        int control;
        const char* text;
        Box refusal;         // empty: accepted
        // Must not be null when the refusal is empty, because it is then typed into the field.
        // Refused rows leave it null, and it is not read for them.
        const char* sameAs;  // for an accepted text
    };
};

TEST_F(NumberFieldsTest, TextThatIsNotANumberIsRefusedLikeANumberOutOfRange) {
    const Form modeControl{kModeControlPage,
                           kModeControlSet,
                           {{kDegradedModeList, "0"},
                            {kAltitudeEdit, "-250"},
                            {kAltHoldModeList, "1"},
                            {kAltHoldSourceList, "1"},
                            {kDegradedTimeoutEdit, "60"},
                            {kDeadReckoningTimeoutEdit, "90"},
                            {kTrackSmoothingCheck, "1"}}};
    const Form dopMask{
        kDopMaskPage,
        kDopMaskSet,
        {{kDopSelectionList, "2"}, {kGdopEdit, "10"}, {kPdopEdit, "12"}, {kHdopEdit, "14"}}};
    // The frequency is a non-zero one inside the band, so appending a unit to it, as in
    // "300000Hz", is the only thing wrong with the row.
    const Form dgpsSource{
        kDgpsSourcePage,
        kDgpsSourceSet,
        {{kDgpsSourceList, "3"}, {kBeaconFrequencyEdit, "300000"}, {kBeaconBitRateEdit, "100"}}};
    const Form dgpsMode{
        kDgpsModePage, kDgpsModeSet, {{kDgpsSelectionList, "1"}, {kDgpsTimeoutEdit, "200"}}};
    const Form elevationMask{kElevationMaskPage,
                             kElevationMaskSet,
                             {{kTrackingElevationEdit, "10.5"}, {kNavigationElevationEdit, "5"}}};
    const Form powerMask{
        kPowerMaskPage, kPowerMaskSet, {{kTrackingPowerEdit, "20"}, {kNavigationPowerEdit, "30"}}};
    const Form tricklePower{kTricklePowerPage,
                            kTricklePowerSet,
                            {{kPushToFixCheck, "1"}, {kDutyCycleEdit, "10"}, {kOnTimeEdit, "200"}}};
    const Form lowPower{kLowPowerPage,
                        kLowPowerSet,
                        {{kMaxOffTimeEdit, "30000"},
                         {kMaxSearchTimeEdit, "120000"},
                         {kPushToFixPeriodEdit, "1800"},
                         {kAdaptiveTricklePowerCheck, "1"}}};
    const Form advancedPower{kAdvancedPowerPage,
                             kAdvancedPowerSet,
                             {{kApmEnabledCheck, "1"},
                              {kApmFixesEdit, "3"},
                              {kApmTimeBetweenFixesEdit, "10"},
                              {kApmHorizontalErrorList, "2"},
                              {kApmVerticalErrorList, "7"},
                              {kApmResponseTimeEdit, "255"},
                              {kApmAccuracyPriorityList, "1"},
                              {kApmDutyCycleEdit, "12"},
                              {kApmTimingPriorityList, "2"}}};
    // These two fields are combo boxes, and typed text in them has to follow the same rule as in
    // an edit field.
    const Form messageRate{kMessageRatePage,
                           kMessageRateSet,
                           {{kRateMessageIdCombo, "41"}, {kRateUpdateRateCombo, "1"}}};

    const Box altitude{"Range -1000 to +10000 m", "Altitude"};
    const Box gdop{"Range 1-50", "GDOP Value"};
    const Box beacon{"Range 0 or 283500-325000 Hz", "Internal Beacon Frequency"};
    const Box dgpsTimeout{"Range 0-255 s", "DGPS TimeOut"};
    // The elevation and power pages share the caption "Tracking Mask", so the range text is what
    // tells their boxes apart.
    const Box trackingElevation{"Range -20.0 to 90.0 \u00B0", "Tracking Mask"};
    const Box navigationElevation{"Range -20.0 to 90.0 \u00B0", "Navigation Mask"};
    const Box trackingPower{"Range 0-50 dBHz", "Tracking Mask"};
    const Box duty{"Range 0.0-100.0 %", "Duty Cycle"};
    const Box onTime{"Range 200-900 ms", "On-Time"};
    // The carriage return is part of the expected text and has to match exactly.
    const Box offTime{"Range 0-3600000 ms\rDefault 30 s", "Max Off Time"};
    const Box fixes{"Range 0-255", "Number of Fixes"};
    const Box rate{"Range 0-30 s", "Message Rate"};

    // Many refused texts begin with a number that is in range, such as "12abc", "8x" and
    // "45.5deg", so a parser that stopped at the first bad character would wrongly accept them.
    // "2147483648" is one more than a signed 32-bit integer can hold and must not wrap. A trailing
    // space or tab is allowed, but a trailing line feed is not. An exponent is valid in a decimal
    // field, where "1e1" sends the same as "10", yet "1e" is refused for its missing digits.
    const FieldCase cases[] = {
        // Integer fields: the digits and nothing after them.
        {&dgpsMode, kDgpsTimeoutEdit, "1e2", dgpsTimeout, nullptr},
        {&dgpsMode, kDgpsTimeoutEdit, "1O", dgpsTimeout, nullptr},
        {&dgpsMode, kDgpsTimeoutEdit, "12abc", dgpsTimeout, nullptr},
        {&dgpsMode, kDgpsTimeoutEdit, "1 2", dgpsTimeout, nullptr},
        {&dgpsMode, kDgpsTimeoutEdit, "0x10", dgpsTimeout, nullptr},
        {&dgpsMode, kDgpsTimeoutEdit, "+", dgpsTimeout, nullptr},
        {&dgpsMode, kDgpsTimeoutEdit, "- 5", dgpsTimeout, nullptr},
        {&dgpsMode, kDgpsTimeoutEdit, "12\n", dgpsTimeout, nullptr},
        {&dgpsMode, kDgpsTimeoutEdit, " +12", {}, "12"},
        {&dgpsMode, kDgpsTimeoutEdit, "\t12", {}, "12"},
        {&dgpsMode, kDgpsTimeoutEdit, "12 ", {}, "12"},
        {&dgpsMode, kDgpsTimeoutEdit, "012\t", {}, "12"},
        {&dgpsMode, kDgpsTimeoutEdit, "-0", {}, "0"},
        {&modeControl, kAltitudeEdit, " +12m", altitude, nullptr},
        {&modeControl, kAltitudeEdit, "-250.0", altitude, nullptr},
        {&modeControl, kAltitudeEdit, "1,000", altitude, nullptr},
        {&modeControl, kAltitudeEdit, "2147483648", altitude, nullptr},
        {&modeControl, kAltitudeEdit, " -250 ", {}, "-250"},
        {&dopMask, kGdopEdit, "8x", gdop, nullptr},
        {&dopMask, kGdopEdit, "+8", {}, "8"},
        {&dgpsSource, kBeaconFrequencyEdit, "300000Hz", beacon, nullptr},
        {&powerMask, kTrackingPowerEdit, "2O", trackingPower, nullptr},
        {&tricklePower, kOnTimeEdit, "200ms", onTime, nullptr},
        {&lowPower, kMaxOffTimeEdit, "3e4", offTime, nullptr},
        {&advancedPower, kApmFixesEdit, "3.", fixes, nullptr},
        {&messageRate, kRateUpdateRateCombo, "1.5", rate, nullptr},
        {&messageRate, kRateUpdateRateCombo, "2 s", rate, nullptr},
        {&messageRate, kRateUpdateRateCombo, " 2 ", {}, "2"},
        // Decimal fields: one decimal number; inf, nan and hexadecimal
        // forms are text without a number, refused like any other.
        {&elevationMask, kTrackingElevationEdit, "inf", trackingElevation, nullptr},
        {&elevationMask, kTrackingElevationEdit, "-infinity", trackingElevation, nullptr},
        {&elevationMask, kTrackingElevationEdit, "nan", trackingElevation, nullptr},
        {&elevationMask, kTrackingElevationEdit, "0x1p3", trackingElevation, nullptr},
        {&elevationMask, kTrackingElevationEdit, "abc", trackingElevation, nullptr},
        {&elevationMask, kTrackingElevationEdit, "", trackingElevation, nullptr},
        {&elevationMask, kTrackingElevationEdit, "-", trackingElevation, nullptr},
        {&elevationMask, kTrackingElevationEdit, ".", trackingElevation, nullptr},
        {&elevationMask, kTrackingElevationEdit, "45.5deg", trackingElevation, nullptr},
        {&elevationMask, kTrackingElevationEdit, "1e", trackingElevation, nullptr},
        {&elevationMask, kNavigationElevationEdit, "INF", navigationElevation, nullptr},
        {&elevationMask, kTrackingElevationEdit, " 45.5 ", {}, "45.5"},
        {&elevationMask, kTrackingElevationEdit, "+.5", {}, "0.5"},
        {&elevationMask, kTrackingElevationEdit, "5.", {}, "5"},
        {&elevationMask, kTrackingElevationEdit, "1e1", {}, "10"},
        {&elevationMask, kTrackingElevationEdit, "-0", {}, "0"},
        {&tricklePower, kDutyCycleEdit, "inf", duty, nullptr},
        {&tricklePower, kDutyCycleEdit, "nan", duty, nullptr},
        {&tricklePower, kDutyCycleEdit, "", duty, nullptr},
        {&tricklePower, kDutyCycleEdit, "10%", duty, nullptr},
        {&tricklePower, kDutyCycleEdit, "\t10.0", {}, "10"},
    };
    // Remembers which page is showing, so neighbouring rows for one form share it. The start value
    // matches no form, so the first row opens its page.
    platform::DialogId open = platform::kNoDialog;
    for (const FieldCase& c : cases) {
        const Form& form = *c.form;
        // Names the page, the control and the text in a failure, since one loop runs all the rows.
        SCOPED_TRACE(std::to_string(form.page) + " #" + std::to_string(c.control) + " \"" + c.text +
                     "\"");
        if (form.page != open) {
            OpenSheetAt(form.page);
            open = form.page;
            // A message sent by opening the page would be counted with the one from Set and spoil
            // the comparison.
            ASSERT_EQ(SentPayloads(), std::vector<Bytes>{});
        }
        // Stays empty for a refused row, which stands for nothing sent.
        Bytes expected;
        if (c.refusal.text.empty()) {
            // Replaces the tested field and keeps the others valid. For " +12" this first pass
            // types "12" and records what Set sends for it.
            Enter(form.page, With(form.valid, {{c.control, c.sameAs}}));
            ASSERT_TRUE(platform::UserClick(form.page, form.set));
            ASSERT_EQ(Boxes(), std::vector<Box>{});
            // Kept in a local because reading the sent messages also empties them. The size is
            // asserted before the first element is used.
            const std::vector<Bytes> sent = SentPayloads();
            ASSERT_EQ(sent.size(), 1u);
            expected = sent[0];
        }
        // Fills in the whole form again, this time with the odd text, so both passes differ in
        // that one field.
        Enter(form.page, With(form.valid, {{c.control, c.text}}));
        ASSERT_TRUE(platform::UserClick(form.page, form.set));
        ExpectRefusedOrSent(c.refusal, expected);
        // Set must not tidy up the field: "012\t" stays as it is even though it was sent as 12,
        // and a refused text stays there to be corrected.
        EXPECT_EQ(Text(form.page, c.control), c.text);  // kept as typed
    }
}

}  // namespace

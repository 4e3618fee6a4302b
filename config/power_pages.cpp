// The power management pages: 151 "Trickle Power", 167 "Low Power" and 53
// "Advanced Power Management", and the two messages that serve them: OK to
// send (18), whose flag changes give the measured on- and off-times shown on
// pages 151 and 53, and the navigation parameters (19) that fill pages 167
// and 53.
#include <iterator>

#include "config/config_seams.h"
#include "config/config_sheet.h"
#include "config/page_fields.h"
#include "config/settings_pages.h"
#include "platform/clock.h"
#include "platform/text.h"
#include "resources/config_pages.h"

namespace trelvix {

// With lastFlag starting at 1, a first message with flag 1 is no change: it sets wakeTime and
// shows no off-time.
OkToSendRecord OkToSendState{1, 0, 0};

namespace {

using K = FieldKind;

// --- page 151 ------------------------------------------------------------------

constexpr PageField kTricklePowerFields[] = {
    {kPushToFixCheck, K::Check, 1, 2, false, 0, 1, nullptr, u"Push-to-Fix Mode"},
    {kDutyCycleEdit, K::Decimal, 3, 2, false, 0, 1000, u"Range 0.0-100.0 %", u"Duty Cycle"},
    {kOnTimeEdit, K::Integer, 5, 4, false, 200, 900, u"Range 200-900 ms", u"On-Time"},
};
// The length counts the ID byte and the fields: 1 + 2 + 2 + 4 = 9. SetTricklePower's buffer must
// be as long.
constexpr PageLayout kTricklePower{151, 9, kTricklePowerFields, std::size(kTricklePowerFields)};

// A cycle this long (seconds) or longer makes the receiver hard to reach.
constexpr float kLongPeriod = 10.0f;

// True to go on: the cycle is short, or the user chose OK.
bool AcceptCycle(uint32_t onTime, uint32_t duty) {
    // A duty cycle of 0 is in the field's range and has no period, so it must leave before the
    // division.
    if (duty == 0) return true;
    // Milliseconds over thousandths: the period in seconds, in single precision.
    const float period = static_cast<float>(onTime) / static_cast<float>(duty);
    // The duty cycle is in tenths of a percent, that is thousandths, so milliseconds divided by it
    // give seconds: 200 ms at 2.5 % (25) is 8 s and passes, at 1.0 % (10) it is 20 s and asks.
    // Exactly 10 s asks as well.
    if (period < kLongPeriod) return true;
    char16_t text[192];
    // The returned length is where the second half of the warning is appended, and it also reduces
    // the space left for it.
    const size_t n = platform::FormatWide(
        text, std::size(text), "GPS will be on for only %u milliseconds every %0.0f seconds.",
        static_cast<unsigned>(onTime), static_cast<double>(period));
    platform::Utf16Copy(text + n, std::size(text) - n,
                        u" It may be VERY difficult to communicate with it. Try anyway?");
    // The second button, Cancel, is the default, so pressing Enter without reading does not send
    // the cycle.
    const int answer = platform::MessageBox(
        text, u"Warning",
        platform::MB_OKCANCEL | platform::MB_ICONEXCLAMATION | platform::MB_DEFBUTTON2);
    return answer == platform::IDOK;
}

// The question comes after every field has passed and before anything is sent, so Cancel leaves
// the receiver as it was. The values are taken back out of the payload, which ties the offsets
// here, 5 and 3, to those in kTricklePowerFields.
void SetTricklePower(platform::DialogId page) {
    uint8_t payload[9] = {};
    if (!ReadPageFields(page, kTricklePower, payload)) return;
    if (!AcceptCycle(GetBigEndian(payload, sizeof payload, 5, 4),
                     GetBigEndian(payload, sizeof payload, 3, 2)))
        return;
    SendPagePayload(kTricklePower, payload);
}

// Binds the layout to the fill signature that RegisterConfigPage expects; SetTricklePower needs
// its own function for the question, so the page cannot use RegisterFieldPage.
void FillTricklePower(platform::DialogId page, const uint8_t* answer, uint16_t length) {
    FillPageFields(page, kTricklePower, answer, length);
}

// --- page 167 ------------------------------------------------------------------

constexpr PageField kLowPowerFields[] = {
    {kMaxOffTimeEdit, K::Integer, 1, 4, false, 0, 3600000, u"Range 0-3600000 ms\rDefault 30 s",
     u"Max Off Time"},
    {kMaxSearchTimeEdit, K::Integer, 5, 4, false, 0, 3600000, u"Range 0-3600000 ms\rDefault 120 s",
     u"Max Acq. Search Time"},
    {kPushToFixPeriodEdit, K::Integer, 9, 4, false, 0, 3600, u"Range 0-3600 s\rDefault 1800 s",
     u"Push-to-Fix Period"},
    {kAdaptiveTricklePowerCheck, K::Check, 13, 2, false, 0, 1, nullptr, u"Adaptive TricklePower"},
};
constexpr PageLayout kLowPower{167, 15, kLowPowerFields, std::size(kLowPowerFields)};

// --- page 53 -------------------------------------------------------------------

constexpr PageField kAdvancedPowerFields[] = {
    {kApmEnabledCheck, K::Check, 1, 1, false, 0, 1, nullptr, u"APM Enabled"},
    {kApmFixesEdit, K::Integer, 2, 1, false, 0, 255, u"Range 0-255", u"Number of Fixes"},
    {kApmTimeBetweenFixesEdit, K::Integer, 3, 1, false, 10, 180, u"Range 10-180",
     u"Time Between Fixes"},
    {kApmHorizontalErrorList, K::Selection, 5, 1, false, 0, 7, nullptr,
     u"Maximum Horizontal Error"},
    {kApmVerticalErrorList, K::Selection, 6, 1, false, 0, 7, nullptr, u"Maximum Vertical Error"},
    {kApmResponseTimeEdit, K::Integer, 7, 1, false, 0, 255, u"Range 0-255",
     u"Maximum Response Time"},
    {kApmAccuracyPriorityList, K::Selection, 8, 1, false, 0, 2, nullptr, u"Time Accuracy Priority"},
    {kApmDutyCycleEdit, K::Integer, 9, 1, false, 5, 100, u"Range 5-100%", u"Power Duty Cycle"},
    {kApmTimingPriorityList, K::Selection, 10, 1, false, 0, 2, nullptr, u"Timing Priority"},
};
// No field covers bytes 4 and 11; they go out as 0 because SetAdvancedPower clears its payload.
constexpr PageLayout kAdvancedPower{53, 12, kAdvancedPowerFields, std::size(kAdvancedPowerFields)};
constexpr uint8_t kDutyStep = 5;  // the message counts the duty cycle in steps of 5 %

void SetAdvancedPower(platform::DialogId page) {
    uint8_t payload[12] = {};
    if (!ReadPageFields(page, kAdvancedPower, payload)) return;
    // The field is checked and stored in percent, so it is converted only now, before sending. The
    // division rounds down: 100 becomes 20, and 52 becomes 10, which stands for 50 %.
    payload[9] = static_cast<uint8_t>(payload[9] / kDutyStep);
    SendPagePayload(kAdvancedPower, payload);
}

// --- message 19 ------------------------------------------------------------------

constexpr uint16_t kNavigationParametersLength = 65;  // bytes 0 to 64 are read
// Byte 57 of message 19 holds both values: 0x8A has the top bit set, so the box is checked, and
// its low five bits are 10, shown as 50 %.
constexpr uint8_t kApmEnabledBit = 0x80;
constexpr uint8_t kApmDutyMask = 0x1F;

}  // namespace

// Flag 1 at ticks 1000 and 1200, then flag 0 at 1500, shows an on-time of 300, since the repeat
// moved wakeTime to 1200. The unsigned differences stay right when the tick count wraps round once
// between the two messages.
void HandleOkToSend(const uint8_t* payload, uint16_t length) {
    if (length < 2) return;
    const uint8_t flag = payload[1];
    const uint32_t now = platform::TickCount();
    OkToSendRecord& state = OkToSendState;
    // Compared before lastFlag is overwritten at the end; a repeated flag moves its time but shows
    // nothing.
    const bool changed = flag != state.lastFlag;
    // Each measurement runs from the latest message of the other kind.
    if (flag != 0) {
        state.wakeTime = now;
        if (changed)
            ShowNumber(platform::CurrentConfigPage(), kMeasuredOffTimeControl,
                       state.wakeTime - state.sleepTime);
    } else {
        state.sleepTime = now;
        if (changed)
            ShowNumber(platform::CurrentConfigPage(), kMeasuredOnTimeControl,
                       state.sleepTime - state.wakeTime);
    }
    state.lastFlag = flag;
}

void HandleNavigationParameters(const uint8_t* payload, uint16_t length) {
    // GetBigEndian would turn missing bytes into zeros, and those would be shown as settings, so a
    // short message is dropped before any control is written.
    if (length < kNavigationParametersLength) return;
    const platform::DialogId page = platform::CurrentConfigPage();
    auto field = [&](size_t at, unsigned width) {
        return GetBigEndian(payload, length, at, width);
    };
    // There is no test of which page is showing: the control IDs decide, and a page without a
    // control takes nothing. These two belong to page 167, the ones further down to page 53.
    ShowNumber(page, kMaxOffTimeEdit, field(53, 4));
    ShowNumber(page, kMaxSearchTimeEdit, field(49, 4));
    // The power-management bytes count only when byte 1 says so.
    if (payload[1] != 1) return;
    const uint32_t apm = field(57, 1);
    ShowCheck(page, kApmEnabledCheck, apm & kApmEnabledBit);
    ShowNumber(page, kApmDutyCycleEdit, (apm & kApmDutyMask) * kDutyStep);
    // Of the two bytes here the low one is shown, matching the single byte that Set sends: 0x0103
    // shows as 3. The time between fixes is treated alike.
    ShowNumber(page, kApmFixesEdit, field(58, 2) & 0xFF);
    ShowNumber(page, kApmTimeBetweenFixesEdit, field(60, 2) & 0xFF);
    const uint32_t errors = field(62, 1);
    // One byte carries both list indexes, horizontal in the high half: 0x52 selects item 5 there
    // and item 2 in the vertical list.
    SelectItemOrNone(page, kApmHorizontalErrorList, static_cast<int32_t>(errors >> 4));
    SelectItemOrNone(page, kApmVerticalErrorList, static_cast<int32_t>(errors & 0x0F));
    ShowNumber(page, kApmResponseTimeEdit, field(63, 1));
    const uint32_t priorities = field(64, 1);
    // Two bits for each list, with the higher four ignored: 0x06 selects item 1 for accuracy and
    // item 2 for timing.
    SelectItemOrNone(page, kApmAccuracyPriorityList, static_cast<int32_t>((priorities >> 2) & 3));
    SelectItemOrNone(page, kApmTimingPriorityList, static_cast<int32_t>(priorities & 3));
}

// Pages 151 and 53 have a Set of their own and go straight to RegisterConfigPage, so their layouts
// are noted by hand; without that FindPageField would not find their controls. Page 167 is its
// layout alone, and RegisterFieldPage notes it.
void RegisterPowerPages() {
    DescribePageFields(kTricklePower);
    DescribePageFields(kAdvancedPower);
    RegisterConfigPage({kTricklePowerPage, nullptr, SetTricklePower, nullptr, FillTricklePower,
                        AnswerLength(kTricklePower)});
    RegisterFieldPage(kLowPower);
    // With no fill, a message 43 answer for this page only clears PendingPoll; its controls are
    // filled by HandleNavigationParameters.
    RegisterConfigPage({kAdvancedPowerPage, nullptr, SetAdvancedPower, nullptr, nullptr, 0});
}

}  // namespace trelvix

// Page 128, "Initialize Data Source": restarts the receiver. The reset type
// (seven radio buttons) gives the base of the reset bit map, the three boxes
// add their bits, and only "Warm Start (Init)" sends the position, clock
// offset, time and channels typed in the fields.
//
// ECEF coordinates are signed: X is negative beyond 90 degrees of longitude,
// Y west of Greenwich, Z south of the equator. The fields take -10000000 to
// 10000000 m and go out as 32-bit two's complement.
#include <iterator>

#include "config/config_sheet.h"
#include "config/page_fields.h"
#include "config/settings_pages.h"
#include "framing/transmit_queue.h"
#include "platform/clock.h"
#include "resources/config_pages.h"

namespace trelvix {

namespace {

using K = FieldKind;

constexpr uint8_t kInitLength = 25;
constexpr uint8_t kChannelsByte = 23;
constexpr uint8_t kBitMapByte = 24;
constexpr uint8_t kDefaultChannels = 12;
constexpr uint8_t kTimeOfWeekByte = 17;
constexpr uint32_t kHundredths = 100;  // the message counts the time of week in 1/100 s

// The warm-start fields in the order Set reads them.
constexpr PageField kWarmFields[] = {
    {kEcefXEdit, K::Integer, 1, 4, true, -10000000, 10000000, u"Range -10000000-10000000 m",
     u"ECEF X"},
    {kEcefYEdit, K::Integer, 5, 4, true, -10000000, 10000000, u"Range -10000000-10000000 m",
     u"ECEF Y"},
    {kEcefZEdit, K::Integer, 9, 4, true, -10000000, 10000000, u"Range -10000000-10000000 m",
     u"ECEF Z"},
    {kClockOffsetEdit, K::Integer, 13, 4, false, 0, 1000000, u"Range 0-1000000 Hz",
     u"Clock Offset"},
    {kTimeOfWeekControl, K::Integer, kTimeOfWeekByte, 4, false, 0, 604800, u"Range 0-604800 s",
     u"Time of Week"},
    {kWeekNumberEdit, K::Integer, 21, 2, false, 0, 10000, u"Range 0-10000", u"Week Number"},
    {kChannelsEdit, K::Integer, kChannelsByte, 1, false, 1, 12, u"Range 1-12", u"Channels"},
};
constexpr PageLayout kWarmStart{128, kInitLength, kWarmFields, std::size(kWarmFields)};
// The fields an answer writes as they are: before and after the time of week.
constexpr PageLayout kAnswerPosition{128, kInitLength, kWarmFields, 4};
constexpr PageLayout kAnswerWeek{128, kInitLength, kWarmFields + 5, 2};

struct ResetButton {
    int control;
    ResetType type;
    uint8_t bits;  // the base of the bit map
};
// In the order Set tests them: "Warm Start (Init)" last.
constexpr ResetButton kResetButtons[] = {
    {kSnapStartRadio, ResetType::Snap, 0x00},
    {kHotStartRadio, ResetType::Hot, 0x40},
    {kWarmStartNoInitRadio, ResetType::WarmNoInit, 0x02},
    {kColdStartRadio, ResetType::Cold, 0x04},
    {kFactoryResetRadio, ResetType::Factory, 0x08},
    {kSystemResetRadio, ResetType::System, 0x88},
    {kWarmStartInitRadio, ResetType::WarmInit, 0x03},
};

struct BitBox {
    int control;
    const char16_t* caption;
    uint8_t bit;
};
constexpr BitBox kBoxes[] = {
    {kNavLibCheck, u"NavLib", 0x10},
    {kDebugCheck, u"Debug", 0x20},
    {kClearUserRamCheck, u"Clear", 0x80},
};

const ResetButton* ChosenReset(platform::DialogId page) {
    for (const ResetButton& button : kResetButtons)
        if (platform::GetControlCheck(page, button.control) == platform::kChecked) return &button;
    return nullptr;
}

void Set(platform::DialogId page) {
    const ResetButton* reset = ChosenReset(page);
    if (reset == nullptr) {
        RefuseField(u"Choose reset type.", u"Reset Configuration Bit Map");
        return;
    }
    uint8_t payload[kInitLength] = {};
    if (reset->type == ResetType::WarmInit) {
        if (!ReadPageFields(page, kWarmStart, payload)) return;
        const uint32_t seconds = GetBigEndian(payload, kInitLength, kTimeOfWeekByte, 4);
        PutBigEndian(payload, kInitLength, kTimeOfWeekByte, 4, seconds * kHundredths);
    } else {
        // The fields are neither read nor checked.
        payload[kChannelsByte] = kDefaultChannels;
    }
    uint8_t bits = reset->bits;
    for (const BitBox& box : kBoxes) {
        uint8_t on = 0;
        if (!ReadCheckField(page, box.control, box.caption, &on)) return;
        if (on != 0) bits |= box.bit;
    }
    payload[kBitMapByte] = bits;

    const uint8_t queuedBefore = TransmitQueue.writeIndex.load(std::memory_order_relaxed);
    SendPagePayload(kWarmStart, payload);
    // Only a reset that went into the queue is timed (a closed port drops it).
    // The watch shows "waiting" at once and counts from the moment the writer
    // thread has written the message's last byte.
    if (TransmitQueue.writeIndex.load(std::memory_order_relaxed) != queuedBefore) {
        StartFirstFixStopwatch(reset->type, platform::TickCount());
        MarkQueueEnd([] { FirstFixResetWritten(platform::TickCount()); });
    }
}

void SetUp(platform::DialogId) {
    ShowFirstFix();
}

// "System Reset" checks "Clear" (whose bit its base value holds anyway).
void Command(platform::DialogId page, int control, platform::UiEvent) {
    if (control == kSystemResetRadio)
        platform::SetControlCheck(page, kClearUserRamCheck, platform::kChecked);
}

// The reset type of a bit map, by the first rule that matches.
int ResetControlOf(uint8_t bits) {
    if ((bits & 0x03) == 0x03) return kWarmStartInitRadio;
    if ((bits & 0x02) != 0) return kWarmStartNoInitRadio;
    if ((bits & 0x04) != 0) return kColdStartRadio;
    if ((bits & 0x88) == 0x88) return kSystemResetRadio;
    if ((bits & 0x08) != 0) return kFactoryResetRadio;
    if ((bits & 0x40) != 0) return kHotStartRadio;
    return kSnapStartRadio;
}

void Fill(platform::DialogId page, const uint8_t* answer, uint16_t length) {
    FillPageFields(page, kAnswerPosition, answer, length);
    ShowNumber(page, kTimeOfWeekControl,
               AnswerField(answer, length, kTimeOfWeekByte, 4) / kHundredths);
    FillPageFields(page, kAnswerWeek, answer, length);
    for (const ResetButton& button : kResetButtons)
        platform::SetControlCheck(page, button.control, platform::kUnchecked);
    const auto bits = static_cast<uint8_t>(AnswerField(answer, length, kBitMapByte, 1));
    platform::SetControlCheck(page, ResetControlOf(bits), platform::kChecked);
    for (const BitBox& box : kBoxes) ShowCheck(page, box.control, bits & box.bit);
}

}  // namespace

void RegisterInitDataSourcePage() {
    DescribePageFields(kWarmStart);
    RegisterConfigPage({kInitDataSourcePage, SetUp, Set, Command, Fill, AnswerLength(kWarmStart)});
}

}  // namespace trelvix

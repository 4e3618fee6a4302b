// Page 129, "Switch to NMEA Protocol": message 129 with an update rate for
// each of ten sentences, checksums, debug messages and a baud rate.
#include <iterator>

#include "config/config_sheet.h"
#include "config/follow_switch.h"
#include "config/protocol_switch.h"
#include "framing/link_state.h"
#include "framing/transmit_queue.h"
#include "platform/ui.h"
#include "resources/config_pages.h"
#include "serial/port_connection.h"
#include "serial/settings.h"

namespace trelvix {

namespace {

constexpr uint8_t kSwitchToNmeaMessage = 129;
constexpr uint16_t kSwitchToNmeaLength = 24;
constexpr int kNmeaRateBaudCount = 7;     // 1200 ... 57600
constexpr int kNmeaDefaultBaudIndex = 2;  // 4800

// Per row, in payload order: the setting that keeps its rate, the item that
// a missing setting selects, and the name a refused rate is captioned with.
struct RateRow {
    const char16_t* setting;
    int defaultItem;  // of "0", "1", "2", "5", "10"
    const char16_t* caption;
};
constexpr RateRow kRateRows[kNmeaRateCount] = {
    {u"NmeaIntervalIdx01", 1, u"GGA Update Rate"},
    {u"NmeaIntervalIdx02", 1, u"GLL Update Rate"},
    {u"NmeaIntervalIdx03", 3, u"GSA Update Rate"},
    {u"NmeaIntervalIdx04", 3, u"GSV Update Rate"},
    {u"NmeaIntervalIdx05", 1, u"RMC Update Rate"},
    {u"NmeaIntervalIdx06", 1, u"VTG Update Rate"},
    {u"NmeaIntervalIdx07", 0, u"MSS Update Rate"},
    {u"NmeaIntervalIdx08", 0, u"User 8 Update Rate"},
    {u"NmeaIntervalIdx09", 0, u"ZDA Update Rate"},
    {u"NmeaIntervalIdx10", 0, u"User 10 Update Rate"},
};
constexpr const char16_t* kNmeaBaudSetting = u"NmeaBaudrateIdx";

void SetUp(platform::DialogId page) {
    for (int i = 0; i < kNmeaRateCount; ++i) {
        const int32_t stored = ReadSetting(kRateRows[i].setting);
        if (stored != -1)
            platform::SetControlNumber(page, kNmeaRateCombos[i], static_cast<uint32_t>(stored),
                                       false);
        else
            platform::SetControlSelection(page, kNmeaRateCombos[i], kRateRows[i].defaultItem);
    }
    int32_t index = ReadSetting(kNmeaBaudSetting);
    if (index == -1) {
        if (DriverBaudRate == 9600)
            index = kNmeaDefaultBaudIndex;
        else if (BaudrateIdx >= 1)
            index = BaudrateIdx - 1;
        else
            index = kNmeaDefaultBaudIndex;
    }
    SelectItemOrNone(page, kNmeaBaudList, index);
    platform::SetControlCheck(page, kUseChecksumsCheck, platform::kChecked);
}

void Set(platform::DialogId page) {
    int32_t rates[kNmeaRateCount];
    for (int i = 0; i < kNmeaRateCount; ++i)
        if (!ReadIntegerField(page, kNmeaRateCombos[i], 0, 255, u"Range 0-255 s",
                              kRateRows[i].caption, &rates[i]))
            return;
    const uint8_t checksum =
        platform::GetControlCheck(page, kUseChecksumsCheck) == platform::kChecked ? 1 : 0;
    uint8_t mode = 2;  // debug messages as they are
    switch (platform::GetControlCheck(page, kDebugMessagesCheck)) {
        case platform::kChecked:
            mode = 0;
            break;
        case platform::kUnchecked:
            mode = 1;
            break;
        default:
            break;
    }
    // No rate chosen is refused like any list without a choice: a rate of 0
    // would switch the receiver to a line nobody can listen to.
    int index = 0;
    if (!ReadSelectionField(page, kNmeaBaudList, kNmeaRateBaudCount, u"Baudrate", &index)) return;
    int32_t rate = 0;
    ParseLeadingInteger(platform::ControlText(page, kNmeaBaudList).c_str(), &rate);
    const auto baud = static_cast<uint16_t>(rate & 0xFFFF);
    if (!AskUnsafeBaudRate(baud)) return;

    uint8_t payload[kSwitchToNmeaLength] = {kSwitchToNmeaMessage, mode};
    for (int i = 0; i < kNmeaRateCount; ++i) {
        payload[2 + 2 * i] = static_cast<uint8_t>(rates[i]);
        payload[3 + 2 * i] = checksum;
    }
    payload[22] = static_cast<uint8_t>(baud >> 8);
    payload[23] = static_cast<uint8_t>(baud & 0xFF);
    SendSirfMessage(payload, kSwitchToNmeaLength);

    SettingValue saved[kNmeaRateCount + 1];
    for (int i = 0; i < kNmeaRateCount; ++i) saved[i] = {kRateRows[i].setting, rates[i]};
    saved[kNmeaRateCount] = {kNmeaBaudSetting, index};
    WriteSettings(saved, kNmeaRateCount + 1);  // in one save
    BaudrateIdx = index + 1;
    ProtocolMode.store(kProtocolSwitchSent, std::memory_order_release);
    FollowSwitch(kProtocolNmea, baud);
}

}  // namespace

void RegisterSwitchToNmeaPage() {
    RegisterConfigPage({kSwitchToNmeaPage, SetUp, Set, nullptr, nullptr, 0});
}

}  // namespace trelvix

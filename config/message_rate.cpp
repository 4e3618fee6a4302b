// Page 166, "Set Message Rate": message 166 sets how often the receiver sends
// one SiRF message; the page shows, for up to 13 message IDs, when each last
// arrived. IDs get their line in the order they are first seen.
#include <cstring>

#include "config/config_seams.h"
#include "config/config_sheet.h"
#include "config/protocol_switch.h"
#include "framing/transmit_queue.h"
#include "platform/clock.h"
#include "platform/text.h"
#include "platform/ui.h"
#include "resources/config_pages.h"

namespace trelvix {

uint8_t MidSlotTable[256];
uint8_t NextMidSlot = 1;

void ClearMidSlotTable() {
    std::memset(MidSlotTable, 0, sizeof MidSlotTable);
    NextMidSlot = 1;
}

void NoteMidArrival(uint8_t messageId) {
    uint8_t& slot = MidSlotTable[messageId];
    if (slot == 0) {
        slot = NextMidSlot;
        if (NextMidSlot < kArrivalSlotCount) ++NextMidSlot;
    }
    platform::DialogId page = platform::CurrentConfigPage();
    if (page != kMessageRatePage) return;
    // The clock is read only when the page can show the time: this runs for
    // every SiRF message on the reader thread.
    const platform::TimeOfDay now = platform::LocalTimeOfDay();
    char16_t line[32];
    platform::FormatWide(line, 32, "%03u  %02u:%02u:%02u", static_cast<unsigned>(messageId),
                         now.hour, now.minute, now.second);
    platform::SetControlText(page, kFirstArrivalControl + slot, line);
}

namespace {

constexpr uint8_t kSetMessageRate = 166;
constexpr uint16_t kSetMessageRateLength = 8;
constexpr size_t kMessageIdUnits = 4;  // the first 3 characters

void Set(platform::DialogId page) {
    int32_t rate = 0;
    if (!ReadIntegerField(page, kRateUpdateRateCombo, 0, 30, u"Range 0-30 s", u"Message Rate",
                          &rate))
        return;
    // A list item starts with its message ID; a typed number is read from
    // its first three characters.
    char16_t text[kMessageIdUnits];
    platform::GetControlText(page, kRateMessageIdCombo, text, kMessageIdUnits);
    int32_t messageId = 0;
    if (!ParseLeadingInteger(text, &messageId)) messageId = 0;
    if (messageId < 1 || messageId > 255) {
        RefuseField(u"Range 1-255", u"Message ID");
        return;
    }
    const uint8_t payload[kSetMessageRateLength] = {
        kSetMessageRate, 0, static_cast<uint8_t>(messageId), static_cast<uint8_t>(rate)};
    SendSirfMessage(payload, kSetMessageRateLength);
}

}  // namespace

void RegisterMessageRatePage() {
    RegisterConfigPage({kMessageRatePage, nullptr, Set, nullptr, nullptr, 0});
}

}  // namespace trelvix

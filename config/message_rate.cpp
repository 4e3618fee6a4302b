#include <cstring>

#include "config/config_seams.h"
#include "platform/clock.h"
#include "platform/text.h"
#include "platform/ui.h"
#include "resources/resource_ids.h"

namespace trelvix {

uint8_t MidSlotTable[256];
uint8_t NextMidSlot = 1;

void ClearMidSlotTable() {
    std::memset(MidSlotTable, 0, sizeof MidSlotTable);
    NextMidSlot = 1;
}

void NoteMidArrival(uint8_t messageId) {
    platform::TimeOfDay now = platform::LocalTimeOfDay();
    uint8_t& slot = MidSlotTable[messageId];
    if (slot == 0) {
        slot = NextMidSlot;
        if (NextMidSlot < 13) ++NextMidSlot;
    }
    platform::DialogId page = platform::CurrentConfigPage();
    if (page != kMessageRatePage) return;
    char16_t line[32];
    platform::FormatWide(line, 32, "%03u  %02u:%02u:%02u", static_cast<unsigned>(messageId),
                         now.hour, now.minute, now.second);
    platform::SetControlText(page, kFirstArrivalControl + slot, line);
}

}  // namespace trelvix

// The configuration sheet's part of the SiRF dispatch.
#include "config/config_seams.h"
#include "config/config_sheet.h"
#include "config/protocol_switch.h"
#include "resources/config_pages.h"
#include "sirf/sirf.h"

namespace trelvix {

namespace {

// Answers to polls and commands, and the messages that the rate page does not
// list, are not counted as arrivals.
bool CountsArrival(uint8_t messageId) {
    switch (messageId) {
        case 6:
        case 11:
        case 12:
        case 14:
        case 15:
        case 18:
        case 19:
        case 43:
            return false;
        default:
            return true;
    }
}

}  // namespace

void DecodeConfigMessage(const uint8_t* payload, uint16_t length) {
    const uint8_t messageId = payload[0];
    if (CountsArrival(messageId)) NoteMidArrival(messageId);

    switch (messageId) {
        case 6:
            HandleSoftwareVersion(payload, length);
            break;
        case 12:
            HandleCommandNak(payload, length);
            break;
        case 18:
            HandleOkToSend(payload, length);
            break;
        case 19:
            HandleNavigationParameters(payload, length);
            break;
        case 43:
            HandleCommandParameters(payload, length);
            break;
        default:
            break;
    }
}

void InstallConfigSheet() {
    SetSirfConfigHooks({ClearMidSlotTable, DecodeConfigMessage});
    // The pages whose logic is built; the others show their controls only.
    UnregisterConfigPages();
    RegisterConfigPage({kSoftwareVersionPage, nullptr, nullptr, nullptr, nullptr, 0});
    RegisterMessageRatePage();
    RegisterSwitchToNmeaPage();
}

}  // namespace trelvix

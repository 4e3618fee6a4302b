// The configuration sheet's part of the SiRF dispatch.
#include "config/config_seams.h"
#include "config/config_sheet.h"
#include "config/protocol_switch.h"
#include "config/settings_pages.h"
#include "framing/link_state.h"
#include "framing/receive_framer.h"
#include "nmea/nmea.h"
#include "platform/clock.h"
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

constexpr uint16_t kNavigationModeMask = 7;  // message 41, bits 0-2 of the navigation type
constexpr int kGgaFields = 15;
constexpr int kGgaQualityField = 6;

// Message 41 reports a fix when its navigation mode (bits 0 to 2 of the
// big-endian navigation type, bytes 3 and 4) is not 0. Messages too short
// for the navigation display are not looked at either.
void NoteGeodeticNavigation(const uint8_t* payload, uint16_t length) {
    if (length < kNavigationRecordSize) return;
    const auto navType = static_cast<uint16_t>(payload[3] << 8 | payload[4]);
    NoteFixReport((navType & kNavigationModeMask) != 0, platform::TickCount());
}

// Reads GGA's fix quality before the dispatcher splits the sentence: -1 when
// the sentence is no GGA of the layout the display reads, or the field is
// empty.
int GgaQuality(const char* body) {
    constexpr char kName[] = "GPGGA,";
    for (size_t i = 0; i + 1 < sizeof kName; ++i)
        if (body[i] != kName[i]) return -1;
    int field = 0;
    const char* quality = nullptr;
    for (const char* p = body; *p != '\0'; ++p) {
        if (*p != ',') continue;
        if (++field == kGgaQualityField) quality = p + 1;
    }
    if (field + 1 != kGgaFields || quality == nullptr || *quality == ',') return -1;
    return NmeaIntegerValue(quality);
}

// The framer's NMEA consumer: the NMEA dispatch, then the GGA's fix for the
// time-to-first-fix stopwatch.
void DecodeSentenceForSheet(char* body) {
    const int quality =
        DetectionActive.load(std::memory_order_acquire) == 0 ? GgaQuality(body) : -1;
    DecodeNmeaSentence(body);
    if (quality >= 0) NoteFixReport(quality > 0, platform::TickCount());
}

}  // namespace

void DecodeConfigMessage(const uint8_t* payload, uint16_t length) {
    const uint8_t messageId = payload[0];
    if (CountsArrival(messageId)) NoteMidArrival(messageId);

    switch (messageId) {
        case 6:
            HandleSoftwareVersion(payload, length);
            break;
        case 11:
            if (length >= 2) NoteAcknowledgment(payload[1]);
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
        case 41:
            NoteGeodeticNavigation(payload, length);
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
    // GGA's fix quality stops the time-to-first-fix stopwatch in NMEA.
    SetNmeaConsumer(DecodeSentenceForSheet);
    // The pages whose logic is built; the others show their controls only.
    UnregisterConfigPages();
    RegisterConfigPage({kSoftwareVersionPage, nullptr, nullptr, nullptr, nullptr, 0});
    RegisterMessageRatePage();
    RegisterSwitchToNmeaPage();
    RegisterInitDataSourcePage();
    RegisterNavigationPages();
    RegisterDgpsPages();
    RegisterPowerPages();
}

}  // namespace trelvix

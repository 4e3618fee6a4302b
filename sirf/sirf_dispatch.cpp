// The dispatch of received SiRF binary messages and the byte order helper.

#include <cstring>

#include "config/config_seams.h"
#include "framing/link_state.h"
#include "framing/receive_framer.h"
#include "platform/status_screen.h"
#include "sirf/sirf.h"

uint8_t NavigationRecord[kNavigationRecordSize];
uint8_t TrackingRecord[kTrackingRecordSize];
uint8_t DgpsStatusRecord[kDgpsStatusRecordSize];
uint8_t DgpsDataRecord[kDgpsDataRecordSize];

void SwapByteOrder(void* data, unsigned width, uint8_t count) {
    if (width != 2 && width != 4) return;
    auto* bytes = static_cast<uint8_t*>(data);
    for (unsigned field = 0; field < count; ++field, bytes += width) {
        for (unsigned i = 0; i < width / 2; ++i) {
            uint8_t b = bytes[i];
            bytes[i] = bytes[width - 1 - i];
            bytes[width - 1 - i] = b;
        }
    }
}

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

void InstallSirfDecoder() {
    SetSirfConsumer(DecodeSirfMessage);
}

void DecodeSirfMessage(const uint8_t* payload, uint16_t length) {
    // The framer never delivers an empty payload; without a message ID byte
    // there is nothing to dispatch.
    if (length == 0) return;

    // The first SiRF message after NMEA (or after a port open) starts a clean
    // screen and a clean list of arrivals for the rate page.
    if (ProtocolMode.load(std::memory_order_relaxed) != kProtocolSirf) {
        ProtocolMode.store(kProtocolSirf, std::memory_order_relaxed);
        ClearStatusScreen();
        ClearMidSlotTable();
    }
    // A port and baud search only needs to see the mode change; the main
    // thread is waiting in its polling loop and nothing may be shown.
    if (DetectionActive.load(std::memory_order_relaxed) != 0) return;

    const uint8_t messageId = payload[0];
    if (CountsArrival(messageId)) NoteMidArrival(messageId);

    switch (messageId) {
        case 4:
            HandleTrackingData(payload, length);
            break;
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
        case 27:
            HandleDgpsStatus(payload, length);
            break;
        case 29:
            HandleDgpsData(payload, length);
            break;
        case 41:
            HandleGeodeticNavigation(payload, length);
            break;
        case 43:
            HandleCommandParameters(payload, length);
            break;
        default:  // 11, 14, 15 and every other ID: nothing to show
            break;
    }
}

void ResetSirf() {
    std::memset(NavigationRecord, 0, sizeof NavigationRecord);
    std::memset(TrackingRecord, 0, sizeof TrackingRecord);
    std::memset(DgpsStatusRecord, 0, sizeof DgpsStatusRecord);
    std::memset(DgpsDataRecord, 0, sizeof DgpsDataRecord);
    DgpsLineCount = 0;
}

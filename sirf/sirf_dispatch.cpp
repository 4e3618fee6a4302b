// The dispatch of received SiRF binary messages and the byte order helper.

#include <cstring>

#include "framing/link_state.h"
#include "framing/receive_framer.h"
#include "platform/status_screen.h"
#include "sirf/sirf.h"

namespace trelvix {

uint8_t gNavigationBytes[kNavigationRecordSize];
uint8_t gTrackingBytes[kTrackingRecordSize];
uint8_t gDgpsStatusBytes[kDgpsStatusRecordSize];
uint8_t gDgpsDataBytes[kDgpsDataRecordSize];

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

void NoConfigEntry() {}
void NoConfigMessage(const uint8_t*, uint16_t) {}

SirfConfigHooks gConfigHooks = {NoConfigEntry, NoConfigMessage};

}  // namespace

void SetSirfConfigHooks(const SirfConfigHooks& hooks) {
    gConfigHooks.entered = hooks.entered != nullptr ? hooks.entered : NoConfigEntry;
    gConfigHooks.message = hooks.message != nullptr ? hooks.message : NoConfigMessage;
}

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
        gConfigHooks.entered();
    }
    // A port and baud search only needs to see the mode change; the main
    // thread is waiting in its polling loop and nothing may be shown.
    if (DetectionActive.load(std::memory_order_relaxed) != 0) return;

    // The rate page notes the arrival; answers to polls and commands (6, 12,
    // 18, 19 and 43) are the configuration sheet's alone.
    gConfigHooks.message(payload, length);

    switch (payload[0]) {
        case 4:
            HandleTrackingData(payload, length);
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
        default:  // every other ID: nothing to show on the screen
            break;
    }
}

void ResetSirf() {
    std::memset(gNavigationBytes, 0, sizeof gNavigationBytes);
    std::memset(gTrackingBytes, 0, sizeof gTrackingBytes);
    std::memset(gDgpsStatusBytes, 0, sizeof gDgpsStatusBytes);
    std::memset(gDgpsDataBytes, 0, sizeof gDgpsDataBytes);
    DgpsLineCount = 0;
    SetSirfConfigHooks({nullptr, nullptr});
}

}  // namespace trelvix

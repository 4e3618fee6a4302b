// The dispatch of received SiRF binary messages and the byte order helper.

#include <cstring>

#include "framing/link_state.h"
#include "platform/clock.h"
#include "receiver/receiver_state.h"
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

// The answers to the configuration sheet's polls and commands. Each needs at
// least its second byte; a shorter one is no answer.
ReceiverAnswer AnswerIn(const uint8_t* payload, uint16_t length) {
    ReceiverAnswer answer{AnswerKind::None, 0, payload, length, nullptr};
    if (length < 2) return answer;
    answer.subject = payload[1];
    switch (payload[0]) {
        case 6:
            answer.kind = AnswerKind::SoftwareVersion;
            break;
        case 11:
            answer.kind = AnswerKind::Acknowledgment;
            break;
        case 12:
            answer.kind = AnswerKind::Refusal;
            break;
        case 18:
            answer.kind = AnswerKind::OkToSend;
            break;
        case 19:
            answer.kind = AnswerKind::NavigationParameters;
            break;
        case 43:
            answer.kind = AnswerKind::CommandParameters;
            break;
        default:
            break;
    }
    return answer;
}

}  // namespace

ReceiverUpdate DecodeSirfMessage(const uint8_t* payload, uint16_t length) {
    ReceiverUpdate update{};
    // The framer never delivers an empty payload; without a message ID byte
    // there is nothing to dispatch.
    if (length == 0) return update;
    update.messageId = payload[0];

    // The first SiRF message after NMEA (or after a port open).
    if (ProtocolMode.load(std::memory_order_relaxed) != kProtocolSirf) {
        ProtocolMode.store(kProtocolSirf, std::memory_order_relaxed);
        update.changes |= kEnteredSirf;
    }
    // A port and baud search only needs to see the mode change; the main
    // thread is waiting in its polling loop and nothing is read.
    if (DetectionActive.load(std::memory_order_relaxed) != 0) return update;
    update.shown = true;

    update.answer = AnswerIn(payload, length);
    switch (payload[0]) {
        case 2:
            update.changes |= HandleMeasuredNavigation(payload, length);
            break;
        case 4:
            update.changes |= HandleTrackingData(payload, length);
            break;
        case 27:
            update.changes |= HandleDgpsStatus(payload, length);
            break;
        case 29:
            update.changes |= HandleDgpsData(payload, length);
            break;
        case 41:
            // Every message 41 ends the epoch, even one too short to read.
            update.changes |= HandleGeodeticNavigation(payload, length) | kEpochEnd;
            break;
        default:
            break;
    }
    if ((update.changes & ~(kEnteredSirf | kEpochEnd)) != 0)
        StampReceiverState(update.changes, platform::TickCount());
    return update;
}

void ResetSirf() {
    std::memset(gNavigationBytes, 0, sizeof gNavigationBytes);
    std::memset(gTrackingBytes, 0, sizeof gTrackingBytes);
    std::memset(gDgpsStatusBytes, 0, sizeof gDgpsStatusBytes);
    std::memset(gDgpsDataBytes, 0, sizeof gDgpsDataBytes);
    gGeodeticSinceMeasured = false;
}

}  // namespace trelvix

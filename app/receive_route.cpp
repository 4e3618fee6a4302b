#include "app/receive_route.h"

#include "config/config_seams.h"
#include "framing/receive_framer.h"
#include "nmea/nmea.h"
#include "platform/status_lines.h"
#include "receiver/receiver_state.h"
#include "sirf/sirf.h"

namespace trelvix {

namespace {

// What is published: any field set (the change of protocol and the end of an
// epoch alone change no value).
constexpr StateChanges kNotFields = kEnteredNmea | kEnteredSirf | kEpochEnd;

}  // namespace

uint32_t ReceiveNmeaSentence(char* body) {
    const ReceiverUpdate update = DecodeNmeaSentence(body);
    const bool taken = DeliverSentenceToSheet(gReceiverState, update);
    DrawNmeaLines(gReceiverState, update.changes);
    // A free text or an unknown sentence's name that did not answer the user
    // takes the next text line.
    if (update.answer.kind == AnswerKind::SentenceReply && !taken) ShowFreeText(update.answer.text);
    if ((update.changes & ~kNotFields) != 0) PublishReceiverState(update.changes);
    return update.changes;
}

uint32_t ReceiveSirfMessage(const uint8_t* payload, uint16_t length) {
    const ReceiverUpdate update = DecodeSirfMessage(payload, length);
    DeliverMessageToSheet(gReceiverState, update);
    DrawSirfLines(gReceiverState, update.changes);
    if ((update.changes & ~kNotFields) != 0) PublishReceiverState(update.changes);
    return update.changes;
}

void InstallReceiveRoute() {
    SetFramerConsumers(
        [](char* body) { ReceiveNmeaSentence(body); },
        [](const uint8_t* payload, uint16_t length) { ReceiveSirfMessage(payload, length); });
}

}  // namespace trelvix

// What a decoder returns for one unit (an NMEA sentence or a SiRF binary
// message): the fields it set in the receiver state, which unit it was, and,
// for the answers to the configuration sheet's polls and commands, the
// answer as a typed event. The receive route (app/receive_route.h) hands the
// changes to the status screen and the answer to the configuration sheet.
#pragma once

#include <cstdint>

#include "receiver/receiver_state.h"

namespace trelvix {

// The answers the configuration sheet waits for.
enum class AnswerKind : uint8_t {
    None,
    SoftwareVersion,       // message 6
    Acknowledgment,        // message 11; subject: the message ID acknowledged
    Refusal,               // message 12; subject: the message ID refused
    OkToSend,              // message 18; subject: the flag
    NavigationParameters,  // message 19
    CommandParameters,     // message 43; subject: the sub-ID (the page)
    SentenceReply,         // NMEA: a free text or an unknown sentence, which may
                           // answer a sentence the user sent; text: it
};
struct ReceiverAnswer {
    AnswerKind kind;
    uint8_t subject;
    // The whole message (byte 0 its ID), for the answers whose layout is the
    // page's own (6, 19, 43); the length is at least 2 for every SiRF answer.
    const uint8_t* payload;
    uint16_t length;
    const char* text;  // SentenceReply
};

// The sentences the NMEA dispatch tells apart.
enum class NmeaSentence : uint8_t {
    Gga,
    Gll,
    Gsa,
    Gsv,
    Mss,
    Rmc,
    Vtg,
    Zda,
    Srf150,
    SrfText,
    Other
};

struct ReceiverUpdate {
    StateChanges changes;
    // False while a port and baud search runs: only the change of protocol
    // counts, nothing is shown.
    bool shown;
    NmeaSentence sentence;  // NMEA
    const char* otherName;  // NMEA: the name of a sentence no handler knows, else nullptr
    uint8_t messageId;      // SiRF: the message ID
    ReceiverAnswer answer;
};

}  // namespace trelvix

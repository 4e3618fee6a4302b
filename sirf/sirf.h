// SiRF binary decoding: the message dispatch and the handlers of the messages
// the receiver state takes: geodetic navigation data (41), measured
// navigation data (2, the ECEF position), measured tracker data (4), DGPS
// status (27) and DGPS data (29); the answers to the configuration sheet's
// polls and commands are returned as typed answers. Nothing here shows
// anything. Runs on the thread that feeds the framer (the reader thread),
// inside the receive route's call.
#pragma once

#include <cstdint>

#include "receiver/receiver_update.h"

namespace trelvix {

// A checked payload (payload[0] = message ID) of 1 to 1023 bytes, as the
// framer delivers it. Marks the receiver as talking SiRF binary (kEnteredSirf
// when it was not); outside a port and baud search, reads the message into
// gReceiverState and returns what it set, its ID and, for an answer to a poll
// or command (6, 11, 12, 18, 19, 43), the answer.
ReceiverUpdate DecodeSirfMessage(const uint8_t* payload, uint16_t length);

// Reverses the bytes of `count` consecutive fields of `width` 2 or 4 bytes in
// place (big-endian wire order <-> host order). Other widths change nothing.
void SwapByteOrder(void* data, unsigned width, uint8_t count);

// Handlers called by the dispatch; each returns what it set (0 for a message
// too short for its layout, which is ignored whole).
StateChanges HandleGeodeticNavigation(const uint8_t* payload, uint16_t length);  // 41
StateChanges HandleMeasuredNavigation(const uint8_t* payload, uint16_t length);  // 2
StateChanges HandleTrackingData(const uint8_t* payload, uint16_t length);        // 4
StateChanges HandleDgpsStatus(const uint8_t* payload, uint16_t length);          // 27
StateChanges HandleDgpsData(const uint8_t* payload, uint16_t length);            // 29

// The last message of each decoded ID, copied from the payload before
// decoding: wire order, except the fields the decoder used, which have been
// swapped to host order in place. Written on the reader thread only.
constexpr int kNavigationRecordSize = 91;  // message 41
constexpr int kTrackingRecordSize = 188;   // message 4: 8 + 12 channels of 15
constexpr int kDgpsStatusRecordSize = 52;  // message 27
constexpr int kDgpsDataRecordSize = 26;    // message 29
extern uint8_t gNavigationBytes[kNavigationRecordSize];
extern uint8_t gTrackingBytes[kTrackingRecordSize];
extern uint8_t gDgpsStatusBytes[kDgpsStatusRecordSize];
extern uint8_t gDgpsDataBytes[kDgpsDataRecordSize];

// Message 41 came since the last message 2: message 2 then leaves the fix
// and the geodetic position to it.
extern bool gGeodeticSinceMeasured;

// Program-start state (tests): records zero.
void ResetSirf();

}  // namespace trelvix

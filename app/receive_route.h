// The receive route: what the framer hands on, read into the receiver state
// and passed to those who show it. The framer calls these on the thread that
// feeds it (the reader thread), one unit at a time:
//
//   framer -> decoder (nmea/, sirf/) -> gReceiverState + what it set
//          -> configuration sheet (answers, dialog 100, the stopwatch)
//          -> status screen (platform/status_lines.h)
//          -> PublishReceiverState (the UI thread's snapshot)
//
// Every call on the route is a direct one; the framer's consumers are the
// only function pointers on it.
#pragma once

#include <cstdint>

namespace trelvix {

// The framer's NMEA consumer: a sentence body, NUL-terminated, split in place.
// Returns what the sentence set (receiver/receiver_state.h), for a tool that
// watches the epochs.
uint32_t ReceiveNmeaSentence(char* body);
// The framer's SiRF consumer: a checked payload of 1 to 1023 bytes. Returns
// what the message set.
uint32_t ReceiveSirfMessage(const uint8_t* payload, uint16_t length);

// Plugs both into the framer (start-up).
void InstallReceiveRoute();

}  // namespace trelvix

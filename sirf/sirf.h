// SiRF binary decoding: the message dispatch, the geodetic navigation display
// (message 41), the tracking channel display (message 4) and the DGPS display
// (messages 27 and 29). Runs on the reader thread, inside the framer's call.
#pragma once

#include <cstdint>

namespace trelvix {

// Called by the framer with a checked payload (payload[0] = message ID) of
// 1 to 1023 bytes.
void DecodeSirfMessage(const uint8_t* payload, uint16_t length);
// Plugs DecodeSirfMessage into the framer (start-up).
void InstallSirfDecoder();

// The configuration sheet's part of the dispatch: the answers to its polls and
// commands and the arrival list of its message rate page. The sheet plugs it
// in at start-up (InstallConfigSheet); until then neither call has any effect.
// Both run on the reader thread, inside the dispatch:
//   entered  when a SiRF binary message follows another protocol (or none),
//            also during a port and baud search;
//   message  for every message outside a search, before the display
//            handlers see it.
using SirfHandler = void (*)(const uint8_t* payload, uint16_t length);
struct SirfConfigHooks {
    void (*entered)();
    SirfHandler message;
};
void SetSirfConfigHooks(const SirfConfigHooks& hooks);

// Reverses the bytes of `count` consecutive fields of `width` 2 or 4 bytes in
// place (big-endian wire order <-> host order). Other widths change nothing.
void SwapByteOrder(void* data, unsigned width, uint8_t count);

// Handlers called by the dispatch.
void HandleGeodeticNavigation(const uint8_t* payload, uint16_t length);  // 41
void HandleTrackingData(const uint8_t* payload, uint16_t length);        // 4
void HandleDgpsStatus(const uint8_t* payload, uint16_t length);          // 27
void HandleDgpsData(const uint8_t* payload, uint16_t length);            // 29
// Appends the unit suffixes to message-29 lines (start of every message 41).
void CloseDgpsLines();

constexpr int kDgpsSourceNameCount = 5;
extern const char* const DgpsSourceNames[kDgpsSourceNameCount];
extern uint32_t DgpsLineCount;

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

// Program-start state (tests): records zero, DgpsLineCount 0, the
// configuration sheet not plugged in.
void ResetSirf();

}  // namespace trelvix

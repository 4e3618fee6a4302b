// Answers to the configuration pages' polls and commands, and the arrival
// times of the message rate page. The sheet's part of the SiRF dispatch
// calls these on the reader thread; each writes into the page that is
// showing.
#pragma once

#include <cstdint>

namespace trelvix {

void HandleSoftwareVersion(const uint8_t* payload, uint16_t length);       // 6
void HandleCommandNak(const uint8_t* payload, uint16_t length);            // 12
void HandleCommandParameters(const uint8_t* payload, uint16_t length);     // 43
void HandleOkToSend(const uint8_t* payload, uint16_t length);              // 18
void HandleNavigationParameters(const uint8_t* payload, uint16_t length);  // 19

// Message ID -> arrival slot (0: none yet, 1..13) for page 166.
extern uint8_t MidSlotTable[256];
extern uint8_t NextMidSlot;

// Every entry 0 and NextMidSlot 1 (on entering SiRF binary mode).
void ClearMidSlotTable();
// Gives a newly seen ID a slot and shows its arrival time on page 166.
void NoteMidArrival(uint8_t messageId);

// The sheet's part of the SiRF dispatch, for every message the dispatch
// shows: notes the arrival for page 166, hands answers to polls and commands
// to their handlers, and shows the acknowledgments (11) and fixes (41) to
// page 128's time-to-first-fix stopwatch.
void DecodeConfigMessage(const uint8_t* payload, uint16_t length);
// Plugs the sheet into the SiRF dispatch (start-up): DecodeConfigMessage for
// each message, ClearMidSlotTable on entering SiRF binary mode; makes the
// framer's NMEA consumer the NMEA dispatch followed by the stopwatch's look at
// GGA (so it must come after InstallNmeaDecoder); registers the logic of the
// sheet's pages.
void InstallConfigSheet();

}  // namespace trelvix

// Answers to the configuration pages' polls and commands, and the arrival
// times of the message rate page. The sheet's part of the SiRF dispatch
// calls these on the reader thread; each writes into the page that is
// showing.
#pragma once

#include <cstdint>

#include "receiver/receiver_update.h"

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

// The sheet's part of the receive route (app/receive_route.h), on the reader
// thread, for every unit the decoders read (state: gReceiverState after it).
// A sentence: its reception time to the active dialog's "Received" column,
// the name of an unknown sentence to control 1003, a fix to page 128's
// time-to-first-fix stopwatch; true when its text was taken as the answer to
// a sentence the user sent from dialog 100 (it is then not shown on the
// status screen).
bool DeliverSentenceToSheet(const ReceiverState& state, const ReceiverUpdate& update);
// A SiRF binary message: entering SiRF binary mode clears the rate page's
// arrivals; otherwise its arrival for page 166, an answer to its page, a fix
// to the stopwatch, the time of message 41 to the page showing.
void DeliverMessageToSheet(const ReceiverState& state, const ReceiverUpdate& update);
// Registers the logic of the sheet's pages (start-up).
void InstallConfigSheet();

}  // namespace trelvix

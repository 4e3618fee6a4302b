// The two protocol switches: dialog 100, "Switch to SiRF Protocol", for a
// receiver that talks NMEA (it also sends any sentence the user types), and
// page 129 of the configuration sheet, "Switch to NMEA Protocol", for one
// that talks SiRF binary. Both remember their choices in the settings and
// leave the program's own port as it is: ProtocolMode becomes 3 (switch
// sent) and BaudrateIdx the new rate, which the communication dialog offers
// when the port is opened again.
#pragma once

#include <atomic>
#include <cstdint>

namespace trelvix {

// A rate other than the one the port driver reported is only used when the
// driver reported 9600 or the user agrees: "This baudrate might not be safe
// to use." with Yes and No, No the default. True to go on.
bool AskUnsafeBaudRate(uint32_t rate);

// Command "NMEA": opens dialog 100 in the control model (UI thread) and makes
// it the active dialog. The dialog ends when the user closes it (Closing),
// which also clears ActiveDialog.
void OpenSwitchToSirfDialog();

// Set by dialog 100 when the user sent a sentence; cleared when its answer
// (the next free text or unknown sentence) has been shown in control 1017.
extern std::atomic<uint8_t> SentenceReplyPending;

// Start-up: the logic of pages 129 and 166.
void RegisterSwitchToNmeaPage();
void RegisterMessageRatePage();

}  // namespace trelvix

// The configuration sheet: 15 pages, one per SiRF input message, in one
// tabbed window; the polls that read the receiver's settings; and the common
// logic every page shares (set-up, Get, the checks of Set).
//
// The sheet lives in the control model. The sheet's window is
// platform::kConfigSheetWindow; each page is a dialog whose number is its
// message ID (resources/config_pages.h). A front end (the Qt view, a test, a
// command-line tool) drives it on the UI thread:
//   ShowConfigSheet()      opens the window and every page, the first showing;
//   ShowConfigPage(page)   brings a page to the front (the user chose its tab);
//   the User* helpers      act on a page's controls ("Get", "Set", typing);
//   Closing on kConfigSheetWindow closes the sheet and every page.
// A page is set up the first time it shows during one opening of the sheet,
// from what ProtocolMode is at that moment.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/ui.h"

namespace trelvix {

// --- the sheet (UI thread) ---------------------------------------------------
// Command "SiRF": opens the sheet's window and its 15 pages, makes the sheet
// the ActiveDialog and shows the first page. An open sheet is opened afresh.
void ShowConfigSheet();
// The same, showing `page` first instead (the first page when it is not one
// of the sheet's): only that page is set up, and polls, at once.
void ShowConfigSheetAt(platform::DialogId page);
// Shows the page (one of the 15) in the open sheet: it becomes the page that
// CurrentConfigPage names and receives UiEvent::PageActivated, which sets it
// up on its first showing. False when the sheet is not open or the page is not
// one of its pages.
bool ShowConfigPage(platform::DialogId page);
// Closes every page and the sheet's window; ActiveDialog becomes none when it
// was the sheet. What the sheet's Closing does.
void CloseConfigSheet();

// --- polls ---------------------------------------------------------------------
// Message 132 (software version), 152 (navigation parameters), 168 with the
// message ID whose parameters are wanted. Each sends its two-byte payload.
void PollSoftwareVersion();
void PollNavigationParameters();
void PollCommandParameters(uint8_t messageId);

// The page whose Get last asked for command parameters (message 168), until
// an answer (message 43) or a refusal of 168 settles it; 0 when none. Set on
// the UI thread, read and cleared on the reader thread.
extern std::atomic<uint8_t> PendingPoll;

// --- page logic ------------------------------------------------------------------
// What a page does beyond the common rules. Pages register at start-up
// (InstallConfigSheet), before any thread that could deliver an answer runs;
// a page without logic shows its template's controls and does nothing.
struct ConfigPageLogic {
    platform::DialogId page;
    // After the common set-up has filled the lists and made the three-state
    // boxes indeterminate, before Get and Set are enabled. May be null.
    void (*setUp)(platform::DialogId page);
    // The page's "Set". May be null.
    void (*set)(platform::DialogId page);
    // Any other command of the page's controls. May be null.
    void (*command)(platform::DialogId page, int control, platform::UiEvent event);
    // Message 43 with this page's ID as sub-ID, written into the showing page
    // (`page`, which may be any page or kNoDialog). It is called only with
    // answers of at least answerLength bytes (byte 0 = 43, byte 1 = sub-ID,
    // then the page's Set payload from its byte 1). May be null.
    void (*fill)(platform::DialogId page, const uint8_t* answer, uint16_t length);
    uint16_t answerLength;
};
// False when the page is not one of the sheet's pages.
bool RegisterConfigPage(const ConfigPageLogic& logic);
// Forgets every page's logic (start-up registers it afresh).
void UnregisterConfigPages();
// The registered logic of the page, or nullptr.
const ConfigPageLogic* FindConfigPageLogic(platform::DialogId page);

// --- the checks of Set (UI thread) ---------------------------------------------------
// Each reads one control of the page. A field that fails shows one message
// box, owned by the active window, with the information icon and OK, whose
// text is the field's range text, "Bad selection" or "Indeterminate" and
// whose caption is the field's name, and returns false: the Set stops there.
//
// An integer read by the dialog's integer reader (platform::GetControlNumber:
// blanks, a sign, digits, blanks and nothing else), from low to high
// inclusive. Empty text, text that is not an integer ("12abc", "1e2", "1.5")
// and numbers beyond 32 bits fail like a number out of range.
bool ReadIntegerField(platform::DialogId page, int control, int32_t low, int32_t high,
                      const char16_t* rangeText, const char16_t* caption, int32_t* value);
// A decimal number read from the first 19 characters of the text, from low to
// high inclusive. Those characters must be one decimal number with blanks
// around it (a sign, a point, an exponent allowed); text without a number,
// "inf", "nan", hexadecimal forms and text after the number fail like a
// number out of range.
bool ReadDecimalField(platform::DialogId page, int control, double low, double high,
                      const char16_t* rangeText, const char16_t* caption, double* value);
// The selected index of a list of count items.
bool ReadSelectionField(platform::DialogId page, int control, int count, const char16_t* caption,
                        int* index);
// A three-state box: 0 unchecked, 1 checked; indeterminate fails.
bool ReadCheckField(platform::DialogId page, int control, const char16_t* caption, uint8_t* value);
// The refusal box itself.
void RefuseField(const char16_t* text, const char16_t* caption);

// --- commands that go to the receiver (UI thread) --------------------------------
// True when a port is open. Otherwise shows "No port is open. Open one in
// Comm first." in the same kind of box, captioned with the name of the
// button the user pressed ("Get", "Set", "Switch to SiRF"), and returns
// false: the command then reads, sends and saves nothing (the senders would
// drop what it queued, but not what it saved or the poll it waits for).
bool PortOpenOrSaySo(const char16_t* button);

// The leading integer of the text (blanks, a sign, digits; what follows is
// not read), for texts that start with a number and go on with a name, such
// as the list items of message IDs and baud rates: false when it has no
// digits or does not fit in 32 bits. Fields read with ReadIntegerField.
bool ParseLeadingInteger(const char16_t* text, int32_t* value);
// Appends the items of every list of the dialog, in order (kConfigListItems).
void FillControlLists(platform::DialogId dialog);
// Selects index when it names an item of the list, nothing otherwise.
void SelectItemOrNone(platform::DialogId dialog, int control, int32_t index);

// Program-start state (tests): no sheet, PendingPoll 0, the settings pages'
// state as at start (settings_pages.h).
void ResetConfigSheet();

}  // namespace trelvix

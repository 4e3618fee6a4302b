// The settings pages of the configuration sheet (start-up registers their
// logic), the power pages' measured on- and off-times (message 18), and the
// time-to-first-fix stopwatch of page 128.
#pragma once

#include <cstdint>

#include "platform/ui.h"

namespace trelvix {

// Pages 136, 143, 137, 139 and 140.
void RegisterNavigationPages();
// Pages 133, 138 and 170.
void RegisterDgpsPages();
// Pages 151, 167 and 53.
void RegisterPowerPages();
// Page 128.
void RegisterInitDataSourcePage();

// What HandleOkToSend keeps between messages 18 (reader thread only).
struct OkToSendRecord {
    uint8_t lastFlag;    // byte 1 of the previous message 18
    uint32_t wakeTime;   // tick count at the last message 18 with a flag not 0
    uint32_t sleepTime;  // tick count at the last message 18 with flag 0
};
extern OkToSendRecord OkToSendState;

// --- time to first fix ----------------------------------------------------------
// After "Set" on page 128 has sent a reset, a stopwatch runs until the
// receiver first reports a fix again; the read-only field at the bottom of
// page 128 shows "Time to first fix: 34.2 s (Cold Start)". The stopwatch runs
// on whether the page, or the sheet, is showing or not.
//
// It counts from the moment the last byte of message 128 has been written. A fix reported
// before the receiver has restarted (a message already on its way when the
// reset went out) does not stop it: it stops at the first fix after the
// receiver acknowledged message 128 (message 11) or reported that it has no
// fix.

// The reset types of page 128, in the order of its radio buttons.
enum class ResetType : uint8_t { Snap, Hot, WarmInit, WarmNoInit, Cold, Factory, System };

// UI thread: the reset was queued at tick `now`.
void StartFirstFixStopwatch(ResetType type, uint32_t now);
// Writer thread (or the UI thread when the queue had already drained): the
// reset's last byte was written at tick `now`; the time counts from here.
void FirstFixResetWritten(uint32_t now);
// Reader thread: the receiver acknowledged message `messageId` (message 11).
void NoteAcknowledgment(uint8_t messageId);
// Reader thread: a navigation report (message 41, GGA) with or without a fix,
// at tick `now`; threeD when the fix is a 3D one.
void NoteFixReport(bool fix, uint32_t now, bool threeD = false);

// What the watch has measured since the last reset, for a tool that times a
// series of resets: the times count from the same instant as the field's.
struct FirstFixReading {
    uint32_t resets;  // resets timed since the program started
    bool waiting;     // the last reset's first fix has not come yet
    bool fixed;       // it came, fixMs after the reset's last byte
    bool fixed3d;     // the first 3D fix came, fix3dMs after it
    uint32_t fixMs;
    uint32_t fix3dMs;
};
FirstFixReading ReadFirstFix();
// The field's text now (empty before the first reset).
void FirstFixText(char16_t* out, size_t units);
// Shows the field's text on page 128 (when it is open).
void ShowFirstFix();

// Program-start state: no stopwatch, OkToSendState as at start.
void ResetSettingsPages();

}  // namespace trelvix

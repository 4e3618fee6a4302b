// The status screen drawn from the receiver state: one function per line or
// group, in the two layouts (resources/status_layout.h). The receive route
// calls them on the reader thread with the state and what the last unit set;
// a line is written only when something it shows was set, so a line keeps
// what it showed until its value comes again (and a change of protocol
// clears the screen).
//
// The screen's own ways live here: values shown as the single-precision
// floats the receiver's display has always held them in; every longitude
// shown east, from 0 to 360; the free texts taking lines 11 to 18 in turn;
// message-29 DGPS entries gathered on their lines until the next message 41.
#pragma once

#include <cstdint>

#include "receiver/receiver_state.h"

namespace trelvix {

// The NMEA layout. kEnteredNmea clears the screen first. Asks for a repaint
// when a line was written.
void DrawNmeaLines(const ReceiverState& state, StateChanges changes);
// The SiRF binary layout. kEnteredSirf clears the screen first; kEpochEnd
// (every message 41) closes the message-29 lines. Asks for a repaint with
// each navigation solution (message 41); the tracking and DGPS lines are
// painted with it.
void DrawSirfLines(const ReceiverState& state, StateChanges changes);

// Puts a free text on the next line of the rotation 11..18 (NMEA layout).
void ShowFreeText(const char* text);

// Line 0: " UTC: yyyy-mm-dd hh:mm:ss" into out (kStatusLineUnits units).
void FormatUtcLine(const UtcRecord& utc, char16_t* out);

// The status line for the next free text (kNmeaFirstTextLine to kNmeaLastTextLine).
extern uint8_t TextLineCursor;
// Message-29 entries on the DGPS lines since the last message 41.
extern uint32_t DgpsLineCount;
constexpr int kDgpsSourceNameCount = 5;
extern const char* const DgpsSourceNames[kDgpsSourceNameCount];

// Program-start state (tests): the text rotation at line 11, no entries.
void ResetStatusLines();

}  // namespace trelvix

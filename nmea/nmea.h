// NMEA 0183 decoding: the sentence dispatcher, the field parsers and the
// sentence handlers, which read a sentence into the receiver state
// (gReceiverState) and say what they set. Nothing here shows anything.
// Everything here runs on the thread that feeds the framer (the reader
// thread), inside the receive route's call.
#pragma once

#include <cstdint>

#include "receiver/receiver_update.h"

namespace trelvix {

// The sentence body between "$" and "*" (or CR), NUL-terminated, as the framer
// delivers it; the text is split in place. Marks the receiver as talking NMEA
// (kEnteredNmea when it was not); outside a port and baud search, reads the
// sentence into gReceiverState and returns what it set, which sentence it
// was and, for a free text or an unknown sentence, the text that may answer a
// sentence the user sent.
ReceiverUpdate DecodeNmeaSentence(char* sentence);

constexpr int kNmeaMaxFields = 20;
struct NmeaFieldTableRecord {
    char* field[kNmeaMaxFields];
    uint8_t count;
};
extern NmeaFieldTableRecord NmeaFieldTable;

// Splits the sentence at its commas (in place), fills NmeaFieldTable and
// returns the field count (1 to 20).
uint8_t SplitNmeaFields(char* sentence);

// The date and time as the sentences bring them (the date from RMC only).
struct NmeaUtcRecord {
    uint16_t year, month, day, hour, minute, second;
};
extern NmeaUtcRecord NmeaUtc;

// Number readers used by every parser. Both read from the start of the text
// (leading white space skipped) and stop at the first character that cannot
// continue the number; text with no digits reads as 0. Decimal points are
// always ".", whatever locale the process runs under.
// Optional sign, digits, optional fraction and exponent ("1.05", "-2.5e1"),
// read as the double nearest to the exact value. A number too large for a
// double reads as infinity, one too small as zero, both with its sign.
double NmeaDecimalValue(const char* text);
// Optional sign and digits ("2.5" reads 2); values beyond 32 bits saturate.
int32_t NmeaIntegerValue(const char* text);

// Field parsers: each reads its field into gReceiverState and returns the
// field's kSet... bit, or leaves the state as it was and returns 0 when the
// field holds no value of its layout (empty, too short, misplaced point).
StateChanges ParseTimeField(char* field);  // hhmmss[.sss]
StateChanges ParseDateField(char* field);  // ddmmyy
StateChanges ParseHdopField(const char* field);
StateChanges ParseLatitudeField(char* field, const char* hemisphere);   // ddmm.mmmm
StateChanges ParseLongitudeField(char* field, const char* hemisphere);  // dddmm.mmmm
StateChanges ParseSpeedField(const char* field);                        // knots
StateChanges ParseCourseField(const char* field);

// Sentence handlers (read NmeaFieldTable): each sets what its sentence
// carries and adds it to the update. A sentence whose field count is not one
// of its layout's sets nothing.
void HandleGga(ReceiverUpdate& update);
void HandleGll(ReceiverUpdate& update);
void HandleGsa(ReceiverUpdate& update);
void HandleGsv(ReceiverUpdate& update);
void HandleRmc(ReceiverUpdate& update);
void HandleVtg(ReceiverUpdate& update);
void HandleSrfText(ReceiverUpdate& update);
void HandleOtherSentence(ReceiverUpdate& update);

// The satellites in view as the GSV messages of a group bring them, four at a
// time; the receiver state takes the table when the group's last message has
// come. Entries of a group whose earlier messages were lost keep their values
// from before.
struct GsvSatellitesRecord {
    uint32_t prn[12];
    uint32_t cn0[12];
    int32_t elevation[12];
    int32_t azimuth[12];
};
extern GsvSatellitesRecord GsvSatellites;

// Program-start state (tests).
void ResetNmea();

}  // namespace trelvix

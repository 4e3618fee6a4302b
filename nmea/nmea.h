// NMEA 0183 decoding: the sentence dispatcher, the field parsers and the
// sentence handlers that fill the status screen while the receiver talks NMEA.
// Everything here runs on the reader thread, inside the framer's call.
#pragma once

#include <atomic>
#include <cstdint>

namespace trelvix {

// Called by the framer with the sentence body between "$" and "*" (or CR),
// NUL-terminated. The text is split in place.
void DecodeNmeaSentence(char* sentence);
// Plugs DecodeNmeaSentence into the framer (start-up).
void InstallNmeaDecoder();

constexpr int kNmeaMaxFields = 20;
struct NmeaFieldTableRecord {
    char* field[kNmeaMaxFields];
    uint8_t count;
};
extern NmeaFieldTableRecord NmeaFieldTable;

// Splits the sentence at its commas (in place), fills NmeaFieldTable and
// returns the field count (1 to 20).
uint8_t SplitNmeaFields(char* sentence);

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

// Field parsers: each writes its own status line or leaves it unchanged.
void ParseTimeField(char* field);
void ParseDateField(char* field);
void ParseHdopField(const char* field);
void ParseLatitudeField(char* field, const char* hemisphere);
void ParseLongitudeField(char* field, const char* hemisphere);
void ParseSpeedField(const char* field);
void ParseCourseField(const char* field);

// Sentence handlers (read NmeaFieldTable).
void HandleGga();
void HandleGll();
void HandleGsa();
void HandleGsv();
void HandleRmc();
void HandleVtg();
void HandleSrfText();
void HandleOtherSentence();

struct GsvSatellitesRecord {
    uint32_t prn[12];
    uint32_t cn0[12];
};
extern GsvSatellitesRecord GsvSatellites;
// The status line for the next free text (kNmeaFirstTextLine to kNmeaLastTextLine).
extern uint8_t TextLineCursor;
// Set by dialog 100 when the user sent a sentence; cleared when its answer
// has been shown in control 1017.
extern std::atomic<uint8_t> SentenceReplyPending;

// Program-start state (tests).
void ResetNmea();

}  // namespace trelvix

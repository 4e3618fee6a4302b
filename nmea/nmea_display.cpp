// The sentence handlers: each checks the field count of its sentence's layout,
// passes the fields to the field parsers, writes the remaining status lines
// (fix, altitudes, satellites, signal levels, free text) and asks for a repaint.
#include <cstring>

#include "nmea/nmea.h"
#include "platform/status_screen.h"
#include "platform/text.h"
#include "platform/ui.h"
#include "resources/resource_ids.h"
#include "resources/status_layout.h"

namespace trelvix {

namespace {

constexpr int kGsvTableSize = 12;

char* Field(int k) {
    return NmeaFieldTable.field[k];
}
uint8_t FieldCount() {
    return NmeaFieldTable.count;
}
bool IsEmpty(int k) {
    return Field(k)[0] == '\0';
}

// Puts a free text on the next line of the rotation 11..18.
void ShowFreeText(const char* text) {
    if (TextLineCursor < kNmeaFirstTextLine || TextLineCursor > kNmeaLastTextLine)
        TextLineCursor = kNmeaFirstTextLine;
    SetStatusLine(text, TextLineCursor);
    TextLineCursor = TextLineCursor < kNmeaLastTextLine ? static_cast<uint8_t>(TextLineCursor + 1)
                                                        : kNmeaFirstTextLine;
}

// The answer to a sentence the user sent from dialog 100 goes to its reply
// field once; true when the text was taken as that answer.
bool TakeAsReply(const char* text) {
    if (SentenceReplyPending.load(std::memory_order_acquire) == 0) return false;
    platform::SetControlText8(platform::ActiveDialog(), kSentenceReplyControl, text);
    SentenceReplyPending.store(0, std::memory_order_release);
    return true;
}

// One cell per table entry at column 4 + 3j, after the heading. A cell's text
// ends the line, so the next cell overwrites what a three-digit number has
// past its three columns. The line is made here and put on the screen whole.
void WriteSatelliteCells(int line, const char* heading, const uint32_t* values, bool wideAbove99) {
    char16_t text[kStatusLineUnits];
    platform::FormatWide<"%s">(text, kStatusLineUnits, heading);
    for (int j = 0; j < kGsvTableSize; ++j) {
        const auto column = static_cast<size_t>(kFirstCellColumn + kCellWidth * j);
        if (wideAbove99 && values[j] > 99)
            platform::FormatWide<"%03u ">(text + column, kStatusLineUnits - column, values[j]);
        else
            platform::FormatWide<"%02u ">(text + column, kStatusLineUnits - column, values[j]);
    }
    WriteStatusLineText(line, text);
}

}  // namespace

// Time, position, HDOP, altitudes and the fix.
void HandleGga() {
    if (FieldCount() != 15) return;
    ParseTimeField(Field(1));
    ParseLatitudeField(Field(2), Field(3));
    ParseLongitudeField(Field(4), Field(5));
    ParseHdopField(Field(8));
    if (!IsEmpty(9)) {
        // Held as a float on its way to the screen.
        float altitude = static_cast<float>(NmeaDecimalValue(Field(9)));
        WriteStatusLine<" Altitude MSL: %04.02f m      ">(kNmeaAltitudeLine,
                                                          static_cast<double>(altitude));
    }
    if (!IsEmpty(11))
        WriteStatusLine<" Geoid Separation: %04.02f m      ">(kNmeaGeoidLine,
                                                              NmeaDecimalValue(Field(11)));
    if (!IsEmpty(6)) {
        switch (NmeaIntegerValue(Field(6))) {
            case 0:
                WriteStatusLine<" Fix: -                           ">(kNmeaFixLine);
                break;
            case 1:
                WriteStatusLine<" Fix: %d SVs                      ">(kNmeaFixLine,
                                                                      NmeaIntegerValue(Field(7)));
                break;
            case 2:
                // The age of the corrections in whole seconds: 2.5 shows 2.
                WriteStatusLine<" Fix: %d SVs DGPS Age %d s        ">(
                    kNmeaFixLine, NmeaIntegerValue(Field(7)), NmeaIntegerValue(Field(13)));
                break;
            case 6:
                WriteStatusLine<" Fix: Dead Reckoning              ">(kNmeaFixLine);
                break;
            default:
                WriteStatusLine<"                                      ">(kNmeaFixLine);
                break;
        }
    }
    RequestStatusRepaint();
}

// Position and time; 7 fields, or 8 with the mode indicator.
void HandleGll() {
    if (FieldCount() != 7 && FieldCount() != 8) return;
    ParseLatitudeField(Field(1), Field(2));
    ParseLongitudeField(Field(3), Field(4));
    ParseTimeField(Field(5));
    RequestStatusRepaint();
}

// Only the HDOP is shown (PDOP and VDOP are not).
void HandleGsa() {
    if (FieldCount() != 18) return;
    ParseHdopField(Field(16));
    RequestStatusRepaint();
}

// Satellites in view, four to a sentence, shown when the last sentence of the
// group has arrived. Entries of a group whose earlier sentences were lost keep
// their values from before.
void HandleGsv() {
    uint8_t count = FieldCount();
    if (count != 8 && count != 12 && count != 16 && count != 20) return;
    int message = NmeaIntegerValue(Field(2)) & 0xFF;
    int inView = NmeaIntegerValue(Field(3)) & 0xFF;
    int blocks = (count - 4) / 4;
    for (int k = 0; k < blocks; ++k) {
        // Messages 1 to 3 fill entries 0 to 11. A receiver with more than 12
        // satellites in view sends a fourth message, and a message number 0
        // is nonsense: their blocks have no entry and are passed over.
        int entry = 4 * (message - 1) + k;
        if (entry < 0 || entry >= kGsvTableSize) continue;
        GsvSatellites.prn[entry] = static_cast<uint32_t>(NmeaIntegerValue(Field(4 + 4 * k)));
        GsvSatellites.cn0[entry] = static_cast<uint32_t>(NmeaIntegerValue(Field(7 + 4 * k)));
    }
    // The last message of its group carries its own number as the count.
    if (Field(1)[0] != Field(2)[0]) return;
    for (int i = inView; i < kGsvTableSize; ++i) {
        GsvSatellites.prn[i] = 0;
        GsvSatellites.cn0[i] = 0;
    }
    WriteSatelliteCells(kSatelliteLine, " Sv: ", GsvSatellites.prn, true);
    WriteSatelliteCells(kSignalLine, " Cn: ", GsvSatellites.cn0, false);
    RequestStatusRepaint();
}

// Time, position, speed, course and date; 12 fields, or 13 with the mode
// indicator. The status (field 2) is not looked at.
void HandleRmc() {
    if (FieldCount() != 12 && FieldCount() != 13) return;
    ParseTimeField(Field(1));
    ParseLatitudeField(Field(3), Field(4));
    ParseLongitudeField(Field(5), Field(6));
    ParseSpeedField(Field(7));
    ParseCourseField(Field(8));
    ParseDateField(Field(9));
    RequestStatusRepaint();
}

// True course and speed in knots; 9 fields, or 10 with the mode indicator.
void HandleVtg() {
    if (FieldCount() != 9 && FieldCount() != 10) return;
    ParseCourseField(Field(1));
    ParseSpeedField(Field(5));
    RequestStatusRepaint();
}

// The receiver's free text. Its commas have become field ends, so a text
// with commas shows only up to the first one.
void HandleSrfText() {
    if (FieldCount() == 0) return;     // no sentence split yet
    constexpr size_t kNameLength = 7;  // "PSRFTXT"
    const char* text = "";
    if (std::strlen(Field(0)) > kNameLength)
        text = Field(0) + kNameLength;
    else if (FieldCount() > 1)
        text = Field(1);
    if (TakeAsReply(text)) return;
    ShowFreeText(text);
}

// A sentence with a name no handler knows: its name is shown.
void HandleOtherSentence() {
    if (FieldCount() == 0) return;  // no sentence split yet
    const char* name = Field(0);
    platform::SetControlText8(platform::ActiveDialog(), kSentenceNameControl, name);
    if (TakeAsReply(name)) return;
    ShowFreeText(name);
}

}  // namespace trelvix

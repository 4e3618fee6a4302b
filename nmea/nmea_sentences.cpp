// The sentence handlers: each checks the field count of its sentence's layout
// and reads its fields into the receiver state: time, position, altitudes,
// the fix, precision, velocity, the satellites in view and the receiver's
// free text.
#include <cstring>

#include "nmea/nmea.h"
#include "receiver/receiver_state.h"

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

// The kind of fix a GGA fix quality says: 0 none, 2 differential, 6 dead
// reckoning, any other positive one a fix whose dimension GGA does not give:
// the dimension GSA gave for the fix being held stays.
FixKind GgaFixKind(int32_t quality, FixKind before) {
    if (quality <= 0) return FixKind::None;
    if (quality == 6) return FixKind::DeadReckoning;
    if (before == FixKind::TwoD || before == FixKind::ThreeD) return before;
    return FixKind::Fix;
}

// The kind of fix GSA's mode (field 2) says: 1 none, 2 two-dimensional,
// 3 three-dimensional; dead reckoning (GGA's quality 6) stays, as GSA has
// no word for it; any other mode leaves the kind.
FixKind GsaFixKind(int32_t mode, FixKind before) {
    if (before == FixKind::DeadReckoning && mode != 1) return before;
    switch (mode) {
        case 1:
            return FixKind::None;
        case 2:
            return FixKind::TwoD;
        case 3:
            return FixKind::ThreeD;
        default:
            return before;
    }
}

// The free text (or a sentence's name) as the state's text and as a possible
// answer to a sentence the user sent.
void TakeText(const char* text, ReceiverUpdate& update) {
    TextRecord& record = gReceiverState.text;
    size_t n = std::strlen(text);
    if (n > kTextBytes - 1) n = kTextBytes - 1;
    std::memcpy(record.text, text, n);
    record.text[n] = '\0';
    ++record.count;
    update.changes |= kSetText;
    update.answer.kind = AnswerKind::SentenceReply;
    update.answer.text = text;
}

}  // namespace

// Time, position, HDOP, altitudes and the fix.
void HandleGga(ReceiverUpdate& update) {
    if (FieldCount() != 15) return;
    ReceiverState& s = gReceiverState;
    StateChanges set = ParseTimeField(Field(1));
    set |= ParseLatitudeField(Field(2), Field(3));
    set |= ParseLongitudeField(Field(4), Field(5));
    set |= ParseHdopField(Field(8));
    if (!IsEmpty(9)) {
        s.position.altitudeMslMetres = NmeaDecimalValue(Field(9));
        set |= kSetAltitudeMsl;
    }
    if (!IsEmpty(11)) {
        s.position.geoidSeparationMetres = NmeaDecimalValue(Field(11));
        set |= kSetGeoidSeparation;
    }
    if (!IsEmpty(9) && !IsEmpty(11)) {
        s.position.altitudeEllipsoidMetres =
            s.position.altitudeMslMetres + s.position.geoidSeparationMetres;
        set |= kSetAltitudeEllipsoid;
    }
    if (!IsEmpty(6)) {
        const int32_t quality = NmeaIntegerValue(Field(6));
        s.fix.kind = GgaFixKind(quality, s.fix.kind);
        s.fix.dgps = quality == 2;
        s.fix.receiverCode = quality;
        s.fix.satellitesUsed = NmeaIntegerValue(Field(7));
        // The age of the corrections in whole seconds (2.5 reads 2), and the
        // station; both 0 when empty.
        s.dgps.ageSeconds = NmeaIntegerValue(Field(13));
        s.dgps.stationId = NmeaIntegerValue(Field(14));
        set |= kSetFix | kSetDgpsStation;
    }
    update.changes |= set;
}

// Position and time; 7 fields, or 8 with the mode indicator.
void HandleGll(ReceiverUpdate& update) {
    if (FieldCount() != 7 && FieldCount() != 8) return;
    update.changes |= ParseLatitudeField(Field(1), Field(2)) |
                      ParseLongitudeField(Field(3), Field(4)) | ParseTimeField(Field(5));
}

// The fix's dimension (field 2), the satellites used (fields 3 to 14) and the
// PDOP, HDOP and VDOP.
void HandleGsa(ReceiverUpdate& update) {
    if (FieldCount() != 18) return;
    ReceiverState& s = gReceiverState;
    StateChanges set = ParseHdopField(Field(16));
    if (!IsEmpty(2)) {
        s.fix.kind = GsaFixKind(NmeaIntegerValue(Field(2)), s.fix.kind);
        set |= kSetFixMode;
    }
    if (!IsEmpty(15) || !IsEmpty(17)) {
        if (!IsEmpty(15)) s.precision.pdop = NmeaDecimalValue(Field(15));
        if (!IsEmpty(17)) s.precision.vdop = NmeaDecimalValue(Field(17));
        set |= kSetOtherDops;
    }
    s.usedPrns = 0;
    for (int k = 3; k <= 14; ++k) AddUsedPrn(s, NmeaIntegerValue(Field(k)));
    MarkChannelsUsedInFix(s);
    update.changes |= set | kSetUsedInFix;
}

// Satellites in view, four to a sentence, taken into the state when the last
// sentence of the group has arrived.
void HandleGsv(ReceiverUpdate& update) {
    uint8_t count = FieldCount();
    if (count != 8 && count != 12 && count != 16 && count != 20) return;
    int message = NmeaIntegerValue(Field(2)) & 0xFF;
    int inView = NmeaIntegerValue(Field(3)) & 0xFF;
    int blocks = (count - 4) / 4;
    GsvSatellitesRecord& table = GsvSatellites;
    for (int k = 0; k < blocks; ++k) {
        // Messages 1 to 3 fill entries 0 to 11. A receiver with more than 12
        // satellites in view sends a fourth message, and a message number 0
        // is nonsense: their blocks have no entry and are passed over.
        int entry = 4 * (message - 1) + k;
        if (entry < 0 || entry >= kGsvTableSize) continue;
        table.prn[entry] = static_cast<uint32_t>(NmeaIntegerValue(Field(4 + 4 * k)));
        table.elevation[entry] = NmeaIntegerValue(Field(5 + 4 * k));
        table.azimuth[entry] = NmeaIntegerValue(Field(6 + 4 * k));
        table.cn0[entry] = static_cast<uint32_t>(NmeaIntegerValue(Field(7 + 4 * k)));
    }
    // The last message of its group carries its own number as the count.
    if (Field(1)[0] != Field(2)[0]) return;
    for (int i = inView; i < kGsvTableSize; ++i) {
        table.prn[i] = 0;
        table.cn0[i] = 0;
        table.elevation[i] = 0;
        table.azimuth[i] = 0;
    }
    ReceiverState& s = gReceiverState;
    s.channelCount = static_cast<uint8_t>(inView < kGsvTableSize ? inView : kGsvTableSize);
    for (int i = 0; i < kGsvTableSize; ++i) {
        ChannelRecord& channel = s.channel[i];
        channel.prn = static_cast<int32_t>(table.prn[i]);
        channel.elevationDegrees = table.elevation[i];
        channel.azimuthDegrees = table.azimuth[i];
        channel.cn0DbHz = static_cast<int32_t>(table.cn0[i]);
        channel.stateBits = 0;
    }
    MarkChannelsUsedInFix(s);
    update.changes |= kSetChannels;
}

// Time, position, speed, course and date; 12 fields, or 13 with the mode
// indicator. The status (field 2) is not looked at. The last sentence of the
// receiver's report for a fix: it ends the epoch.
void HandleRmc(ReceiverUpdate& update) {
    if (FieldCount() != 12 && FieldCount() != 13) return;
    update.changes |= ParseTimeField(Field(1)) | ParseLatitudeField(Field(3), Field(4)) |
                      ParseLongitudeField(Field(5), Field(6)) | ParseSpeedField(Field(7)) |
                      ParseCourseField(Field(8)) | ParseDateField(Field(9)) | kEpochEnd;
}

// True course and speed in knots; 9 fields, or 10 with the mode indicator.
void HandleVtg(ReceiverUpdate& update) {
    if (FieldCount() != 9 && FieldCount() != 10) return;
    update.changes |= ParseCourseField(Field(1)) | ParseSpeedField(Field(5));
}

// The receiver's free text. Its commas have become field ends, so a text
// with commas reads only up to the first one.
void HandleSrfText(ReceiverUpdate& update) {
    if (FieldCount() == 0) return;     // no sentence split yet
    constexpr size_t kNameLength = 7;  // "PSRFTXT"
    const char* text = "";
    if (std::strlen(Field(0)) > kNameLength)
        text = Field(0) + kNameLength;
    else if (FieldCount() > 1)
        text = Field(1);
    TakeText(text, update);
}

// A sentence with a name no handler knows: it sets nothing; its name may
// answer a sentence the user sent.
void HandleOtherSentence(ReceiverUpdate& update) {
    if (FieldCount() == 0) return;  // no sentence split yet
    update.otherName = Field(0);
    update.answer.kind = AnswerKind::SentenceReply;
    update.answer.text = Field(0);
}

}  // namespace trelvix

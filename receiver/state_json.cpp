/*
 * Turns a receiver state into one line of JSON. A line builder collects the text in a fixed buffer
 * and keeps one flag for whether a comma is due; the writer walks the state in a fixed order,
 * opens and closes the nested objects and arrays, and sends the finished line to the stream in one
 * write. The bits in fieldsSet choose between a value and null, so the keys outside the arrays
 * stay the same whatever the receiver has sent. An opening call needs its closing call before the
 * parent goes on.
 */
#include "receiver/state_json.h"

#include <charconv>
#include <cmath>
#include <cstring>

namespace trelvix {

namespace {

// A line is made in a fixed buffer; the object's size is bounded (the text
// escaped at most six bytes a byte, numbers at most 24 characters).
class JsonLine {
  public:
    // A piece that does not fit is dropped whole and used_ stays as it was, so the copy cannot run
    // past the buffer.
    void Raw(const char* text) {
        const size_t n = std::strlen(text);
        if (n > sizeof buffer_ - used_) return;
        std::memcpy(buffer_ + used_, text, n);
        used_ += n;
    }
    // The key goes out unescaped, so it must be a plain literal without quotes or backslashes.
    void Key(const char* key) {
        Separator();
        Raw("\"");
        Raw(key);
        Raw("\":");
        first_ = false;
    }
    void Open(const char* key) {
        Key(key);
        Raw("{");
        first_ = true;
    }
    void OpenArray(const char* key) {
        Key(key);
        Raw("[");
        first_ = true;
    }
    // An array element has no key, so the comma that Key would write has to come from here.
    void OpenElement() {
        Separator();
        Raw("{");
        first_ = true;
    }
    // No stack of levels is needed: opening sets first_, and closing clears it because the parent
    // now holds at least this member. Two channels give [{...},{...}], none gives [].
    void Close(const char* bracket) {
        Raw(bracket);
        first_ = false;
    }
    void Number(const char* key, double value, bool known = true) {
        Key(key);
        if (!known || !std::isfinite(value)) {
            Raw("null");
            return;
        }
        char digits[32];
        // to_chars writes no terminator; the length less one leaves room for the zero put at
        // r.ptr.
        const std::to_chars_result r = std::to_chars(digits, digits + sizeof digits - 1, value);
        *r.ptr = '\0';
        Raw(digits);
    }
    void Integer(const char* key, long long value, bool known = true) {
        Key(key);
        if (!known) {
            Raw("null");
            return;
        }
        // The longest value, -9223372036854775808, takes 20 characters, so the 23 offered suffice.
        char digits[24];
        const std::to_chars_result r = std::to_chars(digits, digits + sizeof digits - 1, value);
        *r.ptr = '\0';
        Raw(digits);
    }
    void Boolean(const char* key, bool value, bool known = true) {
        Key(key);
        Raw(!known ? "null" : value ? "true" : "false");
    }
    void String(const char* key, const char* text, bool known = true) {
        Key(key);
        if (!known) {
            Raw("null");
            return;
        }
        Raw("\"");
        for (const char* p = text; *p != '\0'; ++p) {
            const auto c = static_cast<unsigned char>(*p);
            char escaped[8];
            if (c == '"' || c == '\\') {
                escaped[0] = '\\';
                escaped[1] = static_cast<char>(c);
                escaped[2] = '\0';
            } else if (c < 0x20 || c >= 0x7F) {
                // Control characters, and the 8-bit code page's bytes as the
                // code points Latin-1 gives them.
                std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
            } else {
                escaped[0] = static_cast<char>(c);
                escaped[1] = '\0';
            }
            Raw(escaped);
        }
        Raw("\"");
    }
    // Appends to the buffer itself, so it is called once, after the outermost Close.
    void Write(FILE* out) {
        Raw("\n");
        std::fwrite(buffer_, 1, used_, out);
    }

  private:
    void Separator() {
        if (!first_) Raw(",");
    }
    char buffer_[8192];
    size_t used_ = 0;
    bool first_ = true;
};

// Unknown leaves the switch and shares the last return with values outside the enumeration.
const char* FixKindName(FixKind kind) {
    switch (kind) {
        case FixKind::Unknown:
            break;
        case FixKind::None:
            return "none";
        case FixKind::Fix:
            return "fix";
        case FixKind::TwoD:
            return "2d";
        case FixKind::ThreeD:
            return "3d";
        case FixKind::DeadReckoning:
            return "dead-reckoning";
    }
    return "unknown";
}

}  // namespace

void WriteStateJson(const ReceiverState& s, FILE* out) {
    JsonLine j;
    const StateChanges set = s.fieldsSet;
    // True when at least one bit of the mask is set, so a joined mask means "either of these".
    auto has = [set](StateChanges field) { return (set & field) != 0; };
    j.Raw("{");

    char utc[64];
    // Made even when the time is not set; String then ignores it. Hour 7, minute 5, second 9,
    // millisecond 40 give T07:05:09.040Z.
    std::snprintf(utc, sizeof utc, "%04u-%02u-%02uT%02u:%02u:%02u.%03uZ", unsigned{s.utc.year},
                  unsigned{s.utc.month}, unsigned{s.utc.day}, unsigned{s.utc.hour},
                  unsigned{s.utc.minute}, unsigned{s.utc.second}, unsigned{s.utc.millisecond});
    j.String("utc", utc, has(kSetUtc));
    j.Integer("timeOfWeekMs", s.timeOfWeekMs, has(kSetTimeOfWeek));

    j.Open("fix");
    // Either bit makes the kind known, while the other members of this object need kSetFix.
    j.String("kind", FixKindName(s.fix.kind), has(kSetFix | kSetFixMode));
    j.Boolean("dgps", s.fix.dgps, has(kSetFix));
    j.Integer("satellitesUsed", s.fix.satellitesUsed, has(kSetFix));
    j.Integer("receiverCode", s.fix.receiverCode, has(kSetFix));
    j.Close("}");

    j.Open("position");
    j.Number("latitudeDegrees", s.position.latitudeDegrees, has(kSetLatitude));
    j.Number("longitudeDegrees", s.position.longitudeDegrees, has(kSetLongitude));
    j.Number("altitudeMslMetres", s.position.altitudeMslMetres, has(kSetAltitudeMsl));
    j.Number("altitudeEllipsoidMetres", s.position.altitudeEllipsoidMetres,
             has(kSetAltitudeEllipsoid));
    j.Number("geoidSeparationMetres", s.position.geoidSeparationMetres, has(kSetGeoidSeparation));
    j.Number("ecefXMetres", s.position.ecefXMetres, has(kSetEcef));
    j.Number("ecefYMetres", s.position.ecefYMetres, has(kSetEcef));
    j.Number("ecefZMetres", s.position.ecefZMetres, has(kSetEcef));
    j.Integer("mapDatum", s.position.mapDatum, has(kSetMapDatum));
    j.Close("}");

    j.Open("velocity");
    j.Number("speedMetresPerSecond", s.velocity.speedMetresPerSecond, has(kSetSpeed));
    j.Number("courseDegrees", s.velocity.courseDegrees, has(kSetCourse));
    j.Number("climbMetresPerSecond", s.velocity.climbMetresPerSecond, has(kSetClimb));
    j.Close("}");

    j.Open("precision");
    j.Number("hdop", s.precision.hdop, has(kSetHdop));
    j.Number("vdop", s.precision.vdop, has(kSetOtherDops));
    j.Number("pdop", s.precision.pdop, has(kSetOtherDops));
    j.Number("gdop", s.precision.gdop, false);  // no decoded message carries it yet
    j.Number("horizontalErrorMetres", s.precision.horizontalErrorMetres, has(kSetHorizontalError));
    j.Close("}");

    j.OpenArray("channels");
    // The second bound keeps the index inside the array whatever count the state holds.
    for (int i = 0; i < s.channelCount && i < kChannelCount; ++i) {
        const ChannelRecord& c = s.channel[i];
        j.OpenElement();
        j.Integer("prn", c.prn);
        j.Number("azimuthDegrees", c.azimuthDegrees);
        j.Number("elevationDegrees", c.elevationDegrees);
        j.Number("cn0DbHz", c.cn0DbHz);
        j.Integer("stateBits", c.stateBits);
        j.Boolean("usedInFix", c.usedInFix, has(kSetUsedInFix));
        j.Close("}");
    }
    j.Close("]");

    // Governs the source alone; the corrections array below follows correctionCount and is empty
    // at zero.
    const bool dgpsTable = has(kSetDgpsCorrections | kSetDgpsCorrection);
    j.Open("dgps");
    j.Integer("source", s.dgps.source, dgpsTable);
    j.Integer("stationId", s.dgps.stationId, has(kSetDgpsStation));
    j.Integer("ageSeconds", s.dgps.ageSeconds, has(kSetDgpsStation));
    j.OpenArray("corrections");
    for (int i = 0; i < s.dgps.correctionCount && i < kChannelCount; ++i) {
        const DgpsCorrectionRecord& c = s.dgps.correction[i];
        j.OpenElement();
        j.Integer("prn", c.prn);
        j.Number("correctionMetres", c.correctionMetres);
        j.Number("ageSeconds", c.ageSeconds);
        j.Close("}");
    }
    j.Close("]");
    j.Close("}");

    j.String("text", s.text.text, has(kSetText));
    j.Close("}");
    j.Write(out);
}

}  // namespace trelvix

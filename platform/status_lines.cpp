#include "platform/status_lines.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "platform/status_screen.h"
#include "platform/text.h"
#include "resources/status_layout.h"

namespace trelvix {

uint8_t TextLineCursor = kNmeaFirstTextLine;
uint32_t DgpsLineCount = 0;
const char* const DgpsSourceNames[kDgpsSourceNameCount] = {"None", "SBAS", "External RTCM",
                                                           "Internal Beacon", "User Software"};

namespace {

constexpr int kCells = 12;

// The receiver's integer units back from the state's values, which hold them
// exactly (hundredths of a metre or of a metre per second, tenths of a
// microdegree, fifths of an HDOP unit).
int64_t Units(double value, double perUnit) {
    return std::llround(value * perUnit);
}
// The single-precision value the receiver's display shows for raw * scale.
double ShownFloat(double value, double perUnit, float scale) {
    return static_cast<double>(static_cast<float>(Units(value, perUnit)) * scale);
}
double AsFloat(double value) {
    return static_cast<double>(static_cast<float>(value));
}

// --- both layouts ---------------------------------------------------------------

void DrawUtcLine(const UtcRecord& utc) {
    char16_t text[kStatusLineUnits];
    FormatUtcLine(utc, text);
    WriteStatusLineText(kUtcLine, text);
}

// --- NMEA -------------------------------------------------------------------------

// One cell per table entry at column 4 + 3j, after the heading. A cell's text
// ends the line, so the next cell overwrites what a three-digit number has
// past its three columns. The line is made here and put on the screen whole.
void DrawSatelliteCells(int line, const char* heading, const uint32_t* values, bool wideAbove99) {
    char16_t text[kStatusLineUnits];
    platform::FormatWide<"%s">(text, kStatusLineUnits, heading);
    for (int j = 0; j < kCells; ++j) {
        const auto column = static_cast<size_t>(kFirstCellColumn + kCellWidth * j);
        if (wideAbove99 && values[j] > 99)
            platform::FormatWide<"%03u ">(text + column, kStatusLineUnits - column, values[j]);
        else
            platform::FormatWide<"%02u ">(text + column, kStatusLineUnits - column, values[j]);
    }
    WriteStatusLineText(line, text);
}

// Satellites and signal levels in view; the numbers as their fields read
// (a negative one shows as the unsigned number of its bits).
void DrawNmeaSatelliteLines(const ReceiverState& s) {
    uint32_t prn[kCells];
    uint32_t cn0[kCells];
    for (int j = 0; j < kCells; ++j) {
        prn[j] = static_cast<uint32_t>(s.channel[j].prn);
        cn0[j] = static_cast<uint32_t>(static_cast<int32_t>(s.channel[j].cn0DbHz));
    }
    DrawSatelliteCells(kSatelliteLine, " Sv: ", prn, true);
    DrawSatelliteCells(kSignalLine, " Cn: ", cn0, false);
}

// GGA's fix quality: 0 none, 1 the satellites, 2 with the corrections' age,
// 6 dead reckoning; any other quality blanks the line.
void DrawNmeaFixLine(const ReceiverState& s) {
    switch (s.fix.receiverCode) {
        case 0:
            WriteStatusLine<" Fix: -                           ">(kNmeaFixLine);
            break;
        case 1:
            WriteStatusLine<" Fix: %d SVs                      ">(kNmeaFixLine,
                                                                  s.fix.satellitesUsed);
            break;
        case 2:
            WriteStatusLine<" Fix: %d SVs DGPS Age %d s        ">(
                kNmeaFixLine, s.fix.satellitesUsed, s.dgps.ageSeconds);
            break;
        case 6:
            WriteStatusLine<" Fix: Dead Reckoning              ">(kNmeaFixLine);
            break;
        default:
            WriteStatusLine<"                                      ">(kNmeaFixLine);
            break;
    }
}

// Every longitude shows as an east longitude from 0 to 360.
double EastFrom0To360(double longitude) {
    return std::signbit(longitude) ? 360.0 + longitude : longitude;
}

// --- SiRF binary --------------------------------------------------------------------

void DrawSirfFixLine(const FixRecord& fix) {
    const auto navType = static_cast<unsigned>(fix.receiverCode);
    const auto satellites = static_cast<unsigned>(fix.satellitesUsed);
    const unsigned mode = navType & 7u;
    switch (mode) {
        case 0:
            WriteStatusLine<" Fix: No Fix">(kSirfFixLine);
            break;
        case 1:
        case 2:
        case 3:
            WriteStatusLine<" Fix: %u SV Kalman Filter, %u SVs">(kSirfFixLine, mode, satellites);
            break;
        case 4:
            WriteStatusLine<" Fix: 4+ SV Kalman Filter, %u SVs">(kSirfFixLine, satellites);
            break;
        case 5:
        case 6:
            WriteStatusLine<" Fix: %u-D Least-Squares, %u SVs">(kSirfFixLine, mode - 3, satellites);
            break;
        default:
            WriteStatusLine<" Fix: Dead Reckoning">(kSirfFixLine);
            break;
    }
    if (fix.dgps)
        AppendStatusLine<", DGPS                                ">(kSirfFixLine);
    else
        AppendStatusLine<"                                      ">(kSirfFixLine);
}

void DrawDatumLine(uint8_t datum) {
    switch (datum) {
        case 21:
            WriteStatusLine<" Map Datum: WGS-84">(kSirfDatumLine);
            break;
        case 178:
            WriteStatusLine<" Map Datum: Tokyo Mean">(kSirfDatumLine);
            break;
        case 179:
            WriteStatusLine<" Map Datum: Tokyo Japan">(kSirfDatumLine);
            break;
        case 180:
            WriteStatusLine<" Map Datum: Tokyo Korea">(kSirfDatumLine);
            break;
        case 181:
            WriteStatusLine<" Map Datum: Tokyo Okinawa">(kSirfDatumLine);
            break;
        default:
            WriteStatusLine<" Map Datum: %u">(kSirfDatumLine, static_cast<unsigned>(datum));
            break;
    }
}

// A flat projection about latitude 0, longitude 0 (not a map grid), from the
// receiver's tenths of a microdegree: 111,325 m per degree.
void DrawNorthingEastingLines(const PositionRecord& p) {
    constexpr double kMetresPerUnit = 0.0111325;
    constexpr double kRadiansPerUnit = 1.7453292519943295e-9;
    const auto latitude = static_cast<double>(Units(p.latitudeDegrees, 1e7));
    const auto longitude = static_cast<double>(Units(p.longitudeDegrees, 1e7));
    const double northing = latitude * kMetresPerUnit;
    const double easting = longitude * std::cos(latitude * kRadiansPerUnit) * kMetresPerUnit;
    WriteStatusLine<" Northing: %0.2f m             ">(kSirfNorthingLine, northing);
    WriteStatusLine<" Easting: %0.2f m             ">(kSirfEastingLine, easting);
}

// The tracking lines, each made here and put on the screen in one write; they
// read exactly as cell-by-cell writes would make them ("%02u " at a column,
// then "   " appended), at three screen writes per message.
struct Line {
    char16_t unit[kStatusLineUnits];
    size_t length;
};

void Start(Line& line, const char16_t* text) {
    line.length = 0;
    while (text[line.length] != 0) {
        line.unit[line.length] = text[line.length];
        ++line.length;
    }
    line.unit[line.length] = 0;
}

// The text at `column`, the line ended right after it, as WriteStatusLineAt
// writes it (a column past the line's end leaves the end where it was).
void PutAt(Line& line, size_t column, const char16_t* text, size_t n) {
    if (column > kStatusLineUnits - 1) column = kStatusLineUnits - 1;
    if (n > kStatusLineUnits - 1 - column) n = kStatusLineUnits - 1 - column;
    for (size_t i = 0; i < n; ++i) line.unit[column + i] = text[i];
    line.unit[column + n] = 0;
    if (column <= line.length) line.length = column + n;
}

void Append(Line& line, const char16_t* text, size_t n) {
    PutAt(line, line.length, text, n);
}

// A value as "%02u " (at least two digits), "%03u " (three) or "%02X " (two
// upper-case hexadecimal digits) makes it, followed by the space; returns
// the units written.
size_t DecimalCell(char16_t* out, unsigned value, size_t minimumDigits) {
    char16_t digits[10];
    size_t n = 0;
    do {
        digits[n++] = static_cast<char16_t>(u'0' + value % 10);
        value /= 10;
    } while (value != 0);
    size_t k = 0;
    for (size_t pad = n; pad < minimumDigits; ++pad) out[k++] = u'0';
    while (n > 0) out[k++] = digits[--n];
    out[k++] = u' ';
    return k;
}

size_t HexCell(char16_t* out, unsigned value) {
    constexpr char16_t kHex[] = u"0123456789ABCDEF";
    out[0] = kHex[(value >> 4) & 15u];
    out[1] = kHex[value & 15u];
    out[2] = u' ';
    return 3;
}

// Per channel the SV ID (line 1), the mean C/N0 in whole dB-Hz (line 2) and
// the low byte of the tracking state (line 3). Each channel's text starts
// three code units after the previous one; an SV ID of 100 or more takes a
// fourth, which the next channel's text overwrites.
void DrawTrackingLines(const ReceiverState& s) {
    Line sv, cn, st;
    Start(sv, u" Sv: ");
    Start(cn, u" Cn: ");
    Start(st, u" St: ");
    for (int i = 0; i < s.channelCount && i < kCells; ++i) {
        const ChannelRecord& channel = s.channel[i];
        const auto column = static_cast<size_t>(kFirstCellColumn + kCellWidth * i);
        const auto id = static_cast<unsigned>(channel.prn);
        char16_t cell[16];
        PutAt(sv, column, cell, DecimalCell(cell, id, id <= 99 ? 2 : 3));
        Append(sv, u"   ", 3);
        PutAt(cn, column, cell, DecimalCell(cell, static_cast<unsigned>(channel.cn0DbHz), 2));
        PutAt(st, column, cell, HexCell(cell, channel.stateBits & 0xFFu));
        Append(st, u"   ", 3);
    }
    WriteStatusLineText(kSatelliteLine, sv.unit);
    WriteStatusLineText(kSignalLine, cn.unit);
    WriteStatusLineText(kSirfStateLine, st.unit);
}

// Line 15 for both DGPS messages. Sources 0 to 4 have a name; a higher number
// has none and is shown as the number itself in its place.
void DrawDgpsSourceLine(uint8_t source) {
    char number[4];
    const char* name = number;
    if (source < kDgpsSourceNameCount)
        name = DgpsSourceNames[source];
    else
        std::snprintf(number, sizeof number, "%u", static_cast<unsigned>(source));
    WriteStatusLine<" DGPS Source: %s                  ">(kSirfDgpsSourceLine, name);
}

// Message 27: the twelve satellites, their corrections in whole metres (half
// a metre added, then truncated toward zero: 1.49 m shows 1, 1.50 m 2,
// -1.49 m 0, -1.50 m -1) and their ages; an internal beacon leaves the age
// line as it was.
void DrawDgpsStatusLines(const DgpsRecord& dgps) {
    constexpr uint8_t kInternalBeacon = 3;
    DrawDgpsSourceLine(dgps.source);
    int sv[kCells];
    int correction[kCells];
    int age[kCells];
    for (int k = 0; k < kCells; ++k) {
        sv[k] = dgps.correction[k].prn;
        correction[k] =
            static_cast<int>((Units(dgps.correction[k].correctionMetres, 100.0) + 50) / 100);
        age[k] = static_cast<int>(dgps.correction[k].ageSeconds);
    }
    WriteStatusLine<" Sv:  %d %d %d %d %d %d %d %d %d %d %d %d             ">(
        kSirfDgpsSatelliteLine, sv[0], sv[1], sv[2], sv[3], sv[4], sv[5], sv[6], sv[7], sv[8],
        sv[9], sv[10], sv[11]);
    WriteStatusLine<" Cor: %d %d %d %d %d %d %d %d %d %d %d %d m             ">(
        kSirfDgpsCorrectionLine, correction[0], correction[1], correction[2], correction[3],
        correction[4], correction[5], correction[6], correction[7], correction[8], correction[9],
        correction[10], correction[11]);
    if (dgps.source == kInternalBeacon) return;
    WriteStatusLine<" Age: %d %d %d %d %d %d %d %d %d %d %d %d s            ">(
        kSirfDgpsAgeLine, age[0], age[1], age[2], age[3], age[4], age[5], age[6], age[7], age[8],
        age[9], age[10], age[11]);
}

// Appends one message-29 entry to its line only when it fits there whole; an
// entry that would pass the end of the line is left out rather than cut, so
// the line never shows a partial number.
void AppendEntry(int line, const char* text) {
    char16_t current[kStatusLineUnits];
    const size_t used = CopyStatusLine(line, current);
    if (used + std::strlen(text) > kStatusLineUnits - 1) return;
    AppendStatusLine<"%s">(line, text);
}

// Message 29: the first after a message 41 starts the lines afresh; each
// adds its satellite, correction and age.
void DrawDgpsDataEntry(const DgpsRecord& dgps) {
    if (DgpsLineCount == 0) {
        DrawDgpsSourceLine(dgps.source);
        WriteStatusLine<" Sv: ">(kSirfDgpsSatelliteLine);
        WriteStatusLine<" Cor:">(kSirfDgpsCorrectionLine);
        WriteStatusLine<" Age:">(kSirfDgpsAgeLine);
    }
    // A float of any value prints in well under 64 characters with no
    // decimals ("%0.0f" of the largest float has 39 digits).
    char text[64];
    std::snprintf(text, sizeof text, " %u", static_cast<unsigned>(dgps.latest.prn));
    AppendEntry(kSirfDgpsSatelliteLine, text);
    std::snprintf(text, sizeof text, " %0.0f", dgps.latest.correctionMetres);
    AppendEntry(kSirfDgpsCorrectionLine, text);
    std::snprintf(text, sizeof text, " %0.0f", dgps.latest.ageSeconds);
    AppendEntry(kSirfDgpsAgeLine, text);
    // Every message counts, also one whose entries no longer fit.
    ++DgpsLineCount;
}

// The close-out at every message 41. The suffixes blank the rest of a longer
// earlier text; near the end of a full line they are cut to what fits.
void CloseDgpsLines() {
    if (DgpsLineCount == 0) return;
    AppendStatusLine<"                            ">(kSirfDgpsSatelliteLine);
    AppendStatusLine<" m                          ">(kSirfDgpsCorrectionLine);
    AppendStatusLine<" s                          ">(kSirfDgpsAgeLine);
    DgpsLineCount = 0;
}

}  // namespace

void FormatUtcLine(const UtcRecord& utc, char16_t* out) {
    platform::FormatWide<" UTC: %04u-%02u-%02u %02u:%02u:%02u">(
        out, kStatusLineUnits, unsigned{utc.year}, unsigned{utc.month}, unsigned{utc.day},
        unsigned{utc.hour}, unsigned{utc.minute}, unsigned{utc.second});
}

void DrawNmeaLines(const ReceiverState& s, StateChanges changes) {
    if ((changes & kEnteredNmea) != 0) ClearStatusScreen();
    constexpr StateChanges kShown = kSetUtc | kSetFix | kSetHdop | kSetLatitude | kSetLongitude |
                                    kSetAltitudeMsl | kSetGeoidSeparation | kSetSpeed | kSetCourse |
                                    kSetChannels;
    if ((changes & kShown) == 0) return;
    if ((changes & kSetUtc) != 0) DrawUtcLine(s.utc);
    if ((changes & kSetChannels) != 0) DrawNmeaSatelliteLines(s);
    if ((changes & kSetFix) != 0) DrawNmeaFixLine(s);
    // HDOP, altitude, speed and course as single-precision floats (1.05 shows
    // as 1.0); the geoid separation and the position as doubles.
    if ((changes & kSetHdop) != 0)
        WriteStatusLine<" HDOP: %03.01f  ">(kNmeaHdopLine, AsFloat(s.precision.hdop));
    if ((changes & kSetLatitude) != 0)
        WriteStatusLine<" Latitude: %09.07f \xB0N      ">(kNmeaLatitudeLine,
                                                          s.position.latitudeDegrees);
    if ((changes & kSetLongitude) != 0)
        WriteStatusLine<
            " Longitude: %09.07f \xB0"
            "E        ">(kNmeaLongitudeLine, EastFrom0To360(s.position.longitudeDegrees));
    if ((changes & kSetAltitudeMsl) != 0)
        WriteStatusLine<" Altitude MSL: %04.02f m      ">(kNmeaAltitudeLine,
                                                          AsFloat(s.position.altitudeMslMetres));
    if ((changes & kSetGeoidSeparation) != 0)
        WriteStatusLine<" Geoid Separation: %04.02f m      ">(kNmeaGeoidLine,
                                                              s.position.geoidSeparationMetres);
    if ((changes & kSetSpeed) != 0)
        WriteStatusLine<" Speed: %04.02f m/s        ">(kNmeaSpeedLine,
                                                       AsFloat(s.velocity.speedMetresPerSecond));
    if ((changes & kSetCourse) != 0)
        WriteStatusLine<" Course: %04.02f \xB0        ">(kNmeaCourseLine,
                                                         AsFloat(s.velocity.courseDegrees));
    RequestStatusRepaint();
}

void DrawSirfLines(const ReceiverState& s, StateChanges changes) {
    if ((changes & kEnteredSirf) != 0) ClearStatusScreen();
    if ((changes & kSetChannels) != 0) DrawTrackingLines(s);
    if ((changes & kSetDgpsCorrections) != 0) DrawDgpsStatusLines(s.dgps);
    if ((changes & kSetDgpsCorrection) != 0) DrawDgpsDataEntry(s.dgps);
    // Message-29 lines are closed by every message 41, even one too short to
    // read.
    if ((changes & kEpochEnd) != 0) CloseDgpsLines();
    if ((changes & kSetFix) == 0) return;  // the rest is message 41's

    DrawUtcLine(s.utc);
    DrawSirfFixLine(s.fix);
    // HDOP, altitudes, speed and course as the receiver's units scaled in
    // single precision.
    WriteStatusLine<" HDOP: %03.01f  ">(kSirfHdopLine, ShownFloat(s.precision.hdop, 5.0, 0.2f));
    WriteStatusLine<" EstimatedHorizontalPrecisionError: %04.02f m          ">(
        kSirfHorizontalErrorLine, s.precision.horizontalErrorMetres);
    DrawNorthingEastingLines(s.position);
    WriteStatusLine<" Altitude Ellipsoid: %04.02f m      ">(
        kSirfEllipsoidAltitudeLine, ShownFloat(s.position.altitudeEllipsoidMetres, 100.0, 0.01f));
    WriteStatusLine<" Altitude MSL: %04.02f m      ">(
        kSirfMslAltitudeLine, ShownFloat(s.position.altitudeMslMetres, 100.0, 0.01f));
    if ((changes & kSetSpeed) != 0)
        WriteStatusLine<" Speed: %04.02f m/s        ">(
            kSirfSpeedLine, ShownFloat(s.velocity.speedMetresPerSecond, 100.0, 0.01f));
    if ((changes & kSetCourse) != 0)
        WriteStatusLine<" Course: %04.02f \xB0        ">(
            kSirfCourseLine, ShownFloat(s.velocity.courseDegrees, 100.0, 0.01f));
    DrawDatumLine(s.position.mapDatum);
    RequestStatusRepaint();
}

void ShowFreeText(const char* text) {
    if (TextLineCursor < kNmeaFirstTextLine || TextLineCursor > kNmeaLastTextLine)
        TextLineCursor = kNmeaFirstTextLine;
    SetStatusLine(text, TextLineCursor);
    TextLineCursor = TextLineCursor < kNmeaLastTextLine ? static_cast<uint8_t>(TextLineCursor + 1)
                                                        : kNmeaFirstTextLine;
}

void ResetStatusLines() {
    TextLineCursor = kNmeaFirstTextLine;
    DgpsLineCount = 0;
}

}  // namespace trelvix

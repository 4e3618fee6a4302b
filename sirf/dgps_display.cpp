// Messages 27 (DGPS status, twelve satellites at once) and 29 (DGPS data, one
// satellite per message) on status lines 15 to 18: the correction source, the
// satellites, their corrections in metres and the correction ages in seconds.
// Message-29 entries accumulate until the next message 41 closes the lines.

#include <cstdio>
#include <cstring>

#include "platform/status_screen.h"
#include "resources/status_layout.h"
#include "sirf/sirf.h"
#include "sirf/sirf_fields.h"

namespace trelvix {

const char* const DgpsSourceNames[kDgpsSourceNameCount] = {"None", "SBAS", "External RTCM",
                                                           "Internal Beacon", "User Software"};

uint32_t DgpsLineCount = 0;

namespace {

// Message 27 offsets.
constexpr int kStatusSource = 1;
constexpr int kStatusAges = 2;         // 12 signed bytes
constexpr int kStatusFirstEntry = 16;  // 12 entries of SV ID + correction
constexpr int kStatusEntrySize = 3;
constexpr int kStatusEntries = 12;
constexpr uint8_t kInternalBeacon = 3;  // its ages are not shown

// Message 29 offsets.
constexpr int kDataSv = 1;
constexpr int kDataSource = 5;
constexpr int kDataCorrection = 6;
constexpr int kDataAge = 14;

// Line 15 for both messages. Sources 0 to 4 have a name; a higher number has
// none and is shown as the number itself in its place.
void WriteSourceLine(uint8_t source) {
    char number[4];
    const char* name = number;
    if (source < kDgpsSourceNameCount)
        name = DgpsSourceNames[source];
    else
        std::snprintf(number, sizeof number, "%u", static_cast<unsigned>(source));
    WriteStatusLine<" DGPS Source: %s                  ">(kSirfDgpsSourceLine, name);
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

}  // namespace

// Messages shorter than 52 bytes are ignored whole: there is no partial
// status to show.
void HandleDgpsStatus(const uint8_t* payload, uint16_t length) {
    if (length < kDgpsStatusRecordSize) return;
    uint8_t* r = gDgpsStatusBytes;
    std::memcpy(r, payload, kDgpsStatusRecordSize);

    const uint8_t source = r[kStatusSource];
    WriteSourceLine(source);

    int sv[kStatusEntries];
    int correction[kStatusEntries];
    for (int k = 0; k < kStatusEntries; ++k) {
        uint8_t* entry = r + kStatusFirstEntry + kStatusEntrySize * k;
        sv[k] = entry[0];
        SwapByteOrder(entry + 1, 2, 1);
        // Hundredths of a metre to whole metres: half a metre added, then the
        // integer division truncates toward zero (1.49 m shows 1, 1.50 m 2,
        // -1.49 m 0, -1.50 m -1).
        correction[k] = (sirf_fields::Read<int16_t>(entry, 1) + 50) / 100;
    }
    WriteStatusLine<" Sv:  %d %d %d %d %d %d %d %d %d %d %d %d             ">(
        kSirfDgpsSatelliteLine, sv[0], sv[1], sv[2], sv[3], sv[4], sv[5], sv[6], sv[7], sv[8],
        sv[9], sv[10], sv[11]);
    WriteStatusLine<" Cor: %d %d %d %d %d %d %d %d %d %d %d %d m             ">(
        kSirfDgpsCorrectionLine, correction[0], correction[1], correction[2], correction[3],
        correction[4], correction[5], correction[6], correction[7], correction[8], correction[9],
        correction[10], correction[11]);

    // An internal beacon leaves the age line as it was.
    if (source == kInternalBeacon) return;

    int age[kStatusEntries];
    for (int k = 0; k < kStatusEntries; ++k) age[k] = static_cast<int8_t>(r[kStatusAges + k]);
    WriteStatusLine<" Age: %d %d %d %d %d %d %d %d %d %d %d %d s            ">(
        kSirfDgpsAgeLine, age[0], age[1], age[2], age[3], age[4], age[5], age[6], age[7], age[8],
        age[9], age[10], age[11]);
}

// Messages shorter than 26 bytes are ignored whole: no line changes and the
// entry count stays as it was.
void HandleDgpsData(const uint8_t* payload, uint16_t length) {
    if (length < kDgpsDataRecordSize) return;
    uint8_t* r = gDgpsDataBytes;
    std::memcpy(r, payload, kDgpsDataRecordSize);
    SwapByteOrder(r + kDataSv, 2, 1);
    SwapByteOrder(r + kDataCorrection, 4, 1);
    SwapByteOrder(r + kDataAge, 4, 1);

    if (DgpsLineCount == 0) {
        WriteSourceLine(r[kDataSource]);
        WriteStatusLine<" Sv: ">(kSirfDgpsSatelliteLine);
        WriteStatusLine<" Cor:">(kSirfDgpsCorrectionLine);
        WriteStatusLine<" Age:">(kSirfDgpsAgeLine);
    }

    // A float of any value prints in well under 64 characters with no
    // decimals ("%0.0f" of the largest float has 39 digits).
    char text[64];
    std::snprintf(text, sizeof text, " %u",
                  static_cast<unsigned>(sirf_fields::Read<uint16_t>(r, kDataSv)));
    AppendEntry(kSirfDgpsSatelliteLine, text);
    std::snprintf(text, sizeof text, " %0.0f",
                  static_cast<double>(sirf_fields::Read<float>(r, kDataCorrection)));
    AppendEntry(kSirfDgpsCorrectionLine, text);
    std::snprintf(text, sizeof text, " %0.0f",
                  static_cast<double>(sirf_fields::Read<float>(r, kDataAge)));
    AppendEntry(kSirfDgpsAgeLine, text);

    // Every message counts, also one whose entries no longer fit.
    ++DgpsLineCount;
}

// The close-out at the start of every message 41. The suffixes blank the rest
// of a longer earlier text; near the end of a full line they are cut to what
// fits.
void CloseDgpsLines() {
    if (DgpsLineCount == 0) return;
    AppendStatusLine<"                            ">(kSirfDgpsSatelliteLine);
    AppendStatusLine<" m                          ">(kSirfDgpsCorrectionLine);
    AppendStatusLine<" s                          ">(kSirfDgpsAgeLine);
    DgpsLineCount = 0;
}

}  // namespace trelvix

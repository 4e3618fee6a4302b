// Message 4, measured tracker data: per tracking channel the SV ID (line 1),
// the mean of its ten C/N0 values (line 2) and its tracking state (line 3).

#include <cstring>

#include "platform/status_screen.h"
#include "resources/status_layout.h"
#include "sirf/sirf.h"
#include "sirf/sirf_fields.h"

namespace trelvix {

namespace {

constexpr int kChannelCount = 7;
constexpr int kFirstChannel = 8;
constexpr int kChannelSize = 15;
constexpr int kMaxChannels = 12;  // entries the record holds
// Offsets in a channel entry.
constexpr int kSvId = 0;
constexpr int kState = 3;
constexpr int kCn0 = 5;
constexpr int kCn0Count = 10;

// A channel whose state is exactly this has nothing tracked; its C/N0 bytes
// are not meaningful and its mean shows as 0.
constexpr uint16_t kIdleState = 0x00FF;

// The three lines are made here and each put on the screen in one write; they
// read exactly as the writes of the status screen would make them, cell by
// cell ("%02u " at a column, then "   " appended), but a message costs three
// screen writes instead of sixty.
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

// A byte value as "%02u " (at least two digits), "%03u " (three) or "%02X "
// (two upper-case hexadecimal digits) makes it, followed by the space; returns
// the units written.
size_t DecimalCell(char16_t* out, unsigned value, size_t minimumDigits) {
    char16_t digits[3];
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

}  // namespace

void HandleTrackingData(const uint8_t* payload, uint16_t length) {
    if (length < kTrackingRecordSize) return;
    std::memcpy(gTrackingBytes, payload, kTrackingRecordSize);

    Line sv, cn, st;
    Start(sv, u" Sv: ");
    Start(cn, u" Cn: ");
    Start(st, u" St: ");

    // The message has room for twelve channel entries; a larger count is
    // taken as twelve, so the first twelve channels are shown and nothing is
    // read past the record.
    int count = gTrackingBytes[kChannelCount];
    if (count > kMaxChannels) count = kMaxChannels;

    for (int i = 0; i < count; ++i) {
        uint8_t* channel = gTrackingBytes + kFirstChannel + kChannelSize * i;
        SwapByteOrder(channel + kState, 2, 1);
        const uint16_t state = sirf_fields::Read<uint16_t>(channel, kState);

        unsigned mean = 0;
        if (state != kIdleState) {
            unsigned sum = 0;
            for (int k = 0; k < kCn0Count; ++k) sum += channel[kCn0 + k];
            mean = sum / kCn0Count;
        }

        // Each channel's text starts three code units after the previous one;
        // an SV ID of 100 or more takes a fourth, which the next channel's
        // text overwrites.
        const auto column = static_cast<size_t>(kFirstCellColumn + kCellWidth * i);
        const unsigned id = channel[kSvId];
        char16_t cell[8];
        PutAt(sv, column, cell, DecimalCell(cell, id, id <= 99 ? 2 : 3));
        Append(sv, u"   ", 3);

        PutAt(cn, column, cell, DecimalCell(cell, mean, 2));

        PutAt(st, column, cell, HexCell(cell, state & 0xFFu));
        Append(st, u"   ", 3);
    }
    WriteStatusLineText(kSatelliteLine, sv.unit);
    WriteStatusLineText(kSignalLine, cn.unit);
    WriteStatusLineText(kSirfStateLine, st.unit);
}

}  // namespace trelvix

// Message 4, measured tracker data: per tracking channel the SV ID (line 1),
// the mean of its ten C/N0 values (line 2) and its tracking state (line 3).

#include <cstring>

#include "app/status_screen.h"
#include "sirf/sirf.h"
#include "sirf/sirf_fields.h"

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

}  // namespace

void HandleTrackingData(const uint8_t* payload, uint16_t length) {
    if (length < kTrackingRecordSize) return;
    std::memcpy(TrackingRecord, payload, kTrackingRecordSize);

    WriteStatusLine(1, " Sv: ");
    WriteStatusLine(2, " Cn: ");
    WriteStatusLine(3, " St: ");

    // The message has room for twelve channel entries; a larger count is
    // taken as twelve, so the first twelve channels are shown and nothing is
    // read past the record.
    int count = TrackingRecord[kChannelCount];
    if (count > kMaxChannels) count = kMaxChannels;

    for (int i = 0; i < count; ++i) {
        uint8_t* channel = TrackingRecord + kFirstChannel + kChannelSize * i;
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
        const int column = 4 + 3 * i;
        const unsigned sv = channel[kSvId];
        if (sv <= 99)
            WriteStatusLineAt(1, column, "%02u ", sv);
        else
            WriteStatusLineAt(1, column, "%03u ", sv);
        AppendStatusLine(1, "   ");

        WriteStatusLineAt(2, column, "%02u ", mean);

        WriteStatusLineAt(3, column, "%02X ", static_cast<unsigned>(state & 0xFFu));
        AppendStatusLine(3, "   ");
    }
}

// Message 4, measured tracker data: per tracking channel the SV ID, azimuth,
// elevation, tracking state and the mean of its ten C/N0 values.

#include <cstring>

#include "receiver/receiver_state.h"
#include "sirf/sirf.h"
#include "sirf/sirf_fields.h"

namespace trelvix {

namespace {

constexpr int kChannelCountOffset = 7;
constexpr int kFirstChannel = 8;
constexpr int kChannelSize = 15;
// Offsets in a channel entry.
constexpr int kSvId = 0;
constexpr int kAzimuth = 1;    // degrees times 2/3
constexpr int kElevation = 2;  // degrees times 2
constexpr int kState = 3;
constexpr int kCn0 = 5;
constexpr int kCn0Count = 10;

// A channel whose state is exactly this has nothing tracked; its C/N0 bytes
// are not meaningful and its mean is 0.
constexpr uint16_t kIdleState = 0x00FF;

}  // namespace

StateChanges HandleTrackingData(const uint8_t* payload, uint16_t length) {
    if (length < kTrackingRecordSize) return 0;
    std::memcpy(gTrackingBytes, payload, kTrackingRecordSize);

    // The message has room for twelve channel entries; a larger count is
    // taken as twelve, so nothing is read past the record.
    int count = gTrackingBytes[kChannelCountOffset];
    if (count > kChannelCount) count = kChannelCount;

    ReceiverState& s = gReceiverState;
    s.channelCount = static_cast<uint8_t>(count);
    for (int i = 0; i < kChannelCount; ++i) {
        ChannelRecord& out = s.channel[i];
        if (i >= count) {
            out = {};  // the channel dropped out
            continue;
        }
        uint8_t* channel = gTrackingBytes + kFirstChannel + kChannelSize * i;
        SwapByteOrder(channel + kState, 2, 1);
        const uint16_t state = sirf_fields::Read<uint16_t>(channel, kState);
        unsigned sum = 0;
        if (state != kIdleState)
            for (int k = 0; k < kCn0Count; ++k) sum += channel[kCn0 + k];
        out.prn = channel[kSvId];
        out.azimuthDegrees = channel[kAzimuth] * 1.5;
        out.elevationDegrees = channel[kElevation] / 2.0;
        out.cn0DbHz = sum / static_cast<double>(kCn0Count);
        out.stateBits = state;
    }
    MarkChannelsUsedInFix(s);
    return kSetChannels;
}

}  // namespace trelvix

#include "framing/receive_framer.h"

#include <cstring>

#include "framing/link_state.h"
#include "nmea/nmea.h"
#include "platform/clock.h"
#include "platform/text.h"
#include "platform/ui.h"
#include "sirf/sirf.h"

ReceiveFramerRecord ReceiveFramer;

namespace {

NmeaConsumer nmeaConsumer = DecodeNmeaSentence;
SirfConsumer sirfConsumer = DecodeSirfMessage;

// An NMEA body never comes near 255 characters in a real sentence; a longer run
// of printable bytes is noise. A body of 255 characters is still taken; the
// 256th printable byte discards all 256 as bad, which keeps the 8-bit length
// and the 256-byte buffer (with its terminator) exact.
constexpr uint8_t kNmeaBodyMax = 255;

inline bool IsPrintable(uint8_t b) { return b >= 0x20 && b <= 0x7E; }

inline int HexValue(uint8_t b) {
    if (b >= '0' && b <= '9') return b - '0';
    if (b >= 'A' && b <= 'F') return b - 'A' + 10;
    if (b >= 'a' && b <= 'f') return b - 'a' + 10;
    return -1;
}

inline void Discard(uint32_t n) {
    CountUp(LinkStatistics.bad, n);
    ReceiveFramer.state = Hunt;
}

// n characters took (now - startTick) ms at 10 bit times each. An elapsed
// time of 0 ms (a whole unit inside one tick) cannot give a rate and leaves
// the last measurement as it was.
void Measure(uint32_t n) {
    uint32_t elapsed = platform::TickCount() - ReceiveFramer.startTick;
    if (elapsed == 0) return;
    float rate = static_cast<float>(static_cast<double>(n) * 10000.0 / elapsed);
    LinkStatistics.effectiveBaudrate.store(rate, std::memory_order_relaxed);
}

void ShowStatistics(uint32_t bytes) {
    platform::FormatWide(
        ReceiveFramer.statisticsText, 256,
        "Messages %u\rEffective Baudrate %.0f\rBytes %u Bad %u\rErrors FE=%u PE=%u OE=%u QOE=%u",
        Counter(LinkStatistics.messages),
        static_cast<double>(LinkStatistics.effectiveBaudrate.load(std::memory_order_relaxed)),
        bytes, Counter(LinkStatistics.bad), Counter(LinkStatistics.frameErrors),
        Counter(LinkStatistics.parityErrors), Counter(LinkStatistics.overrunErrors),
        Counter(LinkStatistics.queueOverflows));
    platform::SetControlText(platform::ActiveDialog(), kStatisticsControl,
                             ReceiveFramer.statisticsText);
}

}  // namespace

void SetFramerConsumers(NmeaConsumer nmea, SirfConsumer sirf) {
    nmeaConsumer = nmea != nullptr ? nmea : DecodeNmeaSentence;
    sirfConsumer = sirf != nullptr ? sirf : DecodeSirfMessage;
}

void ResetReceiveFramer() {
    std::memset(&ReceiveFramer, 0, sizeof ReceiveFramer);
    SetFramerConsumers(nullptr, nullptr);
}

void FeedReceivedByte(uint8_t byte) {
    ReceiveFramerRecord& f = ReceiveFramer;
    uint32_t bytes = Counter(LinkStatistics.bytes) + 1;
    LinkStatistics.bytes.store(bytes, std::memory_order_relaxed);
    if (bytes % 500 == 0 && DetectionActive.load(std::memory_order_relaxed) == 0)
        ShowStatistics(bytes);

    switch (f.state) {
        case Hunt:
            if (byte == '$') {
                f.nmeaXor = 0;
                f.nmeaLength = 0;
                f.startTick = platform::TickCount();
                f.state = NmeaBody;
            } else if (byte == 0xA0) {
                f.state = SirfSync2;
            } else {
                CountUp(LinkStatistics.bad);
            }
            break;

        case NmeaBody:
            if (byte == '*') {
                if (f.nmeaLength > 64) Measure(f.nmeaLength);
                f.state = NmeaChecksumHigh;
            } else if (byte == '\r') {
                if (f.nmeaLength > 64) Measure(f.nmeaLength);
                f.state = NmeaAwaitLf;
            } else if (IsPrintable(byte)) {
                if (f.nmeaLength >= kNmeaBodyMax) {
                    Discard(f.nmeaLength + 1u);
                    break;
                }
                f.nmeaBody[f.nmeaLength++] = static_cast<char>(byte);
                f.nmeaXor ^= byte;
            } else {
                Discard(1);
            }
            break;

        case NmeaChecksumHigh:
            if (byte == '\r') {
                f.state = NmeaAwaitLf;
            } else if (int v = HexValue(byte); v >= 0) {
                f.nmeaXor = static_cast<uint8_t>(f.nmeaXor - 16 * v);
                f.state = NmeaChecksumLow;
            } else {
                Discard(f.nmeaLength);
            }
            break;

        case NmeaChecksumLow:
            if (int v = HexValue(byte); v >= 0 && static_cast<uint8_t>(f.nmeaXor - v) == 0)
                f.state = NmeaAwaitCr;
            else
                Discard(f.nmeaLength);
            break;

        case NmeaAwaitCr:
            if (byte == '\r')
                f.state = NmeaAwaitLf;
            else
                Discard(f.nmeaLength);
            break;

        case NmeaAwaitLf:
            if (byte == '\n') {
                f.nmeaBody[f.nmeaLength] = '\0';
                f.state = Hunt;
                nmeaConsumer(f.nmeaBody);
                CountUp(LinkStatistics.messages);
            } else {
                Discard(f.nmeaLength);
            }
            break;

        case SirfSync2:
            if (byte == 0xA2)
                f.state = SirfLengthHigh;
            else
                Discard(1);
            break;

        case SirfLengthHigh:
            f.sirfLength = byte;
            f.state = SirfLengthLow;
            break;

        case SirfLengthLow:
            f.sirfLength = static_cast<uint16_t>(f.sirfLength * 256u + byte);
            if (f.sirfLength == 0 || f.sirfLength > 1023) {
                Discard(1);
            } else {
                f.sirfSum = 0;
                f.sirfCount = 0;
                f.startTick = platform::TickCount();
                f.state = SirfPayload;
            }
            break;

        case SirfPayload:
            f.sirfSum = static_cast<uint16_t>(f.sirfSum + byte);
            f.sirfPayload[f.sirfCount++] = byte;
            if (f.sirfCount == f.sirfLength) {
                if (f.sirfLength == 188) Measure(188);
                f.state = SirfChecksumHigh;
            }
            break;

        case SirfChecksumHigh:
            f.sirfSum = static_cast<uint16_t>((f.sirfSum & 0x7FFFu) - 256u * byte);
            f.state = SirfChecksumLow;
            break;

        case SirfChecksumLow:
            f.sirfSum = static_cast<uint16_t>(f.sirfSum - byte);
            if (f.sirfSum == 0)
                f.state = SirfEnd1;
            else
                Discard(f.sirfCount);
            break;

        case SirfEnd1:
            if (byte == 0xB0)
                f.state = SirfEnd2;
            else
                Discard(f.sirfCount);
            break;

        case SirfEnd2:
            if (byte == 0xB3) {
                f.state = Hunt;
                sirfConsumer(f.sirfPayload, f.sirfLength);
                CountUp(LinkStatistics.messages);
            } else {
                Discard(f.sirfCount);
            }
            break;

        default:
            f.state = Hunt;
            break;
    }
}

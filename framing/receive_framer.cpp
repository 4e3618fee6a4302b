#include "framing/receive_framer.h"

#include <cstring>

#include "framing/link_state.h"
#include "platform/clock.h"

namespace trelvix {

ReceiveFramerRecord ReceiveFramer;

namespace {

using enum FramerState;

void IgnoreNmea(char*) {}
void IgnoreSirf(const uint8_t*, uint16_t) {}
void IgnoreStatistics() {}

NmeaConsumer gNmeaConsumer = IgnoreNmea;
SirfConsumer gSirfConsumer = IgnoreSirf;
StatisticsConsumer gStatisticsConsumer = IgnoreStatistics;

// An NMEA body never comes near 255 characters in a real sentence; a longer run
// of printable bytes is noise. A body of 255 characters is still taken; the
// 256th printable byte discards all 256 as bad, which keeps the 8-bit length
// and the 256-byte buffer (with its terminator) exact.
constexpr uint8_t kNmeaBodyMax = 255;

inline bool IsPrintable(uint8_t b) {
    return b >= 0x20 && b <= 0x7E;
}

// Whether any of the eight bytes in v is not a body character: below 0x20,
// above 0x7E, or "*" (exact tests on all eight bytes at once).
inline bool EndsBody(uint64_t v) {
    constexpr uint64_t kOnes = 0x0101010101010101u;
    constexpr uint64_t kHigh = 0x8080808080808080u;
    uint64_t below = (v - kOnes * 0x20) & ~v;
    uint64_t above = (v + kOnes * (127 - 0x7E)) | v;
    uint64_t star = v ^ (kOnes * '*');
    star = (star - kOnes) & ~star;
    return ((below | above | star) & kHigh) != 0;
}

inline int HexValue(uint8_t b) {
    if (b >= '0' && b <= '9') return b - '0';
    if (b >= 'A' && b <= 'F') return b - 'A' + 10;
    if (b >= 'a' && b <= 'f') return b - 'a' + 10;
    return -1;
}

// n characters took (now - startTick) ms at 10 bit times each. An elapsed
// time of 0 ms (a whole unit inside one tick) cannot give a rate and leaves
// the last measurement as it was.
void Measure(uint32_t n, uint32_t now) {
    uint32_t elapsed = now - ReceiveFramer.startTick;
    if (elapsed == 0) return;
    float rate = static_cast<float>(static_cast<double>(n) * 10000.0 / elapsed);
    LinkStatistics.effectiveBaudrate.store(rate, std::memory_order_relaxed);
}

// The values that change on nearly every byte. A run of bytes is framed with
// them held in registers, the counts widened to 32 bits (the narrow
// wrap-arounds are made explicit where they matter); they are written back to
// the framer and to LinkStatistics before anything outside the framer can look
// (a delivery, the statistics text) and at the end of the run. Other threads
// read the counters as momentarily stale values, which they accept anyway.
struct Hot {
    uint32_t bytes;
    uint32_t bad;
    uint32_t messages;
    FramerState state;
    uint32_t nmeaLength;  // 0..255
    uint32_t nmeaXor;     // 0..255
    uint32_t sirfLength;  // 0..65535
    uint32_t sirfCount;   // 0..1023
    uint32_t sirfSum;     // the sum's low 16 bits are the framer's sirfSum
};

inline Hot LoadHot() {
    const ReceiveFramerRecord& f = ReceiveFramer;
    return {Counter(LinkStatistics.bytes),
            Counter(LinkStatistics.bad),
            Counter(LinkStatistics.messages),
            f.state,
            f.nmeaLength,
            f.nmeaXor,
            f.sirfLength,
            f.sirfCount,
            f.sirfSum};
}

inline void StoreHot(const Hot& h) {
    ReceiveFramerRecord& f = ReceiveFramer;
    f.state = h.state;
    f.nmeaLength = static_cast<uint8_t>(h.nmeaLength);
    f.nmeaXor = static_cast<uint8_t>(h.nmeaXor);
    f.sirfLength = static_cast<uint16_t>(h.sirfLength);
    f.sirfCount = static_cast<uint16_t>(h.sirfCount);
    f.sirfSum = static_cast<uint16_t>(h.sirfSum);
    LinkStatistics.bytes.store(h.bytes, std::memory_order_relaxed);
    LinkStatistics.bad.store(h.bad, std::memory_order_relaxed);
    LinkStatistics.messages.store(h.messages, std::memory_order_relaxed);
}

// Discard n: n bytes to bad, back to Hunt; the byte that caused it is not
// looked at again.
inline void Discard(Hot& h, uint32_t n) {
    h.bad += n;
    h.state = Hunt;
}

// The tick count of a call: its bytes arrived together, so they have one
// arrival time, read from the clock when a unit first needs it.
struct ArrivalClock {
    bool read = false;
    uint32_t ticks = 0;
    uint32_t operator()() {
        if (!read) {
            ticks = platform::TickCount();
            read = true;
        }
        return ticks;
    }
};

// One received byte: the statistics step, then the state machine.
[[gnu::always_inline]] inline void Step(Hot& h, uint8_t byte, ArrivalClock& now) {
    ReceiveFramerRecord& f = ReceiveFramer;
    ++h.bytes;
    if (h.bytes % 500 == 0 && DetectionActive.load(std::memory_order_relaxed) == 0) {
        StoreHot(h);
        gStatisticsConsumer();
    }

    switch (h.state) {
        case Hunt:
            if (byte == '$') {
                h.nmeaXor = 0;
                h.nmeaLength = 0;
                f.startTick = now();
                h.state = NmeaBody;
            } else if (byte == 0xA0) {
                h.state = SirfSync2;
            } else {
                ++h.bad;
            }
            break;

        case NmeaBody:
            if (IsPrintable(byte) && byte != '*') {
                if (h.nmeaLength >= kNmeaBodyMax) {
                    Discard(h, h.nmeaLength + 1u);
                    break;
                }
                f.nmeaBody[h.nmeaLength++] = static_cast<char>(byte);
                h.nmeaXor ^= byte;
            } else if (byte == '*') {
                if (h.nmeaLength > 64) Measure(h.nmeaLength, now());
                h.state = NmeaChecksumHigh;
            } else if (byte == '\r') {
                if (h.nmeaLength > 64) Measure(h.nmeaLength, now());
                h.state = NmeaAwaitLf;
            } else {
                Discard(h, 1);
            }
            break;

        case NmeaChecksumHigh:
            if (byte == '\r') {
                h.state = NmeaAwaitLf;
            } else if (int v = HexValue(byte); v >= 0) {
                h.nmeaXor = (h.nmeaXor - 16u * static_cast<uint32_t>(v)) & 0xFFu;
                h.state = NmeaChecksumLow;
            } else {
                Discard(h, h.nmeaLength);
            }
            break;

        case NmeaChecksumLow:
            if (int v = HexValue(byte);
                v >= 0 && ((h.nmeaXor - static_cast<uint32_t>(v)) & 0xFFu) == 0)
                h.state = NmeaAwaitCr;
            else
                Discard(h, h.nmeaLength);
            break;

        case NmeaAwaitCr:
            if (byte == '\r')
                h.state = NmeaAwaitLf;
            else
                Discard(h, h.nmeaLength);
            break;

        case NmeaAwaitLf:
            if (byte == '\n') {
                f.nmeaBody[h.nmeaLength] = '\0';
                h.state = Hunt;
                StoreHot(h);
                LinkStatistics.lastGoodUnit.store(kGoodUnitSeen | now(), std::memory_order_relaxed);
                gNmeaConsumer(f.nmeaBody);
                h = LoadHot();
                ++h.messages;
            } else {
                Discard(h, h.nmeaLength);
            }
            break;

        case SirfSync2:
            if (byte == 0xA2)
                h.state = SirfLengthHigh;
            else
                Discard(h, 1);
            break;

        case SirfLengthHigh:
            h.sirfLength = byte;
            h.state = SirfLengthLow;
            break;

        case SirfLengthLow:
            h.sirfLength = h.sirfLength * 256u + byte;
            if (h.sirfLength == 0 || h.sirfLength > 1023) {
                Discard(h, 1);
            } else {
                h.sirfSum = 0;
                h.sirfCount = 0;
                // Only a 188-byte payload is measured, so only its start is
                // worth a look at the clock.
                if (h.sirfLength == 188) f.startTick = now();
                h.state = SirfPayload;
            }
            break;

        case SirfPayload:
            h.sirfSum += byte;
            f.sirfPayload[h.sirfCount++] = byte;
            if (h.sirfCount == h.sirfLength) {
                if (h.sirfLength == 188) Measure(188, now());
                h.state = SirfChecksumHigh;
            }
            break;

        case SirfChecksumHigh:
            h.sirfSum = ((h.sirfSum & 0x7FFFu) - 256u * byte) & 0xFFFFu;
            h.state = SirfChecksumLow;
            break;

        case SirfChecksumLow:
            h.sirfSum = (h.sirfSum - byte) & 0xFFFFu;
            if (h.sirfSum == 0)
                h.state = SirfEnd1;
            else
                Discard(h, h.sirfCount);
            break;

        case SirfEnd1:
            if (byte == 0xB0)
                h.state = SirfEnd2;
            else
                Discard(h, h.sirfCount);
            break;

        case SirfEnd2:
            if (byte == 0xB3) {
                h.state = Hunt;
                StoreHot(h);
                LinkStatistics.lastGoodUnit.store(kGoodUnitSeen | now(), std::memory_order_relaxed);
                gSirfConsumer(f.sirfPayload, static_cast<uint16_t>(h.sirfLength));
                h = LoadHot();
                ++h.messages;
            } else {
                Discard(h, h.sirfCount);
            }
            break;

        default:
            h.state = Hunt;
            break;
    }
}

}  // namespace

void SetNmeaConsumer(NmeaConsumer consumer) {
    gNmeaConsumer = consumer != nullptr ? consumer : IgnoreNmea;
}

void SetSirfConsumer(SirfConsumer consumer) {
    gSirfConsumer = consumer != nullptr ? consumer : IgnoreSirf;
}

void SetFramerConsumers(NmeaConsumer nmea, SirfConsumer sirf) {
    SetNmeaConsumer(nmea);
    SetSirfConsumer(sirf);
}

void SetStatisticsConsumer(StatisticsConsumer consumer) {
    gStatisticsConsumer = consumer != nullptr ? consumer : IgnoreStatistics;
}

void ResetReceiveFramer() {
    std::memset(&ReceiveFramer, 0, sizeof ReceiveFramer);
    SetFramerConsumers(nullptr, nullptr);
    SetStatisticsConsumer(nullptr);
}

void FeedReceivedByte(uint8_t byte) {
    Hot h = LoadHot();
    ArrivalClock now;
    Step(h, byte, now);
    StoreHot(h);
}

void FeedReceivedBytes(const uint8_t* bytes, size_t count) {
    ReceiveFramerRecord& f = ReceiveFramer;
    Hot h = LoadHot();
    ArrivalClock now;
    const uint8_t* p = bytes;
    const uint8_t* const end = bytes + count;
    while (p != end) {
        // Runs of bytes that only extend what the state is collecting (noise
        // in Hunt, body characters, payload bytes) are taken in tight loops,
        // each stopping before the byte that brings a statistics text and
        // before the byte counter wraps; every other byte takes a full Step.
        size_t room = static_cast<size_t>(end - p);
        size_t beforeStatistics = 499 - h.bytes % 500;
        size_t beforeWrap = 0xFFFFFFFFu - h.bytes;
        if (beforeStatistics < room) room = beforeStatistics;
        if (beforeWrap < room) room = beforeWrap;
        size_t k = 0;
        if (h.state == Hunt) {
            while (k < room && p[k] != '$' && p[k] != 0xA0) ++k;
            h.bad += static_cast<uint32_t>(k);
        } else if (h.state == NmeaBody) {
            // The 256th character is left to Step, which discards the body.
            size_t space = kNmeaBodyMax - h.nmeaLength;
            if (space < room) room = space;
            char* out = f.nmeaBody + h.nmeaLength;
            uint32_t x = h.nmeaXor;
            // Eight characters at a time while none of them ends the body.
            uint64_t wide = 0;
            for (; k + 8 <= room; k += 8) {
                uint64_t v;
                std::memcpy(&v, p + k, 8);
                if (EndsBody(v)) break;
                std::memcpy(out + k, &v, 8);
                wide ^= v;
            }
            wide ^= wide >> 32;
            wide ^= wide >> 16;
            wide ^= wide >> 8;
            x ^= static_cast<uint32_t>(wide & 0xFFu);
            for (; k < room; ++k) {
                uint8_t b = p[k];
                if (!IsPrintable(b) || b == '*') break;
                out[k] = static_cast<char>(b);
                x ^= b;
            }
            h.nmeaXor = x;
            h.nmeaLength += static_cast<uint32_t>(k);
        } else if (h.state == SirfPayload) {
            // The last payload byte is left to Step (measurement, next state).
            size_t left = h.sirfLength - h.sirfCount - 1;
            if (left < room) room = left;
            uint8_t* out = f.sirfPayload + h.sirfCount;
            uint32_t sum = 0;
            for (; k < room; ++k) {
                out[k] = p[k];
                sum += p[k];
            }
            h.sirfSum += sum;
            h.sirfCount += static_cast<uint32_t>(k);
        }
        h.bytes += static_cast<uint32_t>(k);
        p += k;
        if (p != end) Step(h, *p++, now);
    }
    StoreHot(h);
}

}  // namespace trelvix

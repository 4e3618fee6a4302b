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
// arrival time, read from the clock when the baud meter first needs it; the
// same for the cheap clock.
struct ArrivalClock {
    bool read = false;
    bool coarseRead = false;
    uint32_t ticks = 0;
    uint32_t coarseTicks = 0;
    uint32_t operator()() {
        if (!read) {
            ticks = platform::TickCount();
            read = true;
        }
        return ticks;
    }
    uint32_t Coarse() {
        if (!coarseRead) {
            coarseTicks = platform::CoarseTickCount();
            coarseRead = true;
        }
        return coarseTicks;
    }
};

// The effective baud rate is the rate of the bytes while the line carries
// them: bytes over time, at 10 bit times a character, with the receiver's
// silences left out. That is what a user reads the figure for: how fast the
// line really runs. A saturated line shows its rate, and so does a receiver at
// 4800 baud that talks for 600 ms of each second, or one at 115200 that sends
// 700 bytes a second: an average over the silences would show their load
// (2880, 7000), not their speed, and look like a line at the wrong rate.
// The window is two halves, each at least a second of the clock long and
// holding at least kHalfFlowMs of flow (a receiver at 115200 that talks 60 ms
// a second fills a half in about three seconds). While nothing arrives the
// figure stays as it was; until a first half is full it keeps its start value.
//
// The serial layer hands the bytes over in deliveries: the first bytes after a
// quiet spell at once, then what came in each 16 ms, so the time at which one
// byte is framed says nothing about the line; only the time between two
// deliveries does, and the bytes of a delivery came in the pause before it.
// Every kLookSpacing bytes the meter looks at the cheap clock, and when that
// has moved on (as it has at the start of every delivery) it reads the tick
// count: a reading. A delivery's bytes run from its first reading to the next
// delivery's, its time from the delivery before to it. A pause longer than
// kPauseMs is a silence (or a reader that was held up) and is not counted, nor
// is the delivery that ends it (its bytes came at some unknown time in the
// pause), nor the one before it (the line may have fallen silent anywhere in
// its 16 ms; counting it would make the figure low on a receiver that talks
// in short outbursts). Readings less than kDeliveryMs apart belong to one
// delivery, for up to kLongestDeliveryMs: a backlog read in several pieces
// after a hold-up stays with the hold-up, and bytes that come with no pause
// between them still make deliveries.
constexpr uint32_t kLookSpacing = 4;  // a power of two
constexpr uint32_t kPauseMs = 100;    // above 16 ms plus 4 bytes at 1200 baud (33 ms)
constexpr uint32_t kDeliveryMs = 8;   // deliveries come 16 ms apart
constexpr uint32_t kLongestDeliveryMs = 50;
constexpr uint32_t kHalfMs = 1000;
constexpr uint32_t kHalfFlowMs = 100;

// A whole delivery of flow that ended at `ticks` goes into the window, and
// the figure is brought up to date once the window holds a full half.
void CountFlow(BaudMeterRecord& m, uint32_t bytes, uint32_t ms, uint32_t ticks) {
    if (m.windowMs[1] == 0) m.halfTick = ticks - ms;
    m.windowBytes[1] += bytes;
    m.windowMs[1] += ms;
    if (ticks - m.halfTick >= kHalfMs && m.windowMs[1] >= kHalfFlowMs) {
        m.windowBytes[0] = m.windowBytes[1];
        m.windowMs[0] = m.windowMs[1];
        m.windowBytes[1] = 0;
        m.windowMs[1] = 0;
    }
    if (m.windowMs[0] == 0) return;
    double sumBytes = static_cast<double>(m.windowBytes[0]) + m.windowBytes[1];
    double sumMs = static_cast<double>(m.windowMs[0]) + m.windowMs[1];
    LinkStatistics.effectiveBaudrate.store(static_cast<float>(sumBytes * 10000.0 / sumMs),
                                           std::memory_order_relaxed);
}

// A reading: the tick count `ticks` when the byte counter was `bytes`.
void Reading(BaudMeterRecord& m, uint32_t ticks, uint32_t bytes) {
    const uint32_t sinceLast = ticks - m.lastTick;
    m.lastTick = ticks;
    const bool silence = !m.started || sinceLast > kPauseMs;
    if (!silence && sinceLast < kDeliveryMs && ticks - m.deliveryTick < kLongestDeliveryMs)
        return;  // more of the same delivery
    // A new delivery: the one before it is complete, and whole unless a
    // silence ends it.
    if (m.flowing && !silence) CountFlow(m, bytes - m.deliveryBytes, m.gapMs, m.deliveryTick);
    m.started = true;
    m.flowing = !silence;
    m.gapMs = ticks - m.deliveryTick;
    m.deliveryTick = ticks;
    m.deliveryBytes = bytes;
}

// The meter's look at the clock when the byte counter is `bytes` (a multiple
// of kLookSpacing).
inline void LookAtClock(uint32_t bytes, ArrivalClock& now) {
    BaudMeterRecord& m = ReceiveFramer.baud;
    const uint32_t coarse = now.Coarse();
    if (m.started && coarse == m.lastCoarse) return;
    m.lastCoarse = coarse;
    Reading(m, now(), bytes);
}

// The same for a run of n bytes framed after the byte counter was `before`:
// they share one arrival time, so only the first look among them can find the
// clock moved on.
inline void LookAtClockInRun(uint32_t before, uint32_t n, ArrivalClock& now) {
    const uint32_t first = (before | (kLookSpacing - 1)) + 1;
    if (first - before <= n) LookAtClock(first, now);
}

// One received byte: the statistics step, then the state machine.
[[gnu::always_inline]] inline void Step(Hot& h, uint8_t byte, ArrivalClock& now) {
    ReceiveFramerRecord& f = ReceiveFramer;
    ++h.bytes;
    if ((h.bytes & (kLookSpacing - 1)) == 0) LookAtClock(h.bytes, now);
    if (h.bytes % 500 == 0 && DetectionActive.load(std::memory_order_relaxed) == 0) {
        StoreHot(h);
        gStatisticsConsumer();
    }

    switch (h.state) {
        case Hunt:
            if (byte == '$') {
                h.nmeaXor = 0;
                h.nmeaLength = 0;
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
                h.state = NmeaChecksumHigh;
            } else if (byte == '\r') {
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
                h.state = SirfPayload;
            }
            break;

        case SirfPayload:
            h.sirfSum += byte;
            f.sirfPayload[h.sirfCount++] = byte;
            if (h.sirfCount == h.sirfLength) h.state = SirfChecksumHigh;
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
            // The last payload byte is left to Step (the next state).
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
        LookAtClockInRun(h.bytes, static_cast<uint32_t>(k), now);
        h.bytes += static_cast<uint32_t>(k);
        p += k;
        if (p != end) Step(h, *p++, now);
    }
    StoreHot(h);
}

}  // namespace trelvix

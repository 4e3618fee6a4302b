// State that the reader thread and the UI thread share without locks: what
// the receiver was last heard to speak, the detection flag and the link
// counters. Each value has one writing thread; the others read it.
#pragma once

#include <atomic>
#include <cstdint>

namespace trelvix {

// ProtocolMode values.
constexpr uint8_t kProtocolNone = 0;
constexpr uint8_t kProtocolNmea = 1;
constexpr uint8_t kProtocolSirf = 2;
constexpr uint8_t kProtocolSwitchSent = 3;

extern std::atomic<uint8_t> ProtocolMode;
// Set by the communication dialog for the whole of a port/baud search.
extern std::atomic<uint8_t> DetectionActive;
// Set while a log file is the receive path's source in place of a port (its
// player thread feeds the framer): no port opens meanwhile. UI thread writes.
extern std::atomic<bool> LogSourceActive;

struct LinkStatisticsRecord {
    // Counted by the framer (never reset).
    std::atomic<uint32_t> bytes{0};
    std::atomic<uint32_t> bad{0};
    std::atomic<uint32_t> messages{0};
    std::atomic<float> effectiveBaudrate{0.0f};
    // Counted by the reader thread (reset by the communication dialog's Open).
    std::atomic<uint32_t> bytesReceived{0};
    std::atomic<uint32_t> frameErrors{0};
    std::atomic<uint32_t> parityErrors{0};
    std::atomic<uint32_t> overrunErrors{0};
    std::atomic<uint32_t> queueOverflows{0};
    // When the framer delivered its last good unit: kGoodUnitSeen | the tick
    // count then; 0 while none came since the port opened. Written by the
    // framer; OpenPort clears it before the port's reader thread starts.
    std::atomic<uint64_t> lastGoodUnit{0};
};
constexpr uint64_t kGoodUnitSeen = uint64_t{1} << 32;
extern LinkStatisticsRecord LinkStatistics;

// Adds n to a counter that only the calling thread writes (a plain load and
// store: no locked read-modify-write is needed with a single writer).
inline void CountUp(std::atomic<uint32_t>& counter, uint32_t n = 1) {
    counter.store(counter.load(std::memory_order_relaxed) + n, std::memory_order_relaxed);
}
inline uint32_t Counter(const std::atomic<uint32_t>& counter) {
    return counter.load(std::memory_order_relaxed);
}

// The reader thread's five counters back to 0 (the dialog's Open).
void ResetReceiveCounters();
// The link statistics (bytes, bad, messages, effective rate, last good unit)
// and the reader's counters back to 0: a source starting over.
void ResetLinkStatistics();
// Everything here back to its program-start value (tests).
void ResetLinkState();

}  // namespace trelvix

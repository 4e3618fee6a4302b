// The receive framer: one state machine that finds NMEA sentences and SiRF
// binary messages in the same byte stream, checks both checksums, counts bad
// bytes, measures the effective baud rate of the bytes as they arrive and hands
// every good unit to its consumer. Used only by the reader thread.
#pragma once

#include <cstddef>
#include <cstdint>

namespace trelvix {

// Framer states.
enum class FramerState : uint8_t {
    Hunt = 0,
    NmeaBody = 1,
    NmeaChecksumHigh = 2,
    NmeaChecksumLow = 3,
    NmeaAwaitCr = 4,
    NmeaAwaitLf = 5,
    SirfSync2 = 6,
    SirfLengthHigh = 7,
    SirfLengthLow = 8,
    SirfPayload = 9,
    SirfChecksumHigh = 10,
    SirfChecksumLow = 11,
    SirfEnd1 = 12,
    SirfEnd2 = 13,
};

// The effective baud meter (receive_framer.cpp says how it measures): its
// last look at the clock, the delivery of bytes it is in and the bytes and
// milliseconds of flow it has counted, in the two halves of its window.
struct BaudMeterRecord {
    uint32_t lastCoarse;                   // the cheap clock at the last look
    uint32_t lastTick;                     // the tick count at the last reading
    uint32_t deliveryTick;                 // the tick count at the first reading in this delivery
    uint32_t deliveryBytes;                // the byte counter at that reading
    uint32_t gapMs;                        // from the delivery before to this one
    uint32_t windowBytes[2], windowMs[2];  // [0] the full half, [1] the filling one
    uint32_t halfTick;                     // the tick count at which the filling half began
    bool started;                          // a first reading was taken
    bool flowing;                          // this delivery came after flow, not after a silence
};

struct ReceiveFramerRecord {
    FramerState state;
    char nmeaBody[256];
    uint8_t nmeaLength;
    uint8_t nmeaXor;
    uint8_t sirfPayload[1024];
    uint16_t sirfLength;
    uint16_t sirfCount;
    uint16_t sirfSum;
    BaudMeterRecord baud;
};
extern ReceiveFramerRecord ReceiveFramer;

// The framer's entry: one received byte, in arrival order.
void FeedReceivedByte(uint8_t byte);
// The same for a run of received bytes that arrived together: exactly
// FeedReceivedByte on each in turn, with one arrival time (tick count) for the
// whole run, only cheaper, because the framer keeps its working values in
// registers for the run and takes the bytes that only extend a unit in tight
// loops. For callers that read more than one byte at a time (a log replay).
// The counters that other threads read are brought up to date at every
// delivery, every statistics text and at the end of the run.
void FeedReceivedBytes(const uint8_t* bytes, size_t count);

// The consumers the framer delivers to, called on the thread that feeds it.
// The receive route plugs itself in at start-up (InstallReceiveRoute); until
// then, and after nullptr, a unit goes nowhere.
// The framer's buffer is valid only during the call.
using NmeaConsumer = void (*)(char* body);
using SirfConsumer = void (*)(const uint8_t* payload, uint16_t length);
void SetNmeaConsumer(NmeaConsumer consumer);
void SetSirfConsumer(SirfConsumer consumer);
// Both at once (tests and tools put their own in place of the route).
void SetFramerConsumers(NmeaConsumer nmea, SirfConsumer sirf);

// Called at every 500th byte while no port and baud search runs, with
// LinkStatistics up to date: where the communication dialog shows its
// statistics text (InstallCommDialog). Until it is plugged in, nothing.
using StatisticsConsumer = void (*)();
void SetStatisticsConsumer(StatisticsConsumer consumer);

// Program-start state of the framer, nothing plugged in (tests).
void ResetReceiveFramer();

}  // namespace trelvix

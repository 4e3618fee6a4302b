// Outbound framing and the transmit queue: senders on the UI thread frame a
// whole SiRF binary message or NMEA sentence into a 256-byte ring, make it
// visible at once and wake the writer thread, which writes what is queued in
// one write. Single producer, single
// consumer, no lock: each index has one writing thread.
#pragma once

#include <atomic>
#include <cstdint>

namespace trelvix {

namespace platform {
struct Event;
}

struct TransmitQueueRecord {
    std::atomic<uint8_t> ring[256];      // plain byte stores; atomic for the other thread
    std::atomic<uint8_t> writeIndex{0};  // advanced by the senders only
    std::atomic<uint8_t> readIndex{0};   // advanced by the writer thread only
    std::atomic<platform::Event*> writeEvent{nullptr};  // created at start-up
};
extern TransmitQueueRecord TransmitQueue;

// Free bytes in the ring: (readIndex - writeIndex - 1) mod 256.
uint8_t TransmitQueueFree();
bool TransmitQueueEmpty();

// Puts one byte into the ring, or shows "Buffer Full" / "PortWrite" and drops
// it when the ring is full.
void QueueByte(uint8_t byte);
// Frames and queues one SiRF binary message (payload at most 127 bytes).
void SendSirfMessage(const uint8_t* payload, uint16_t n);
// Frames and queues one NMEA sentence with its checksum.
void SendNmeaSentence(const char* body, uint8_t n);

// Writer side: the byte at readIndex, and the step past it.
uint8_t PeekQueuedByte();
void AdvanceQueueRead();
// Writer side: copies everything queued (at most 255 bytes) from readIndex
// into out, which holds 255 bytes, and returns how many; the read index
// stays until AdvanceQueueRead has passed each byte written.
uint8_t PeekQueuedRun(uint8_t* out);

// Both indices to 0 (port close drops what is still queued); a mark set
// with MarkQueueEnd is dropped with them.
void EmptyTransmitQueue();

// Tells when what is queued now has gone out: once the writer thread has
// written the byte before the current write index, reached() is called once
// (on the writer thread, or on the calling thread when everything has gone
// out already). One mark at a time: a new mark replaces the old one, which
// then never fires. Sender's thread (the UI thread).
void MarkQueueEnd(void (*reached)());

}  // namespace trelvix

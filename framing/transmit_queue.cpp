#include "framing/transmit_queue.h"

#include "framing/port_handle.h"
#include "platform/event.h"
#include "platform/ui.h"

namespace trelvix {

TransmitQueueRecord TransmitQueue;

namespace {

// Stores the byte; the caller has checked the space. The byte must be in the
// ring before the writer thread can see the new index (release).
inline void Store(uint8_t byte) {
    uint8_t w = TransmitQueue.writeIndex.load(std::memory_order_relaxed);
    TransmitQueue.ring[w].store(byte, std::memory_order_relaxed);
    TransmitQueue.writeIndex.store(static_cast<uint8_t>(w + 1), std::memory_order_release);
}

// A whole message put into the ring behind the write index, then made
// visible to the writer thread at once (release), so that it goes out in one
// write. The caller has checked the space.
class Frame {
  public:
    Frame() : start_(TransmitQueue.writeIndex.load(std::memory_order_relaxed)), at_(start_) {}
    void Put(uint8_t byte) {
        TransmitQueue.ring[at_].store(byte, std::memory_order_relaxed);
        at_ = static_cast<uint8_t>(at_ + 1);
    }
    void Publish() { TransmitQueue.writeIndex.store(at_, std::memory_order_release); }

  private:
    uint8_t start_;
    uint8_t at_;
};

void BufferFull(const char16_t* caption) {
    platform::MessageBox(u"Buffer Full", caption, platform::MB_OK | platform::MB_ICONINFORMATION);
}

const char kHexDigits[] = "0123456789ABCDEF";

// The write index a mark waits for (-1: none), and whom it tells. Sender and
// writer each store their index, then look at the other's (sequentially
// consistent), so at least one of them sees the mark reached; the exchange
// lets only one of them call.
constexpr int kNoMark = -1;
std::atomic<int> gMarkIndex{kNoMark};
std::atomic<void (*)()> gMarkReached{nullptr};

void FireMarkAt(int index) {
    int expected = index;
    if (!gMarkIndex.compare_exchange_strong(expected, kNoMark)) return;
    if (void (*reached)() = gMarkReached.load()) reached();
}

}  // namespace

uint8_t TransmitQueueFree() {
    uint8_t r = TransmitQueue.readIndex.load(std::memory_order_acquire);
    uint8_t w = TransmitQueue.writeIndex.load(std::memory_order_relaxed);
    return static_cast<uint8_t>(r - w - 1);
}

bool TransmitQueueEmpty() {
    return TransmitQueue.readIndex.load(std::memory_order_acquire) ==
           TransmitQueue.writeIndex.load(std::memory_order_acquire);
}

void QueueByte(uint8_t byte) {
    if (TransmitQueueFree() == 0) {
        BufferFull(u"PortWrite");
        return;
    }
    Store(byte);
}

void SendSirfMessage(const uint8_t* payload, uint16_t n) {
    if (n > 127) return;
    if (!PortIsOpen()) return;
    if (TransmitQueueFree() < n + 8) {
        BufferFull(u"SirfSend");
        return;
    }
    Frame frame;
    frame.Put(0xA0);
    frame.Put(0xA2);
    frame.Put(static_cast<uint8_t>(n >> 8));
    frame.Put(static_cast<uint8_t>(n & 0xFF));
    uint16_t sum = 0;
    for (uint16_t i = 0; i < n; ++i) {
        sum = static_cast<uint16_t>(sum + payload[i]);
        frame.Put(payload[i]);
    }
    frame.Put(static_cast<uint8_t>(sum >> 8));
    frame.Put(static_cast<uint8_t>(sum & 0xFF));
    frame.Put(0xB0);
    frame.Put(0xB3);
    frame.Publish();
    platform::SetEvent(TransmitQueue.writeEvent.load(std::memory_order_acquire));
}

void SendNmeaSentence(const char* body, uint8_t n) {
    if (!PortIsOpen()) return;
    if (TransmitQueueFree() < n + 6) {
        BufferFull(u"NmeaSend");
        return;
    }
    Frame frame;
    frame.Put('$');
    uint8_t checksum = 0;
    for (unsigned i = 0; i < n; ++i) {
        uint8_t c = static_cast<uint8_t>(body[i]);
        checksum ^= c;
        frame.Put(c);
    }
    frame.Put('*');
    frame.Put(static_cast<uint8_t>(kHexDigits[checksum >> 4]));
    frame.Put(static_cast<uint8_t>(kHexDigits[checksum & 0x0F]));
    frame.Put('\r');
    frame.Put('\n');
    frame.Publish();
    platform::SetEvent(TransmitQueue.writeEvent.load(std::memory_order_acquire));
}

uint8_t PeekQueuedByte() {
    return TransmitQueue.ring[TransmitQueue.readIndex.load(std::memory_order_relaxed)].load(
        std::memory_order_relaxed);
}

uint8_t PeekQueuedRun(uint8_t* out) {
    const uint8_t r = TransmitQueue.readIndex.load(std::memory_order_relaxed);
    const uint8_t w = TransmitQueue.writeIndex.load(std::memory_order_acquire);
    const auto n = static_cast<uint8_t>(w - r);
    for (uint8_t i = 0; i < n; ++i)
        out[i] = TransmitQueue.ring[static_cast<uint8_t>(r + i)].load(std::memory_order_relaxed);
    return n;
}

void AdvanceQueueRead() {
    const uint8_t next =
        static_cast<uint8_t>(TransmitQueue.readIndex.load(std::memory_order_relaxed) + 1);
    TransmitQueue.readIndex.store(next, std::memory_order_seq_cst);
    if (gMarkIndex.load(std::memory_order_seq_cst) == next) FireMarkAt(next);
}

void MarkQueueEnd(void (*reached)()) {
    gMarkIndex.store(kNoMark);
    gMarkReached.store(reached);
    const int end = TransmitQueue.writeIndex.load(std::memory_order_relaxed);
    gMarkIndex.store(end, std::memory_order_seq_cst);
    if (TransmitQueue.readIndex.load(std::memory_order_seq_cst) == end) FireMarkAt(end);
}

void EmptyTransmitQueue() {
    gMarkIndex.store(kNoMark);
    TransmitQueue.writeIndex.store(0, std::memory_order_release);
    TransmitQueue.readIndex.store(0, std::memory_order_release);
}

}  // namespace trelvix

// Outbound framing and the transmit queue: frames byte for byte, the space
// rules and their "Buffer Full" boxes, the closed-port and oversize rules, the
// ring's wrap-around, and one producer and one consumer thread at once.
#include "framing/transmit_queue.h"

#include <atomic>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <thread>
#include <vector>

#include "framing/port_handle.h"
#include "platform/event.h"
#include "platform/ui.h"
#include "support/reset.h"
#include "support/wait.h"

using namespace trelvix;

namespace {

using ByteVector = std::vector<uint8_t>;

// The values come in as ints and each is cut to its low 8 bits, so a table can list 0xA0 or 0x00
// without a cast.
ByteVector Bytes(std::initializer_list<int> values) {
    ByteVector out;
    for (int v : values) out.push_back(static_cast<uint8_t>(v));
    return out;
}

// Copies by length, so no closing zero is added, and a character such as '\xC4' becomes the byte
// 0xC4 whether or not char is signed.
ByteVector Text(const std::string& text) {
    return ByteVector(text.begin(), text.end());
}

// Joins the parts in the order given, for a frame whose payload is too long to write out in a
// table.
ByteVector Concat(std::initializer_list<ByteVector> parts) {
    ByteVector out;
    for (const ByteVector& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// Each test starts with an open port and an event of its own hung on the global queue's
// writeEvent. Through that event a test sees whether a send woke the writer.
class TransmitQueueTest : public TrelvixTest {
  protected:
    void SetUp() override {
        TrelvixTest::SetUp();
        PortHandle.store(7);  // any handle but -1 is an open port
        // An auto-reset event is cleared by the wait that sees it, so each signal can be observed
        // once.
        event = platform::CreateAutoResetEvent();
        ASSERT_NE(event, nullptr);
        TransmitQueue.writeEvent.store(event);
    }
    void TearDown() override {
        // The queue lets go of the event before it is destroyed, so it is never left pointing at a
        // dead one.
        TransmitQueue.writeEvent.store(nullptr);
        platform::DestroyEvent(event);
        TrelvixTest::TearDown();
    }
    // Takes everything queued, as the writer thread does.
    static ByteVector Drain() {
        // Peeking leaves the byte in place and only the advance frees its slot, so the two must
        // stay paired and in this order. It returns at the first moment the queue is empty.
        ByteVector out;
        while (!TransmitQueueEmpty()) {
            out.push_back(PeekQueuedByte());
            AdvanceQueueRead();
        }
        return out;
    }
    // Fills with loose bytes through QueueByte, past the framing and port rules. Up to 255 bytes
    // fit in an empty ring without a box, and they set no event.
    static void Occupy(int count) {
        for (int i = 0; i < count; ++i) QueueByte(0x55);
    }
    // The indices run over 256 positions but the ring holds at most 255 bytes, so what is not free
    // is queued: 5 free means 250 queued.
    static int Queued() { return 255 - TransmitQueueFree(); }
    // A zero timeout polls without blocking. A true answer also resets the event, so a second call
    // gives false until the next signal.
    bool EventWasSet() { return platform::WaitEvent(event, 0); }
    // The length travels as one byte, so a body must be at most 255 characters long.
    static void SendText(const std::string& body) {
        SendNmeaSentence(body.data(), static_cast<uint8_t>(body.size()));
    }
    platform::Event* event = nullptr;
};

TEST_F(TransmitQueueTest, SirfFramesAreQueuedByteForByte) {
    ByteVector ff127(127, 0xFF);  // sum 32385 = 0x7E81
    // A frame is A0 A2, the length high byte first, the payload, the sum of its bytes high byte
    // first, then B0 B3: 8 bytes around the payload. For 80 FF FF the sum is 0x27E, so the frame
    // carries 02 7E.
    const struct {
        const char* name;
        ByteVector payload;
        ByteVector frame;
    } cases[] = {
        {"one-byte poll", Bytes({0x84}),
         Bytes({0xA0, 0xA2, 0x00, 0x01, 0x84, 0x00, 0x84, 0xB0, 0xB3})},
        {"two bytes", Bytes({0x98, 0x00}),
         Bytes({0xA0, 0xA2, 0x00, 0x02, 0x98, 0x00, 0x00, 0x98, 0xB0, 0xB3})},
        {"sum past one byte", Bytes({0x80, 0xFF, 0xFF}),
         Bytes({0xA0, 0xA2, 0x00, 0x03, 0x80, 0xFF, 0xFF, 0x02, 0x7E, 0xB0, 0xB3})},
        {"127 bytes, the largest", ff127,
         Concat({Bytes({0xA0, 0xA2, 0x00, 0x7F}), ff127, Bytes({0x7E, 0x81, 0xB0, 0xB3})})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SendSirfMessage(c.payload.data(), static_cast<uint16_t>(c.payload.size()));
        // Draining also empties the queue for the next case, while the ring's indices carry on
        // from where they stand.
        EXPECT_EQ(Drain(), c.frame);
        EXPECT_TRUE(EventWasSet());
    }
    EXPECT_TRUE(platform::TakeMessageBoxes().empty());
}

TEST_F(TransmitQueueTest, NmeaSentencesAreQueuedByteForByte) {
    // A sentence is '$', the body, '*', the exclusive-or of the body's bytes as two upper-case hex
    // digits, then CR LF: 6 bytes around the body. 'A' is 0x41 and 'K' 0x4B, which gives 0x0A;
    // 0xC4 with 0x4B gives 0x8F.
    const struct {
        const char* name;
        std::string body;
        // Kept apart from the body's own length so that the last case can pass a longer string and
        // show that the count, not the terminator, ends the sentence.
        uint8_t n;
        std::string sentence;
    } cases[] = {
        {"checksum 0x0A keeps its leading zero", "AK", 2, "$AK*0A\r\n"},
        {"protocol switch command", "PSRF100,0,9600,8,1,0", 20, "$PSRF100,0,9600,8,1,0*0C\r\n"},
        {"empty body", "", 0, "$*00\r\n"},
        {"8-bit text, upper-case digits", "\xC4K", 2, "$\xC4K*8F\r\n"},
        {"only n bytes are sent", "PSRF100,0,9600,8,1,0 and more", 20,
         "$PSRF100,0,9600,8,1,0*0C\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SendNmeaSentence(c.body.c_str(), c.n);
        EXPECT_EQ(Drain(), Text(c.sentence));
        EXPECT_TRUE(EventWasSet());
    }
    EXPECT_TRUE(platform::TakeMessageBoxes().empty());
}

// 127 is the largest payload taken, so 128 is the first one dropped. Its frame would need 136
// bytes and fit the empty queue, so the length rule alone drops it; 1000 bytes could never fit,
// yet still bring no "Buffer Full" box.
TEST_F(TransmitQueueTest, PayloadOver127IsDroppedSilently) {
    ByteVector payload(128, 0x01);
    SendSirfMessage(payload.data(), 128);
    ByteVector big(1000, 0x01);
    SendSirfMessage(big.data(), 1000);
    EXPECT_TRUE(TransmitQueueEmpty());
    EXPECT_FALSE(EventWasSet());
    EXPECT_TRUE(platform::TakeMessageBoxes().empty());
}

TEST_F(TransmitQueueTest, NothingIsQueuedOrShownWithNoPortOpen) {
    PortHandle.store(-1);
    const uint8_t poll[] = {0x84};
    SendSirfMessage(poll, 1);
    SendText("PSRF100,0,9600,8,1,0");
    EXPECT_TRUE(TransmitQueueEmpty());
    // Even a full queue says nothing while the port is closed.
    Occupy(255);
    // With the ring full, a space check made first would bring up a box. No box shows that the
    // closed port is tested before the space.
    SendSirfMessage(poll, 1);
    SendText("AK");
    EXPECT_EQ(Queued(), 255);
    EXPECT_FALSE(EventWasSet());
    EXPECT_TRUE(platform::TakeMessageBoxes().empty());
}

TEST_F(TransmitQueueTest, AUnitIsQueuedWholeOrRefusedWithBufferFull) {
    // A SiRF unit needs n + 8 bytes and an NMEA unit n + 6, and the cases sit on either side of
    // the limit: with 235 queued, 20 are free and 12 + 8 just fits; with 236 queued it is refused.
    // A 255-byte sentence needs 261, more than the ring ever holds, and unlike an oversize SiRF
    // payload it is refused with a box.
    const struct {
        const char* name;
        int occupied;
        bool sirf;
        int n;
        const char16_t* refusal;  // nullptr: accepted
    } cases[] = {
        {"SiRF needs 9, 5 free", 250, true, 1, u"SirfSend"},
        {"SiRF needs 20, 20 free", 235, true, 12, nullptr},
        {"SiRF needs 20, 19 free", 236, true, 12, u"SirfSend"},
        {"SiRF needs 135, 135 free", 120, true, 127, nullptr},
        {"SiRF needs 135, 134 free", 121, true, 127, u"SirfSend"},
        {"NMEA needs 6, 6 free", 249, false, 0, nullptr},
        {"NMEA needs 6, 5 free", 250, false, 0, u"NmeaSend"},
        {"NMEA needs 55, 55 free", 200, false, 49, nullptr},
        {"NMEA needs 56, 55 free", 200, false, 50, u"NmeaSend"},
        {"NMEA needs 261, queue empty", 0, false, 255, u"NmeaSend"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // An accepted unit stays queued at the end of its case, so the ring is emptied before the
        // next fill.
        EmptyTransmitQueue();
        Occupy(c.occupied);
        ASSERT_EQ(Queued(), c.occupied);
        EventWasSet();  // forget earlier signals
        // With n of 0 the vector is empty and data() need not point at readable memory, so the
        // sender must not touch it.
        ByteVector payload(static_cast<size_t>(c.n), 0x41);
        if (c.sirf)
            SendSirfMessage(payload.data(), static_cast<uint16_t>(c.n));
        else
            SendNmeaSentence(reinterpret_cast<const char*>(payload.data()),
                             static_cast<uint8_t>(c.n));
        // Taking the boxes also clears them, so each case counts its own only.
        auto boxes = platform::TakeMessageBoxes();
        if (c.refusal == nullptr) {
            EXPECT_TRUE(boxes.empty());
            EXPECT_EQ(Queued(), c.occupied + c.n + (c.sirf ? 8 : 6));
            EXPECT_TRUE(EventWasSet());
        } else {
            ASSERT_EQ(boxes.size(), 1u);
            EXPECT_EQ(boxes[0].text, u"Buffer Full");
            EXPECT_EQ(boxes[0].caption, c.refusal);
            EXPECT_EQ(boxes[0].style, platform::MB_OK | platform::MB_ICONINFORMATION);
            // A refusal leaves the count untouched: no part of the unit went in before the space
            // ran out.
            EXPECT_EQ(Queued(), c.occupied);
            EXPECT_FALSE(EventWasSet());
        }
    }
}

TEST_F(TransmitQueueTest, QueueByteOnAFullRingShowsPortWriteAndDropsTheByte) {
    Occupy(255);
    EXPECT_EQ(TransmitQueueFree(), 0);
    EXPECT_TRUE(platform::TakeMessageBoxes().empty());
    // The caption "PortWrite" sets this box apart from the senders' own refusals. The drain below
    // shows that 0x77 neither went in nor overwrote an older byte.
    QueueByte(0x77);
    auto boxes = platform::TakeMessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, u"Buffer Full");
    EXPECT_EQ(boxes[0].caption, u"PortWrite");
    EXPECT_EQ(boxes[0].style, platform::MB_OK | platform::MB_ICONINFORMATION);
    EXPECT_EQ(Drain(), ByteVector(255, 0x55));
}

TEST_F(TransmitQueueTest, FramesCrossTheEndOfTheRingFromEveryStartingPoint) {
    // The payload adds up to 0xA6 + 0x29 + 0x01 = 0xD0. Its frame is 16 bytes and the sentence 26,
    // so each round queues 42 bytes, and a start of 215 or more makes them run over the end of the
    // ring.
    const ByteVector payload = Bytes({0xA6, 0x00, 0x29, 0x01, 0x00, 0x00, 0x00, 0x00});
    const ByteVector frame = Bytes({0xA0, 0xA2, 0x00, 0x08, 0xA6, 0x00, 0x29, 0x01, 0x00, 0x00,
                                    0x00, 0x00, 0x00, 0xD0, 0xB0, 0xB3});
    const ByteVector sentence = Text("$PSRF100,0,9600,8,1,0*0C\r\n");
    for (int start = 0; start < 256; ++start) {
        SCOPED_TRACE(start);
        EmptyTransmitQueue();
        // Filling and draining `start` bytes from index 0 moves both indices to `start` and leaves
        // the ring empty. The highest start, 255, is also the most the ring takes, so every
        // position can be reached this way.
        Occupy(start);
        Drain();
        ASSERT_EQ(TransmitQueue.readIndex.load(), start);
        SendSirfMessage(payload.data(), static_cast<uint16_t>(payload.size()));
        SendText("PSRF100,0,9600,8,1,0");
        // From start 250 the index ends at 292 - 256 = 36.
        EXPECT_EQ(TransmitQueue.writeIndex.load(), (start + 16 + 26) % 256);
        EXPECT_EQ(Drain(), Concat({frame, sentence}));
    }
    EXPECT_TRUE(platform::TakeMessageBoxes().empty());
}

TEST_F(TransmitQueueTest, EmptyingTheQueueDropsWhatWasNotYetSent) {
    const uint8_t poll[] = {0x84};
    SendSirfMessage(poll, 1);
    PeekQueuedByte();
    AdvanceQueueRead();  // the writer got one byte out before the port closed
    EmptyTransmitQueue();
    EXPECT_TRUE(TransmitQueueEmpty());
    // Emptying puts the read index back to 0 instead of moving it up to the write index.
    EXPECT_EQ(TransmitQueue.readIndex.load(), 0);
    SendText("AK");
    EXPECT_EQ(Drain(), Text("$AK*0A\r\n"));
}

// One sender thread frames messages of every length while one writer thread
// drains the ring byte by byte: every byte must arrive, once, in order.
TEST_F(TransmitQueueTest, ProducerAndConsumerThreadsLoseAndReorderNothing) {
    // Lengths of 1 to 127 over 3000 messages come to 214104 framed bytes, so the ring wraps more
    // than 800 times.
    constexpr int kMessages = 3000;
    ByteVector expected;
    std::vector<ByteVector> payloads;
    for (int i = 0; i < kMessages; ++i) {
        ByteVector p(static_cast<size_t>(1 + i % 127));
        // The value depends on both the message and the position, so a lost or swapped byte shows
        // up in the comparison.
        for (size_t k = 0; k < p.size(); ++k) p[k] = static_cast<uint8_t>(i * 31 + k * 7);
        // At most 127 * 255 = 32385, so the sum fits the frame's two bytes.
        unsigned sum = 0;
        for (uint8_t b : p) sum += b;
        expected.insert(expected.end(), {0xA0, 0xA2, 0x00, static_cast<uint8_t>(p.size())});
        expected.insert(expected.end(), p.begin(), p.end());
        expected.insert(expected.end(), {static_cast<uint8_t>(sum >> 8),
                                         static_cast<uint8_t>(sum & 0xFF), 0xB0, 0xB3});
        payloads.push_back(std::move(p));
    }

    const Deadline deadline;  // only against a hang
    std::thread producer([&] {
        // Only this thread adds bytes, so the free space can only grow between the check and the
        // send, and a message that was seen to fit is not refused.
        for (const ByteVector& p : payloads) {
            // Wait for room instead of taking the "Buffer Full" refusal.
            while (TransmitQueueFree() < static_cast<int>(p.size()) + 8) {
                if (deadline.Passed()) return;
                std::this_thread::yield();
            }
            SendSirfMessage(p.data(), static_cast<uint16_t>(p.size()));
        }
    });
    ByteVector received;
    received.reserve(expected.size());
    std::thread consumer([&] {
        // Stops at the expected count, so any surplus byte stays in the ring for the empty check
        // after the joins.
        while (received.size() < expected.size() && !deadline.Passed()) {
            if (TransmitQueueEmpty()) {
                // The short timeout brings the loop back to test the deadline even when no signal
                // comes.
                platform::WaitEvent(event, 1);
                continue;
            }
            received.push_back(PeekQueuedByte());
            AdvanceQueueRead();
        }
    });
    // Both threads must have ended before `received` is read here, as nothing else guards it.
    producer.join();
    consumer.join();
    EXPECT_EQ(received.size(), expected.size());
    EXPECT_TRUE(received == expected);
    EXPECT_TRUE(TransmitQueueEmpty());
    EXPECT_TRUE(platform::TakeMessageBoxes().empty());
}

// --- the mark at the end of what is queued -------------------------------------------

std::atomic<int> gMarksReached{0};
// Atomic, as the callback may run on the thread that drains or on the one that sets the mark.
std::atomic<int> gReadIndexWhenReached{-1};

void CountMark() {
    // The index is stored before the count goes up, so a thread that sees the new count also reads
    // the index belonging to it.
    gReadIndexWhenReached.store(TransmitQueue.readIndex.load());
    gMarksReached.fetch_add(1);
}

TEST_F(TransmitQueueTest, AMarkFiresOnceWhenTheLastByteQueuedBeforeItIsWritten) {
    // The counter is a global that outlives a test, so each test using it starts by clearing it.
    gMarksReached = 0;
    const uint8_t payload[] = {0x80, 1, 2, 3};
    SendSirfMessage(payload, sizeof payload);  // 12 bytes
    MarkQueueEnd(CountMark);
    SendSirfMessage(payload, sizeof payload);  // after the mark: not waited for
    // Eleven of the twelve bytes go out, one short of the mark.
    for (int i = 0; i < 11; ++i) {
        PeekQueuedByte();
        AdvanceQueueRead();
    }
    EXPECT_EQ(gMarksReached.load(), 0);
    AdvanceQueueRead();
    EXPECT_EQ(gMarksReached.load(), 1);
    // The callback already sees index 12, so it runs after the read index has moved past the last
    // byte.
    EXPECT_EQ(gReadIndexWhenReached.load(), 12);
    Drain();
    EXPECT_EQ(gMarksReached.load(), 1);

    // Everything written already: it fires at once, on the marking thread.
    MarkQueueEnd(CountMark);
    EXPECT_EQ(gMarksReached.load(), 2);

    // A new mark replaces the old; emptying the queue drops the mark.
    SendSirfMessage(payload, sizeof payload);
    MarkQueueEnd(CountMark);
    SendSirfMessage(payload, sizeof payload);
    MarkQueueEnd(CountMark);
    // These 12 advances pass the place of the first mark, which the second one replaced, so the
    // count stays at 2 until the rest is drained.
    for (int i = 0; i < 12; ++i) AdvanceQueueRead();
    EXPECT_EQ(gMarksReached.load(), 2);
    Drain();
    EXPECT_EQ(gMarksReached.load(), 3);
    SendSirfMessage(payload, sizeof payload);
    MarkQueueEnd(CountMark);
    EmptyTransmitQueue();
    SendSirfMessage(payload, sizeof payload);
    // The dropped mark fires neither when the queue is emptied nor while this later message goes
    // out.
    Drain();
    EXPECT_EQ(gMarksReached.load(), 3);
}

// The writer thread drains while the sender queues and marks: every mark
// fires exactly once, never before its last byte is out.
TEST_F(TransmitQueueTest, MarksSetWhileTheWriterDrainsFireOnceEach) {
    constexpr int kMarks = 2000;
    gMarksReached = 0;
    const Deadline deadline;  // only against a hang
    std::atomic<bool> done{false};
    std::thread consumer([&] {
        while (!done.load() && !deadline.Passed()) {
            if (TransmitQueueEmpty()) {
                platform::WaitEvent(event, 1);
                continue;
            }
            PeekQueuedByte();
            AdvanceQueueRead();
        }
    });
    int early = 0;
    for (int i = 0; i < kMarks && !deadline.Passed(); ++i) {
        const uint8_t payload[] = {static_cast<uint8_t>(i), 1, 2};
        SendSirfMessage(payload, sizeof payload);
        // Only this thread queues, so the write index read here is where the mark set next will
        // stand.
        const int end = TransmitQueue.writeIndex.load();
        MarkQueueEnd(CountMark);
        // Waiting for each mark before sending again matters: a new mark would replace one still
        // outstanding, and the count would fall short.
        ASSERT_TRUE(WaitFor([&] { return gMarksReached.load() == i + 1; }));
        // Holds on both paths, whether the writer reaches the mark or the queue had already
        // drained and the mark fires at once on this thread.
        if (gReadIndexWhenReached.load() != end) ++early;
    }
    done = true;
    consumer.join();
    EXPECT_EQ(gMarksReached.load(), kMarks);
    EXPECT_EQ(early, 0);
}

}  // namespace

// The hand-over of the receiver state from the reader thread to the UI
// thread: every snapshot is one whole publication, never a mix of two.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "app/receive_route.h"
#include "framing/receive_framer.h"
#include "receiver/receiver_state.h"
#include "support/captures.h"
#include "support/reset.h"

using namespace trelvix;

namespace {

// A state whose every value is made from k, so that a snapshot mixing two
// publications shows.
void Fill(ReceiverState& s, uint32_t k) {
    s.position.latitudeDegrees = k;
    s.position.longitudeDegrees = -static_cast<double>(k);
    s.fix.satellitesUsed = static_cast<int32_t>(k);
    for (ChannelRecord& channel : s.channel) channel.prn = static_cast<int32_t>(k);
    std::snprintf(s.text.text, sizeof s.text.text, "%u", k);
    s.setAtMs[kStateGroupCount - 1] = k;
}

bool Whole(const ReceiverState& s) {
    const auto k = static_cast<uint32_t>(s.fix.satellitesUsed);
    if (s.position.latitudeDegrees != k || s.position.longitudeDegrees != -static_cast<double>(k))
        return false;
    for (const ChannelRecord& channel : s.channel)
        if (channel.prn != static_cast<int32_t>(k)) return false;
    char text[16];
    std::snprintf(text, sizeof text, "%u", k);
    return std::strcmp(s.text.text, text) == 0 && s.setAtMs[kStateGroupCount - 1] == k;
}

class HandOverTest : public TrelvixTest {};

TEST_F(HandOverTest, NothingPublishedReadsAsZero) {
    ReceiverState s;
    Fill(s, 7);
    EXPECT_EQ(ReadReceiverState(&s), 0u);
    EXPECT_EQ(s.position.latitudeDegrees, 0.0);
    EXPECT_EQ(s.text.text[0], '\0');
}

TEST_F(HandOverTest, ASnapshotIsThePublishedStateNotTheReadersWorkingCopy) {
    Fill(gReceiverState, 1);
    PublishReceiverState();
    Fill(gReceiverState, 2);  // being decoded, not yet published
    ReceiverState s;
    EXPECT_EQ(ReadReceiverState(&s), 1u);
    EXPECT_EQ(s.position.latitudeDegrees, 1.0);
    EXPECT_TRUE(Whole(s));
}

// The reader thread publishes as fast as it can while this thread reads;
// every snapshot is whole and none goes back in time.
TEST_F(HandOverTest, SnapshotsTakenWhilePublishingAreWholeAndInOrder) {
    constexpr uint32_t kPublications = 20000;
    std::atomic<bool> done{false};
    std::thread reader([&] {
        for (uint32_t k = 1; k <= kPublications; ++k) {
            Fill(gReceiverState, k);
            PublishReceiverState();
        }
        done.store(true);
    });
    uint32_t lastSeen = 0;
    uint32_t torn = 0;
    uint32_t backwards = 0;
    ReceiverState s;
    while (!done.load()) {
        const uint32_t count = ReadReceiverState(&s);
        if (count == 0) continue;
        if (!Whole(s) || static_cast<uint32_t>(s.fix.satellitesUsed) != count) ++torn;
        if (count < lastSeen) ++backwards;
        lastSeen = count;
    }
    reader.join();
    EXPECT_EQ(torn, 0u);
    EXPECT_EQ(backwards, 0u);
    EXPECT_EQ(ReadReceiverState(&s), kPublications);
    EXPECT_TRUE(Whole(s));
    EXPECT_EQ(s.fix.satellitesUsed, static_cast<int32_t>(kPublications));
}

}  // namespace

namespace {

// After every unit of every capture, the published state is the reader
// thread's own copy: each unit's mask names every group it changed.
uint32_t gUnits = 0;
uint32_t gMismatches = 0;
void CheckPublished() {
    ReceiverState published;
    ReadReceiverState(&published);
    ++gUnits;
    if (std::memcmp(&published, &gReceiverState, sizeof published) != 0) ++gMismatches;
}

TEST_F(HandOverTest, AfterEachUnitOfTheCapturesThePublishedStateIsTheDecodersState) {
    SetFramerConsumers(
        [](char* body) {
            ReceiveNmeaSentence(body);
            CheckPublished();
        },
        [](const uint8_t* payload, uint16_t length) {
            ReceiveSirfMessage(payload, length);
            CheckPublished();
        });
    gUnits = 0;
    gMismatches = 0;
    for (const std::string& capture : ReadAllCaptures()) {
        ResetReceiverState();
        FeedBytes(capture);
    }
    EXPECT_GT(gUnits, 200u);  // the captures hold 266
    EXPECT_EQ(gMismatches, 0u);
}

}  // namespace

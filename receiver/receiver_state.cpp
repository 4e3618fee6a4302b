#include "receiver/receiver_state.h"

#include <atomic>
#include <cstring>

namespace trelvix {

ReceiverState gReceiverState;

namespace {

// The published state as words, each an atomic: the publisher writes them
// while a reader may copy them, and a reader that overlapped a publication
// sees the sequence move and copies again. The words are atomics (relaxed)
// so that the overlap is no data race; the sequence and the fences order
// them.
constexpr size_t kWords = (sizeof(ReceiverState) + sizeof(uint64_t) - 1) / sizeof(uint64_t);
std::atomic<uint64_t> gPublished[kWords];
// Odd while a publication runs; twice the publications made.
std::atomic<uint32_t> gSequence{0};

}  // namespace

void StampReceiverState(StateChanges changes, uint32_t nowMs) {
    gReceiverState.fieldsSet |= changes & ~(kEnteredNmea | kEnteredSirf | kEpochEnd);
    for (int g = 0; g < kStateGroupCount; ++g)
        if ((changes & kGroupFields[g]) != 0) gReceiverState.setAtMs[g] = nowMs;
}

void MarkChannelsUsedInFix(ReceiverState& state) {
    for (ChannelRecord& channel : state.channel)
        channel.usedInFix = channel.prn >= 1 && channel.prn <= 64 &&
                            (state.usedPrns >> (channel.prn - 1) & 1u) != 0;
}

void PublishReceiverState() {
    uint64_t words[kWords] = {};
    std::memcpy(words, &gReceiverState, sizeof gReceiverState);
    const uint32_t sequence = gSequence.load(std::memory_order_relaxed);
    gSequence.store(sequence + 1, std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_release);
    for (size_t i = 0; i < kWords; ++i) gPublished[i].store(words[i], std::memory_order_relaxed);
    gSequence.store(sequence + 2, std::memory_order_release);
}

uint32_t ReadReceiverState(ReceiverState* out) {
    uint64_t words[kWords];
    for (;;) {
        const uint32_t before = gSequence.load(std::memory_order_acquire);
        if ((before & 1u) != 0) continue;  // a publication is running
        for (size_t i = 0; i < kWords; ++i)
            words[i] = gPublished[i].load(std::memory_order_relaxed);
        std::atomic_thread_fence(std::memory_order_acquire);
        if (gSequence.load(std::memory_order_relaxed) == before) {
            std::memcpy(out, words, sizeof *out);
            return before / 2;
        }
    }
}

void ResetReceiverState() {
    std::memset(&gReceiverState, 0, sizeof gReceiverState);
    for (std::atomic<uint64_t>& word : gPublished) word.store(0, std::memory_order_relaxed);
    gSequence.store(0, std::memory_order_release);
}

}  // namespace trelvix

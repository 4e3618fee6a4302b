#include "receiver/receiver_state.h"

#include <atomic>
#include <cstddef>
#include <cstring>

namespace trelvix {

ReceiverState gReceiverState;

namespace {

// The published state as words, each an atomic: the publisher writes them
// while a reader may copy them, and a reader that overlapped a publication
// sees the sequence move and copies again. The words are atomics so that the
// overlap is no data race. Each word is stored with release and loaded with
// acquire (no fences, which ThreadSanitizer does not follow): a reader that
// sees any word of a publication also sees that publication's odd sequence,
// stored before it, when it looks at the sequence again.
static_assert(sizeof(ReceiverState) % sizeof(uint64_t) == 0);  // it holds doubles
constexpr size_t kWords = sizeof(ReceiverState) / sizeof(uint64_t);
std::atomic<uint64_t> gPublished[kWords];
// Odd while a publication runs; twice the publications made.
std::atomic<uint32_t> gSequence{0};

// The bytes of each StateGroup, and of the part every publication copies.
struct ByteRun {
    size_t first, end;
};
constexpr ByteRun kGroupBytes[kStateGroupCount] = {
    {offsetof(ReceiverState, utc), offsetof(ReceiverState, fix)},
    {offsetof(ReceiverState, fix), offsetof(ReceiverState, position)},
    {offsetof(ReceiverState, position), offsetof(ReceiverState, velocity)},
    {offsetof(ReceiverState, velocity), offsetof(ReceiverState, precision)},
    {offsetof(ReceiverState, precision), offsetof(ReceiverState, channelCount)},
    {offsetof(ReceiverState, channelCount), offsetof(ReceiverState, dgps)},
    {offsetof(ReceiverState, dgps), offsetof(ReceiverState, text)},
    {offsetof(ReceiverState, text), offsetof(ReceiverState, fieldsSet)},
};
constexpr ByteRun kEveryTime = {offsetof(ReceiverState, fieldsSet), sizeof(ReceiverState)};

// Stores the words that hold the bytes [first, end) of the state. A word
// shared with a neighbouring group takes that group's current bytes too,
// which the state holds as they are.
void StoreWords(ByteRun run) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(&gReceiverState);
    for (size_t i = run.first / sizeof(uint64_t); i * sizeof(uint64_t) < run.end; ++i) {
        uint64_t word;
        std::memcpy(&word, bytes + i * sizeof word, sizeof word);
        gPublished[i].store(word, std::memory_order_release);
    }
}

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

void PublishReceiverState(StateChanges changes) {
    const uint32_t sequence = gSequence.load(std::memory_order_relaxed);
    gSequence.store(sequence + 1, std::memory_order_relaxed);
    for (int g = 0; g < kStateGroupCount; ++g)
        if ((changes & kGroupFields[g]) != 0) StoreWords(kGroupBytes[g]);
    StoreWords(kEveryTime);
    gSequence.store(sequence + 2, std::memory_order_release);
}

uint32_t ReadReceiverState(ReceiverState* out) {
    uint64_t words[kWords];
    for (;;) {
        const uint32_t before = gSequence.load(std::memory_order_acquire);
        if ((before & 1u) != 0) continue;  // a publication is running
        for (size_t i = 0; i < kWords; ++i)
            words[i] = gPublished[i].load(std::memory_order_acquire);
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

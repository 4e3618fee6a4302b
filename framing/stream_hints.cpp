#include "framing/stream_hints.h"

#include "framing/link_state.h"

namespace trelvix {

StreamTallyRecord gStreamTally;

namespace {

bool FramingFails(uint32_t bytes, uint32_t messages) {
    return static_cast<uint64_t>(messages) * kBytesPerMessageWhenFailing < bytes;
}

}  // namespace

void TallyReceivedBytes(const uint8_t* bytes, size_t count) {
    if (count == 0 ||
        !FramingFails(Counter(LinkStatistics.bytes), Counter(LinkStatistics.messages)))
        return;
    StreamTallyRecord& t = gStreamTally;
    const uint8_t before = t.last.load(std::memory_order_relaxed);
    uint32_t lineFeeds = bytes[0] == '\n';
    uint32_t afterCr = bytes[0] == '\n' && before == '\r';
    uint32_t dollars = bytes[0] == '$';
    uint32_t sirfStarts = bytes[0] == 0xA2 && before == 0xA0;
    // Each byte with the one before it, in a loop the compiler can widen.
    for (size_t i = 1; i < count; ++i) {
        const uint8_t b = bytes[i];
        const uint8_t a = bytes[i - 1];
        lineFeeds += b == '\n';
        afterCr += (b == '\n') & (a == '\r');
        dollars += b == '$';
        sirfStarts += (b == 0xA2) & (a == 0xA0);
    }
    CountUp(t.bytes, static_cast<uint32_t>(count));
    CountUp(t.lineFeeds, lineFeeds);
    CountUp(t.lineFeedsAfterCr, afterCr);
    CountUp(t.dollars, dollars);
    CountUp(t.sirfStarts, sirfStarts);
    t.last.store(bytes[count - 1], std::memory_order_relaxed);
}

StreamHint CurrentStreamHint() {
    const uint32_t messages = Counter(LinkStatistics.messages);
    const uint32_t bytes = Counter(LinkStatistics.bytes);
    const uint32_t bad = Counter(LinkStatistics.bad);
    if (bytes < kBytesBeforeHint || !FramingFails(bytes, messages)) return StreamHint::None;
    const StreamTallyRecord& t = gStreamTally;
    const uint32_t dollars = Counter(t.dollars);
    const uint32_t lineFeeds = Counter(t.lineFeeds);
    if (Counter(t.bytes) == 0) return StreamHint::None;
    if (dollars == 0 && Counter(t.sirfStarts) == 0) return StreamHint::NoUnitStart;
    // An NMEA stream (more "$" than A0 A2; in SiRF binary payloads both are
    // as rare as LF) with fewer than one LF in ten after a CR: the line ends
    // were changed.
    if (dollars > Counter(t.sirfStarts) && lineFeeds > 0 &&
        static_cast<uint64_t>(Counter(t.lineFeedsAfterCr)) * 10 < lineFeeds)
        return StreamHint::LfWithoutCr;
    if (static_cast<uint64_t>(bad) * 2 > bytes) return StreamHint::MostlyBad;
    return StreamHint::None;
}

const char* StreamHintText(StreamHint hint) {
    switch (hint) {
        case StreamHint::NoUnitStart:
            return "neither '$' (NMEA) nor A0 A2 (SiRF binary) in the bytes: likely a wrong baud "
                   "rate";
        case StreamHint::LfWithoutCr:
            return "lines end in LF without CR (a log saved on Unix?); NMEA needs CR LF";
        case StreamHint::MostlyBad:
            return "mostly bad bytes: a wrong baud rate or a poor line?";
        case StreamHint::None:
            break;
    }
    return "";
}

void ResetStreamTally() {
    StreamTallyRecord& t = gStreamTally;
    t.bytes.store(0);
    t.lineFeeds.store(0);
    t.lineFeedsAfterCr.store(0);
    t.dollars.store(0);
    t.sirfStarts.store(0);
    t.last.store(0);
}

}  // namespace trelvix

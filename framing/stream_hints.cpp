#include "framing/stream_hints.h"

#include "framing/link_state.h"

namespace trelvix {

StreamTallyRecord gStreamTally;

namespace {

bool FramingFails(uint32_t bytes, uint32_t messages) {
    return static_cast<uint64_t>(messages) * kBytesPerMessageWhenFailing < bytes;
}

int HexDigit(uint8_t c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// Finds the sentences that lfSentences counts, across calls (the thread that
// feeds the framer only).
class LfSentenceScan {
  public:
    // Returns 1 when the byte ends such a sentence.
    uint32_t Take(uint8_t c) {
        if (c == '$') {
            at_ = At::Body;
            sum_ = 0;
            address_ = 0;
            addressEnded_ = false;
            return 0;
        }
        switch (at_) {
            case At::Outside:
                return 0;
            case At::Body:
                if (c == '*') {
                    at_ = At::ChecksumHigh;
                } else if (c == '\n') {
                    at_ = At::Outside;
                    return addressEnded_ ? 1 : 0;
                } else if (c < 0x20 || c > 0x7E) {
                    at_ = At::Outside;
                } else {
                    sum_ ^= c;
                    const bool alnum = (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
                    if (address_ >= 0 && alnum) {
                        ++address_;
                    } else if (address_ >= 0) {
                        addressEnded_ = c == ',' && address_ >= 5;
                        address_ = -1;
                    }
                }
                return 0;
            case At::ChecksumHigh:
            case At::ChecksumLow: {
                const int digit = HexDigit(c);
                if (digit < 0) {
                    at_ = At::Outside;
                } else if (at_ == At::ChecksumHigh) {
                    given_ = static_cast<uint8_t>(digit << 4);
                    at_ = At::ChecksumLow;
                } else {
                    given_ = static_cast<uint8_t>(given_ | digit);
                    at_ = At::End;
                }
                return 0;
            }
            case At::End:
                at_ = At::Outside;
                return c == '\n' && given_ == sum_ ? 1 : 0;
        }
        return 0;
    }

  private:
    enum class At : uint8_t { Outside, Body, ChecksumHigh, ChecksumLow, End };

    At at_ = At::Outside;
    uint8_t sum_ = 0;
    uint8_t given_ = 0;
    int address_ = 0;            // letters and digits at the start; -1 once it ended
    bool addressEnded_ = false;  // by a comma, after at least five
};

LfSentenceScan gLfScan;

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
    uint32_t lfSentences = 0;
    for (size_t i = 0; i < count; ++i) lfSentences += gLfScan.Take(bytes[i]);
    CountUp(t.bytes, static_cast<uint32_t>(count));
    CountUp(t.lineFeeds, lineFeeds);
    CountUp(t.lineFeedsAfterCr, afterCr);
    CountUp(t.dollars, dollars);
    CountUp(t.sirfStarts, sirfStarts);
    CountUp(t.lfSentences, lfSentences);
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
    // as rare as LF) with fewer than one LF in ten after a CR, where at least
    // one "$" in ten starts a sentence that checks out and ends in LF: the
    // line ends were changed.
    const uint32_t lfSentences = Counter(t.lfSentences);
    if (dollars > Counter(t.sirfStarts) && lineFeeds > 0 &&
        static_cast<uint64_t>(Counter(t.lineFeedsAfterCr)) * 10 < lineFeeds && lfSentences > 0 &&
        static_cast<uint64_t>(lfSentences) * 10 >= dollars)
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
    t.lfSentences.store(0);
    t.last.store(0);
    gLfScan = LfSentenceScan{};
}

}  // namespace trelvix

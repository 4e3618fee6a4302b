// The reason given for a stream that frames nothing: which streams get which
// reason, from how many bytes on, the tally of byte pairs that arrive in
// separate calls, and a stream that frames costing no tally.
#include "framing/stream_hints.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>

#include "framing/link_state.h"
#include "framing/receive_framer.h"
#include "support/reset.h"
#include "tool_test_support.h"

using namespace trelvix;

namespace {

using tooltest::ReadFile;

// As the log replay feeds a chunk: framer first, then the tally.
void Feed(const std::string& bytes) {
    auto p = reinterpret_cast<const uint8_t*>(bytes.data());
    FeedReceivedBytes(p, bytes.size());
    TallyReceivedBytes(p, bytes.size());
}

// As the reader thread feeds a byte.
void FeedOneByOne(const std::string& bytes) {
    for (char c : bytes) {
        auto b = static_cast<uint8_t>(c);
        FeedReceivedByte(b);
        TallyReceivedBytes(&b, 1);
    }
}

class StreamHints : public TrelvixTest {};

TEST_F(StreamHints, ReasonForEachKindOfStream) {
    const std::string nmea = ReadFile(CapturePath("nd-1005.log"));
    std::string sirf = ReadFile(CapturePath("bu303-moving.log"));
    ASSERT_FALSE(nmea.empty());
    ASSERT_FALSE(sirf.empty());
    // SiRF binary with every end byte broken: no frame completes. Its
    // payloads hold "$" and LF (without CR) as any byte values.
    std::string sirfBroken = sirf;
    std::replace(sirfBroken.begin(), sirfBroken.end(), '\xB3', '\x00');
    // Noise, as a wrong baud rate gives: "$" and LF without CR as often as
    // any byte, but no sentence that checks out.
    std::string noise(65536, '\0');
    std::minstd_rand random(7);
    for (char& c : noise) c = static_cast<char>(random() & 0xFF);
    struct Case {
        const char* what;
        std::string bytes;
        StreamHint hint;
    } cases[] = {
        {"nothing", "", StreamHint::None},
        {"255 bytes: too few to judge", std::string(255, 'x'), StreamHint::None},
        {"256 bytes without a unit start", std::string(256, 'x'), StreamHint::NoUnitStart},
        {"A0 without A2", std::string(600, '\xA0'), StreamHint::NoUnitStart},
        {"an NMEA capture", nmea, StreamHint::None},
        {"a SiRF binary capture", sirf, StreamHint::None},
        {"the NMEA capture with LF alone", tooltest::WithoutCr(nmea), StreamHint::LfWithoutCr},
        {"the NMEA capture with wrong checksums", tooltest::WithWrongChecksums(nmea),
         StreamHint::MostlyBad},
        {"the SiRF capture with broken frames", sirfBroken, StreamHint::MostlyBad},
        {"noise with LF alone", noise, StreamHint::MostlyBad},
        // One sentence in 1001 bytes frames too little; in 999 it is enough.
        {"one sentence in 999 bytes", "$A*41\r\n" + std::string(992, '$'), StreamHint::None},
        {"one sentence in 1001 bytes", "$A*41\r\n" + std::string(994, '$'), StreamHint::MostlyBad},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (bool oneByOne : {false, true}) {
            ResetAllModules();
            if (oneByOne)
                FeedOneByOne(c.bytes);
            else
                Feed(c.bytes);
            EXPECT_EQ(CurrentStreamHint(), c.hint) << (oneByOne ? "one by one" : "at once");
        }
    }
}

TEST_F(StreamHints, PairsThatArriveInTwoCallsCount) {
    // CR|LF and A0|A2 pairs, and near misses; nothing here frames.
    const std::string bytes = "x\r\nA\nB\r\r\n\xA0\xA2\xA0\xA0\xA2$$\n\xA2\r";
    for (size_t split = 0; split <= bytes.size(); ++split) {
        SCOPED_TRACE(split);
        ResetAllModules();
        Feed(bytes.substr(0, split));
        Feed(bytes.substr(split));
        EXPECT_EQ(Counter(gStreamTally.bytes), bytes.size());
        EXPECT_EQ(Counter(gStreamTally.lineFeeds), 4u);
        EXPECT_EQ(Counter(gStreamTally.lineFeedsAfterCr), 2u);
        EXPECT_EQ(Counter(gStreamTally.dollars), 2u);
        EXPECT_EQ(Counter(gStreamTally.sirfStarts), 2u);
    }
}

TEST_F(StreamHints, TallyOnlyWhileFramingFails) {
    // A stream that frames is not looked at.
    const std::string nmea = ReadFile(CapturePath("nd-1005.log"));
    Feed(nmea);
    EXPECT_EQ(Counter(gStreamTally.bytes), 0u);
    EXPECT_EQ(CurrentStreamHint(), StreamHint::None);
    // Once it turns to noise for long enough, the noise is what is judged.
    Feed(std::string(100000, '\x55'));
    EXPECT_GT(Counter(gStreamTally.bytes), 0u);
    EXPECT_EQ(Counter(gStreamTally.dollars), 0u);
    EXPECT_EQ(CurrentStreamHint(), StreamHint::NoUnitStart);
}

}  // namespace

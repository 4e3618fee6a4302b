// Why nothing frames: while the framer frames (almost) nothing, a tally of the
// few bytes that tell a receiver's stream apart (line ends, "$", A0 A2), and
// from it and the framer's counts a reason in plain words for a screen that
// stays empty. Used by the terminal front end (fed by the reader thread) and
// by the log replay.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace trelvix {

struct StreamTallyRecord {
    // Only bytes taken while framing failed (see TallyReceivedBytes).
    std::atomic<uint32_t> bytes{0};
    std::atomic<uint32_t> lineFeeds{0};
    std::atomic<uint32_t> lineFeedsAfterCr{0};  // LF directly after CR
    std::atomic<uint32_t> dollars{0};           // "$", the start of an NMEA sentence
    std::atomic<uint32_t> sirfStarts{0};        // A0 directly followed by A2
    // NMEA sentences that check out and end in LF alone: "$", printable text,
    // then "*hh" with the right checksum or, without one, an address of five
    // letters or digits and a comma; then LF straight away. Random bytes (a
    // wrong baud rate) have "$" and LF as often as NMEA that lost its CRs;
    // only these show that the line ends were changed.
    std::atomic<uint32_t> lfSentences{0};
    std::atomic<uint8_t> last{0};  // the last byte tallied
};
// Written by the one thread that feeds the framer; read by any.
extern StreamTallyRecord gStreamTally;

// Framing fails while fewer than one message has framed per this many bytes
// (a receiver's stream frames one every 60 to 200 bytes).
constexpr uint32_t kBytesPerMessageWhenFailing = 1000;
// No reason is given before this many bytes have arrived.
constexpr uint32_t kBytesBeforeHint = 256;

// Bytes the framer has just taken, in arrival order. They are tallied only
// while framing fails by the framer's counts (so a stream that frames costs two
// counter reads per call), and the reason is read from the bytes tallied: on a
// stream that worked and then failed, from the bytes since it failed, as
// judged at each call. Allocates nothing.
void TallyReceivedBytes(const uint8_t* bytes, size_t count);

enum class StreamHint : uint8_t {
    None,         // framing works, too few bytes, or no reason found
    NoUnitStart,  // neither "$" nor A0 A2 at all
    LfWithoutCr,  // NMEA sentences arrive, but end in LF alone
    MostlyBad,    // more than half of the bytes were discarded as bad
};

// The reason for the framer's counts now (any thread).
StreamHint CurrentStreamHint();
// The reason in words, without a full stop; "" for None.
const char* StreamHintText(StreamHint hint);

// Program-start state (tests).
void ResetStreamTally();

}  // namespace trelvix

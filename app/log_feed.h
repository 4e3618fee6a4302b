// Feeding a recorded receiver log into the receive path, as trelvix-replay and
// the window's log player do: in runs of bytes (FeedReceivedBytes), tallied
// for the stream hints, optionally with a CR put back before each LF that ends
// an NMEA sentence (logs saved on Unix often lost them), and the reason a log
// that framed nothing gives.
#pragma once

#include <cstddef>
#include <cstdint>

namespace trelvix {

// One run of the log's bytes into the framer and the stream tally. With
// addCr, a CR goes in before each LF that would end an NMEA sentence (the
// framer is in its body or just after its checksum); LFs elsewhere (inside
// SiRF binary frames, on comment lines) and LFs already after a CR stay as
// they are, and the CRs put in are counted as bytes.
void FeedLogBytes(const uint8_t* bytes, size_t count, bool addCr);

// Whether the log whose first bytes these are ends its NMEA sentences in LF
// alone: more lines that start with "$" end in a bare LF than in CR LF.
bool LogLinesEndInLfAlone(const uint8_t* head, size_t count);

// Why a log of `total` bytes framed (almost) nothing, in words without a full
// stop ("the log is empty", a stream hint's text); nullptr when it framed.
// Asked once the whole log has been fed.
const char* NothingFramedReason(uint64_t total);

}  // namespace trelvix

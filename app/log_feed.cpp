#include "app/log_feed.h"

#include <cstring>

#include "framing/receive_framer.h"
#include "framing/stream_hints.h"

namespace trelvix {

namespace {

void Feed(const uint8_t* bytes, size_t count) {
    if (count == 0) return;
    FeedReceivedBytes(bytes, count);
    TallyReceivedBytes(bytes, count);
}

// Whether the framer is in an NMEA sentence that a CR would end: in its body
// or just after its checksum (or its "*").
bool AwaitsCr() {
    const FramerState state = ReceiveFramer.state;
    return state == FramerState::NmeaBody || state == FramerState::NmeaChecksumHigh ||
           state == FramerState::NmeaAwaitCr;
}

void FeedAddingCr(const uint8_t* bytes, size_t count) {
    static const uint8_t kCr = '\r';
    const uint8_t* run = bytes;  // not yet fed
    const uint8_t* const end = bytes + count;
    const uint8_t* from = bytes;  // where to look for the next LF
    while (const void* found = std::memchr(from, '\n', static_cast<size_t>(end - from))) {
        const uint8_t* lf = static_cast<const uint8_t*>(found);
        Feed(run, static_cast<size_t>(lf - run));
        if (AwaitsCr()) Feed(&kCr, 1);
        run = lf;
        from = lf + 1;
    }
    Feed(run, static_cast<size_t>(end - run));
}

}  // namespace

void FeedLogBytes(const uint8_t* bytes, size_t count, bool addCr) {
    if (addCr)
        FeedAddingCr(bytes, count);
    else
        Feed(bytes, count);
}

bool LogLinesEndInLfAlone(const uint8_t* head, size_t count) {
    size_t bare = 0, withCr = 0;
    bool sentence = false;  // the line began with "$"
    bool lineStart = true;
    for (size_t i = 0; i < count; ++i) {
        const uint8_t byte = head[i];
        if (lineStart) sentence = byte == '$';
        lineStart = byte == '\n';
        if (byte != '\n' || !sentence) continue;
        if (i > 0 && head[i - 1] == '\r')
            ++withCr;
        else
            ++bare;
    }
    return bare > withCr;
}

const char* NothingFramedReason(uint64_t total) {
    if (total == 0) return "the log is empty";
    const StreamHint hint = CurrentStreamHint();
    return hint == StreamHint::None ? nullptr : StreamHintText(hint);
}

}  // namespace trelvix

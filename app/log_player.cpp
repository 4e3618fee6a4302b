#include "app/log_player.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>

#include "app/log_feed.h"
#include "framing/link_state.h"
#include "framing/port_handle.h"
#include "framing/receive_framer.h"
#include "framing/stream_hints.h"
#include "logging/raw_log.h"
#include "nmea/nmea.h"
#include "platform/clock.h"
#include "platform/log_file.h"
#include "platform/status_lines.h"
#include "platform/status_screen.h"
#include "platform/text.h"
#include "platform/ui.h"
#include "serial/comm_dialog.h"
#include "serial/settings.h"
#include "sirf/sirf.h"

namespace trelvix {

namespace {

constexpr uint64_t kNoSeek = ~uint64_t{0};
constexpr uint32_t kFallbackBaud = 4800;
// The longest single wait of the log's reader on a test's clock, which moves
// without waking anyone; on the real clock it waits the whole time at once.
constexpr uint32_t kFakeClockWaitMs = 20;
// What is read of the log's start to tell how its lines end.
constexpr size_t kHeadBytes = 1 << 16;

// Commands: written by the UI thread, read by the log's reader. A change is
// made, then the lock taken and released before the wake-up, so a reader
// about to wait sees it or is woken.
struct Commands {
    std::atomic<bool> stop{false};
    std::atomic<bool> paused{false};
    std::atomic<uint8_t> speed{0};
    std::atomic<uint64_t> seekTo{kNoSeek};
};

// What the log's reader reports; written by it alone.
struct Progress {
    std::atomic<bool> holding{false};
    std::atomic<bool> ended{false};
    std::atomic<bool> failed{false};
    std::atomic<uint64_t> position{0};
    std::atomic<uint32_t> seeks{0};
    std::atomic<uint32_t> clockWaits{0};
    // Written when the log ends, before `ended`, under the player's lock.
    char reason[96];
};

struct PlayerRecord {
    Commands commands;
    Progress progress;
    std::mutex lock;
    std::condition_variable wake;
    std::thread reader;
    // Set on the UI thread before the reader starts; constant while it runs.
    bool loaded = false;
    bool compressed = false;
    bool addCr = false;
    uint64_t size = 0;
    uint32_t fallbackBytesPerSecond = kFallbackBaud / 10;
    char name[128] = "";
};
PlayerRecord gPlayer;

void Wake() {
    { std::lock_guard<std::mutex> guard(gPlayer.lock); }
    gPlayer.wake.notify_all();
}

// --- the log's reader ------------------------------------------------------------

// The log's clock: where the pacing measures the log's time from.
struct LogClock {
    bool anchored = false;
    bool byTime = false;       // by the receiver's time (else by the bytes)
    uint32_t anchorLogMs = 0;  // the log's time (or its bytes) at the anchor
    uint64_t anchorBytes = 0;
    uint32_t anchorTick = 0;  // TickCount at the anchor
    PlaySpeed speed = PlaySpeed::Own;
};

// The receiver's time in milliseconds: its SiRF time of week, else the time
// of day of its UTC. False before either came.
bool ReceiverTimeMs(uint32_t* ms) {
    const ReceiverState& s = gReceiverState;
    if ((s.fieldsSet & kSetTimeOfWeek) != 0) {
        *ms = s.timeOfWeekMs;
        return true;
    }
    if ((s.fieldsSet & kSetUtc) != 0) {
        *ms = ((s.utc.hour * 60u + s.utc.minute) * 60u + s.utc.second) * 1000u + s.utc.millisecond;
        return true;
    }
    return false;
}

uint32_t SpeedFactor(PlaySpeed speed) {
    return speed == PlaySpeed::Tenfold ? 10 : 1;
}

void Anchor(LogClock& clock, uint64_t position) {
    uint32_t ms = 0;
    clock.byTime = ReceiverTimeMs(&ms);
    clock.anchorLogMs = ms;
    clock.anchorBytes = position;
    clock.anchorTick = platform::TickCount();
    clock.anchored = true;
}

// The tick count at which the next piece of the log is due, from what has
// been fed so far.
uint32_t DueTick(LogClock& clock, uint64_t position) {
    uint32_t ms = 0;
    const bool timed = ReceiverTimeMs(&ms);
    // The first time the receiver gives: from now on the pace is its time.
    if (!clock.anchored || timed != clock.byTime) Anchor(clock, position);
    const uint32_t factor = SpeedFactor(clock.speed);
    if (clock.byTime) {
        const int64_t elapsed = int64_t{ms} - int64_t{clock.anchorLogMs};
        if (elapsed < 0 || elapsed > kLogClockJumpMs) {
            Anchor(clock, position);
            return clock.anchorTick;
        }
        return clock.anchorTick + static_cast<uint32_t>(elapsed / factor);
    }
    const uint64_t bytes = position - clock.anchorBytes;
    const uint64_t perSecond = uint64_t{gPlayer.fallbackBytesPerSecond} * factor;
    return clock.anchorTick + static_cast<uint32_t>(bytes * 1000 / perSecond);
}

bool CommandWaiting(PlaySpeed speed) {
    const Commands& c = gPlayer.commands;
    return c.stop.load(std::memory_order_acquire) || c.paused.load(std::memory_order_acquire) ||
           c.seekTo.load(std::memory_order_acquire) != kNoSeek ||
           c.speed.load(std::memory_order_acquire) != static_cast<uint8_t>(speed);
}

// Waits until the tick count reaches `due` or a command comes.
void WaitUntil(uint32_t due, PlaySpeed speed) {
    std::atomic<uint32_t>& waits = gPlayer.progress.clockWaits;
    waits.store(waits.load(std::memory_order_relaxed) + 1, std::memory_order_release);
    for (;;) {
        const int32_t left = static_cast<int32_t>(due - platform::TickCount());
        if (left <= 0 || CommandWaiting(speed)) return;
        std::unique_lock<std::mutex> guard(gPlayer.lock);
        uint32_t wait = static_cast<uint32_t>(left);
        if (platform::TickCountIsFake()) wait = std::min(wait, kFakeClockWaitMs);
        gPlayer.wake.wait_for(guard, std::chrono::milliseconds(wait),
                              [speed] { return CommandWaiting(speed); });
    }
}

// Waits, holding, until the user wants more than a pause (or the end) gives.
void Hold(bool atEnd) {
    Progress& p = gPlayer.progress;
    p.holding.store(true, std::memory_order_release);
    auto released = [atEnd] {
        const Commands& c = gPlayer.commands;
        return c.stop.load(std::memory_order_acquire) ||
               c.seekTo.load(std::memory_order_acquire) != kNoSeek ||
               (!atEnd && !c.paused.load(std::memory_order_acquire));
    };
    std::unique_lock<std::mutex> guard(gPlayer.lock);
    gPlayer.wake.wait(guard, released);
    p.holding.store(false, std::memory_order_release);
}

// The receive side as at program start, as trelvix-replay begins: framer,
// link counts, stream tally, decoders, status screen and the receiver state
// (published, so that a view's snapshot starts over too).
void RestartReceiveSide() {
    std::memset(&ReceiveFramer, 0, sizeof ReceiveFramer);
    ProtocolMode.store(kProtocolNone, std::memory_order_release);
    ResetLinkStatistics();
    ResetStreamTally();
    ResetNmea();
    ResetSirf();
    ResetStatusLines();
    ClearStatusScreen();
    std::memset(&gReceiverState, 0, sizeof gReceiverState);
    PublishReceiverState();
    RequestStatusRepaint();
}

// One piece of the log into the receive path, as a port's reader takes what
// it read: into the raw log first, then framed, then counted.
void Take(const uint8_t* bytes, size_t count) {
    if (RawLogIsOpen()) WriteRawLogBytes(bytes, count);
    FeedLogBytes(bytes, count, gPlayer.addCr);
    CountUp(LinkStatistics.bytesReceived, static_cast<uint32_t>(count));
}

uint8_t gPiece[kFastPieceBytes];  // the log's reader's only

// Reads and takes up to `count` bytes; the number taken, 0 at the end, -1 on
// a read error.
long TakeNext(size_t count) {
    const long got = platform::ReadLogFile(gPiece, std::min(count, sizeof gPiece));
    if (got > 0) {
        Take(gPiece, static_cast<size_t>(got));
        Progress& p = gPlayer.progress;
        p.position.store(p.position.load(std::memory_order_relaxed) + static_cast<uint64_t>(got),
                         std::memory_order_release);
    }
    return got;
}

void Finish(bool failed) {
    Progress& p = gPlayer.progress;
    const char* reason = failed ? "the file could not be read to its end"
                                : NothingFramedReason(p.position.load(std::memory_order_relaxed));
    {
        // Read by any thread while a seek may play the log to its end again.
        std::lock_guard<std::mutex> guard(gPlayer.lock);
        std::snprintf(p.reason, sizeof p.reason, "%s", reason == nullptr ? "" : reason);
    }
    p.failed.store(failed, std::memory_order_release);
    p.ended.store(true, std::memory_order_release);
    if (reason != nullptr) {
        char text[256];
        std::snprintf(text, sizeof text, "%.128s: nothing framed: %.96s", gPlayer.name, reason);
        char16_t wide[256];
        platform::CodePageToUtf16(text, wide, 256);
        platform::PostNoticeBox(wide, u"Play log", platform::MB_OK | platform::MB_ICONINFORMATION);
    }
    RequestStatusRepaint();
}

// Feeds on, without pacing, up to byte `target` (or the end).
void FeedUpTo(uint64_t target) {
    Progress& p = gPlayer.progress;
    while (p.position.load(std::memory_order_relaxed) < target) {
        if (gPlayer.commands.stop.load(std::memory_order_acquire)) return;
        const uint64_t left = target - p.position.load(std::memory_order_relaxed);
        const long got = TakeNext(static_cast<size_t>(std::min<uint64_t>(left, kFastPieceBytes)));
        if (got <= 0) return Finish(got < 0);
    }
    // Sought to the end: the end, as if it had been played to.
    if (gPlayer.size != 0 && target >= gPlayer.size && !gPlayer.commands.stop.load()) {
        const long got = TakeNext(kFastPieceBytes);
        if (got <= 0) Finish(got < 0);
    }
}

void Seek(uint64_t target) {
    Progress& p = gPlayer.progress;
    const uint64_t position = p.position.load(std::memory_order_relaxed);
    const bool ended = p.ended.load(std::memory_order_relaxed);
    // A log played to its end is there already for a seek to the end or
    // beyond: feeding it all again would only show its end once more. One
    // that failed is read again from the start.
    if (!(ended && !p.failed.load(std::memory_order_relaxed) && target >= position)) {
        if (target < position || ended) {
            if (!platform::RewindLogFile()) return Finish(true);
            p.ended.store(false, std::memory_order_release);
            p.failed.store(false, std::memory_order_release);
            p.position.store(0, std::memory_order_release);
            RestartReceiveSide();
        }
        FeedUpTo(target);
    }
    p.seeks.store(p.seeks.load(std::memory_order_relaxed) + 1, std::memory_order_release);
}

void ReaderMain() {
    platform::UseClassicNumerics();
    RestartReceiveSide();
    Commands& c = gPlayer.commands;
    Progress& p = gPlayer.progress;
    LogClock clock;
    while (!c.stop.load(std::memory_order_acquire)) {
        const uint64_t seek = c.seekTo.exchange(kNoSeek, std::memory_order_acq_rel);
        if (seek != kNoSeek) {
            Seek(seek);
            clock.anchored = false;
            continue;
        }
        if (p.ended.load(std::memory_order_relaxed) || c.paused.load(std::memory_order_acquire)) {
            Hold(p.ended.load(std::memory_order_relaxed));
            clock.anchored = false;
            continue;
        }
        const PlaySpeed speed = static_cast<PlaySpeed>(c.speed.load(std::memory_order_acquire));
        if (speed != clock.speed) {
            clock.speed = speed;
            clock.anchored = false;
        }
        if (speed != PlaySpeed::Fastest) {
            const uint64_t position = p.position.load(std::memory_order_relaxed);
            const uint32_t due = DueTick(clock, position);
            if (static_cast<int32_t>(due - platform::TickCount()) > 0) {
                WaitUntil(due, speed);
                continue;
            }
        }
        const long got = TakeNext(speed == PlaySpeed::Fastest ? kFastPieceBytes : kPacedPieceBytes);
        if (got <= 0) Finish(got < 0);
    }
}

// The last part of a path.
const char* BaseName(const char* path) {
    const char* slash = std::strrchr(path, '/');
    return slash == nullptr ? path : slash + 1;
}

void Refuse(const char* text) {
    platform::MessageBox8(text, "Play log", platform::MB_OK | platform::MB_ICONINFORMATION);
}

}  // namespace

bool StartLogPlay(const char* path, PlaySpeed speed, bool paused) {
    if (PortIsOpen()) {
        Refuse("A log plays in place of the port: close the port first.");
        return false;
    }
    StopLogPlay();
    platform::LogFileInfo info{};
    if (!platform::OpenLogFile(path, &info)) {
        const int error = errno;
        char text[512];
        std::snprintf(text, sizeof text, "Cannot open %s: %s", path, std::strerror(error));
        Refuse(text);
        return false;
    }
    // How the log's lines end, from its start.
    static uint8_t head[kHeadBytes];
    const long got = platform::ReadLogFile(head, sizeof head);
    const bool addCr = got > 0 && LogLinesEndInLfAlone(head, static_cast<size_t>(got));
    if (got < 0 || !platform::RewindLogFile()) {
        platform::CloseLogFile();
        char text[512];
        std::snprintf(text, sizeof text, "Cannot read %s: not a readable log file", path);
        Refuse(text);
        return false;
    }

    gPlayer.loaded = true;
    gPlayer.compressed = info.compressed;
    gPlayer.addCr = addCr;
    gPlayer.size = info.size;
    const int32_t rate = BaudrateIdx;
    gPlayer.fallbackBytesPerSecond =
        (rate >= 1 && rate < kBaudRateCount ? BaudRateTable[rate].rate : kFallbackBaud) / 10;
    std::snprintf(gPlayer.name, sizeof gPlayer.name, "%s", BaseName(path));
    Commands& c = gPlayer.commands;
    c.stop.store(false);
    c.paused.store(paused);
    c.speed.store(static_cast<uint8_t>(speed));
    c.seekTo.store(kNoSeek);
    Progress& p = gPlayer.progress;
    p.holding.store(false);
    p.ended.store(false);
    p.failed.store(false);
    p.position.store(0);
    p.seeks.store(0);
    p.clockWaits.store(0);
    p.reason[0] = 0;
    LogSourceActive.store(true, std::memory_order_release);
    gPlayer.reader = std::thread(ReaderMain);
    RefreshCommDialog();
    return true;
}

void StopLogPlay() {
    if (!gPlayer.loaded) return;
    gPlayer.commands.stop.store(true, std::memory_order_release);
    Wake();
    if (gPlayer.reader.joinable()) gPlayer.reader.join();
    platform::CloseLogFile();
    gPlayer.loaded = false;
    LogSourceActive.store(false, std::memory_order_release);
    RefreshCommDialog();
}

void PauseLogPlay(bool paused) {
    gPlayer.commands.paused.store(paused, std::memory_order_release);
    Wake();
}

void SetLogPlaySpeed(PlaySpeed speed) {
    gPlayer.commands.speed.store(static_cast<uint8_t>(speed), std::memory_order_release);
    Wake();
}

void SeekLogPlay(uint64_t position) {
    gPlayer.commands.seekTo.store(position, std::memory_order_release);
    Wake();
}

void ReadLogPlayState(LogPlayState* state) {
    *state = LogPlayState{};
    state->loaded = gPlayer.loaded;
    if (!state->loaded) return;
    const Commands& c = gPlayer.commands;
    const Progress& p = gPlayer.progress;
    state->paused = c.paused.load(std::memory_order_acquire);
    state->speed = static_cast<PlaySpeed>(c.speed.load(std::memory_order_acquire));
    state->holding = p.holding.load(std::memory_order_acquire);
    state->ended = p.ended.load(std::memory_order_acquire);
    state->failed = p.failed.load(std::memory_order_acquire);
    state->position = p.position.load(std::memory_order_acquire);
    state->seeks = p.seeks.load(std::memory_order_acquire);
    state->clockWaits = p.clockWaits.load(std::memory_order_acquire);
    state->compressed = gPlayer.compressed;
    state->linesGetCr = gPlayer.addCr;
    state->size = gPlayer.size;
    if (state->ended) {
        std::lock_guard<std::mutex> guard(gPlayer.lock);
        std::memcpy(state->reason, p.reason, sizeof state->reason);
    }
    std::memcpy(state->name, gPlayer.name, sizeof state->name);
}

bool LogPlayLoaded() {
    return gPlayer.loaded;
}

char* FormatLogTime(const ReceiverState& s, char* out, size_t size) {
    if ((s.fieldsSet & kSetUtc) != 0)
        std::snprintf(out, size, "UTC %02u:%02u:%02u", s.utc.hour % 100u, s.utc.minute % 100u,
                      s.utc.second % 100u);
    else if ((s.fieldsSet & kSetTimeOfWeek) != 0)
        std::snprintf(out, size, "TOW %u.%03u s", s.timeOfWeekMs / 1000, s.timeOfWeekMs % 1000);
    else if (size > 0)
        out[0] = 0;
    return out;
}

void ResetLogPlayer() {
    StopLogPlay();
    platform::CloseLogFile();
}

}  // namespace trelvix

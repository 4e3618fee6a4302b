// A log played in place of a port (app/log_player.h): its final screen and
// counts against trelvix-replay's on the same file at every speed, the pace
// of the log's own clock (on a fake tick count), pause, seek, gzip, LF-only
// NMEA, a file that is not a log, and the port and the log excluding each
// other.
#include <gtest/gtest.h>
#include <zlib.h>

#include <string>
#include <vector>

#include "app/log_player.h"
#include "framing/link_state.h"
#include "framing/port_handle.h"
#include "framing/transmit_queue.h"
#include "logging/raw_log.h"
#include "platform/clock.h"
#include "platform/status_screen.h"
#include "platform/ui.h"
#include "receiver/receiver_state.h"
#include "serial/port_connection.h"
#include "support/reset.h"
#include "tool_test_support.h"

namespace {

using namespace trelvix;
using namespace tooltest;

const std::string kReplay = ToolPath("trelvix-replay");
const char* const kCaptures[] = {"bu303-moving", "bu303b-nofix", "nd-1005", "nokia-ld-4w"};

// What trelvix-replay prints for the file: the 19 lines and the counts.
std::string ReplayScreen(const std::string& path, const std::string& options = "") {
    RunResult r = RunCommand(kReplay + " " + options + " '" + path + "' 2>/dev/null");
    EXPECT_EQ(r.status, 0) << path;
    return r.out;
}

// The same, from this process's status screen and counts.
std::string PlayedScreen() {
    std::string out;
    for (int n = 0; n < kStatusLineCount; ++n) out += ScreenLine(n) + "\n";
    out += "messages=" + std::to_string(Counter(LinkStatistics.messages)) +
           " bytes=" + std::to_string(Counter(LinkStatistics.bytes)) +
           " bad=" + std::to_string(Counter(LinkStatistics.bad)) + "\n";
    return out;
}

LogPlayState PlayState() {
    LogPlayState state;
    ReadLogPlayState(&state);
    return state;
}

bool WaitForEnd() {
    return WaitFor([] { return PlayState().ended && PlayState().holding; });
}

void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

void WriteGzip(const std::string& path, const std::string& bytes) {
    gzFile out = gzopen(path.c_str(), "wb");
    ASSERT_NE(out, nullptr);
    ASSERT_EQ(gzwrite(out, bytes.data(), static_cast<unsigned>(bytes.size())),
              static_cast<int>(bytes.size()));
    ASSERT_EQ(gzclose(out), Z_OK);
}

// The log's time (its SiRF time of week, else its UTC time of day) in
// milliseconds, as the window's snapshot has it; -1 before any came.
long long ShownTimeMs() {
    ReceiverState s;
    ReadReceiverState(&s);
    if ((s.fieldsSet & kSetTimeOfWeek) != 0) return s.timeOfWeekMs;
    if ((s.fieldsSet & kSetUtc) != 0)
        return ((s.utc.hour * 60LL + s.utc.minute) * 60 + s.utc.second) * 1000 + s.utc.millisecond;
    return -1;
}

class LogPlay : public TrelvixTest {
  protected:
    void SetUp() override {
        TrelvixTest::SetUp();
        platform::SetUiThread();
    }
    TempDir dir;
};

// --- the final screen at every speed ----------------------------------------------

struct SpeedCase {
    const char* capture;
    PlaySpeed speed;
    size_t cut;  // bytes of the capture played; 0: all of it
};

class LogPlaySpeeds : public LogPlay, public ::testing::WithParamInterface<SpeedCase> {};

TEST_P(LogPlaySpeeds, FinalScreenIsTheReplays) {
    const SpeedCase& c = GetParam();
    std::string bytes = ReadCapture(std::string(c.capture) + ".log");
    if (c.cut != 0) bytes.resize(c.cut);
    const std::string path = dir.path() + "/log";
    WriteFile(path, bytes);
    ASSERT_TRUE(StartLogPlay(path.c_str(), c.speed));
    ASSERT_TRUE(WaitForEnd());
    EXPECT_EQ(PlayState().position, bytes.size());
    EXPECT_STREQ(PlayState().reason, "");
    EXPECT_EQ(PlayedScreen(), ReplayScreen(path));
}

std::vector<SpeedCase> SpeedCases() {
    std::vector<SpeedCase> cases;
    for (const char* capture : kCaptures) {
        // At the log's own pace a short piece (two or three seconds of it).
        cases.push_back({capture, PlaySpeed::Own, 900});
        cases.push_back({capture, PlaySpeed::Tenfold, 0});
        cases.push_back({capture, PlaySpeed::Fastest, 0});
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Captures, LogPlaySpeeds, ::testing::ValuesIn(SpeedCases()),
                         [](const ::testing::TestParamInfo<SpeedCase>& param) {
                             std::string name = param.param.capture;
                             for (char& ch : name)
                                 if (ch == '-') ch = '_';
                             const PlaySpeed s = param.param.speed;
                             return name + (s == PlaySpeed::Own       ? "_own_pace"
                                            : s == PlaySpeed::Tenfold ? "_tenfold"
                                                                      : "_fastest");
                         });

// --- the pace ------------------------------------------------------------------------

struct PaceCase {
    const char* capture;
    PlaySpeed speed;
    uint32_t tickStepMs;  // one second of the log at this speed
};

class LogPlayPace : public LogPlay, public ::testing::WithParamInterface<PaceCase> {};

// On a tick count that moves only when the test moves it, the log's time
// advances one second for each second of the clock (a tenth at ten times).
TEST_P(LogPlayPace, LogTimeFollowsTheClock) {
    const PaceCase& c = GetParam();
    uint32_t tick = 1000000;
    platform::SetFakeTickCount(tick);
    ASSERT_TRUE(StartLogPlay(CapturePath(std::string(c.capture) + ".log").c_str(), c.speed));
    // Until the receiver's time is there (the comment lines are paced by
    // their bytes): the clock moves each time the reader waits for it.
    uint32_t waits = 0;
    auto step = [&] {
        const bool waited = WaitFor([&] { return PlayState().clockWaits > waits; });
        waits = PlayState().clockWaits;
        tick += c.tickStepMs;
        platform::SetFakeTickCount(tick);
        return waited;
    };
    while (ShownTimeMs() < 0) ASSERT_TRUE(step());
    // Settled on the clock: the second after the first time.
    ASSERT_TRUE(step());
    ASSERT_TRUE(WaitFor([&] { return PlayState().clockWaits > waits; }));
    waits = PlayState().clockWaits;
    long long shown = ShownTimeMs();
    for (int second = 0; second < 5; ++second) {
        tick += c.tickStepMs;
        platform::SetFakeTickCount(tick);
        ASSERT_TRUE(WaitFor([&] { return PlayState().clockWaits > waits; }));
        waits = PlayState().clockWaits;
        EXPECT_EQ(ShownTimeMs(), shown + 1000) << "after clock step " << second;
        shown = ShownTimeMs();
        EXPECT_FALSE(PlayState().ended);
    }
}

INSTANTIATE_TEST_SUITE_P(Captures, LogPlayPace,
                         ::testing::Values(PaceCase{"nd-1005", PlaySpeed::Own, 1000},
                                           PaceCase{"nd-1005", PlaySpeed::Tenfold, 100},
                                           PaceCase{"bu303-moving", PlaySpeed::Own, 1000},
                                           PaceCase{"bu303-moving", PlaySpeed::Tenfold, 100}),
                         [](const ::testing::TestParamInfo<PaceCase>& param) {
                             std::string name = param.param.capture;
                             for (char& ch : name)
                                 if (ch == '-') ch = '_';
                             return name + (param.param.speed == PlaySpeed::Own ? "_own_pace"
                                                                                : "_tenfold");
                         });

// --- pause and seek ----------------------------------------------------------------

TEST_F(LogPlay, PausedLogFeedsNothingUntilResumed) {
    const std::string path = CapturePath("nd-1005.log");
    // Paused from the start: nothing fed, the screen empty.
    ASSERT_TRUE(StartLogPlay(path.c_str(), PlaySpeed::Fastest, true));
    ASSERT_TRUE(WaitFor([] { return PlayState().holding; }));
    EXPECT_EQ(PlayState().position, 0u);
    EXPECT_EQ(Counter(LinkStatistics.bytes), 0u);
    PauseLogPlay(false);
    ASSERT_TRUE(WaitForEnd());
    EXPECT_EQ(PlayedScreen(), ReplayScreen(path));
}

TEST_F(LogPlay, PauseHoldsWhileTheClockRuns) {
    const std::string path = CapturePath("nd-1005.log");
    uint32_t tick = 5000;
    platform::SetFakeTickCount(tick);
    ASSERT_TRUE(StartLogPlay(path.c_str(), PlaySpeed::Own));
    // Three seconds of the log.
    // Each step of the clock ends one wait of the log's reader for it.
    uint32_t waits = 0;
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(WaitFor([&] { return PlayState().clockWaits > waits; }));
        waits = PlayState().clockWaits;
        platform::SetFakeTickCount(tick += 1000);
    }
    PauseLogPlay(true);
    ASSERT_TRUE(WaitFor([] { return PlayState().holding; }));
    const uint64_t at = PlayState().position;
    const std::string screen = PlayedScreen();
    EXPECT_GT(at, 0u);
    // A minute of the clock changes nothing while paused.
    platform::SetFakeTickCount(tick += 60000);
    EXPECT_TRUE(PlayState().holding);
    EXPECT_EQ(PlayState().position, at);
    EXPECT_EQ(PlayedScreen(), screen);
    SetLogPlaySpeed(PlaySpeed::Fastest);
    PauseLogPlay(false);
    ASSERT_TRUE(WaitForEnd());
    EXPECT_EQ(PlayedScreen(), ReplayScreen(path));
}

// Seeking lands on the screen of the log cut at the position sought, whether
// backward (fed again from the start) or forward, and counts nothing twice.
TEST_F(LogPlay, SeekShowsTheLogCutThere) {
    for (const char* capture : kCaptures) {
        SCOPED_TRACE(capture);
        const std::string bytes = ReadCapture(std::string(capture) + ".log");
        const std::string path = dir.path() + "/" + capture;
        WriteFile(path, bytes);
        ASSERT_TRUE(StartLogPlay(path.c_str(), PlaySpeed::Fastest));
        ASSERT_TRUE(WaitForEnd());
        uint32_t seeks = 0;
        for (size_t target :
             {bytes.size() * 2 / 3, bytes.size() / 3, bytes.size() / 2, size_t{0}, bytes.size()}) {
            SCOPED_TRACE(target);
            PauseLogPlay(true);
            SeekLogPlay(target);
            ++seeks;
            ASSERT_TRUE(WaitFor([&] { return PlayState().seeks == seeks && PlayState().holding; }));
            EXPECT_EQ(PlayState().position, target);
            // Sought to its end, the log has ended.
            EXPECT_EQ(PlayState().ended, target == bytes.size());
            const std::string cut = dir.path() + "/cut";
            WriteFile(cut, bytes.substr(0, target));
            EXPECT_EQ(PlayedScreen(), ReplayScreen(cut));
        }
        // Played on from a seek, it ends as the whole log does.
        SeekLogPlay(bytes.size() / 4);
        PauseLogPlay(false);
        ASSERT_TRUE(WaitFor([&] { return PlayState().seeks == seeks + 1; }));
        ASSERT_TRUE(WaitForEnd());
        EXPECT_EQ(PlayedScreen(), ReplayScreen(path));
        StopLogPlay();
    }
}

// --- logs as people have them ------------------------------------------------------

TEST_F(LogPlay, GzipLogPlaysAsThePlainOne) {
    for (const char* capture : kCaptures) {
        SCOPED_TRACE(capture);
        const std::string bytes = ReadCapture(std::string(capture) + ".log");
        const std::string path = dir.path() + "/" + capture + ".log.gz";
        WriteGzip(path, bytes);
        ASSERT_TRUE(StartLogPlay(path.c_str(), PlaySpeed::Fastest));
        ASSERT_TRUE(WaitForEnd());
        const LogPlayState state = PlayState();
        EXPECT_TRUE(state.compressed);
        EXPECT_FALSE(state.failed);
        EXPECT_EQ(state.size, bytes.size());
        EXPECT_EQ(state.position, bytes.size());
        EXPECT_EQ(PlayedScreen(), ReplayScreen(CapturePath(std::string(capture) + ".log")));
    }
}

TEST_F(LogPlay, DamagedGzipLogSaysSo) {
    const std::string path = dir.path() + "/log.gz";
    WriteGzip(path, ReadCapture("nd-1005.log"));
    std::string gz = ReadFile(path);
    gz.resize(gz.size() / 2);
    WriteFile(path, gz);
    ASSERT_TRUE(StartLogPlay(path.c_str(), PlaySpeed::Fastest));
    ASSERT_TRUE(WaitForEnd());
    EXPECT_TRUE(PlayState().failed);
    EXPECT_STREQ(PlayState().reason, "the file could not be read to its end");
}

// NMEA saved with LF alone plays as `trelvix-replay --crlf` plays it, which is
// the screen of the log as the receiver sent it; CR LF logs get no CR added.
TEST_F(LogPlay, LineEndsAreDetected) {
    for (const char* capture : {"nd-1005", "nokia-ld-4w"}) {
        SCOPED_TRACE(capture);
        const std::string original = CapturePath(std::string(capture) + ".log");
        const std::string path = dir.path() + "/" + capture;
        WriteFile(path, WithoutCr(ReadCapture(std::string(capture) + ".log")));
        ASSERT_TRUE(StartLogPlay(path.c_str(), PlaySpeed::Fastest));
        ASSERT_TRUE(WaitForEnd());
        EXPECT_TRUE(PlayState().linesGetCr);
        const std::string played = PlayedScreen();
        EXPECT_EQ(played, ReplayScreen(path, "--crlf"));
        // The lines as the CR LF capture shows them (the counts differ by the
        // comment lines' LFs).
        EXPECT_EQ(played.substr(0, played.rfind("messages=")),
                  ReplayScreen(original).substr(0, played.rfind("messages=")));
        ASSERT_TRUE(StartLogPlay(original.c_str(), PlaySpeed::Fastest));
        ASSERT_TRUE(WaitForEnd());
        EXPECT_FALSE(PlayState().linesGetCr);
    }
}

TEST_F(LogPlay, FileThatIsNotALogSaysWhy) {
    struct Case {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"empty", ""},
        {"text", std::string(40, 'x') + "\n" + std::string(2000, 'y')},
        {"binary", std::string(3000, '\xA0')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.path() + "/" + c.name;
        WriteFile(path, c.bytes);
        platform::TakeMessageBoxes();
        ASSERT_TRUE(StartLogPlay(path.c_str(), PlaySpeed::Fastest));
        ASSERT_TRUE(WaitForEnd());
        RunResult replay = RunCommand(kReplay + " '" + path + "' 2>&1 >/dev/null");
        const std::string reason = PlayState().reason;
        EXPECT_FALSE(reason.empty());
        EXPECT_EQ("trelvix-replay: nothing framed: " + reason + "\n", replay.out);
        std::vector<platform::RecordedMessageBox> notices = platform::TakeMessageBoxes();
        ASSERT_EQ(notices.size(), 1u);
        EXPECT_EQ(platform::ToUtf8(notices[0].text),
                  std::string(c.name) + ": nothing framed: " + reason);
        // Sought to its end once more, the ended log is not fed again: no
        // second notice.
        SeekLogPlay(c.bytes.size());
        ASSERT_TRUE(WaitFor([] { return PlayState().seeks == 1; }));
        EXPECT_TRUE(PlayState().ended);
        EXPECT_TRUE(platform::TakeMessageBoxes().empty());
    }
}

TEST_F(LogPlay, MissingFileIsRefused) {
    platform::TakeMessageBoxes();
    EXPECT_FALSE(StartLogPlay("/nonexistent/capture.log"));
    EXPECT_FALSE(LogPlayLoaded());
    std::vector<platform::RecordedMessageBox> boxes = platform::TakeMessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(platform::ToUtf8(boxes[0].text),
              "Cannot open /nonexistent/capture.log: No such file or directory");
}

// As with a port: the raw log gets every byte played, the statistics count
// them, the communication dialog's protocol and statistics are the log's.
TEST_F(LogPlay, RawLogAndCountsBehaveAsLive) {
    const std::string bytes = ReadCapture("bu303-moving.log");
    const std::string raw = dir.path() + "/raw.log";
    platform::ScriptSaveFileAnswer(platform::FromUtf8(raw).c_str());
    ASSERT_TRUE(OpenRawLog());
    ASSERT_TRUE(StartLogPlay(CapturePath("bu303-moving.log").c_str(), PlaySpeed::Fastest));
    ASSERT_TRUE(WaitForEnd());
    EXPECT_EQ(Counter(LinkStatistics.bytesReceived), bytes.size());
    EXPECT_EQ(ProtocolMode.load(), kProtocolSirf);
    // Stopped, the log goes on as a port's would until it is closed.
    StopLogPlay();
    ASSERT_TRUE(CloseRawLog());
    EXPECT_EQ(ReadFile(raw), bytes);
}

// --- one source at a time ----------------------------------------------------------

TEST_F(LogPlay, PortAndLogExcludeEachOther) {
    const std::string path = CapturePath("nd-1005.log");
    ASSERT_TRUE(StartLogPlay(path.c_str(), PlaySpeed::Own, true));
    EXPECT_TRUE(LogSourceActive.load());
    EXPECT_FALSE(OpenPort(u"COM1:", 0));
    EXPECT_FALSE(PortIsOpen());
    // The configuration sheet's sends go nowhere: no port, nothing queued.
    const uint8_t poll[] = {132, 0};
    SendSirfMessage(poll, sizeof poll);
    SendNmeaSentence("PSRF100,0,9600,8,1,0", 20);
    EXPECT_TRUE(TransmitQueueEmpty());
    StopLogPlay();
    EXPECT_FALSE(LogSourceActive.load());

    PortHandle.store(7);  // a port held open
    platform::TakeMessageBoxes();
    EXPECT_FALSE(StartLogPlay(path.c_str()));
    EXPECT_FALSE(LogPlayLoaded());
    EXPECT_EQ(platform::TakeMessageBoxes().size(), 1u);
    PortHandle.store(-1);
}

TEST_F(LogPlay, LogTimeForTheWindow) {
    struct Case {
        StateChanges set;
        const char* shown;
    } cases[] = {
        {0, ""},
        {kSetTimeOfWeek, "TOW 345678.123 s"},
        {kSetUtc, "UTC 11:05:18"},
        {kSetUtc | kSetTimeOfWeek, "UTC 11:05:18"},
    };
    for (const Case& c : cases) {
        ReceiverState s{};
        s.fieldsSet = c.set;
        s.timeOfWeekMs = 345678123;
        s.utc = {2011, 3, 14, 11, 5, 18, 0};
        char out[32];
        EXPECT_STREQ(FormatLogTime(s, out, sizeof out), c.shown);
    }
}

}  // namespace

// trelvix-console: the receiver's live status screen in a terminal.
//
//   trelvix-console [--port N] [--baud RATE] [--seconds S] [--no-reconnect]
//                   [--share [ADDR:]PORT]
//
// Opens "COM<N>:" (default: the last port that answered, else COM0:) at RATE
// (default: the port's own rate) through the same port connection, reader and
// writer threads and decoders as the program's window, and redraws the 19
// status lines with the link statistics once a second until Ctrl-C (or for S
// seconds). On a terminal the screen is drawn in place on the terminal's
// alternate screen, which is left again on exit, on Ctrl-C and on a crash
// signal; elsewhere (a pipe, a file) each second's screen follows the last.
//
// A header line names the port; a second one appears when the port has failed
// (with the error) or when bytes arrive and nothing frames (with the likely
// reason), when the port's device went away and is waited for, and after it
// came back (when, and how long it was away). Message boxes become lines on standard error; while
// the terminal shows the screen they are held back, and the last of them is printed after it. The
// one question (the Bluetooth 128000 baud notice) is answered Yes.
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "app/hooks.h"
#include "app/link_status.h"
#include "framing/link_state.h"
#include "framing/stream_hints.h"
#include "logging/receiver_share.h"
#include "platform/error_report.h"
#include "platform/status_screen.h"
#include "platform/text.h"
#include "platform/thread.h"
#include "platform/ui.h"
#include "serial/port_connection.h"
#include "serial/port_reconnect.h"
#include "serial/settings.h"
#include "serial/share_setting.h"
#include "tools/tool_options.h"

using namespace trelvix;

namespace {

constexpr char kUsage[] =
    "usage: trelvix-console [--port 0-9] [--baud RATE] [--seconds S] [--no-reconnect]\n"
    "                       [--share [ADDR:]PORT]\n";

constexpr char kHelp[] =
    "Shows a GPS receiver's live status screen in the terminal.\n"
    "\n"
    "  --port N        the port COM<N>: (0-9; default: the last port that answered)\n"
    "  --baud RATE     the line's rate (default 0: the rate the port already has)\n"
    "  --seconds S     stop after S seconds (default: at Ctrl-C)\n"
    "  --no-reconnect  a receiver that goes away is not waited for (by default it is\n"
    "                  opened again by itself when it comes back)\n"
    "  --share [ADDR:]PORT  serve every byte received to TCP clients on PORT, on\n"
    "                  127.0.0.1 unless ADDR names another IPv4 address (0: any free port)\n"
    "  --help          this text\n"
    "  --version       the version\n"
    "\n"
    "Ports and settings: see docs/registry.md.\n";

// Alternate screen on with the cursor hidden, and the reverse.
constexpr char kEnterScreen[] = "\x1b[?1049h\x1b[?25l";
constexpr char kLeaveScreen[] = "\x1b[?25h\x1b[?1049l";

volatile std::sig_atomic_t gStopRequested = 0;
// Whether the terminal shows the alternate screen (lock-free: read in signal
// handlers).
std::atomic<bool> gScreenShown{false};
static_assert(std::atomic<bool>::is_always_lock_free);

// The last message box as "caption: text", and whether it waits to be
// printed on standard error.
std::mutex gBoxLock;
std::string gLastBox;   // under gBoxLock
bool gBoxHeld = false;  // under gBoxLock

void OnStopSignal(int) {
    gStopRequested = 1;
}

void WriteAll(const char* text, size_t length) {
    while (length > 0) {
        ssize_t n = write(STDOUT_FILENO, text, length);
        if (n <= 0) return;
        text += n;
        length -= static_cast<size_t>(n);
    }
}

// Async-signal-safe.
void LeaveScreen() {
    if (gScreenShown.exchange(false)) WriteAll(kLeaveScreen, sizeof kLeaveScreen - 1);
}

// A crash signal: the terminal back as it was, then the signal's own effect.
void OnCrashSignal(int number) {
    LeaveScreen();
    std::signal(number, SIG_DFL);
    std::raise(number);
}

void EnterScreen() {
    constexpr int kCrashSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};
    for (int number : kCrashSignals) std::signal(number, OnCrashSignal);
    std::fflush(stdout);
    gScreenShown.store(true);
    WriteAll(kEnterScreen, sizeof kEnterScreen - 1);
}

int OnMessageBox(const char16_t* text, const char16_t* caption, unsigned style, platform::DialogId,
                 void*) {
    // The caption and text, then the line that says what to do, if any.
    std::string line = ErrorLines(platform::ToUtf8(caption), platform::ToUtf8(text));
    for (size_t at = line.find('\n'); at != std::string::npos; at = line.find('\n', at + 1))
        line.insert(at + 1, "trelvix: ");
    bool print;
    {
        std::lock_guard<std::mutex> guard(gBoxLock);
        gLastBox = line;
        gBoxHeld = gScreenShown.load();
        print = !gBoxHeld;
    }
    if (print) std::fprintf(stderr, "trelvix: %s\n", line.c_str());
    return (style & platform::MB_YESNO) != 0 ? platform::IDYES : platform::IDOK;
}

// A box the reader or writer thread raised, taken from the notice queue.
void OnNotice(const char16_t* text, const char16_t* caption, unsigned style,
              platform::DialogId owner, void*) {
    OnMessageBox(text, caption, style, owner, nullptr);
}

// A line of the share (its server thread): printed like a box.
void OnShareLine(const char* line, void*) {
    bool print;
    {
        std::lock_guard<std::mutex> guard(gBoxLock);
        gLastBox = line;
        gBoxHeld = gScreenShown.load();
        print = !gBoxHeld;
    }
    if (print) std::fprintf(stderr, "trelvix: %s\n", line);
}

void PrintHeldBox() {
    std::lock_guard<std::mutex> guard(gBoxLock);
    if (gBoxHeld) std::fprintf(stderr, "trelvix: %s\n", gLastBox.c_str());
    gBoxHeld = false;
}

const char* ModeName(uint8_t mode) {
    switch (mode) {
        case kProtocolNmea:
            return "NMEA";
        case kProtocolSirf:
            return "SiRF";
        default:
            return "-";
    }
}

// Why the screen may stay as it is: the port failed, its device went away
// and is waited for, or nothing frames; the last reconnect; "" when none.
std::string Notice() {
    ReconnectState away;
    ReadReconnectState(&away);
    if (away.phase == ReconnectPhase::Waiting || away.reconnects > 0) {
        LinkStatus link;
        ReadLinkStatus(&link);
        if (link.condition == LinkCondition::Away) return "WAITING: " + platform::ToUtf8(link.bar);
    }
    platform::Thread* reader = PortConnection.readerThread;
    uint32_t code = 0;
    if (reader != nullptr && platform::GetExitCodeThread(reader, &code) &&
        code != platform::STILL_ACTIVE) {
        std::lock_guard<std::mutex> guard(gBoxLock);
        // The box's first line: the screen's notice is one line.
        const std::string box = gLastBox.substr(0, gLastBox.find('\n'));
        return "PORT FAILED (" + (box.empty() ? std::string("reading stopped") : box) +
               "): nothing arrives any more";
    }
    StreamHint hint = CurrentStreamHint();
    if (hint != StreamHint::None) return std::string("NOTHING FRAMES: ") + StreamHintText(hint);
    if (away.phase == ReconnectPhase::Watching && away.reconnects > 0) {
        char text[96];
        std::snprintf(text, sizeof text, "RECONNECTED %02u:%02u:%02u (away %u s)", away.backHour,
                      away.backMinute, away.backSecond, away.awaySeconds);
        return text;
    }
    return "";
}

void Draw(bool terminal, const char* port, uint32_t baud, unsigned second) {
    // On a terminal: from the top left, each line clearing what a longer
    // line left behind, and below the last line.
    const char* lineEnd = terminal ? "\x1b[K\n" : "\n";
    std::string out = terminal ? "\x1b[H" : "";
    char head[200];
    std::snprintf(head, sizeof head, "Trelvix  %s  %s baud  protocol %s  (%us)  Ctrl-C to quit",
                  port, baud == 0 ? "port's own" : std::to_string(baud).c_str(),
                  ModeName(ProtocolMode.load()), second);
    out += head;
    out += lineEnd;
    if (std::string notice = Notice(); !notice.empty()) {
        out += notice;
        out += lineEnd;
    }
    if (char share[160]; FormatShareStatus(share, sizeof share) > 0) {
        out += share;
        out += lineEnd;
    }
    char16_t line[kStatusLineUnits];
    for (int n = 0; n < kStatusLineCount; ++n) {
        CopyStatusLine(n, line);
        out += platform::ToUtf8(line);
        out += lineEnd;
    }
    char stats[200];
    std::snprintf(stats, sizeof stats,
                  "Messages %u  Effective Baudrate %.0f  Bytes %u Bad %u  "
                  "FE=%u PE=%u OE=%u QOE=%u",
                  Counter(LinkStatistics.messages),
                  static_cast<double>(LinkStatistics.effectiveBaudrate.load()),
                  Counter(LinkStatistics.bytes), Counter(LinkStatistics.bad),
                  Counter(LinkStatistics.frameErrors), Counter(LinkStatistics.parityErrors),
                  Counter(LinkStatistics.overrunErrors), Counter(LinkStatistics.queueOverflows));
    out += stats;
    out += lineEnd;
    if (terminal) out += "\x1b[J";
    std::fwrite(out.data(), 1, out.size(), stdout);
    std::fflush(stdout);
}

[[noreturn]] void UsageError() {
    std::fputs(kUsage, stderr);
    std::exit(2);
}

}  // namespace

int main(int argc, char** argv) {
    platform::UseClassicNumerics();
    InstallAllHooks();
    int port = -1;
    long baud = 0;
    long seconds = -1;
    bool reconnect = true;
    const char* share = nullptr;
    for (int i = 1; i < argc; ++i) {
        auto value = [&](long low, long high) {
            long v = 0;
            if (!tools::OptionNumber(argc, argv, i, low, high, &v)) UsageError();
            return v;
        };
        if (std::strcmp(argv[i], "--help") == 0)
            tools::Answer(kUsage, kHelp);
        else if (std::strcmp(argv[i], "--version") == 0)
            tools::Answer("trelvix-console " TRELVIX_VERSION "\n");
        else if (std::strcmp(argv[i], "--port") == 0)
            port = static_cast<int>(value(0, 9));
        else if (std::strcmp(argv[i], "--baud") == 0)
            baud = value(0, 4000000);
        else if (std::strcmp(argv[i], "--seconds") == 0)
            seconds = value(0, 1000000);
        else if (std::strcmp(argv[i], "--no-reconnect") == 0)
            reconnect = false;
        else if (std::strcmp(argv[i], "--share") == 0 && i + 1 < argc)
            share = argv[++i];
        else
            UsageError();
    }
    CommPortIdx = ReadSetting(u"CommPortIdx");
    if (port < 0) port = CommPortIdx >= 0 && CommPortIdx <= 9 ? CommPortIdx : 0;

    // This thread is the UI thread: the boxes of the reader and writer
    // threads are notices it takes from its loop.
    platform::SetUiThread();
    platform::SetMessageBoxHandler(OnMessageBox, nullptr);
    std::signal(SIGINT, OnStopSignal);
    std::signal(SIGTERM, OnStopSignal);
    std::signal(SIGHUP, OnStopSignal);

    // Room for any int: the compiler cannot see that the options allow 0-9.
    char name8[16];
    std::snprintf(name8, sizeof name8, "COM%d:", port);
    char16_t name[16];
    platform::CodePageToUtf16(name8, name, 16);

    if (share != nullptr) {
        SetShareLogFunction(OnShareLine, nullptr);
        char error[kShareErrorUnits];
        if (!StartConfiguredShare(share, error, sizeof error)) {
            std::fprintf(stderr, "trelvix: %s\n", error);
            return 1;
        }
        ShareStatus status;
        ReadShareStatus(&status);
        std::fprintf(stderr, "trelvix: sharing on %s\n", status.address);
    }
    StartWriterThread();
    if (!OpenPort(name, static_cast<uint32_t>(baud))) {
        std::fprintf(stderr, "trelvix: %s could not be opened\n", name8);
        StopShare();
        StopWriterThread();
        return 1;
    }
    // A receiver unplugged and put back, or a Bluetooth link that drops and
    // returns, is opened again by itself (ServiceReconnect in the loop).
    if (reconnect) ArmReconnect();
    bool terminal = isatty(STDOUT_FILENO) != 0;
    unsigned elapsed = 0;
    bool remembered = false;
    if (terminal) {
        EnterScreen();
        Draw(terminal, name8, static_cast<uint32_t>(baud), elapsed);
    }
    while (gStopRequested == 0 && (seconds < 0 || elapsed < seconds)) {
        for (int tick = 0; tick < 10 && gStopRequested == 0; ++tick) {
            platform::Sleep(100);
            platform::DrainNotices(OnNotice, nullptr);
            ServiceReconnect();
        }
        ++elapsed;
        uint8_t mode = ProtocolMode.load();
        if (!remembered && (mode == kProtocolNmea || mode == kProtocolSirf)) {
            // A receiver answered: remember the port as the program does.
            WriteSetting(u"CommPortIdx", port);
            remembered = true;
        }
        Draw(terminal, name8, static_cast<uint32_t>(baud), elapsed);
    }
    LeaveScreen();
    EndReconnect();
    StopPort();
    StopShare();
    StopWriterThread();
    platform::DrainNotices(OnNotice, nullptr);
    PrintHeldBox();
    return 0;
}

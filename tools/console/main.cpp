// trelvix-console: the receiver's live status screen in a terminal.
//
//   trelvix-console [--port N] [--baud RATE] [--seconds S]
//
// Opens "COM<N>:" (default: the last port that answered, else COM0:) at RATE
// (default: the port's own rate) through the same port connection, reader and
// writer threads and decoders as the program's window, and redraws the 19
// status lines with the link statistics once a second until Ctrl-C (or for S
// seconds). Message boxes become lines on standard error; the one question
// (the Bluetooth 128000 baud notice) is answered Yes.
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "app/hooks.h"
#include "framing/link_state.h"
#include "platform/status_screen.h"
#include "platform/text.h"
#include "platform/thread.h"
#include "platform/ui.h"
#include "serial/port_connection.h"
#include "serial/settings.h"

namespace {

volatile std::sig_atomic_t stopRequested = 0;
void OnSignal(int) {
    stopRequested = 1;
}

void PrintNotice(const char16_t* text, const char16_t* caption, unsigned, platform::DialogId,
                 void*) {
    std::string t = platform::ToUtf8(text);
    for (char& c : t)
        if (c == '\r') c = ' ';
    std::fprintf(stderr, "trelvix: %s: %s\n", platform::ToUtf8(caption).c_str(), t.c_str());
}

int PrintBox(const char16_t* text, const char16_t* caption, unsigned style,
             platform::DialogId owner, void*) {
    PrintNotice(text, caption, style, owner, nullptr);
    return (style & platform::MB_YESNO) != 0 ? platform::IDYES : platform::IDOK;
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

void Draw(bool terminal, const char* port, uint32_t baud, unsigned second) {
    std::string out;
    if (terminal) out += "\x1b[H\x1b[2J";
    char head[160];
    std::snprintf(head, sizeof head, "Trelvix  %s  %s baud  protocol %s  (%us)\n", port,
                  baud == 0 ? "port's own" : std::to_string(baud).c_str(),
                  ModeName(ProtocolMode.load()), second);
    out += head;
    char16_t line[kStatusLineUnits];
    for (int n = 0; n < kStatusLineCount; ++n) {
        CopyStatusLine(n, line);
        out += platform::ToUtf8(line);
        out += '\n';
    }
    char stats[200];
    std::snprintf(stats, sizeof stats,
                  "Messages %u  Effective Baudrate %.0f  Bytes %u Bad %u  "
                  "FE=%u PE=%u OE=%u QOE=%u\n",
                  Counter(LinkStatistics.messages),
                  static_cast<double>(LinkStatistics.effectiveBaudrate.load()),
                  Counter(LinkStatistics.bytes), Counter(LinkStatistics.bad),
                  Counter(LinkStatistics.frameErrors), Counter(LinkStatistics.parityErrors),
                  Counter(LinkStatistics.overrunErrors), Counter(LinkStatistics.queueOverflows));
    out += stats;
    std::fwrite(out.data(), 1, out.size(), stdout);
    std::fflush(stdout);
}

[[noreturn]] void Usage() {
    std::fprintf(stderr, "usage: trelvix-console [--port 0-9] [--baud RATE] [--seconds S]\n");
    std::exit(2);
}

}  // namespace

int main(int argc, char** argv) {
    platform::UseClassicNumerics();
    InstallAllHooks();
    int port = -1;
    long baud = 0;
    long seconds = -1;
    for (int i = 1; i < argc; ++i) {
        auto value = [&](long low, long high) {
            if (i + 1 >= argc) Usage();
            char* end = nullptr;
            long v = std::strtol(argv[++i], &end, 10);
            if (end == argv[i] || *end != '\0' || v < low || v > high) Usage();
            return v;
        };
        if (std::strcmp(argv[i], "--port") == 0)
            port = static_cast<int>(value(0, 9));
        else if (std::strcmp(argv[i], "--baud") == 0)
            baud = value(0, 4000000);
        else if (std::strcmp(argv[i], "--seconds") == 0)
            seconds = value(0, 1000000);
        else
            Usage();
    }
    CommPortIdx = ReadSetting(u"CommPortIdx");
    if (port < 0) port = CommPortIdx >= 0 && CommPortIdx <= 9 ? CommPortIdx : 0;

    // This thread is the UI thread: the reader and writer threads' boxes are
    // notices it prints from its loop.
    platform::SetUiThread();
    platform::SetMessageBoxHandler(PrintBox, nullptr);
    std::signal(SIGINT, OnSignal);
    std::signal(SIGTERM, OnSignal);

    char name8[8];
    std::snprintf(name8, sizeof name8, "COM%d:", port);
    char16_t name[8];
    platform::CodePageToUtf16(name8, name, 8);

    StartWriterThread();
    if (!OpenPort(name, static_cast<uint32_t>(baud))) {
        std::fprintf(stderr, "trelvix: %s could not be opened\n", name8);
        StopWriterThread();
        return 1;
    }
    bool terminal = isatty(STDOUT_FILENO) != 0;
    unsigned elapsed = 0;
    bool remembered = false;
    while (stopRequested == 0 && (seconds < 0 || elapsed < seconds)) {
        for (int tick = 0; tick < 10 && stopRequested == 0; ++tick) {
            platform::Sleep(100);
            platform::DrainNotices(PrintNotice, nullptr);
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
    StopPort();
    StopWriterThread();
    platform::DrainNotices(PrintNotice, nullptr);
    return 0;
}

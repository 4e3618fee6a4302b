// trelvix-replay: feeds a raw receiver log through the receive path and prints
// the status screen it ends with, then the framer's counts.
//
//   trelvix-replay [--crlf] [--json | --json-lines] FILE   (FILE "-": standard input)
//
// Output: the 19 status lines in UTF-8, one per line (trailing spaces kept,
// empty lines empty), then "messages=N bytes=N bad=N"; with --json the
// receiver state it ends with as one JSON object instead, with --json-lines
// one object per epoch. When (almost) nothing framed, one more line on
// standard error says why.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "app/hooks.h"
#include "app/log_feed.h"
#include "app/receive_route.h"
#include "framing/link_state.h"
#include "framing/receive_framer.h"
#include "framing/stream_hints.h"
#include "platform/status_screen.h"
#include "platform/text.h"
#include "receiver/receiver_state.h"
#include "receiver/state_json.h"

using namespace trelvix;

namespace {

// Turns command-line arguments into one output mode, pushes the input in chunks through
// FeedLogBytes, and reports from global state that the receive path leaves behind. The screen and
// --json modes read that state once, after the last chunk; --json-lines instead hooks the framer's
// consumers and prints while the feed is still running. The hooks and consumers therefore have to
// be in place before the first chunk goes in. Exit status is 2 for bad usage, 1 for a failed open,
// read or flush, and 0 otherwise, even when nothing framed.
constexpr char kUsage[] =
    "usage: trelvix-replay [--crlf] FILE   (FILE - reads standard input)\n"
    "       trelvix-replay [--crlf] --json | --json-lines FILE\n";

// Printed straight after kUsage for --help, so the synopsis is not repeated here; a usage error
// prints kUsage alone.
constexpr char kHelp[] =
    "Feeds a raw receiver log through Trelvix's receive path and prints the status\n"
    "screen it ends with (19 lines) and \"messages=N bytes=N bad=N\". When (almost)\n"
    "nothing frames, a line on standard error says why.\n"
    "\n"
    "  --crlf      for NMEA logs whose lines end in LF alone (as logs saved on Unix\n"
    "              often do): a CR goes in before each LF that ends an NMEA sentence,\n"
    "              and the counts include it. LFs elsewhere (inside SiRF binary\n"
    "              frames, on comment lines) and LFs already after a CR stay as\n"
    "              they are.\n"
    "  --json      instead of the screen and the counts, the receiver state it\n"
    "              ends with as one JSON object on one line: time, fix, position\n"
    "              (degrees, metres), velocity, precision, channels (C/N0 in\n"
    "              dB-Hz), DGPS and the last text; null where the receiver has\n"
    "              not said it\n"
    "  --json-lines  the same object once per epoch: after each SiRF message 41\n"
    "              and each NMEA RMC, the reports that close a fix\n"
    "  --help      this text\n"
    "  --version   the version\n";

// Encodes one zero-terminated line by hand and ends it with a newline. A unit takes at most three
// bytes, which is what sizes the buffer, with room left for the newline; the line must not exceed
// kStatusLineUnits units.
void PutUtf8(const char16_t* line, FILE* out) {
    char buffer[kStatusLineUnits * 3 + 2];
    size_t n = 0;
    for (size_t i = 0; line[i] != 0; ++i) {
        // Status lines hold code units of the system code page, all in the
        // basic multilingual plane.
        uint32_t cp = line[i];
        if (cp < 0x80) {
            buffer[n++] = static_cast<char>(cp);
        } else if (cp < 0x800) {
            // Two bytes: 0xB0 (degree sign) gives 0xC0 | 2 = 0xC2, then 0x80 | 0x30 = 0xB0.
            buffer[n++] = static_cast<char>(0xC0 | (cp >> 6));
            buffer[n++] = static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            // Three bytes: 0x20AC (euro sign) gives 0xE2, 0x82, 0xAC.
            buffer[n++] = static_cast<char>(0xE0 | (cp >> 12));
            buffer[n++] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            buffer[n++] = static_cast<char>(0x80 | (cp & 0x3F));
        }
    }
    buffer[n++] = '\n';
    std::fwrite(buffer, 1, n, out);
}

// --json-lines: the state after every unit that ends an epoch.
void PrintAtEpochEnd(StateChanges changes) {
    if ((changes & kEpochEnd) != 0) WriteStateJson(gReceiverState, stdout);
}

}  // namespace

int main(int argc, char** argv) {
    const char* path = nullptr;
    bool addCr = false;
    enum class Output { Screen, Json, JsonLines } output = Output::Screen;
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        // Arguments act in order, so --help or --version wins only if no earlier argument was
        // rejected.
        if (std::strcmp(arg, "--help") == 0) {
            std::fputs(kUsage, stdout);
            std::fputs(kHelp, stdout);
            return std::fflush(stdout) == 0 ? 0 : 1;
        }
        if (std::strcmp(arg, "--version") == 0) {
            std::printf("trelvix-replay %s\n", TRELVIX_VERSION);
            return std::fflush(stdout) == 0 ? 0 : 1;
        }
        if (std::strcmp(arg, "--crlf") == 0) {
            addCr = true;
        } else if (std::strcmp(arg, "--json") == 0 && output == Output::Screen) {
            output = Output::Json;
        } else if (std::strcmp(arg, "--json-lines") == 0 && output == Output::Screen) {
            output = Output::JsonLines;
        } else if (path == nullptr && (arg[0] != '-' || std::strcmp(arg, "-") == 0)) {
            path = arg;
        } else {
            std::fputs(kUsage, stderr);
            return 2;
        }
    }
    if (path == nullptr) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    platform::UseClassicNumerics();
    InstallAllHooks();
    if (output == Output::JsonLines) {
        // The receive call is the argument, so it finishes before the print.
        SetFramerConsumers([](char* body) { PrintAtEpochEnd(ReceiveNmeaSentence(body)); },
                           [](const uint8_t* payload, uint16_t length) {
                               PrintAtEpochEnd(ReceiveSirfMessage(payload, length));
                           });
    }
    bool fromStdin = std::strcmp(path, "-") == 0;
    FILE* in = fromStdin ? stdin : std::fopen(path, "rb");
    if (in == nullptr) {
        std::fprintf(stderr, "trelvix-replay: cannot open %s: %s\n", path, std::strerror(errno));
        return 1;
    }
    static unsigned char chunk[1 << 16];
    size_t got;
    uint64_t total = 0;
    // Chunks end at arbitrary bytes, so a message may be split across two calls. Zero means end of
    // input or an error, told apart by ferror below.
    while ((got = std::fread(chunk, 1, sizeof chunk, in)) > 0) {
        // Counts bytes as read, before --crlf adds any CR, so it can be lower than the printed
        // bytes count.
        total += got;
        FeedLogBytes(chunk, got, addCr);
    }
    // A read error suppresses the screen or final object, though --json-lines may already have
    // printed some epochs.
    if (std::ferror(in)) {
        std::fprintf(stderr, "trelvix-replay: cannot read %s: %s\n", path, std::strerror(errno));
        if (!fromStdin) std::fclose(in);
        return 1;
    }
    if (!fromStdin) std::fclose(in);

    // JsonLines matches neither branch, as its objects went out during the feed.
    if (output == Output::Screen) {
        char16_t line[kStatusLineUnits];
        for (int n = 0; n < kStatusLineCount; ++n) {
            CopyStatusLine(n, line);
            PutUtf8(line, stdout);
        }
        std::printf("messages=%u bytes=%u bad=%u\n", Counter(LinkStatistics.messages),
                    Counter(LinkStatistics.bytes), Counter(LinkStatistics.bad));
    } else if (output == Output::Json) {
        WriteStateJson(gReceiverState, stdout);
    }
    if (std::fflush(stdout) != 0) return 1;
    if (const char* reason = NothingFramedReason(total)) {
        // The --crlf advice appears only for non-empty input hinted as LF without CR, and not when
        // the option was already given.
        const bool lf = total > 0 && CurrentStreamHint() == StreamHint::LfWithoutCr;
        std::fprintf(stderr, "trelvix-replay: nothing framed: %s%s\n", reason,
                     lf && !addCr ? " (replay it with --crlf)" : "");
    }
    return 0;
}

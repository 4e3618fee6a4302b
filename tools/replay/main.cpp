// trelvix-replay: feeds a raw receiver log through the receive path and prints
// the status screen it ends with, then the framer's counts.
//
//   trelvix-replay FILE     (FILE "-" reads standard input)
//
// Output: the 19 status lines in UTF-8, one per line (trailing spaces kept,
// empty lines empty), then "messages=N bytes=N bad=N".
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "app/hooks.h"
#include "framing/link_state.h"
#include "framing/receive_framer.h"
#include "platform/status_screen.h"
#include "platform/text.h"

namespace {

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
            buffer[n++] = static_cast<char>(0xC0 | (cp >> 6));
            buffer[n++] = static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            buffer[n++] = static_cast<char>(0xE0 | (cp >> 12));
            buffer[n++] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            buffer[n++] = static_cast<char>(0x80 | (cp & 0x3F));
        }
    }
    buffer[n++] = '\n';
    std::fwrite(buffer, 1, n, out);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: trelvix-replay FILE   (FILE - reads standard input)\n");
        return 2;
    }
    platform::UseClassicNumerics();
    InstallAllHooks();
    const char* path = argv[1];
    bool fromStdin = std::strcmp(path, "-") == 0;
    FILE* in = fromStdin ? stdin : std::fopen(path, "rb");
    if (in == nullptr) {
        std::fprintf(stderr, "trelvix-replay: cannot open %s: %s\n", path, std::strerror(errno));
        return 1;
    }
    static unsigned char chunk[1 << 16];
    size_t got;
    // A chunk is one run of bytes to the framer: the same as feeding them one
    // by one, only cheaper.
    while ((got = std::fread(chunk, 1, sizeof chunk, in)) > 0) FeedReceivedBytes(chunk, got);
    if (std::ferror(in)) {
        std::fprintf(stderr, "trelvix-replay: cannot read %s: %s\n", path, std::strerror(errno));
        if (!fromStdin) std::fclose(in);
        return 1;
    }
    if (!fromStdin) std::fclose(in);

    char16_t line[kStatusLineUnits];
    for (int n = 0; n < kStatusLineCount; ++n) {
        CopyStatusLine(n, line);
        PutUtf8(line, stdout);
    }
    std::printf("messages=%u bytes=%u bad=%u\n", Counter(LinkStatistics.messages),
                Counter(LinkStatistics.bytes), Counter(LinkStatistics.bad));
    return std::fflush(stdout) == 0 ? 0 : 1;
}

#include "platform/log_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <climits>

namespace trelvix::platform {

namespace {

gzFile gLog = nullptr;

// A gzip file's trailer ends in the size of what it holds, modulo 2^32.
bool ReadGzipSize(int fd, uint64_t fileSize, uint64_t* size) {
    if (fileSize < 18) return false;
    uint8_t trailer[4];
    if (pread(fd, trailer, 4, static_cast<off_t>(fileSize - 4)) != 4) return false;
    *size = uint64_t{trailer[0]} | uint64_t{trailer[1]} << 8 | uint64_t{trailer[2]} << 16 |
            uint64_t{trailer[3]} << 24;
    return true;
}

}  // namespace

bool OpenLogFile(const char* path, LogFileInfo* info) {
    CloseLogFile();
    *info = LogFileInfo{};
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st {};
    uint8_t magic[2] = {0, 0};
    if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        const int error = S_ISDIR(st.st_mode) ? EISDIR : errno;
        close(fd);
        errno = error;
        return false;
    }
    const bool gzip = pread(fd, magic, 2, 0) == 2 && magic[0] == 0x1F && magic[1] == 0x8B;
    info->compressed = gzip;
    const uint64_t fileSize = static_cast<uint64_t>(st.st_size);
    // A gzip file's size is its trailer's (0, as set above, when it has none).
    if (!gzip)
        info->size = fileSize;
    else
        ReadGzipSize(fd, fileSize, &info->size);
    // zlib takes the descriptor over and closes it with the file.
    gLog = gzdopen(fd, "rb");
    if (gLog == nullptr) {
        close(fd);
        errno = ENOMEM;
        return false;
    }
    gzbuffer(gLog, 1 << 16);
    return true;
}

long ReadLogFile(uint8_t* out, size_t count) {
    if (gLog == nullptr) return -1;
    if (count > INT_MAX) count = INT_MAX;
    const int got = gzread(gLog, out, static_cast<unsigned>(count));
    if (got < 0) return -1;
    // A gzip stream cut short reads as its end by gzread; it is damage.
    if (got == 0) {
        int code = Z_OK;
        gzerror(gLog, &code);
        if (code != Z_OK && code != Z_STREAM_END) return -1;
    }
    return got;
}

bool RewindLogFile() {
    return gLog != nullptr && gzrewind(gLog) == 0;
}

void CloseLogFile() {
    if (gLog != nullptr) gzclose(gLog);
    gLog = nullptr;
}

}  // namespace trelvix::platform

// A receiver log read back from a file: plain, or gzip-compressed (read
// through zlib, which passes a plain file through unchanged). One log at a
// time, read by the one thread that plays it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace trelvix::platform {

struct LogFileInfo {
    bool compressed;  // gzip
    // The bytes of the log as it plays (after decompression); for a gzip file
    // the size its trailer gives, which is exact for a file of one member
    // under 4 GiB. 0 when it cannot be told.
    uint64_t size;
};

// Opens the log at path (UTF-8) for reading from its start; closes one still
// open. False with errno set when the file cannot be opened.
bool OpenLogFile(const char* path, LogFileInfo* info);
// Reads up to count bytes of the log: the number read, 0 at its end, -1 when
// the file cannot be read (a damaged gzip stream among others).
long ReadLogFile(uint8_t* out, size_t count);
// Back to the log's first byte.
bool RewindLogFile();
// Closes the log (nothing when none is open).
void CloseLogFile();

}  // namespace trelvix::platform

// The raw data log: a copy of every received byte, unchanged and in arrival
// order, in a file the user names. Opened and closed from the communication
// dialog (UI thread), written by the reader thread.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>

namespace trelvix {

// Asks the user for a file (the save-file dialog, proposing the local date
// and time as "yymmddhhmmss" with the default extension "log" and the file
// type of the protocol last recognised) and opens it. An existing file is
// replaced only when the user confirms it, and is then emptied first; for a
// symbolic link the question names the file it leads to, and a link to
// nothing is refused (back to the dialog). True
// when the log is open afterwards (a log already open stays open and is
// kept); false when the user cancelled ("CreateFile File" reported when the
// file could not be opened). UI thread.
bool OpenRawLog();
// Closes the log. True when an open log was closed without error; false when
// none was open or the close failed ("CloseHandle File"). The log is closed
// afterwards in every case. Any thread.
bool CloseRawLog();
// True while a log file is open.
bool RawLogIsOpen();
// Called by the reader thread with the bytes of each read while the log is
// open: writes them at once, after the bytes written before, in one system
// call unless the file takes fewer (the rest follows; an interrupted call is
// repeated). A failed write is reported ("WriteFile File") and closes the
// log; later bytes are not logged. Neither waits for a close nor allocates
// on its way.
void WriteRawLogBytes(const uint8_t* bytes, size_t count);
void WriteRawLogByte(uint8_t byte);  // one byte

// The call that writes the log's bytes, ::write when null (the default).
// Tests count the calls or make them short, interrupted or failing.
using RawLogWriteFunction = ssize_t (*)(int fd, const void* bytes, size_t count);
void SetRawLogWriteFunction(RawLogWriteFunction write);

// Program-start state: the log closed, ::write as its write (tests).
void ResetRawLog();

}  // namespace trelvix

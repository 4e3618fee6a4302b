// The raw data log: a copy of every received byte, unchanged and in arrival
// order, in a file the user names. Opened and closed from the communication
// dialog (UI thread), written by the reader thread.
#pragma once

#include <cstdint>

namespace trelvix {

// Asks the user for a file (the save-file dialog, proposing the local date
// and time as "yymmddhhmmss" with the default extension "log" and the file
// type of the protocol last recognised) and opens it. An existing file is
// replaced only when the user confirms it, and is then emptied first. True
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
// Called by the reader thread for every byte read while the log is open:
// writes it at once. A failed write is reported ("WriteFile File") and closes
// the log. Neither waits for a close nor allocates on its way.
void WriteRawLogByte(uint8_t byte);

// Program-start state: the log closed (tests).
void ResetRawLog();

}  // namespace trelvix

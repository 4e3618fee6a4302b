// The raw data log: a copy of every received byte in a file the user names.
#pragma once

#include <cstdint>

namespace trelvix {

// True while a log file is open.
bool RawLogIsOpen();
// Called by the reader thread for every byte read while the log is open.
void WriteRawLogByte(uint8_t byte);
void CloseRawLog();

}  // namespace trelvix

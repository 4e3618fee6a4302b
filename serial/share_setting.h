// Which share the program starts: `--share [ADDR:]PORT` on the command line,
// else the settings SharePort (a port from 0 to 65535; missing or -1: no
// share) and ShareAddress (an IPv4 address as a number; missing: 127.0.0.1).
// And the share as the status bar tells of it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace trelvix {

// The share the option names (nullptr: the one the settings name, if any) is
// started. True when none is asked for or it runs; false with the reason in
// error. UI thread.
bool StartConfiguredShare(const char* option, char* error, size_t errorSize);

// Starts the share on the port, on the address the setting ShareAddress
// names (127.0.0.1 when it is missing). UI thread.
bool StartShareOnPort(uint16_t port, char* error, size_t errorSize);

// "sharing on 127.0.0.1:2947, 2 clients" while a share runs, "" otherwise.
// Returns its length.
size_t FormatShareStatus(char* text, size_t size);

}  // namespace trelvix

// Port discovery: what each of the communication dialog's ten port entries
// ("COM0:" ... "COM9:") stands for, read from the device registry, and which
// COM numbers belong to infrared drivers.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "platform/ui.h"

namespace trelvix {

// A list entry is built in 64 code units (terminator included); a friendly
// name that does not fit after "COM<N>: " is cut to fit.
constexpr size_t kPortEntryUnits = 64;
// "\parms" and "Bind" lead from one driver key to another; a registry whose
// keys lead back to an earlier one would never end the search, so it stops
// after this many steps.
constexpr int kDriverChainLimit = 8;

// The COM number of the driver key named "IrCOMM", and of the raw infrared
// port; -1 until discovery finds them, then kept for the rest of the program.
extern std::atomic<int8_t> irCommPortNumber;
extern std::atomic<int8_t> rawIrPortNumber;

// Replaces list entries of the dialog's port list from the driver keys under
// keyPath (under HKEY_LOCAL_MACHINE): "COM<N>: <FriendlyName or key name>".
void AddRegisteredPorts(platform::DialogId dialog, const char16_t* keyPath);
// Finds the COM port served by the communication driver "\Comm\<driverName>"
// and writes "COM<N>:" into out (cap units; out starts empty). Returns the
// length of out.
size_t FindCommPort(const char16_t* driverName, char16_t* out, size_t cap);
// Finds the raw infrared port (driver "IrDA"), notes its number and marks its
// entry "COM<N>: Raw IR" when the entry is still plain.
void AddRawIrPort(platform::DialogId dialog);

// Both port numbers back to -1 (program start).
void ResetPortDiscovery();

}  // namespace trelvix

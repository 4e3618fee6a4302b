// What the system says about itself, for the serial port report: the
// operating system's name, release and version numbers, the machine, and the
// vendor and model of the device where the firmware names them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace trelvix::platform {

constexpr size_t kSystemTextBytes = 256;

// Texts are UTF-8 as the system gives them, without line ends or control
// characters; an empty text means the system has none.
struct SystemInfo {
    uint32_t major, minor, build;        // the release's first three numbers (0 when missing)
    char release[kSystemTextBytes];      // the kernel release ("6.1.0-18-amd64")
    char platform[kSystemTextBytes];     // system name and machine ("Linux x86_64")
    char vendorModel[kSystemTextBytes];  // "LENOVO 20XW0055GE", or a device-tree model
};

// Fills info from uname and the firmware's texts (/sys/class/dmi/id/sys_vendor
// and product_name, else /proc/device-tree/model). What cannot be read is
// left empty.
void ReadSystemInfo(SystemInfo* info);

// The user's home folder: $HOME, else the one the user database gives; ""
// when neither names one.
std::string HomeFolder();

// The parts, for tests.
// The leading "a.b.c" numbers of a release text; missing ones are 0, a number
// beyond 32 bits stops at 4294967295.
void ParseReleaseNumbers(const char* release, uint32_t* major, uint32_t* minor, uint32_t* build);
// The vendor and model text under root ("" or "/": the real system), cut to
// cap - 1 bytes; "" when there is none.
void ReadVendorModel(const char* root, char* out, size_t cap);

// Test control: from now on ReadSystemInfo gives this; ResetSystemInfo
// returns it to the real system.
void SetFakeSystemInfo(const SystemInfo& info);
void ResetSystemInfo();

}  // namespace trelvix::platform

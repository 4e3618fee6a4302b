// The line under a failed port's message that says what the user can do:
// "COM5: has no device now", the group to join for a device the user may not
// open, the command that stops the program holding it. The window's boxes
// and the tools' standard error take it from here, so they say the same.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace trelvix::platform {

// Which step of using the port failed.
enum class PortStep : uint8_t {
    Open,     // opening the device
    SetRate,  // setting the line's rate (SetCommState)
};

// What is known about the failure: the error and what the hint names.
struct PortFailure {
    int error = 0;  // errno of the failed call
    PortStep step = PortStep::Open;
    std::string port;        // "COM5:"
    std::string device;      // the device path the port maps to; "" when none
    std::string remembered;  // the device the settings remember for the number
    uint32_t baudRate = 0;   // the rate asked for
    // The device's owner group and mode (EACCES), and whether the user is in
    // that group in the user database and in the groups this login has.
    std::string group;
    uint32_t mode = 0;
    bool inGroupDatabase = false;
    bool inGroupNow = false;
    std::vector<std::string> holders;  // command names of the programs that hold it
};

// A file's type and permissions as ls shows them: "crw-rw----".
std::string ModeText(uint32_t mode);

// The hint line for the failure; "" when there is nothing the user can do
// that the system's text does not already say. Plain ASCII.
std::string PortFailureHint(const PortFailure& failure);

// Gathers what the hint needs from the system (the port's device, its group
// and mode, the user's groups, the programs holding it) and makes the line.
// port: "COM5:"; baudRate: the rate asked for (SetRate).
PortFailure DescribePortFailure(int error, PortStep step, const std::string& port,
                                uint32_t baudRate);
std::string PortFailureHintFor(int error, PortStep step, const std::string& port,
                               uint32_t baudRate);

// The other programs that have the port's device open, for an open port
// that stays silent: another reader takes the bytes before we see them. Only
// for terminals, and no longer than the holder search's time limit (this
// runs on the UI thread). port: "COM5:". "" when none is found.
std::string OtherHoldersOfPort(const std::string& port);

}  // namespace trelvix::platform

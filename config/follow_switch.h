// Following the receiver after a protocol switch. The switch itself leaves
// the program's port as it is; once the command has left the transmit queue
// the user is asked whether to reopen the port at the receiver's new rate
// ("The receiver now talks SiRF binary at 38400 baud. Reopen COM9: at
// 38400?", Yes the default). Yes closes the port, opens it again at the new
// rate and waits up to five seconds for the new protocol; once it is heard
// the port and rate are remembered as an "Open" that answered remembers
// them, and when it is not a box says what to do. No leaves everything as it
// is. The waits are program timers, so the follow outlives the dialog that
// sent the switch.
#pragma once

#include <cstdint>

namespace trelvix {

// The program timers of the follow.
constexpr int kFollowSentTimer = 1;     // polls until the command has left the queue
constexpr int kFollowConfirmTimer = 2;  // polls for the new protocol after the reopen
constexpr unsigned kFollowPollMs = 50;
constexpr int kFollowSentPolls = 200;     // 10 seconds
constexpr int kFollowConfirmPolls = 100;  // 5 seconds

// The switch command to `protocol` (kProtocolSirf, kProtocolNmea) at
// `baudRate` has just been queued (UI thread). Nothing happens when no port
// is open (the command was dropped) or the port is at that rate already.
void FollowSwitch(uint8_t protocol, uint32_t baudRate);

// What the follow is doing (tests).
enum class FollowPhase : uint8_t { Idle, Sending, Confirming };
FollowPhase CurrentFollowPhase();

// Program-start state (tests).
void ResetFollowSwitch();

}  // namespace trelvix

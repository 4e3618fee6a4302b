// Reconnecting by itself: when the open port's device goes away (unplugged,
// a laptop suspended, a Bluetooth link dropped), the port stays open in the
// user's sense and is opened again, at the rate in use and with the same line
// settings, when the same device comes back under any /dev name.
//
// "The same device" is the identity the registry gives the port's number
// (ResolveComDevice): a device found on the machine by its stable id (USB
// serial number or socket, Bluetooth port), a key written by hand or by the
// simulator by the key's name. Another device that takes the number
// meanwhile is not opened, nor is a pseudo-terminal at the lost path until
// the key has been written again (the kernel gives a freed terminal's
// number to the next program that asks for one).
//
// Wiring, for any front end (the window, trelvix-console, trelvix-ctl):
//   SetReconnectWake(wake, context)  once: how to get back to the UI thread
//   ArmReconnect()                   after the user's open succeeded
//   ServiceReconnect()               on the UI thread whenever woken
//   EndReconnect()                   at the user's Close and at the end
// The wake is called from the reader thread (the device went away) or the
// watch's thread (something changed under /dev or in the registry); it must
// return at once and have ServiceReconnect called soon on the UI thread. A
// front end that runs ServiceReconnect from a loop of its own may leave it
// unset.
//
// While waiting, nothing runs but one thread blocked on the kernel's
// notifications (platform/device_watch.h); a Bluetooth receiver that does not
// answer is tried again every kBluetoothRetryMs, as no notification tells of
// its return, and one that is back but busy every kBusyRetryMs. While
// connected nothing of this runs at all.
#pragma once

#include <cstdint>

namespace trelvix {

constexpr uint32_t kBluetoothRetryMs = 5000;
// A device that is back but held by another program (EBUSY) is tried again
// this often until it opens or goes.
constexpr uint32_t kBusyRetryMs = 1000;

enum class ReconnectPhase : uint8_t {
    Off,       // not armed: a lost port is reported and stays lost, as ever
    Watching,  // armed, the port is open
    Waiting,   // the device went away: no handle, watching for its return
};

enum class AwayReason : uint8_t {
    Unplugged,      // it went away, or is not back yet
    BluetoothDown,  // a Bluetooth port that is there but whose link is down
};

struct ReconnectState {
    ReconnectPhase phase;
    AwayReason reason;
    char16_t name[8];      // "COM5:"
    bool otherDevice;      // another device has the number now (not opened)
    uint32_t reconnects;   // since armed
    uint32_t awaySeconds;  // how long it was away last time
    // The local time it came back last: the gap in the data (the raw log
    // holds bytes only, so the gap is noted here, not in the log).
    uint8_t backHour, backMinute, backSecond;
};

using ReconnectWake = void (*)(void* context);
void SetReconnectWake(ReconnectWake wake, void* context);

// For the open port (UI thread): false when no port is open or its number
// names no device the registry knows (nothing armed then).
bool ArmReconnect();
// Ends the waiting or the watching (UI thread). The port itself is the
// caller's: a port that is open stays open.
void EndReconnect();
// Takes what the wake was for (UI thread): a lost port is closed and waited
// for; a change while waiting looks whether the device is back and opens it.
// True when the state changed (a front end redraws its status then).
bool ServiceReconnect();

// The port is away and waited for (UI thread): for the user it is open.
bool ReconnectWaiting();
void ReadReconnectState(ReconnectState* state);

// Program-start state (tests): nothing armed, no watch, no wake.
void ResetPortReconnect();

}  // namespace trelvix

#include "serial/port_reconnect.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <iterator>
#include <mutex>
#include <string>

#include "framing/port_handle.h"
#include "framing/receive_framer.h"
#include "platform/clock.h"
#include "platform/device_watch.h"
#include "platform/registry.h"
#include "platform/serial_port_device.h"
#include "platform/system_error.h"
#include "platform/text.h"
#include "serial/port_connection.h"

namespace trelvix {

namespace {

// The front end's way back to its UI thread.
std::mutex gWakeLock;
ReconnectWake gWake = nullptr;  // under gWakeLock
void* gWakeContext = nullptr;   // under gWakeLock

// Set on the reader thread (the port went away) and the watch's thread
// (something changed); taken on the UI thread.
std::atomic<bool> gArmed{false};
std::atomic<bool> gLost{false};
std::atomic<uint32_t> gLostError{0};
std::atomic<bool> gLook{false};

// UI thread only.
struct Armed {
    ReconnectPhase phase = ReconnectPhase::Off;
    AwayReason reason = AwayReason::Unplugged;
    char16_t name[8] = {};
    int number = -1;
    uint32_t baudRate = 0;
    std::string identity;
    std::string devicePath;  // where it was last
    platform::RegistryFileStamp registryWhenAway;
    bool otherDevice = false;
    uint32_t reconnects = 0;
    uint32_t awayTick = 0;  // TickCount when it went away last
    uint32_t awaySeconds = 0;
    platform::TimeOfDay backTime{};
};
Armed gArmedPort;

void Wake() {
    std::lock_guard<std::mutex> guard(gWakeLock);
    if (gWake != nullptr) gWake(gWakeContext);
}

// A failure that means the device (or its link) is gone, not a fault of this
// program: a hang-up, a removed device, a Bluetooth link that dropped.
bool DeviceGone(uint32_t error) {
    switch (error) {
        case EIO:
        case ENXIO:
        case ENODEV:
        case ENOENT:
        case EPIPE:
        case EHOSTDOWN:
        case EHOSTUNREACH:
        case ENOTCONN:
        case ECONNRESET:
        case ECONNABORTED:
        case ECONNREFUSED:
        case ETIMEDOUT:
            return true;
        default:
            return false;
    }
}

// An open that failed because a Bluetooth port's link is down: the port is
// bound, the receiver does not answer.
bool BluetoothDown(uint32_t error) {
    return error == EHOSTDOWN || error == EHOSTUNREACH || error == ECONNREFUSED ||
           error == ETIMEDOUT || error == ENOTCONN || error == ECONNRESET;
}

// Reader thread: the armed port failed under it.
bool OnPortLost(uint32_t error) {
    if (!gArmed.load(std::memory_order_acquire) || !DeviceGone(error)) return false;
    gLostError.store(error, std::memory_order_relaxed);
    gLost.store(true, std::memory_order_release);
    Wake();
    return true;
}

// Watch thread: something changed under /dev or in the registry.
void OnDeviceChange(void*) {
    gLook.store(true, std::memory_order_release);
    Wake();
}

// Opens the device again when the same one has the number. True when the
// state changed.
bool LookForDevice() {
    Armed& a = gArmedPort;
    std::string path, identity;
    if (!platform::ResolveComDevice(a.number, &path, &identity)) {
        const bool changed = a.otherDevice;
        a.otherDevice = false;
        return changed;
    }
    if (identity != a.identity) {
        const bool changed = !a.otherDevice;
        a.otherDevice = true;
        return changed;
    }
    a.otherDevice = false;
    // A pseudo-terminal does not come back by itself: once its other side
    // has closed, the kernel hands its number to whichever program asks for
    // a terminal next. The same /dev/pts/N is the receiver again only when
    // the key was written since it went away (a simulator registered again,
    // which often gets the same number).
    if (path.rfind("/dev/pts/", 0) == 0 && path == a.devicePath &&
        platform::StampRegistryFile() == a.registryWhenAway)
        return false;
    if (!ReopenPort(a.name, a.baudRate)) {
        const uint32_t error = platform::GetLastError();
        const AwayReason reason =
            BluetoothDown(error) ? AwayReason::BluetoothDown : AwayReason::Unplugged;
        // Nothing tells when a Bluetooth receiver is in range again, nor when
        // a program that probes a new device (ModemManager) lets it go: those
        // are tried again after a while. A node udev has not set up yet
        // (EACCES) is set up next, and that is a change that wakes us.
        platform::SetDeviceWatchRetry(reason == AwayReason::BluetoothDown ? kBluetoothRetryMs
                                      : error == EBUSY                    ? kBusyRetryMs
                                                                          : 0);
        const bool changed = reason != a.reason;
        a.reason = reason;
        return changed;
    }
    platform::StopDeviceWatch();
    a.devicePath = path;
    a.phase = ReconnectPhase::Watching;
    a.reason = AwayReason::Unplugged;
    ++a.reconnects;
    a.awaySeconds = (platform::TickCount() - a.awayTick + 500) / 1000;
    a.backTime = platform::LocalTimeOfDay();
    gArmed.store(true, std::memory_order_release);
    return true;
}

// The port went away: its dead handle is closed (the kernel can free the
// device) and its return is watched for.
void StartWaiting() {
    Armed& a = gArmedPort;
    gArmed.store(false, std::memory_order_release);
    StopPort();
    // The unit the framer was collecting ends with the device: the returning
    // device's first sentence is not taken for its tail.
    ReceiveFramer.state = FramerState::Hunt;
    a.phase = ReconnectPhase::Waiting;
    const struct stat gone {};  // the device is away: its name tells
    a.reason = BluetoothDown(gLostError.load(std::memory_order_relaxed)) &&
                       platform::serial_detail::IsRfcomm(a.devicePath, gone)
                   ? AwayReason::BluetoothDown
                   : AwayReason::Unplugged;
    a.awayTick = platform::TickCount();
    a.registryWhenAway = platform::StampRegistryFile();
    a.otherDevice = false;
    gLook.store(false, std::memory_order_release);
    if (!platform::StartDeviceWatch(a.devicePath.c_str(), OnDeviceChange, nullptr)) {
        // No notifications to be had: the port stays lost, as without the
        // reconnect.
        a.phase = ReconnectPhase::Off;
        return;
    }
    // It may be back already (a quick replug, a suspend's short gap).
    LookForDevice();
}

}  // namespace

void SetReconnectWake(ReconnectWake wake, void* context) {
    std::lock_guard<std::mutex> guard(gWakeLock);
    gWake = wake;
    gWakeContext = context;
}

bool ArmReconnect() {
    EndReconnect();
    const char16_t* name = OpenPortName();
    const int number = platform::serial_detail::ComPortIndex(name);
    if (!PortIsOpen() || number < 0) return false;
    Armed& a = gArmedPort;
    std::string path, identity;
    if (!platform::ResolveComDevice(number, &path, &identity)) return false;
    a = Armed{};
    platform::Utf16Copy(a.name, std::size(a.name), name);
    a.number = number;
    a.baudRate = PortConnection.portDcb.BaudRate;
    a.identity = identity;
    a.devicePath = path;
    a.phase = ReconnectPhase::Watching;
    gLost.store(false, std::memory_order_release);
    SetPortLostHandler(OnPortLost);
    gArmed.store(true, std::memory_order_release);
    return true;
}

void EndReconnect() {
    gArmed.store(false, std::memory_order_release);
    platform::StopDeviceWatch();
    gLost.store(false, std::memory_order_release);
    gLook.store(false, std::memory_order_release);
    gArmedPort.phase = ReconnectPhase::Off;
}

bool ServiceReconnect() {
    Armed& a = gArmedPort;
    switch (a.phase) {
        case ReconnectPhase::Off:
            return false;
        case ReconnectPhase::Watching:
            if (gLost.exchange(false, std::memory_order_acq_rel)) {
                StartWaiting();
                return true;
            }
            // Closed by someone else (the dialog's Close, a search): nothing
            // more to watch.
            if (!PortIsOpen()) {
                EndReconnect();
                return true;
            }
            return false;
        case ReconnectPhase::Waiting:
            if (!gLook.exchange(false, std::memory_order_acq_rel)) return false;
            return LookForDevice();
    }
    return false;
}

bool ReconnectWaiting() {
    return gArmedPort.phase == ReconnectPhase::Waiting;
}

void ReadReconnectState(ReconnectState* state) {
    const Armed& a = gArmedPort;
    *state = ReconnectState{};
    state->phase = a.phase;
    state->reason = a.reason;
    std::memcpy(state->name, a.name, sizeof state->name);
    state->otherDevice = a.otherDevice;
    state->reconnects = a.reconnects;
    state->awaySeconds = a.awaySeconds;
    state->backHour = static_cast<uint8_t>(a.backTime.hour);
    state->backMinute = static_cast<uint8_t>(a.backTime.minute);
    state->backSecond = static_cast<uint8_t>(a.backTime.second);
}

void ResetPortReconnect() {
    EndReconnect();
    SetPortLostHandler(nullptr);
    SetReconnectWake(nullptr, nullptr);
    gArmedPort = Armed{};
}

}  // namespace trelvix

// A watch for a serial device coming back: the kernel's own notifications
// (inotify) on the folders where a device node or its name can appear, so
// that nothing runs while nothing changes.
//
// Watched: /dev (USB serial and modem nodes appear there, under any name, and
// change owner and mode once udev has set them up), the folder of the device
// path the port last had (/dev/serial/by-id, or where a hand-written key
// points; while that folder is gone, the nearest folder above it that is
// there; not /dev/pts, which changes with every terminal opened), and the
// registry file in its folder (a key written by hand or by the simulator maps
// the number to a device, a pseudo-terminal among them). In /dev only nodes
// made, moved or set up count: programs write to /dev/null all the time.
//
// One watch at a time. The callback runs on the watch's own thread, once per
// batch of changes, and must return at once (set a flag, wake someone).
#pragma once

#include <cstdint>

namespace trelvix::platform {

using DeviceWatchCallback = void (*)(void* context);

// Starts the watch; false (last error set) when it cannot be made. A watch
// already running is stopped first.
bool StartDeviceWatch(const char* devicePath, DeviceWatchCallback callback, void* context);
// With ms > 0 the callback also runs every ms milliseconds while nothing
// changes: for a device the kernel tells nothing about when it returns (a
// Bluetooth receiver coming back into range). 0: only on changes.
void SetDeviceWatchRetry(uint32_t ms);
// Ends the watch: returns once its thread has ended and its descriptors are
// closed; no callback runs after it. Nothing when no watch runs.
void StopDeviceWatch();
bool DeviceWatchRunning();

}  // namespace trelvix::platform

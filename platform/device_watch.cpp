#include "platform/device_watch.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <string>
#include <thread>

#include "platform/registry.h"
#include "platform/system_error.h"

namespace trelvix::platform {

namespace {

// What makes a device (or its name) appear in a folder: a node or link made
// or moved there, a node's owner or mode set by udev. (Not a file closed
// after writing: every program that writes to /dev/null does that.)
constexpr uint32_t kDeviceEvents = IN_CREATE | IN_MOVED_TO | IN_ATTRIB;
// The registry file replaced (a save) or written in place (by hand).
constexpr uint32_t kRegistryEvents = IN_MOVED_TO | IN_CLOSE_WRITE;

struct Watch {
    std::thread thread;
    int inotifyFd = -1;
    int kickFd = -1;  // stop or new retry time
    std::string devicePath;
    std::string registryFolder;
    std::string registryName;  // the file's name in its folder
    // The registry folder's watch, when it is not also a device folder's:
    // there only the registry file's own changes count.
    int registryOnly = -1;
    DeviceWatchCallback callback = nullptr;
    void* context = nullptr;
};
Watch gWatch;  // started and stopped on one thread
std::atomic<bool> gStop{false};
std::atomic<uint32_t> gRetryMs{0};

std::string Folder(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

bool IsFolder(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The folder itself, or while it is gone the nearest one above it that is
// there: its creation is the change to look for.
std::string FolderOrAbove(std::string folder) {
    while (!folder.empty() && !IsFolder(folder)) {
        if (folder == "/") return std::string();
        folder = Folder(folder);
    }
    return folder;
}

// Adding a watch that exists already changes nothing; a folder that came
// since is watched from now on. A folder that is both kinds gets both masks.
void AddWatches(Watch& w) {
    // A pseudo-terminal comes back only as a new one that a key names anew:
    // the registry's change tells of it, and /dev/pts changes whenever any
    // terminal opens.
    std::string deviceFolder =
        w.devicePath.empty() ? std::string() : FolderOrAbove(Folder(w.devicePath));
    if (deviceFolder == "/dev/pts") deviceFolder.clear();
    inotify_add_watch(w.inotifyFd, "/dev", kDeviceEvents);
    if (!deviceFolder.empty()) inotify_add_watch(w.inotifyFd, deviceFolder.c_str(), kDeviceEvents);
    w.registryOnly = -1;
    const std::string registryFolder = FolderOrAbove(w.registryFolder);
    if (registryFolder.empty()) return;
    const bool alsoDevices = registryFolder == "/dev" || registryFolder == deviceFolder;
    const int wd = inotify_add_watch(
        w.inotifyFd, registryFolder.c_str(),
        alsoDevices ? kDeviceEvents | kRegistryEvents : kRegistryEvents | IN_CREATE);
    // While the registry's folder is not there, its parent's creation of it
    // counts, whatever its name.
    if (!alsoDevices && registryFolder == w.registryFolder) w.registryOnly = wd;
}

// Whether the batch of events tells of a change that may bring a device.
bool Relevant(const Watch& w, const char* events, ssize_t length) {
    for (const char* p = events; p < events + length;) {
        const auto* e = reinterpret_cast<const inotify_event*>(p);
        p += sizeof(inotify_event) + e->len;
        if ((e->mask & IN_Q_OVERFLOW) != 0) return true;
        if (e->wd != w.registryOnly) return true;
        if (e->len > 0 && w.registryName == e->name) return true;
    }
    return false;
}

void Run(Watch* w) {
    alignas(inotify_event) char events[4096];
    for (;;) {
        // Looked at before each wait: the read of the kick below may take a
        // stop's kick together with a retry's, and the stop must not wait
        // for a change that never comes.
        if (gStop.load(std::memory_order_acquire)) return;
        const uint32_t retry = gRetryMs.load(std::memory_order_acquire);
        pollfd p[2] = {{w->inotifyFd, POLLIN, 0}, {w->kickFd, POLLIN, 0}};
        const int r = ::poll(p, 2, retry > 0 ? static_cast<int>(retry) : -1);
        if (r < 0) {
            if (errno == EINTR) continue;
            return;
        }
        if (gStop.load(std::memory_order_acquire)) return;
        if ((p[1].revents & POLLIN) != 0) {
            uint64_t value;
            [[maybe_unused]] ssize_t n = ::read(w->kickFd, &value, sizeof value);
            if ((p[0].revents & POLLIN) == 0) continue;  // a new retry time only
        }
        if ((p[0].revents & POLLIN) != 0) {
            // The whole batch at once: one look at the devices serves it.
            bool relevant = false;
            for (ssize_t n; (n = ::read(w->inotifyFd, events, sizeof events)) > 0;)
                relevant = Relevant(*w, events, n) || relevant;
            if (!relevant) continue;
            AddWatches(*w);
        }
        w->callback(w->context);
    }
}

void CloseDescriptors(Watch* w) {
    if (w->inotifyFd >= 0) ::close(w->inotifyFd);
    if (w->kickFd >= 0) ::close(w->kickFd);
    w->inotifyFd = -1;
    w->kickFd = -1;
}

void Kick() {
    if (gWatch.kickFd < 0) return;
    const uint64_t one = 1;
    [[maybe_unused]] ssize_t n = ::write(gWatch.kickFd, &one, sizeof one);
}

}  // namespace

bool StartDeviceWatch(const char* devicePath, DeviceWatchCallback callback, void* context) {
    StopDeviceWatch();
    Watch& w = gWatch;
    w.inotifyFd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    w.kickFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (w.inotifyFd < 0 || w.kickFd < 0) {
        const int error = errno;
        CloseDescriptors(&w);
        SetLastError(static_cast<uint32_t>(error));
        return false;
    }
    w.devicePath = devicePath != nullptr ? devicePath : "";
    const std::string registry = RegistryFilePath();
    w.registryFolder = registry.empty() ? std::string() : Folder(registry);
    w.registryName = registry.empty() ? std::string() : registry.substr(registry.rfind('/') + 1);
    w.callback = callback;
    w.context = context;
    AddWatches(w);
    gStop.store(false, std::memory_order_release);
    try {
        w.thread = std::thread(Run, &w);
    } catch (const std::system_error& e) {
        CloseDescriptors(&w);
        SetLastError(static_cast<uint32_t>(e.code().value()));
        return false;
    }
    return true;
}

void SetDeviceWatchRetry(uint32_t ms) {
    gRetryMs.store(ms, std::memory_order_release);
    Kick();
}

void StopDeviceWatch() {
    Watch& w = gWatch;
    if (!w.thread.joinable()) return;
    gStop.store(true, std::memory_order_release);
    Kick();
    w.thread.join();
    CloseDescriptors(&w);
    gRetryMs.store(0, std::memory_order_release);
}

bool DeviceWatchRunning() {
    return gWatch.thread.joinable();
}

}  // namespace trelvix::platform

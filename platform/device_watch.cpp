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
// or moved there, a file closed after writing (the registry when it is not
// replaced), a node's owner or mode set by udev.
constexpr uint32_t kFolderEvents = IN_CREATE | IN_MOVED_TO | IN_ATTRIB | IN_CLOSE_WRITE;

struct Watch {
    std::thread thread;
    int inotifyFd = -1;
    int kickFd = -1;  // stop or new retry time
    std::string devicePath;
    std::string registryFolder;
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
void WatchFolderOrAbove(int fd, std::string folder) {
    while (!folder.empty() && !IsFolder(folder)) {
        if (folder == "/") return;
        folder = Folder(folder);
    }
    if (!folder.empty()) inotify_add_watch(fd, folder.c_str(), kFolderEvents);
}

// Adding a watch that exists already changes nothing; a folder that came
// since is watched from now on.
void AddWatches(const Watch& w) {
    inotify_add_watch(w.inotifyFd, "/dev", kFolderEvents);
    if (!w.devicePath.empty()) WatchFolderOrAbove(w.inotifyFd, Folder(w.devicePath));
    if (!w.registryFolder.empty()) WatchFolderOrAbove(w.inotifyFd, w.registryFolder);
}

void Run(Watch* w) {
    alignas(inotify_event) char events[4096];
    for (;;) {
        const uint32_t retry = gRetryMs.load(std::memory_order_acquire);
        pollfd p[2] = {{w->inotifyFd, POLLIN, 0}, {w->kickFd, POLLIN, 0}};
        const int r = ::poll(p, 2, retry > 0 ? static_cast<int>(retry) : -1);
        if (r < 0 && errno != EINTR) return;
        if (gStop.load(std::memory_order_acquire)) return;
        if (r > 0 && (p[1].revents & POLLIN) != 0) {
            uint64_t value;
            [[maybe_unused]] ssize_t n = ::read(w->kickFd, &value, sizeof value);
            if ((p[0].revents & POLLIN) == 0) continue;  // a new retry time only
        }
        if (r > 0 && (p[0].revents & POLLIN) != 0) {
            // The whole batch at once: one look at the devices serves it.
            while (::read(w->inotifyFd, events, sizeof events) > 0) {
            }
            AddWatches(*w);
        }
        if (r == 0 || (r > 0 && (p[0].revents & POLLIN) != 0)) w->callback(w->context);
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

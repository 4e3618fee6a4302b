#include "platform/port_hint.h"

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/registry.h"
#include "platform/serial_port_device.h"

namespace trelvix::platform {

namespace {

// The port's number in "COM5:", or -1.
int PortIndex(const std::string& port) {
    if (port.size() < 4 || port.compare(0, 3, "COM") != 0) return -1;
    if (port[3] < '0' || port[3] > '9') return -1;
    return port[3] - '0';
}

// The device the settings remember, as a user reads it: the stable id
// without its kind ("usb-067b:2303-ABC-if00-port0").
std::string ReadableDeviceId(const std::string& id) {
    const size_t colon = id.find(':');
    if (colon != std::string::npos &&
        (id.compare(0, 4, "tty:") == 0 || id.compare(0, 5, "gnss:") == 0))
        return id.substr(colon + 1);
    return id;
}

std::string NoDeviceHint(const PortFailure& f) {
    std::string hint = f.port + " has no device now";
    if (!f.device.empty()) {
        hint += ": " + f.device + " is gone";
    } else if (!f.remembered.empty()) {
        hint += " (it was " + ReadableDeviceId(f.remembered) + ")";
    }
    return hint + ". Plug the receiver in, or pick a port with a device in Comm.";
}

std::string AccessHint(const PortFailure& f) {
    const std::string what = f.device.empty() ? f.port : f.device;
    if (f.group.empty())
        return "You may not open " + what +
               ". Serial devices usually belong to the group dialout: run `sudo adduser $USER "
               "dialout`, then log out and in again.";
    std::string hint = what + " is " + ModeText(f.mode) + ", group " + f.group;
    if (f.group == "root") {
        // Nobody but root may open it: no group to join.
        return hint +
               "; only root may open it. Give it a group you are in (a udev rule, or "
               "`sudo chmod a+rw " +
               what + "` until it is unplugged).";
    }
    if (f.inGroupDatabase && !f.inGroupNow)
        return hint + ": you are in " + f.group +
               " but this login is not yet. Log out and in again.";
    if ((f.mode & 0060u) != 0060u)
        return hint + ", which may not read and write it: `sudo chmod g+rw " + what + "`.";
    return hint + ": run `sudo adduser $USER " + f.group + "`, then log out and in again.";
}

std::string BusyHint(const PortFailure& f) {
    for (const std::string& holder : f.holders) {
        if (holder == "gpsd")
            return "gpsd has it. Stop gpsd: `sudo systemctl stop gpsd.socket gpsd`.";
        if (holder == "ModemManager")
            return "ModemManager has it. Stop it: `sudo systemctl stop ModemManager`.";
    }
    if (!f.holders.empty()) return "Close " + f.holders.front() + " first, then open again.";
    return "Another program has it open. Close that program first.";
}

}  // namespace

std::string ModeText(uint32_t mode) {
    std::string text = S_ISCHR(mode)    ? "c"
                       : S_ISDIR(mode)  ? "d"
                       : S_ISFIFO(mode) ? "p"
                       : S_ISLNK(mode)  ? "l"
                       : S_ISBLK(mode)  ? "b"
                                        : "-";
    const char* letters = "rwxrwxrwx";
    for (int i = 0; i < 9; ++i) text += (mode & (0400u >> i)) != 0 ? letters[i] : '-';
    return text;
}

std::string PortFailureHint(const PortFailure& f) {
    if (f.step == PortStep::SetRate) {
        if (f.error == EINVAL)
            return "The port does not take " + std::to_string(f.baudRate) +
                   " baud. Pick another rate.";
        return std::string();
    }
    switch (f.error) {
        case ENOENT:
        case ENXIO:
            return NoDeviceHint(f);
        case EACCES:
        case EPERM:
            return AccessHint(f);
        case EBUSY:
            return BusyHint(f);
        case ENODEV:
        case ENOTTY:
            return (f.device.empty() ? f.port : f.device) + " is not a serial port. Map " + f.port +
                   " to a serial device.";
        default:
            return std::string();
    }
}

PortFailure DescribePortFailure(int error, PortStep step, const std::string& port,
                                uint32_t baudRate) {
    PortFailure f;
    f.error = error;
    f.step = step;
    f.port = port;
    f.baudRate = baudRate;
    const int index = PortIndex(port);
    if (index < 0) return f;
    // What the lookups below leave in the last error is not the failure's.
    const int saved = errno;
    std::string path;
    if (ResolveComPort(index, &path)) f.device = path;
    std::string id;
    if (RememberedComDevice(index, &id)) f.remembered = id;
    struct stat st {};
    if (!f.device.empty() && stat(f.device.c_str(), &st) == 0) {
        f.mode = st.st_mode;
        if (const group* g = getgrgid(st.st_gid)) {
            f.group = g->gr_name;
            const passwd* me = getpwuid(getuid());
            f.inGroupDatabase = me != nullptr && me->pw_gid == st.st_gid;
            for (char** member = g->gr_mem; !f.inGroupDatabase && *member != nullptr; ++member)
                f.inGroupDatabase = me != nullptr && std::strcmp(*member, me->pw_name) == 0;
        }
        gid_t groups[256];
        const int count = getgroups(256, groups);
        f.inGroupNow = getegid() == st.st_gid;
        for (int i = 0; i < count && !f.inGroupNow; ++i) f.inGroupNow = groups[i] == st.st_gid;
        if (error == EBUSY && S_ISCHR(st.st_mode)) {
            serial_detail::DeviceHolder holders[4];
            const size_t found = serial_detail::ListBusyTerminalHolders(st.st_rdev, holders, 4);
            for (size_t i = 0; i < found && i < 4; ++i) f.holders.push_back(holders[i].name);
        }
    }
    errno = saved;
    return f;
}

std::string OtherHoldersOfPort(const std::string& port) {
    const int index = PortIndex(port);
    std::string path;
    struct stat st {};
    if (index < 0 || !ResolveComPort(index, &path) || stat(path.c_str(), &st) != 0 ||
        !S_ISCHR(st.st_mode))
        return "";
    serial_detail::DeviceHolder holders[4];
    bool complete = true;
    const size_t found = serial_detail::ListBusyTerminalHolders(st.st_rdev, holders, 4, &complete);
    return serial_detail::HolderList(holders, found, 4, complete);
}

std::string PortFailureHintFor(int error, PortStep step, const std::string& port,
                               uint32_t baudRate) {
    return PortFailureHint(DescribePortFailure(error, step, port, baudRate));
}

}  // namespace trelvix::platform

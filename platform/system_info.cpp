#include "platform/system_info.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace trelvix::platform {

namespace {

std::mutex gFakeLock;
bool gFakeSet = false;   // under gFakeLock
SystemInfo gFakeInfo{};  // under gFakeLock

// Copies text into out (capacity cap) up to its first line end or NUL, other
// control characters made spaces, trailing spaces dropped.
void CleanText(const char* text, size_t length, char* out, size_t cap) {
    if (cap == 0) return;
    size_t n = 0;
    for (size_t i = 0; i < length && n + 1 < cap; ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == 0 || c == '\n' || c == '\r') break;
        out[n++] = c < 0x20 || c == 0x7F ? ' ' : static_cast<char>(c);
    }
    while (n > 0 && out[n - 1] == ' ') --n;
    out[n] = 0;
}

// The cleaned start of a small file; "" when it cannot be read. A file that
// is not regular (a FIFO put in its place) is not waited on.
void ReadTextFile(const char* root, const char* path, char* out, size_t cap) {
    out[0] = 0;
    char full[512];
    std::snprintf(full, sizeof full, "%s%s", root, path);
    const int fd = ::open(full, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return;
    char buffer[kSystemTextBytes];
    ssize_t got;
    do {
        got = ::read(fd, buffer, sizeof buffer);
    } while (got < 0 && errno == EINTR);
    ::close(fd);
    if (got > 0) CleanText(buffer, static_cast<size_t>(got), out, cap);
}

}  // namespace

std::string HomeFolder() {
    const char* envHome = std::getenv("HOME");
    if (envHome != nullptr && *envHome != '\0') return envHome;
    struct passwd pw;
    struct passwd* result = nullptr;
    char buffer[4096];
    if (::getpwuid_r(::getuid(), &pw, buffer, sizeof buffer, &result) == 0 && result != nullptr &&
        result->pw_dir != nullptr)
        return result->pw_dir;
    return std::string();
}

void ParseReleaseNumbers(const char* release, uint32_t* major, uint32_t* minor, uint32_t* build) {
    uint32_t* parts[3] = {major, minor, build};
    for (uint32_t* p : parts) *p = 0;
    const char* c = release;
    for (uint32_t* p : parts) {
        if (*c < '0' || *c > '9') return;
        uint64_t value = 0;
        for (; *c >= '0' && *c <= '9'; ++c) {
            value = value * 10 + static_cast<uint64_t>(*c - '0');
            if (value > 0xFFFFFFFFu) value = 0xFFFFFFFFu;
        }
        *p = static_cast<uint32_t>(value);
        if (*c != '.') return;
        ++c;
    }
}

void ReadVendorModel(const char* root, char* out, size_t cap) {
    if (cap == 0) return;
    out[0] = 0;
    if (root == nullptr || std::strcmp(root, "/") == 0) root = "";
    char vendor[kSystemTextBytes];
    char product[kSystemTextBytes];
    ReadTextFile(root, "/sys/class/dmi/id/sys_vendor", vendor, sizeof vendor);
    ReadTextFile(root, "/sys/class/dmi/id/product_name", product, sizeof product);
    if (vendor[0] != 0 || product[0] != 0) {
        std::snprintf(out, cap, "%s%s%s", vendor, vendor[0] != 0 && product[0] != 0 ? " " : "",
                      product);
        return;
    }
    ReadTextFile(root, "/proc/device-tree/model", out, cap);
}

void ReadSystemInfo(SystemInfo* info) {
    {
        std::lock_guard<std::mutex> guard(gFakeLock);
        if (gFakeSet) {
            *info = gFakeInfo;
            return;
        }
    }
    std::memset(info, 0, sizeof *info);
    struct utsname names {};
    if (::uname(&names) == 0) {
        CleanText(names.release, sizeof names.release, info->release, sizeof info->release);
        char sysname[sizeof names.sysname];
        char machine[sizeof names.machine];
        CleanText(names.sysname, sizeof names.sysname, sysname, sizeof sysname);
        CleanText(names.machine, sizeof names.machine, machine, sizeof machine);
        std::snprintf(info->platform, sizeof info->platform, "%s%s%s", sysname,
                      sysname[0] != 0 && machine[0] != 0 ? " " : "", machine);
    }
    ParseReleaseNumbers(info->release, &info->major, &info->minor, &info->build);
    ReadVendorModel("", info->vendorModel, sizeof info->vendorModel);
}

void SetFakeSystemInfo(const SystemInfo& info) {
    std::lock_guard<std::mutex> guard(gFakeLock);
    gFakeInfo = info;
    gFakeSet = true;
}

void ResetSystemInfo() {
    std::lock_guard<std::mutex> guard(gFakeLock);
    gFakeSet = false;
}

}  // namespace trelvix::platform

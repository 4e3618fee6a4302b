// Pseudo-terminals for the serial tests: the test holds the master side (the
// receiver's end of the cable), the program opens the slave as a COM port
// that the registry file maps to it.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "platform/registry.h"
#include "platform/ui.h"
#include "serial/port_connection.h"
#include "support/reset.h"
#include "support/wait.h"

using namespace trelvix;

namespace serial_test {

// The master side of a fresh pseudo-terminal; the slave stays closed until
// the program opens it by path.
struct Pty {
    int master = -1;
    std::string slavePath;

    Pty() {
        int slave = -1;
        char name[128] = {};
        if (openpty(&master, &slave, name, nullptr, nullptr) != 0) return;
        slavePath = name;
        // The master in raw mode too: what the program writes arrives as is.
        termios t{};
        tcgetattr(master, &t);
        cfmakeraw(&t);
        tcsetattr(master, TCSANOW, &t);
        close(slave);
        fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
    }
    ~Pty() { CloseMaster(); }
    Pty(const Pty&) = delete;
    Pty& operator=(const Pty&) = delete;

    bool Ok() const { return master >= 0; }

    void CloseMaster() {
        if (master >= 0) close(master);
        master = -1;
    }

    // Writes everything (waiting while the line's buffer is full).
    bool Write(const std::string& bytes) const {
        const Deadline deadline;
        size_t done = 0;
        while (done < bytes.size()) {
            ssize_t n = write(master, bytes.data() + done, bytes.size() - done);
            if (n > 0) {
                done += static_cast<size_t>(n);
                continue;
            }
            pollfd p{master, POLLOUT, 0};
            if (deadline.Passed() || poll(&p, 1, deadline.RemainingMs()) <= 0) return false;
        }
        return true;
    }

    // Reads until n bytes came (fewer only when the line ends or the wait
    // hangs). Whether nothing came can't be seen this way: a test shows that
    // by what comes next.
    std::string Read(size_t n) const {
        const Deadline deadline;
        std::string out;
        char buffer[512];
        while (out.size() < n) {
            pollfd p{master, POLLIN, 0};
            if (deadline.Passed() || poll(&p, 1, deadline.RemainingMs()) <= 0) break;
            ssize_t got = read(master, buffer, std::min(sizeof buffer, n - out.size()));
            if (got <= 0) break;
            out.append(buffer, static_cast<size_t>(got));
        }
        return out;
    }

    // The line settings as the other side sees them.
    termios Settings() const {
        termios t{};
        tcgetattr(master, &t);
        return t;
    }
};

// A registry file in a temporary folder (TRELVIX_REGISTRY) that maps COM
// numbers to device paths, as a user maps a pseudo-terminal by hand. Devices
// of this machine are left out.
class RegistryFile {
  public:
    RegistryFile() {
        char dirTemplate[] = "/tmp/trelvix-serial-XXXXXX";
        if (mkdtemp(dirTemplate) == nullptr) return;
        dir_ = dirTemplate;
        setenv("TRELVIX_REGISTRY", (dir_ + "/registry.reg").c_str(), 1);
        platform::ResetRegistry(platform::RegistryBacking::File);
        platform::SetDeviceTreeRoot("");
    }
    ~RegistryFile() {
        platform::ResetRegistry(platform::RegistryBacking::Memory);
        unsetenv("TRELVIX_REGISTRY");
        if (DIR* d = opendir(dir_.c_str())) {
            while (dirent* e = readdir(d)) {
                std::string name = e->d_name;
                if (name != "." && name != "..") unlink((dir_ + "/" + name).c_str());
            }
            closedir(d);
        }
        rmdir(dir_.c_str());
    }
    RegistryFile(const RegistryFile&) = delete;
    RegistryFile& operator=(const RegistryFile&) = delete;

    const std::string& Dir() const { return dir_; }

    // "COM<index>:" opens devicePath.
    bool Map(int index, const std::string& devicePath) const {
        std::u16string key =
            u"Drivers\\BuiltIn\\TestPort" + platform::FromUtf8(std::to_string(index));
        return platform::RegistrySetString(key, u"Prefix", u"COM") &&
               platform::RegistrySetDword(key, u"Index", static_cast<uint32_t>(index)) &&
               platform::RegistrySetString(key, u"DevicePath", platform::FromUtf8(devicePath));
    }

  private:
    std::string dir_;
};

// A test of the port connection on a fresh pseudo-terminal that the registry
// file maps to "COM2:".
class PtyPortTest : public TrelvixTest {
  protected:
    void SetUp() override {
        TrelvixTest::SetUp();
        ASSERT_TRUE(pty.Ok());
        registry = std::make_unique<RegistryFile>();
        ASSERT_TRUE(registry->Map(2, pty.slavePath));
    }
    void TearDown() override {
        StopPort();
        StopWriterThread();
        registry.reset();
        TrelvixTest::TearDown();
    }

    Pty pty;
    std::unique_ptr<RegistryFile> registry;
};

// The shared wait for a condition (support/wait.h), also by this name.
using ::WaitFor;

// Entries of /proc/self/<folder> (open descriptors: "fd").
inline int CountEntries(const char* folder) {
    std::string path = std::string("/proc/self/") + folder;
    int n = 0;
    if (DIR* d = opendir(path.c_str())) {
        while (dirent* e = readdir(d))
            if (e->d_name[0] != '.') ++n;
        closedir(d);
    }
    return n;
}

}  // namespace serial_test

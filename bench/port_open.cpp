// What opening a serial port costs on a machine with very many open files.
//
//   port_open [open files, default 100000] [rounds, default 100]
//
// Helper processes hold that many descriptors (dup()s of /dev/null), as many
// as the hard limit of open files lets each hold (root may raise it). A pseudo-terminal is mapped
// to COM1: in a registry file in a temporary folder. Printed, in milliseconds, median and largest
// of the rounds:
//   device open    open() and close() of the pseudo-terminal itself
//   port open      CreateCommPort and CloseCommPort of COM1:
//   refused open   CreateCommPort of COM1: while another process locks the
//                  line, and the error text that names that process
//   holder search  ListDeviceHolders without a time limit: a look at every
//                  open file of every process
#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/registry.h"
#include "platform/serial_port.h"
#include "platform/serial_port_device.h"
#include "platform/system_error.h"

using namespace trelvix;
using namespace trelvix::platform;

namespace {

// A child that does `setup` and then waits to be killed; it says when it is
// ready through a pipe. pid 0 when it failed.
pid_t StartChild(const std::function<bool()>& setup) {
    int ready[2];
    if (pipe(ready) != 0) return 0;
    const pid_t pid = fork();
    if (pid == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        close(ready[0]);
        const char ok = setup() ? 'y' : 'n';
        if (write(ready[1], &ok, 1) != 1) _exit(1);
        for (;;) pause();
    }
    close(ready[1]);
    char answer = 'n';
    const bool started = pid > 0 && read(ready[0], &answer, 1) == 1 && answer == 'y';
    close(ready[0]);
    if (!started && pid > 0) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        return 0;
    }
    return pid;
}

void StopChild(pid_t pid) {
    if (pid <= 0) return;
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

double Ms(std::chrono::steady_clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

void Print(const char* what, std::vector<double> times) {
    if (times.empty()) return;
    std::sort(times.begin(), times.end());
    std::printf("%-14s median %8.3f ms   largest %8.3f ms   (%zu rounds)\n", what,
                times[times.size() / 2], times.back(), times.size());
}

template <typename Step>
std::vector<double> Time(int rounds, Step step) {
    std::vector<double> times;
    for (int i = 0; i < rounds; ++i) {
        const auto start = std::chrono::steady_clock::now();
        if (!step()) return {};
        times.push_back(Ms(std::chrono::steady_clock::now() - start));
    }
    return times;
}

}  // namespace

int main(int argc, char** argv) {
    const long files = argc > 1 ? std::atol(argv[1]) : 100000;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 100;
    if (files < 0 || rounds <= 0) {
        std::fprintf(stderr, "usage: port_open [open files] [rounds]\n");
        return 2;
    }

    // As many helpers as the limit of open files per process asks for.
    rlimit limit{};
    getrlimit(RLIMIT_NOFILE, &limit);
    const long perProcess =
        limit.rlim_max == RLIM_INFINITY ? files : static_cast<long>(limit.rlim_max) - 64;
    std::vector<pid_t> holders;
    for (long left = files; left > 0; left -= perProcess) {
        const long count = std::min(left, perProcess);
        const pid_t holder = StartChild([count] {
            rlimit raised{static_cast<rlim_t>(count + 64), static_cast<rlim_t>(count + 64)};
            if (setrlimit(RLIMIT_NOFILE, &raised) != 0) {
                getrlimit(RLIMIT_NOFILE, &raised);
                raised.rlim_cur = raised.rlim_max;
                setrlimit(RLIMIT_NOFILE, &raised);
            }
            const int null = open("/dev/null", O_RDONLY);
            if (null < 0) return false;
            for (long i = 1; i < count; ++i)
                if (dup(null) < 0) return false;
            return true;
        });
        if (holder == 0) {
            std::fprintf(stderr, "port_open: a helper could not hold %ld open files\n", count);
            for (pid_t h : holders) StopChild(h);
            return 1;
        }
        holders.push_back(holder);
    }

    int master = -1;
    int slave = -1;
    char name[128] = {};
    if (openpty(&master, &slave, name, nullptr, nullptr) != 0) return 1;
    close(slave);
    const std::string device = name;

    char folder[] = "/tmp/trelvix-port-open-XXXXXX";
    if (mkdtemp(folder) == nullptr) return 1;
    setenv("TRELVIX_REGISTRY", (std::string(folder) + "/registry.reg").c_str(), 1);
    ResetRegistry(RegistryBacking::File);
    SetDeviceTreeRoot("");
    const std::u16string key = u"Drivers\\BuiltIn\\Bench";
    std::u16string path(device.begin(), device.end());
    if (!RegistrySetString(key, u"Prefix", u"COM") || !RegistrySetDword(key, u"Index", 1) ||
        !RegistrySetString(key, u"DevicePath", path))
        return 1;

    std::printf("%ld open files held by %zu helper processes; the line is %s\n", files,
                holders.size(), device.c_str());
    Print("device open", Time(rounds, [&] {
              const int fd = open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
              if (fd < 0) return false;
              close(fd);
              return true;
          }));
    Print("port open", Time(rounds, [&] {
              const CommHandle port = CreateCommPort(u"COM1:");
              if (port == kInvalidCommHandle) {
                  std::fprintf(stderr, "COM1: %s\n", LastErrorText().c_str());
                  return false;
              }
              return CloseCommPort(port);
          }));

    const pid_t locker = StartChild([&device, master] {
        close(master);  // else it would be the line's other side, not a competitor
        const int fd = open(device.c_str(), O_RDWR | O_NOCTTY);
        return fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) == 0;
    });
    std::string text;
    Print("refused open", Time(std::min(rounds, 20), [&] {
              if (CreateCommPort(u"COM1:") != kInvalidCommHandle) return false;
              text = LastErrorText();
              return true;
          }));
    std::printf("               the text: \"%s\"\n", text.c_str());

    struct stat st {};
    stat(device.c_str(), &st);
    Print("holder search", Time(std::min(rounds, 5), [&] {
              serial_detail::DeviceHolder found[4];
              serial_detail::ListDeviceHolders(st.st_rdev, found, 4);
              return true;
          }));

    StopChild(locker);
    for (pid_t h : holders) StopChild(h);
    close(master);
    ResetRegistry(RegistryBacking::Memory);
    std::filesystem::remove_all(folder);
    return 0;
}

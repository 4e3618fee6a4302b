// Helpers for the simulator tests: the program's own receive framer as the
// judge of what the simulator sends (so the two framings are checked against
// each other), the simulator program run as a child process, and a client on
// the simulator's pseudo-terminal.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "framing/receive_framer.h"
#include "tools/sim/sim_wire.h"

extern char** environ;

using namespace trelvix;

namespace simtest {

// numeric_speed.cpp: the speed as a number (BOTHER) instead of a B constant.
bool SetNumericSpeed(int fd, unsigned baud);

using Payload = std::vector<uint8_t>;

// Units delivered by the program's receive framer.
struct Units {
    std::vector<std::string> nmea;  // sentence bodies
    std::vector<Payload> sirf;      // payloads

    size_t CountSirf(uint8_t id) const {
        size_t n = 0;
        for (const Payload& p : sirf) n += p[0] == id ? 1 : 0;
        return n;
    }
    const Payload* LastSirf(uint8_t id) const {
        for (auto it = sirf.rbegin(); it != sirf.rend(); ++it) {
            if ((*it)[0] == id) return &*it;
        }
        return nullptr;
    }
    size_t CountNmea(const std::string& prefix) const {
        size_t n = 0;
        for (const std::string& s : nmea) n += s.rfind(prefix, 0) == 0 ? 1 : 0;
        return n;
    }
    void Clear() {
        nmea.clear();
        sirf.clear();
    }
};

inline Units*& Collector() {
    static Units* units = nullptr;
    return units;
}

inline void CollectNmea(char* body) {
    if (Collector() != nullptr) Collector()->nmea.emplace_back(body);
}
inline void CollectSirf(const uint8_t* payload, uint16_t length) {
    if (Collector() != nullptr) Collector()->sirf.emplace_back(payload, payload + length);
}

// Runs bytes through the program's framer into units (the framer keeps its
// state between calls, as on a line).
inline void Frame(const std::string& bytes, Units* units) {
    SetFramerConsumers(CollectNmea, CollectSirf);
    Collector() = units;
    for (char c : bytes) FeedReceivedByte(static_cast<uint8_t>(c));
    Collector() = nullptr;
}

inline std::string SirfFrame(const Payload& payload) {
    std::string out;
    sim::AppendSirfFrame(out, payload.data(), payload.size());
    return out;
}

inline std::string NmeaSentence(const std::string& body) {
    std::string out;
    sim::AppendNmeaSentence(out, body, true);
    return out;
}

inline std::string ReadWholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// A fresh temporary folder for one test.
inline std::string TempDir(const char* name) {
    std::string dir = (std::filesystem::temp_directory_path() /
                       (std::string("trelvix-sim-") + name + "-" + std::to_string(getpid())))
                          .string();
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir;
}

// Raw 8N1 at the given speed on an open device.
inline bool SetRawSpeed(int fd, speed_t speed) {
    termios t;
    if (tcgetattr(fd, &t) != 0) return false;
    cfmakeraw(&t);
    t.c_cflag |= CLOCAL | CREAD;
    cfsetispeed(&t, speed);
    cfsetospeed(&t, speed);
    return tcsetattr(fd, TCSANOW, &t) == 0;
}

inline uint64_t NowMs() {
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                     std::chrono::steady_clock::now().time_since_epoch())
                                     .count());
}

// The simulator program as a child process; stopped (SIGTERM) when destroyed.
class SimProcess {
  public:
    explicit SimProcess(const std::vector<std::string>& args,
                        const std::vector<std::string>& extraEnv = {}) {
        std::string program = std::string(TRELVIX_BINARY_DIR) + "/tools/sim/trelvix-sim";
        std::vector<std::string> argvStore{program};
        argvStore.insert(argvStore.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (std::string& a : argvStore) argv.push_back(a.data());
        argv.push_back(nullptr);
        std::vector<std::string> envStore(extraEnv);
        for (char** e = environ; *e != nullptr; ++e) envStore.emplace_back(*e);
        std::vector<char*> envp;
        for (std::string& e : envStore) envp.push_back(e.data());
        envp.push_back(nullptr);

        int out[2];
        if (pipe(out) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        posix_spawn_file_actions_addclose(&actions, out[1]);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        if (posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), envp.data()) != 0) {
            pid_ = -1;
        }
        posix_spawn_file_actions_destroy(&actions);
        close(out[1]);
        stdout_ = out[0];
        device_ = ReadLine(5000);
    }

    ~SimProcess() {
        if (pid_ > 0) Stop(SIGTERM);
        if (stdout_ >= 0) close(stdout_);
    }

    SimProcess(const SimProcess&) = delete;
    SimProcess& operator=(const SimProcess&) = delete;

    // The device path printed on the first line (empty when none came).
    const std::string& device() const { return device_; }
    pid_t pid() const { return pid_; }

    // Sends the signal and waits for the exit; the wait status, or -1.
    int Stop(int signal) {
        if (pid_ <= 0) return -1;
        kill(pid_, signal);
        return Wait(5000);
    }

    // Waits for the process to end by itself; the wait status, or -1 after
    // the time-out (the process is then killed).
    int Wait(int timeoutMs) {
        if (pid_ <= 0) return -1;
        uint64_t end = NowMs() + static_cast<uint64_t>(timeoutMs);
        int status = 0;
        while (NowMs() < end) {
            pid_t r = waitpid(pid_, &status, WNOHANG);
            if (r == pid_) {
                pid_ = -1;
                return status;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        kill(pid_, SIGKILL);
        waitpid(pid_, &status, 0);
        pid_ = -1;
        return -1;
    }

  private:
    std::string ReadLine(int timeoutMs) {
        std::string line;
        uint64_t end = NowMs() + static_cast<uint64_t>(timeoutMs);
        while (stdout_ >= 0 && NowMs() < end) {
            pollfd p{stdout_, POLLIN, 0};
            if (poll(&p, 1, 50) <= 0) continue;
            char c;
            if (read(stdout_, &c, 1) != 1) break;
            if (c == '\n') return line;
            line.push_back(c);
        }
        return std::string();
    }

    pid_t pid_ = -1;
    int stdout_ = -1;
    std::string device_;
};

// The other side of the simulator's line: opens the device raw, like a
// serial port.
class LineClient {
  public:
    explicit LineClient(const std::string& device) {
        fd_ = open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    }
    ~LineClient() {
        if (fd_ >= 0) close(fd_);
    }
    LineClient(const LineClient&) = delete;
    LineClient& operator=(const LineClient&) = delete;

    bool ok() const { return fd_ >= 0; }
    int fd() const { return fd_; }

    // Raw 8N1 at the given speed; then waits until the simulator has seen
    // the change and drops whatever arrived before it.
    bool SetSpeed(speed_t speed) {
        if (!SetRawSpeed(fd_, speed)) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(60));
        tcflush(fd_, TCIFLUSH);
        return true;
    }

    void Write(const std::string& bytes) {
        size_t done = 0;
        uint64_t end = NowMs() + 2000;
        while (done < bytes.size() && NowMs() < end) {
            ssize_t w = write(fd_, bytes.data() + done, bytes.size() - done);
            if (w > 0)
                done += static_cast<size_t>(w);
            else
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

    // Everything that arrives within ms milliseconds.
    std::string ReadFor(int ms) {
        std::string data;
        uint64_t end = NowMs() + static_cast<uint64_t>(ms);
        while (NowMs() < end) ReadSome(&data, static_cast<int>(end - NowMs()));
        return data;
    }

    // Reads and frames until done(units) holds or timeoutMs passes; whether
    // it held.
    template <typename Done>
    bool ReadUntil(Units* units, int timeoutMs, Done done) {
        uint64_t end = NowMs() + static_cast<uint64_t>(timeoutMs);
        if (done(*units)) return true;
        while (NowMs() < end) {
            std::string data;
            ReadSome(&data, 20);
            if (!data.empty()) {
                Frame(data, units);
                if (done(*units)) return true;
            }
        }
        return false;
    }

  private:
    void ReadSome(std::string* data, int waitMs) {
        pollfd p{fd_, POLLIN, 0};
        if (poll(&p, 1, waitMs > 0 ? waitMs : 0) <= 0) return;
        char buffer[4096];
        ssize_t n = read(fd_, buffer, sizeof buffer);
        if (n > 0) data->append(buffer, static_cast<size_t>(n));
    }

    int fd_ = -1;
};

}  // namespace simtest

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

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "framing/receive_framer.h"
#include "support/paths.h"
#include "support/wait.h"
#include "tools/sim/sim_line.h"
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

// The simulator program as a child process; stopped (SIGTERM) when destroyed.
// It always writes its command log (into a temporary folder unless the
// arguments name a --log file): the log tells the tests what the simulator
// has seen on the line, so they wait for that instead of for a time. Its
// standard error goes to the file `errors`.
class SimProcess {
  public:
    explicit SimProcess(const std::vector<std::string>& args,
                        const std::vector<std::string>& extraEnv = {},
                        const std::string& errors = "/dev/null") {
        std::string program = TestBuildDir() + "/tools/sim/trelvix-sim";
        std::vector<std::string> argvStore{program};
        argvStore.insert(argvStore.end(), args.begin(), args.end());
        for (size_t i = 1; i + 1 < argvStore.size(); ++i) {
            if (argvStore[i] == "--log") log_ = argvStore[i + 1];
        }
        if (log_.empty()) {
            char dir[] = "/tmp/trelvix-simlog-XXXXXX";
            if (mkdtemp(dir) != nullptr) {
                logDir_ = dir;
                log_ = logDir_ + "/commands.log";
                argvStore.push_back("--log");
                argvStore.push_back(log_);
            }
        }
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
        posix_spawn_file_actions_addopen(&actions, 2, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0600);
        if (posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), envp.data()) != 0) {
            pid_ = -1;
        }
        posix_spawn_file_actions_destroy(&actions);
        close(out[1]);
        stdout_ = out[0];
        device_ = ReadLine();
    }

    ~SimProcess() {
        if (pid_ > 0) Stop(SIGTERM);
        if (stdout_ >= 0) close(stdout_);
        if (!logDir_.empty()) {
            unlink(log_.c_str());
            rmdir(logDir_.c_str());
        }
    }

    SimProcess(const SimProcess&) = delete;
    SimProcess& operator=(const SimProcess&) = delete;

    // The device path printed on the first line (empty when none came).
    const std::string& device() const { return device_; }
    pid_t pid() const { return pid_; }

    // Sends the signal (and lets a held program go on) and waits for the
    // exit; the wait status, or -1.
    int Stop(int signal) {
        if (pid_ <= 0) return ended_;
        kill(pid_, signal);
        kill(pid_, SIGCONT);
        return Wait();
    }

    // Waits for the process to end by itself; the wait status, or -1 when
    // it hangs (it is then killed).
    int Wait() {
        if (pid_ <= 0) return ended_;
        const Deadline deadline;
        int status = 0;
        while (!deadline.Passed()) {
            pid_t r = waitpid(pid_, &status, WNOHANG);
            if (r == pid_) {
                pid_ = -1;
                return ended_ = status;
            }
            PauseBriefly();
        }
        kill(pid_, SIGKILL);
        waitpid(pid_, &status, 0);
        pid_ = -1;
        return -1;
    }

    // Holds the program still (SIGSTOP), so that nothing it does by the clock
    // (--duration) happens while the test looks at it; false when it had
    // ended already (Wait then gives its status).
    bool Hold() {
        if (pid_ <= 0) return false;
        kill(pid_, SIGSTOP);
        int status = 0;
        if (waitpid(pid_, &status, WUNTRACED) != pid_) return false;
        if (WIFSTOPPED(status)) return true;
        pid_ = -1;
        ended_ = status;
        return false;
    }
    void Release() {
        if (pid_ > 0) kill(pid_, SIGCONT);
    }

    // The command log so far (whole lines only).
    std::string Log() const {
        std::string text = ReadWholeFile(log_);
        return text.substr(0, text.rfind('\n') + 1);
    }
    // Waits until the log holds `text` at least `count` times.
    bool WaitForLog(const std::string& text, size_t count = 1) const {
        return WaitFor([&] {
            const std::string log = Log();
            size_t n = 0;
            for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1))
                ++n;
            return n >= count;
        });
    }
    // Waits until the last line speed the simulator logged is `baud`: from
    // then on everything it sends is sent at that speed.
    bool WaitForLineSpeed(uint32_t baud) const {
        return WaitFor([&] {
            const std::string log = Log();
            size_t at = log.rfind("line: speed ");
            return at != std::string::npos &&
                   std::strtoul(log.c_str() + at + 12, nullptr, 10) == baud;
        });
    }

  private:
    std::string ReadLine() {
        std::string line;
        const Deadline deadline;
        while (stdout_ >= 0 && !deadline.Passed()) {
            pollfd p{stdout_, POLLIN, 0};
            if (poll(&p, 1, deadline.RemainingMs()) <= 0) continue;
            char c;
            if (read(stdout_, &c, 1) != 1) break;
            if (c == '\n') return line;
            line.push_back(c);
        }
        return std::string();
    }

    pid_t pid_ = -1;
    int ended_ = -1;
    int stdout_ = -1;
    std::string device_;
    std::string log_;
    std::string logDir_;
};

// The other side of the simulator's line: opens the device raw, like a
// serial port.
class LineClient {
  public:
    explicit LineClient(const SimProcess& sim) : sim_(sim) {
        fd_ = open(sim.device().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    }
    ~LineClient() {
        if (fd_ >= 0) close(fd_);
    }
    LineClient(const LineClient&) = delete;
    LineClient& operator=(const LineClient&) = delete;

    bool ok() const { return fd_ >= 0; }
    int fd() const { return fd_; }

    // Raw 8N1 at the given speed; then waits until the simulator has seen
    // the speed and drops whatever arrived before.
    bool SetSpeed(speed_t speed) {
        if (!SetRawSpeed(fd_, speed)) return false;
        return Settle(sim::SpeedToBaud(speed));
    }
    // The same with the speed as a plain number (BOTHER).
    bool SetNumericSpeed(unsigned baud) {
        return simtest::SetNumericSpeed(fd_, baud) && Settle(baud);
    }

    // Drops what has arrived so far: once the simulator has logged a change,
    // all it sent before is here.
    void DropInput() { tcflush(fd_, TCIFLUSH); }

    void Write(const std::string& bytes) {
        size_t done = 0;
        const Deadline deadline;
        while (done < bytes.size() && !deadline.Passed()) {
            ssize_t w = write(fd_, bytes.data() + done, bytes.size() - done);
            if (w > 0)
                done += static_cast<size_t>(w);
            else
                PauseBriefly();
        }
    }

    // Reads until at least n bytes came (fewer only when the wait hangs).
    std::string ReadAtLeast(size_t n) {
        std::string data;
        const Deadline deadline;
        while (data.size() < n && !deadline.Passed()) ReadSome(&data, deadline.RemainingMs());
        return data;
    }

    // Reads and frames until done(units) holds; whether it did before the
    // wait would count as a hang. The bytes read are added to *raw when given.
    template <typename Done>
    bool ReadUntil(Units* units, Done done, std::string* raw = nullptr) {
        const Deadline deadline;
        if (done(*units)) return true;
        while (!deadline.Passed()) {
            std::string data;
            ReadSome(&data, deadline.RemainingMs());
            if (!data.empty()) {
                Frame(data, units);
                if (raw != nullptr) *raw += data;
                if (done(*units)) return true;
            }
        }
        return false;
    }

  private:
    bool Settle(uint32_t baud) {
        if (!sim_.WaitForLineSpeed(baud)) return false;
        DropInput();
        return true;
    }

    void ReadSome(std::string* data, int waitMs) {
        pollfd p{fd_, POLLIN, 0};
        if (poll(&p, 1, waitMs > 0 ? waitMs : 0) <= 0) return;
        char buffer[4096];
        ssize_t n = read(fd_, buffer, sizeof buffer);
        if (n > 0) data->append(buffer, static_cast<size_t>(n));
    }

    const SimProcess& sim_;
    int fd_ = -1;
};

}  // namespace simtest

// Helpers for the tests that run the tools: a command line's output and exit
// status, the shared captures, a private temporary directory, and a program on
// a pseudo-terminal of its own, as from a terminal window (its own session,
// the terminal as its controlling terminal and as standard input, output and
// error), whose output the test reads.
//
// Every wait is for a condition, with a deadline only against a hang.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "support/captures.h"
#include "support/paths.h"
#include "support/wait.h"

extern char** environ;

namespace tooltest {

inline std::string BinaryDir() {
    return TestBuildDir();
}
inline std::string SourceDir() {
    return std::string(TRELVIX_GOLDEN_DIR) + "/../..";
}
inline std::string ToolPath(const std::string& name) {
    return BinaryDir() + "/tools/" + name;
}

struct RunResult {
    std::string out;
    int status;  // the exit status; -1 when it did not exit
};

// Runs the command line with sh and reads its standard output.
inline RunResult RunCommand(const std::string& command) {
    RunResult r{"", -1};
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return r;
    std::array<char, 4096> buffer;
    size_t n;
    while ((n = fread(buffer.data(), 1, buffer.size(), pipe)) > 0) r.out.append(buffer.data(), n);
    int raw = pclose(pipe);
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return r;
}

inline std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

inline std::string GoldenPath(const std::string& name) {
    return std::string(TRELVIX_GOLDEN_DIR) + "/" + name + ".txt";
}

// The stream with every CR taken out, as a log saved with Unix line ends.
inline std::string WithoutCr(std::string bytes) {
    std::erase(bytes, '\r');
    return bytes;
}

// The NMEA stream with the first digit of every checksum changed.
inline std::string WithWrongChecksums(std::string bytes) {
    for (size_t at = bytes.find('*'); at != std::string::npos && at + 1 < bytes.size();
         at = bytes.find('*', at + 1))
        bytes[at + 1] = bytes[at + 1] == '0' ? '1' : '0';
    return bytes;
}

// A directory of its own under $TMPDIR (else /tmp), removed with everything
// in it at the end.
class TempDir {
  public:
    TempDir() {
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base != nullptr ? base : "/tmp") + "/trelvix-test.XXXXXX";
        if (mkdtemp(pattern.data()) != nullptr) path_ = pattern;
    }
    ~TempDir() {
        std::error_code ignored;
        if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }

  private:
    std::string path_;
};

class TerminalProcess {
  public:
    // argv[0] is the program's path. env: "NAME=value" to set, "NAME" to
    // remove; the rest of this process's environment is kept.
    TerminalProcess(const std::vector<std::string>& argv, const std::vector<std::string>& env) {
        std::vector<std::string> envStore;
        for (char** e = environ; *e != nullptr; ++e) {
            std::string entry = *e;
            std::string name = entry.substr(0, entry.find('='));
            bool replaced = false;
            for (const std::string& change : env)
                replaced |= change.substr(0, change.find('=')) == name;
            if (!replaced) envStore.push_back(entry);
        }
        for (const std::string& change : env)
            if (change.find('=') != std::string::npos) envStore.push_back(change);
        std::vector<std::string> argvStore = argv;
        std::vector<char*> args, envp;
        for (std::string& a : argvStore) args.push_back(a.data());
        args.push_back(nullptr);
        for (std::string& e : envStore) envp.push_back(e.data());
        envp.push_back(nullptr);

        winsize size{};
        size.ws_row = 30;
        size.ws_col = 100;
        int slave = -1;
        if (openpty(&master_, &slave, nullptr, nullptr, &size) != 0) return;
        fcntl(master_, F_SETFD, FD_CLOEXEC);
        pid_ = fork();
        if (pid_ == 0) {
            // Only async-signal-safe calls from here to the exec.
            setsid();
            ioctl(slave, TIOCSCTTY, 0);
            dup2(slave, 0);
            dup2(slave, 1);
            dup2(slave, 2);
            // Nothing else of the test's: a descriptor kept open here (the
            // other side of a port, say) would outlive its close in the test.
            syscall(SYS_close_range, 3u, ~0u, 0u);
            rlimit noCore{0, 0};
            setrlimit(RLIMIT_CORE, &noCore);
            execve(args[0], args.data(), envp.data());
            _exit(127);
        }
        close(slave);
        if (pid_ > 0) pidfd_ = static_cast<int>(syscall(SYS_pidfd_open, pid_, 0));
    }

    ~TerminalProcess() {
        if (pid_ > 0 && !exited_) {
            kill(-pid_, SIGKILL);
            kill(pid_, SIGKILL);
            int status;
            waitpid(pid_, &status, 0);
        }
        if (pidfd_ >= 0) close(pidfd_);
        if (master_ >= 0) close(master_);
    }
    TerminalProcess(const TerminalProcess&) = delete;
    TerminalProcess& operator=(const TerminalProcess&) = delete;

    bool started() const { return pid_ > 0 && pidfd_ >= 0; }
    pid_t pid() const { return pid_; }
    const std::string& output() const { return output_; }

    // Keys typed at the terminal (for example "\x03", Ctrl-C).
    bool Type(const std::string& keys) {
        return write(master_, keys.data(), keys.size()) == static_cast<ssize_t>(keys.size());
    }

    // Reads until the output, from offset `from` on, holds text.
    bool WaitForOutput(const std::string& text, size_t from = 0) {
        return Pump([&] { return output_.find(text, from) != std::string::npos; });
    }

    // Reads until the process has ended; its wait status in *status.
    bool WaitForExit(int* status) {
        if (!Pump([&] { return Reap(); })) return false;
        *status = status_;
        return true;
    }

    // Reads until every process that had the terminal open has closed it:
    // then the output is complete.
    bool WaitForHangUp() {
        return Pump([&] { return hungUp_; });
    }

  private:
    // Reads the terminal until done() holds, hang-up or deadline.
    template <typename Done>
    bool Pump(Done done) {
        if (!started()) return false;
        const Deadline deadline;
        for (;;) {
            if (done()) return true;
            if (deadline.Passed()) return false;
            pollfd fds[2] = {{hungUp_ ? -1 : master_, POLLIN, 0},
                             {exited_ ? -1 : pidfd_, POLLIN, 0}};
            if (hungUp_ && exited_) return done();
            int r = poll(fds, 2, deadline.RemainingMs());
            if (r < 0 && errno != EINTR) return false;
            if (fds[0].revents != 0) ReadSome();
            if (fds[1].revents != 0) Reap();
        }
    }

    void ReadSome() {
        char buffer[4096];
        ssize_t n = read(master_, buffer, sizeof buffer);
        if (n > 0)
            output_.append(buffer, static_cast<size_t>(n));
        else if (n == 0 || errno != EINTR)
            hungUp_ = true;  // EIO: nobody has the terminal open any more
    }

    bool Reap() {
        if (exited_) return true;
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) != pid_) return false;
        status_ = status;
        exited_ = true;
        return true;
    }

    int master_ = -1;
    pid_t pid_ = -1;
    int pidfd_ = -1;
    bool exited_ = false;
    bool hungUp_ = false;
    int status_ = 0;
    std::string output_;
};

}  // namespace tooltest

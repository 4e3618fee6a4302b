// gpsd, the GPS daemon, as the tests run it: found on the PATH or in the
// sbin folders, in the foreground on a source (a device, tcp://HOST:PORT)
// with its own port on 127.0.0.1 and its own control socket in a temporary
// folder (so that a gpsd service of the machine is neither used nor
// disturbed), its output in a log file; and a client of its JSON protocol.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "support/wait.h"

namespace gpsdtest {

inline std::string ReadWholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

inline std::string FindProgram(const char* name) {
    std::vector<std::string> dirs;
    if (const char* path = std::getenv("PATH")) {
        std::stringstream s(path);
        for (std::string dir; std::getline(s, dir, ':');) dirs.push_back(dir);
    }
    for (const char* dir : {"/usr/sbin", "/usr/local/sbin", "/sbin"}) dirs.emplace_back(dir);
    for (const std::string& dir : dirs) {
        std::string candidate = dir + "/" + name;
        if (!dir.empty() && access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return std::string();
}

inline std::string Tail(const std::string& path, size_t bytes) {
    std::string text = ReadWholeFile(path);
    return text.size() > bytes ? text.substr(text.size() - bytes) : text;
}

// A port on 127.0.0.1 that nothing listens on right now.
inline int FreePort() {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return -1;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    int port = -1;
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
        port = ntohs(address.sin_port);
    }
    close(fd);
    return port;
}

// gpsd in the foreground, its output in a log file. It runs under timeout(1)
// so that it ends even if this test process dies without stopping it: the
// timeout process gets SIGTERM when its parent dies and passes it on.
class Gpsd {
  public:
    Gpsd(const std::string& gpsd, const std::string& device, int port, const std::string& dir)
        : log_(dir + "/gpsd.log") {
        std::vector<std::string> args{"timeout", "-k",
                                      "5",       "120",
                                      gpsd,
                                      "-N",  // foreground
                                      "-n",  // read the device without waiting for a client
                                      "-D",      "3",
                                      "-S",      std::to_string(port),
                                      "-F",      dir + "/control.sock",
                                      device};
        std::string timeout = FindProgram("timeout");
        if (timeout.empty()) args.erase(args.begin(), args.begin() + 4);
        std::string program = timeout.empty() ? gpsd : timeout;
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        int out = open(log_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (out < 0) return;
        pid_t parent = getpid();
        pid_ = fork();
        if (pid_ == 0) {
            prctl(PR_SET_PDEATHSIG, SIGTERM);
            if (getppid() != parent) _exit(127);
            dup2(out, 1);
            dup2(out, 2);
            execv(program.c_str(), argv.data());
            _exit(127);
        }
        close(out);
    }
    ~Gpsd() { Stop(); }
    Gpsd(const Gpsd&) = delete;
    Gpsd& operator=(const Gpsd&) = delete;

    bool Running() {
        if (pid_ <= 0) return false;
        int status;
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            return false;
        }
        return true;
    }

    void Stop() {
        if (pid_ <= 0) return;
        kill(pid_, SIGTERM);
        int status;
        if (WaitFor([&] { return waitpid(pid_, &status, WNOHANG) == pid_; })) {
            pid_ = -1;
            return;
        }
        kill(pid_, SIGKILL);
        waitpid(pid_, &status, 0);
        pid_ = -1;
    }

    const std::string& log() const { return log_; }

  private:
    std::string log_;
    pid_t pid_ = -1;
};

// One field of a line of gpsd's JSON: the text of "key":"text" or the number
// of "key":number; empty when the line has no such field.
inline std::string JsonField(const std::string& line, const std::string& key) {
    std::string name = "\"" + key + "\":";
    size_t at = line.find(name);
    if (at == std::string::npos) return std::string();
    at += name.size();
    if (at < line.size() && line[at] == '"') {
        size_t end = line.find('"', at + 1);
        return end == std::string::npos ? std::string() : line.substr(at + 1, end - at - 1);
    }
    size_t end = line.find_first_of(",}", at);
    return end == std::string::npos ? std::string() : line.substr(at, end - at);
}

// A client of gpsd's JSON protocol on 127.0.0.1.
class GpsdClient {
  public:
    ~GpsdClient() {
        if (fd_ >= 0) close(fd_);
    }

    bool Connect(int port) {
        fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(static_cast<uint16_t>(port));
        if (fd_ >= 0 && connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
            return true;
        }
        if (fd_ >= 0) close(fd_);
        fd_ = -1;
        return false;
    }

    bool Send(const std::string& text) {
        return send(fd_, text.data(), text.size(), MSG_NOSIGNAL) ==
               static_cast<ssize_t>(text.size());
    }

    // Reads lines until done(line) holds for one; false when gpsd closed the
    // connection or the wait would count as a hang.
    bool ReadUntil(const std::function<bool(const std::string&)>& done) {
        const Deadline deadline;
        while (true) {
            size_t newline;
            while ((newline = pending_.find('\n')) != std::string::npos) {
                std::string line = pending_.substr(0, newline);
                pending_.erase(0, newline + 1);
                recent_.push_back(line.substr(0, 300));
                if (recent_.size() > 12) recent_.pop_front();
                if (done(line)) return true;
            }
            if (deadline.Passed()) return false;
            pollfd p{fd_, POLLIN, 0};
            if (poll(&p, 1, deadline.RemainingMs()) <= 0) continue;
            char buffer[8192];
            ssize_t n = recv(fd_, buffer, sizeof buffer, 0);
            if (n <= 0) return false;  // gpsd closed the connection
            pending_.append(buffer, static_cast<size_t>(n));
        }
    }

    std::string Recent() const {
        std::string text;
        for (const std::string& line : recent_) text += line + "\n";
        return text;
    }

  private:
    int fd_ = -1;
    std::string pending_;
    std::deque<std::string> recent_;
};

// Starts gpsd on `source` (a device or tcp://host:port) and connects the
// client to it; *daemon is the gpsd last started. A port taken between
// FreePort and gpsd's bind makes gpsd fail: another one is tried.
inline bool StartAndConnect(const std::string& gpsd, const std::string& source,
                            const std::string& dir, std::unique_ptr<Gpsd>* daemon,
                            GpsdClient* client) {
    for (int attempt = 0; attempt < 3; ++attempt) {
        const int port = FreePort();
        if (port <= 0) return false;
        *daemon = std::make_unique<Gpsd>(gpsd, source, port, dir);
        bool connected = false;
        // Until gpsd listens, or has ended (its port was taken).
        WaitFor([&] { return (connected = client->Connect(port)) || !(*daemon)->Running(); });
        if (connected) return true;
        (*daemon)->Stop();
    }
    return false;
}

// A report of a 3D fix within 0.001 degrees of the point (the simulator
// walks a 40 m circle round it).
inline bool Is3dFixNear(const std::string& line, double latitude, double longitude) {
    if (JsonField(line, "class") != "TPV" || JsonField(line, "mode") != "3") return false;
    const std::string lat = JsonField(line, "lat"), lon = JsonField(line, "lon");
    return !lat.empty() && !lon.empty() && std::fabs(std::atof(lat.c_str()) - latitude) < 0.001 &&
           std::fabs(std::atof(lon.c_str()) - longitude) < 0.001;
}

}  // namespace gpsdtest

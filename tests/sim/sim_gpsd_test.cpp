// gpsd, a GPS daemon with its own SiRF driver, against the simulator: gpsd
// identifies a SiRF receiver, reports the simulator's position as a 3D fix,
// and still reports fixes after the speed change that `gpsctl -s 38400` asks
// it for. Skipped when gpsd is not installed.
//
// gpsd runs in the foreground on the simulator's device, with its own port on
// 127.0.0.1 and its own control socket in a temporary folder, so that a gpsd
// service of the machine (port 2947, /run/gpsd.sock) is neither used nor
// disturbed. gpsctl always talks to port 2947, so the test sends gpsd the
// request that `gpsctl -s 38400` sends: ?DEVICE={"path":...,"bps":38400}.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "sim_test_support.h"
#include "support/wait.h"

namespace {

using simtest::SimProcess;

// Far from the simulator's default, south and west of Greenwich, so that the
// signs of both coordinates are checked too.
constexpr double kLatitude = -34.6037, kLongitude = -58.3816;

std::string FindProgram(const char* name) {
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

std::string Tail(const std::string& path, size_t bytes) {
    std::string text = simtest::ReadWholeFile(path);
    return text.size() > bytes ? text.substr(text.size() - bytes) : text;
}

// A port on 127.0.0.1 that nothing listens on right now.
int FreePort() {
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
std::string JsonField(const std::string& line, const std::string& key) {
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

bool NearThePoint(const std::string& tpv) {
    std::string lat = JsonField(tpv, "lat"), lon = JsonField(tpv, "lon");
    if (lat.empty() || lon.empty()) return false;
    // The receiver walks a 40 m circle round the point.
    return std::fabs(std::atof(lat.c_str()) - kLatitude) < 0.001 &&
           std::fabs(std::atof(lon.c_str()) - kLongitude) < 0.001;
}

bool Is3dFixHere(const std::string& line) {
    return JsonField(line, "class") == "TPV" && JsonField(line, "mode") == "3" &&
           NearThePoint(line);
}

TEST(SimGpsd, GpsdIdentifiesSirfGetsFixesAndChangesSpeed) {
    std::string gpsd = FindProgram("gpsd");
    if (gpsd.empty()) {
        GTEST_SKIP() << "gpsd is not installed (Debian package gpsd; scripts/setup installs it)";
    }
    std::string dir = simtest::TempDir("gpsd");
    std::string simLog = dir + "/sim.log";

    SimProcess sim({"--baud", "4800", "--lat", std::to_string(kLatitude), "--lon",
                    std::to_string(kLongitude), "--log", simLog, "--duration", "120"});
    ASSERT_FALSE(sim.device().empty());
    // gpsd starts at the speed the device has; a new pseudo-terminal has
    // 38400, from which gpsd would hunt for about 40 s. Set the receiver's
    // 4800 first, as `stty -F DEVICE 4800` would (the setting stays after the
    // close).
    {
        int fd = open(sim.device().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        ASSERT_GE(fd, 0);
        ASSERT_TRUE(simtest::SetRawSpeed(fd, B4800));
        close(fd);
    }
    // gpsd started as root drops to its own user; the device must stay open
    // to it (it is this test's own pseudo-terminal, gone when the test ends).
    if (geteuid() == 0) {
        ASSERT_EQ(chmod(sim.device().c_str(), 0666), 0);
    }

    // A port taken between FreePort and gpsd's bind makes gpsd fail: try
    // another one.
    std::unique_ptr<Gpsd> daemon;
    GpsdClient client;
    bool connected = false;
    for (int attempt = 0; attempt < 3 && !connected; ++attempt) {
        int port = FreePort();
        ASSERT_GT(port, 0);
        daemon = std::make_unique<Gpsd>(gpsd, sim.device(), port, dir);
        // Until gpsd listens, or has ended (its port was taken).
        WaitFor([&] { return (connected = client.Connect(port)) || !daemon->Running(); });
        if (!connected) daemon->Stop();
    }
    auto diagnostics = [&] {
        return "gpsd said:\n" + client.Recent() + "gpsd log:\n" + Tail(daemon->log(), 2500) +
               "\nsimulator log:\n" + Tail(simLog, 2500);
    };
    ASSERT_TRUE(connected) << diagnostics();
    ASSERT_TRUE(client.Send("?WATCH={\"enable\":true,\"json\":true};\n"));

    const std::string& device = sim.device();
    EXPECT_TRUE(client.ReadUntil([&](const std::string& line) {
        return JsonField(line, "class") == "DEVICE" && JsonField(line, "path") == device &&
               JsonField(line, "driver") == "SiRF";
    })) << diagnostics();
    EXPECT_TRUE(client.ReadUntil(Is3dFixHere)) << diagnostics();

    // What `gpsctl -s 38400` asks gpsd for.
    ASSERT_TRUE(client.Send("?DEVICE={\"path\":\"" + device + "\",\"bps\":38400}\n"));
    EXPECT_TRUE(client.ReadUntil([&](const std::string& line) {
        return JsonField(line, "class") == "DEVICE" && JsonField(line, "path") == device &&
               JsonField(line, "bps") == "38400";
    })) << diagnostics();
    // Fixes go on at the new rate, and so does gpsd's set-up, up to its
    // request for message 52, which is acknowledged.
    const std::string pps = "sirf 166 Set Message Rate: mode=0 message=52 rate=1 -> acknowledged";
    std::vector<std::string> times;
    bool ppsAcknowledged = false;
    EXPECT_TRUE(client.ReadUntil([&](const std::string& line) {
        if (Is3dFixHere(line)) {
            std::string time = JsonField(line, "time");
            if (times.empty() || times.back() != time) times.push_back(time);
        }
        ppsAcknowledged =
            ppsAcknowledged || simtest::ReadWholeFile(simLog).find(pps) != std::string::npos;
        return times.size() >= 3 && ppsAcknowledged;
    })) << times.size()
        << " fixes, message 52 acknowledged: " << ppsAcknowledged << "\n"
        << diagnostics();

    // The simulator took message 134 and changed its rate.
    std::string log = simtest::ReadWholeFile(simLog);
    EXPECT_NE(log.find("sirf 134 Set Main Serial Port: baud=38400 data_bits=8 stop_bits=1 "
                       "parity=0 -> acknowledged"),
              std::string::npos)
        << diagnostics();
    EXPECT_NE(log.find("line: receiver now at 38400 baud"), std::string::npos) << diagnostics();

    daemon->Stop();
    EXPECT_FALSE(daemon->Running());
    std::filesystem::remove_all(dir);
}

}  // namespace

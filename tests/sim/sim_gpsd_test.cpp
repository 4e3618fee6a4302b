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
#include "support/gpsd_support.h"
#include "support/wait.h"

namespace {

using gpsdtest::FindProgram;
using gpsdtest::Gpsd;
using gpsdtest::GpsdClient;
using gpsdtest::JsonField;
using gpsdtest::Tail;
using simtest::SimProcess;

// Far from the simulator's default, south and west of Greenwich, so that the
// signs of both coordinates are checked too.
constexpr double kLatitude = -34.6037, kLongitude = -58.3816;

bool Is3dFixHere(const std::string& line) {
    return gpsdtest::Is3dFixNear(line, kLatitude, kLongitude);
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

    std::unique_ptr<Gpsd> daemon;
    GpsdClient client;
    const bool connected = gpsdtest::StartAndConnect(gpsd, sim.device(), dir, &daemon, &client);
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

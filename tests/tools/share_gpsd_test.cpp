// gpsd reads the receiver through trelvix-console's share: the console holds
// the simulated receiver's port (COM9:) and shows its screen, and gpsd, given
// the share as a network source (gpsd -N -n tcp://127.0.0.1:PORT), reports
// the receiver's fixes at the same time, in either protocol. What gpsd sends
// back to configure the receiver never reaches it. Skipped when gpsd is not
// installed.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <memory>
#include <string>
#include <vector>

#include "support/gpsd_support.h"
#include "tool_test_support.h"

namespace {

using gpsdtest::FindProgram;
using gpsdtest::Gpsd;
using gpsdtest::GpsdClient;
using gpsdtest::JsonField;
using tooltest::TerminalProcess;

// South and west of Greenwich, so that the signs reach gpsd too.
constexpr double kLatitude = -33.8688, kLongitude = -70.6693;

bool Is3dFixHere(const std::string& line) {
    return gpsdtest::Is3dFixNear(line, kLatitude, kLongitude);
}

struct GpsdCase {
    const char* protocol;
    const char* baud;
    const char* consoleShows;  // the console's header
    const char* driver;        // as gpsd names it
};

TEST(ShareGpsd, GpsdReportsFixesThroughTheConsolesShareWhileTheConsoleShowsThem) {
    const std::string gpsd = FindProgram("gpsd");
    if (gpsd.empty()) {
        GTEST_SKIP() << "gpsd is not installed (Debian package gpsd; scripts/setup installs it)";
    }
    const GpsdCase cases[] = {
        {"sirf", "38400", "protocol SiRF", "SiRF"},
        {"nmea", "4800", "protocol NMEA", "NMEA0183"},
    };
    for (const GpsdCase& c : cases) {
        SCOPED_TRACE(c.protocol);
        tooltest::TempDir dir;
        ASSERT_FALSE(dir.path().empty());
        const std::string registry = "TRELVIX_REGISTRY=" + dir.path() + "/registry.reg";
        const std::string simLog = dir.path() + "/sim.log";
        TerminalProcess sim({tooltest::ToolPath("sim/trelvix-sim"), "--register", "9", "--protocol",
                             c.protocol, "--baud", c.baud, "--lat", std::to_string(kLatitude),
                             "--lon", std::to_string(kLongitude), "--log", simLog},
                            {registry});
        ASSERT_TRUE(sim.started());
        ASSERT_TRUE(sim.WaitForOutput("/dev/")) << sim.output();
        ASSERT_TRUE(sim.WaitForOutput("\n")) << sim.output();

        // Port 0: the share takes a free port and the console says which.
        TerminalProcess console({tooltest::ToolPath("trelvix-console"), "--port", "9", "--baud",
                                 c.baud, "--share", "0"},
                                {registry, "HOME=" + dir.path(), "XDG_CONFIG_HOME"});
        ASSERT_TRUE(console.started());
        ASSERT_TRUE(console.WaitForOutput("trelvix: sharing on 127.0.0.1:")) << console.output();
        ASSERT_TRUE(console.WaitForOutput("\n", console.output().find("sharing on")))
            << console.output();
        const size_t at = console.output().find("sharing on 127.0.0.1:") + 21;
        const int port = std::atoi(console.output().c_str() + at);
        ASSERT_GT(port, 0) << console.output();
        ASSERT_TRUE(console.WaitForOutput(c.consoleShows)) << console.output();

        std::unique_ptr<Gpsd> daemon;
        GpsdClient client;
        const std::string source = "tcp://127.0.0.1:" + std::to_string(port);
        const bool connected =
            gpsdtest::StartAndConnect(gpsd, source, dir.path(), &daemon, &client);
        auto diagnostics = [&] {
            return "gpsd said:\n" + client.Recent() + "gpsd log:\n" +
                   gpsdtest::Tail(daemon->log(), 2500) + "\nconsole:\n" +
                   console.output().substr(
                       console.output().size() > 3000 ? console.output().size() - 3000 : 0);
        };
        ASSERT_TRUE(connected) << diagnostics();
        ASSERT_TRUE(client.Send("?WATCH={\"enable\":true,\"json\":true};\n"));
        // gpsd names the driver in a DEVICE notice when it identifies the
        // receiver after the watch began, else in its answer to the watch
        // (DEVICES, the devices as they are).
        EXPECT_TRUE(client.ReadUntil([&](const std::string& line) {
            const std::string kind = JsonField(line, "class");
            return (kind == "DEVICE" || kind == "DEVICES") && JsonField(line, "path") == source &&
                   JsonField(line, "driver") == c.driver;
        })) << diagnostics();
        // Fixes of three different seconds.
        std::vector<std::string> times;
        EXPECT_TRUE(client.ReadUntil([&](const std::string& line) {
            if (!Is3dFixHere(line)) return false;
            const std::string time = JsonField(line, "time");
            if (times.empty() || times.back() != time) times.push_back(time);
            return times.size() >= 3;
        })) << diagnostics();
        // The console's header counts gpsd among the share's clients; the
        // screen goes on.
        const size_t now = console.output().size();
        EXPECT_TRUE(console.WaitForOutput("1 clients", now)) << diagnostics();
        EXPECT_TRUE(console.WaitForOutput(c.consoleShows, now)) << diagnostics();
        // Whatever gpsd sent to set the receiver up stayed with the share:
        // the receiver heard nothing.
        EXPECT_EQ(tooltest::ReadFile(simLog).find("->"), std::string::npos)
            << tooltest::ReadFile(simLog);

        daemon->Stop();
        EXPECT_TRUE(console.Type("\x03"));
        int status = -1;
        EXPECT_TRUE(console.WaitForExit(&status)) << console.output();
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        kill(sim.pid(), SIGTERM);
        EXPECT_TRUE(sim.WaitForExit(&status)) << sim.output();
    }
}

}  // namespace

// The window over the real serial layer: trelvix-sim on a pseudo-terminal,
// registered as COM9:, opened through OpenPort; the status screen the window
// paints fills with the simulator's time and position. Leaves a screenshot
// of the main window with data in build/<preset>/screenshots/.
#include <signal.h>
#include <sys/wait.h>

#include <QImage>
#include <QRegularExpression>

#include "platform/status_screen.h"
#include "platform/ui.h"
#include "resources/status_layout.h"
#include "serial/port_connection.h"
#include "support/pty_test_support.h"
#include "tool_test_support.h"
#include "view_test_support.h"

using namespace trelvix;
using viewtest::Spin;

namespace {

class EndToEndTest : public viewtest::ViewTest {
  protected:
    void SetUp() override {
        viewtest::ViewTest::SetUp();
        registry = std::make_unique<serial_test::RegistryFile>();
    }
    void TearDown() override {
        StopPort();
        registry.reset();
        viewtest::ViewTest::TearDown();
    }

    std::unique_ptr<serial_test::RegistryFile> registry;
};

TEST_F(EndToEndTest, TheWindowPaintsTheSimulatorsTimeAndPosition) {
    ASSERT_FALSE(registry->Dir().empty());
    tooltest::TerminalProcess sim(
        {tooltest::ToolPath("sim/trelvix-sim"), "--register", "9", "--fast"},
        {"TRELVIX_REGISTRY=" + registry->Dir() + "/registry.reg"});
    ASSERT_TRUE(sim.started());
    // The device path comes once the simulator has registered it as COM9:.
    ASSERT_TRUE(sim.WaitForOutput("/dev/")) << sim.output();
    ASSERT_TRUE(sim.WaitForOutput("\n")) << sim.output();
    ASSERT_TRUE(OpenPort(u"COM9:", 4800));

    view::StatusView* screen = main()->statusView();
    const QRegularExpression utc(
        QStringLiteral("^ UTC: (\\d{4})-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d"));
    auto filled = [&] {
        QRegularExpressionMatch m = utc.match(screen->paintedLine(kUtcLine));
        return m.hasMatch() && m.captured(1) != "0000" &&
               screen->paintedLine(kNmeaLatitudeLine).contains(QStringLiteral("Latitude: 52.09")) &&
               screen->paintedLine(kNmeaLongitudeLine).contains(QStringLiteral("Longitude: 5.12"));
    };
    ASSERT_TRUE(Spin(filled)) << screen->paintedLine(kUtcLine).toStdString() << "\n"
                              << screen->paintedLine(kNmeaLatitudeLine).toStdString() << "\n"
                              << screen->paintedLine(kNmeaLongitudeLine).toStdString();
    // What was painted is what the screen holds (a later paint may be due).
    view->pumpModel();
    EXPECT_TRUE(screen->paintedLine(kNmeaFixLine).contains(QStringLiteral("Fix:")));

    // For the picture: the satellites too (their sentence comes less often).
    main()->resize(main()->sizeHint());
    ASSERT_TRUE(Spin([&] {
        return filled() && screen->paintedLine(kSatelliteLine).size() > 8 &&
               main()->size() == main()->sizeHint();
    }));
    const std::string shot = viewtest::SaveScreenshot(main(), "main-window");
    const QImage image(QString::fromStdString(shot));
    EXPECT_FALSE(image.isNull());
    EXPECT_EQ(image.size(), main()->size());

    StopPort();
    kill(sim.pid(), SIGTERM);
    int status = -1;
    ASSERT_TRUE(sim.WaitForExit(&status)) << sim.output();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

}  // namespace

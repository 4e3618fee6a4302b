// Live or stale at a glance, through the real window: trelvix-sim on a
// pseudo-terminal registered as COM9:, the status bar under the status
// screen, the window's title, and the status screen's text drawn dimmed
// while what it shows is not the receiver now (silence, a failed port,
// another port opened with nothing behind it). Leaves screenshots of the
// window fresh, live, stale and failed in build/<preset>/screenshots/.
#include "app/link_status.h"

#include <signal.h>

#include <QImage>
#include <QLabel>
#include <QRegularExpression>

#include "sheet_e2e_support.h"

namespace {

using namespace sheete2e;

class LinkStatusTest : public SheetEndToEndTest {
  protected:
    void TearDown() override {
        if (sim != nullptr) kill(sim->pid(), SIGCONT);  // a test that failed while it was stopped
        SheetEndToEndTest::TearDown();
    }

    QString Bar() const { return main()->linkStatusBar()->text(); }
    bool Stale() const { return main()->statusView()->stale(); }

    // Whether the status screen, as it is drawn now, has text in it and
    // none of it in the palette's full text colour (dimmed), or the other
    // way round.
    bool DrawnDimmed(bool* hasText) const {
        view::StatusView* screen = main()->statusView();
        const QImage image = screen->grab().toImage();
        const QRgb base = screen->palette().color(QPalette::Base).rgb();
        const QRgb text = screen->palette().color(QPalette::Text).rgb();
        bool full = false, any = false;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                const QRgb p = image.pixel(x, y);
                any |= p != base;
                full |= p == text;
            }
        }
        *hasText = any;
        return any && !full;
    }

    void StopSim() { ASSERT_EQ(kill(sim->pid(), SIGSTOP), 0); }
    void ContinueSim() { kill(sim->pid(), SIGCONT); }
};

TEST_F(LinkStatusTest, AFreshWindowSaysNoPortIsOpenAndWhatToPress) {
    EXPECT_EQ(Bar(), "No port open: press Comm");
    EXPECT_EQ(main()->windowTitle(), "Trelvix");
    EXPECT_FALSE(Stale());  // nothing on the screen yet to dim
    // The bar sits under the status screen, above the menu buttons.
    QLabel* bar = main()->linkStatusBar();
    EXPECT_TRUE(bar->isVisible());
    EXPECT_GE(bar->y(), main()->statusView()->geometry().bottom());
    EXPECT_LE(bar->geometry().bottom(), main()->menuBar()->y());
    viewtest::SaveScreenshot(main(), "window_fresh");
}

TEST_F(LinkStatusTest, SilenceDimsTheScreenAndTheBarSaysForHowLong) {
    ASSERT_NO_FATAL_FAILURE(StartSim({}));
    ASSERT_NO_FATAL_FAILURE(OpenAndWaitFor(4800, kProtocolNmea));
    const QRegularExpression live(
        QStringLiteral("^COM9: /dev/\\S+   4800 baud   NMEA   [1-9][0-9]* bytes/s$"));
    ASSERT_TRUE(Spin([&] { return live.match(Bar()).hasMatch() && !Stale(); }))
        << Bar().toStdString();
    EXPECT_EQ(main()->windowTitle(), "Trelvix: COM9: NMEA 4800");
    bool hasText = false;
    EXPECT_FALSE(DrawnDimmed(&hasText));
    EXPECT_TRUE(hasText);
    viewtest::SaveScreenshot(main(), "window_live");

    // The receiver falls silent: three seconds on, the screen dims and the
    // bar says how long nothing came; the text stays as it was.
    ASSERT_NO_FATAL_FAILURE(StopSim());
    const QRegularExpression silent(QStringLiteral("   no data for ([0-9]+) s$"));
    ASSERT_TRUE(Spin([&] { return Stale() && silent.match(Bar()).hasMatch(); }))
        << Bar().toStdString();
    EXPECT_GE(silent.match(Bar()).captured(1).toInt(), 3);
    EXPECT_TRUE(Bar().startsWith(QStringLiteral("COM9: /dev/"))) << Bar().toStdString();
    EXPECT_TRUE(main()->statusView()->paintedLine(kNmeaLatitudeLine).contains("Latitude:"));
    ASSERT_TRUE(Spin([&] { return DrawnDimmed(&hasText); }));
    viewtest::SaveScreenshot(main(), "window_stale");

    // Data again: drawn in full at once.
    ContinueSim();
    ASSERT_TRUE(Spin([&] { return !Stale() && live.match(Bar()).hasMatch(); }))
        << Bar().toStdString();
    EXPECT_FALSE(DrawnDimmed(&hasText));

    // Another port with nothing behind it: stale from the moment it opens,
    // whatever the screen still shows of the first one.
    serial_test::Pty quiet;
    ASSERT_TRUE(quiet.Ok());
    ASSERT_TRUE(registry->Map(2, quiet.slavePath));
    StopPort();
    ASSERT_TRUE(OpenPort(u"COM2:", 4800));
    ASSERT_TRUE(Spin([&] { return Stale() && Bar().startsWith(QStringLiteral("COM2: ")); }))
        << Bar().toStdString();
    EXPECT_TRUE(Bar().contains(QStringLiteral("   4800 baud   no data   "))) << Bar().toStdString();
    EXPECT_EQ(main()->windowTitle(), "Trelvix: COM2: no data 4800");
    ASSERT_TRUE(Spin([&] { return DrawnDimmed(&hasText); }));
    StopPort();
    // Closed: the screen stays dimmed, and the bar names the next step.
    ASSERT_TRUE(Spin([&] { return Bar() == "No port open: press Comm"; }));
    EXPECT_TRUE(Stale());
    EXPECT_EQ(main()->windowTitle(), "Trelvix");
}

TEST_F(LinkStatusTest, AFailedPortDimsTheScreenAndTheBarSaysSo) {
    ASSERT_NO_FATAL_FAILURE(StartSim({}));
    ASSERT_NO_FATAL_FAILURE(OpenAndWaitFor(4800, kProtocolNmea));
    ASSERT_TRUE(Spin([&] { return !Stale(); }));
    // The device goes away under the open port ("Input/output error").
    kill(sim->pid(), SIGKILL);
    int status = -1;
    ASSERT_TRUE(sim->WaitForExit(&status));
    sim.reset();
    ASSERT_TRUE(Spin([&] { return view->currentNotice() != nullptr; }));
    EXPECT_EQ(view->currentNotice()->windowTitle(), "ReadFile");
    ASSERT_TRUE(Spin([&] {
        return Stale() && Bar().contains(QStringLiteral("the port failed: press Comm"));
    })) << Bar().toStdString();
    EXPECT_TRUE(Bar().startsWith(QStringLiteral("COM9: /dev/"))) << Bar().toStdString();
    EXPECT_TRUE(Bar().endsWith(QStringLiteral("the port failed: press Comm to open it again")))
        << Bar().toStdString();
    bool hasText = false;
    ASSERT_TRUE(Spin([&] { return DrawnDimmed(&hasText); }));
    viewtest::SaveScreenshot(main(), "window_failed");
    view->currentNotice()->button(QMessageBox::Ok)->click();
}

}  // namespace

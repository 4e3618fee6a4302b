// The communication dialog in the window, end to end: the user's clicks and
// picks on the real widgets of dialog 165, the real serial layer, and
// trelvix-sim on pseudo-terminals registered as COM ports. Opening shows the
// protocol and fills the status screen; "Find Port && Baud" walks the lists
// until the receiver answers; the raw log holds exactly what the simulator
// wrote; a simulator killed under an open port is reported once and the port
// can be closed and opened again. Leaves a screenshot of the dialog with a
// port open in build/<preset>/screenshots/.
#include <fcntl.h>
#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>

#include <QAbstractItemView>
#include <QComboBox>
#include <QFileDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QtTest/QTest>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "framing/link_state.h"
#include "framing/port_handle.h"
#include "logging/raw_log.h"
#include "platform/device_watch.h"
#include "platform/thread.h"
#include "platform/ui.h"
#include "resources/diagnose_dialog.h"
#include "resources/resource_ids.h"
#include "resources/status_layout.h"
#include "serial/comm_dialog.h"
#include "serial/doctor.h"
#include "serial/port_connection.h"
#include "serial/port_reconnect.h"
#include "serial/settings.h"
#include "support/captures.h"
#include "support/holder.h"
#include "support/pty_test_support.h"
#include "tool_test_support.h"
#include "view_test_support.h"

using namespace trelvix;
using viewtest::Spin;

namespace {

constexpr int kBaud4800 = 3, kBaud38400 = 6;  // positions in the baud list

// trelvix-sim registered as COM<port>: in the test's registry file.
class Simulator {
  public:
    Simulator(const std::string& registryDir, int port, const std::vector<std::string>& options) {
        std::vector<std::string> argv = {tooltest::ToolPath("sim/trelvix-sim"), "--register",
                                         std::to_string(port)};
        argv.insert(argv.end(), options.begin(), options.end());
        process_ = std::make_unique<tooltest::TerminalProcess>(
            argv, std::vector<std::string>{"TRELVIX_REGISTRY=" + registryDir + "/registry.reg"});
    }

    // The device path is printed once the key is written.
    bool Ready() {
        return process_->started() && process_->WaitForOutput("/dev/") &&
               process_->WaitForOutput("\n");
    }
    pid_t pid() const { return process_->pid(); }
    std::string output() const { return process_->output(); }

    // Bytes the simulator has written so far, as the kernel counted its
    // write calls (/proc/PID/io): once it has printed its device path, every
    // further write goes to the line.
    uint64_t Written() const {
        std::ifstream io("/proc/" + std::to_string(pid()) + "/io");
        std::string key;
        uint64_t value = 0;
        while (io >> key >> value)
            if (key == "wchar:") return value;
        return UINT64_MAX;
    }

    // Ends it as a user does and checks it ended well.
    void Stop() {
        kill(pid(), SIGCONT);
        kill(pid(), SIGTERM);
        int status = -1;
        ASSERT_TRUE(process_->WaitForExit(&status)) << output();
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
    // Falls silent (SIGUSR1): its --sent file is complete; returns how many
    // bytes it put on the line, or UINT64_MAX.
    uint64_t Silence() {
        const size_t from = process_->output().size();
        kill(pid(), SIGUSR1);
        if (!process_->WaitForOutput("silent after ", from) ||
            !process_->WaitForOutput(" bytes", from))
            return UINT64_MAX;
        const std::string& out = process_->output();
        return std::strtoull(out.c_str() + out.find("silent after ", from) + 13, nullptr, 10);
    }
    void Kill() {
        kill(pid(), SIGKILL);
        int status = -1;
        ASSERT_TRUE(process_->WaitForExit(&status));
    }

  private:
    std::unique_ptr<tooltest::TerminalProcess> process_;
};

class CommWindowTest : public viewtest::ViewTest {
  protected:
    void SetUp() override {
        viewtest::ViewTest::SetUp();
        registry = std::make_unique<serial_test::RegistryFile>();
        ASSERT_FALSE(registry->Dir().empty());
    }
    void TearDown() override {
        StopPort();
        registry.reset();
        viewtest::ViewTest::TearDown();
    }

    std::unique_ptr<Simulator> StartSimulator(int port, const std::vector<std::string>& options) {
        auto sim = std::make_unique<Simulator>(registry->Dir(), port, options);
        EXPECT_TRUE(sim->Ready()) << sim->output();
        return sim;
    }

    // "Comm" on the menu bar.
    view::DialogView* OpenComm() {
        QTest::mouseClick(main()->menuButton(103), Qt::LeftButton);
        EXPECT_TRUE(Spin([&] { return dialog(kCommDialog) != nullptr; }));
        return dialog(kCommDialog);
    }

    template <typename W>
    W* Control(int id) const {
        view::DialogView* d = dialog(kCommDialog);
        return d != nullptr ? qobject_cast<W*>(d->controlWidget(id)) : nullptr;
    }
    QPushButton* Button(int id) const { return Control<QPushButton>(id); }
    QComboBox* List(int id) const { return Control<QComboBox>(id); }
    QString Protocol() const { return Control<QLabel>(kProtocolControl)->text(); }
    QString Statistics() const {
        return Control<QPlainTextEdit>(kStatisticsControl)->toPlainText();
    }

    // Clicks a button once the dialog lets it be clicked.
    void Click(int id) {
        QPushButton* button = Button(id);
        ASSERT_NE(button, nullptr) << id;
        ASSERT_TRUE(Spin([&] { return button->isEnabled() && button->isVisible(); })) << id;
        QTest::mouseClick(button, Qt::LeftButton);
    }

    // Picks an item of a drop-down list as a user does: opens the list and
    // clicks the item (a click that comes too soon after the list opened is
    // ignored by the box; it is clicked again).
    void Pick(int id, int index) {
        QComboBox* combo = List(id);
        ASSERT_NE(combo, nullptr) << id;
        ASSERT_TRUE(Spin([&] { return combo->isEnabled(); }));
        QAbstractItemView* items = combo->view();
        combo->showPopup();
        ASSERT_TRUE(Spin([&] {
            if (!items->isVisible()) return true;
            const QModelIndex item = combo->model()->index(index, 0);
            items->scrollTo(item);
            QTest::mouseClick(items->viewport(), Qt::LeftButton, {},
                              items->visualRect(item).center());
            return !items->isVisible();
        }));
        EXPECT_EQ(combo->currentIndex(), index);
        EXPECT_EQ(platform::GetControlSelection(kCommDialog, id), index);  // the logic heard it
    }

    // "Open" on a port and rate picked in the lists, until the receiver is
    // recognised.
    void OpenPortAt(int port, int rate, const QString& protocol) {
        Pick(kPortListControl, port);
        Pick(kBaudListControl, rate);
        Click(kOpenPortButton);
        ASSERT_TRUE(Spin([&] { return Protocol() == protocol; })) << Protocol().toStdString();
        ASSERT_TRUE(Spin([&] { return Button(kClosePortButton)->isEnabled(); }));
    }

    // The status screen as painted shows a time of this year and the
    // simulator's position.
    bool ScreenFilled() const {
        static const QRegularExpression utc(
            QStringLiteral("^ UTC: (\\d{4})-\\d\\d-\\d\\d (\\d\\d:\\d\\d:\\d\\d)"));
        view::StatusView* screen = main()->statusView();
        QRegularExpressionMatch m = utc.match(screen->paintedLine(kUtcLine));
        return m.hasMatch() && m.captured(1) != "0000" &&
               screen->paintedLine(kNmeaLatitudeLine).contains(QStringLiteral("Latitude: 52.09")) &&
               screen->paintedLine(kNmeaLongitudeLine).contains(QStringLiteral("Longitude: 5.12"));
    }
    QString PaintedTime() const { return main()->statusView()->paintedLine(kUtcLine); }

    std::unique_ptr<serial_test::RegistryFile> registry;
};

TEST_F(CommWindowTest, OpenShowsNmeaAndTheScreenFillsThenCloseEndsIt) {
    std::unique_ptr<Simulator> sim = StartSimulator(9, {"--fast"});
    OpenComm();
    ASSERT_EQ(List(kPortListControl)->itemText(9), "COM9: Simulated SiRF receiver");
    OpenPortAt(9, kBaud4800, QStringLiteral("NMEA"));
    EXPECT_TRUE(PortIsOpen());
    // The choice is remembered.
    EXPECT_EQ(CommPortIdx, 9);
    EXPECT_EQ(BaudrateIdx, kBaud4800);
    EXPECT_EQ(ReadSetting(u"CommPortIdx"), 9);
    EXPECT_EQ(ReadSetting(u"BaudrateIdx"), kBaud4800);
    // An open port leaves only "Close" and the log's "Open" to press.
    for (int id : {kFindPortAndBaudButton, kFindBaudButton, kOpenPortButton})
        EXPECT_FALSE(Button(id)->isEnabled()) << id;
    EXPECT_FALSE(List(kPortListControl)->isEnabled());
    EXPECT_FALSE(List(kBaudListControl)->isEnabled());
    EXPECT_TRUE(Button(kOpenLogButton)->isEnabled());
    EXPECT_FALSE(Button(kCloseLogButton)->isEnabled());

    // Behind the dialog the window paints the simulator's time and position.
    ASSERT_TRUE(Spin([&] { return ScreenFilled(); }))
        << PaintedTime().toStdString() << "\n"
        << main()->statusView()->paintedLine(kNmeaLatitudeLine).toStdString();
    // The statistics come from the framer as the bytes come in.
    static const QRegularExpression statistics(QStringLiteral(
        "^Messages ([1-9]\\d*)\nEffective Baudrate \\d+\nBytes (\\d+) Bad \\d+\nErrors FE=0 "
        "PE=0 OE=0 QOE=0$"));
    ASSERT_TRUE(Spin([&] { return statistics.match(Statistics()).hasMatch(); }))
        << Statistics().toStdString();
    EXPECT_GE(statistics.match(Statistics()).captured(2).toUInt(), 500u);

    // For a person to look at: the dialog with the port open.
    // (The picture is checked as grabbed, not read back: another run of
    // this test in the same build folder may be rewriting the file.)
    view::DialogView* d = dialog(kCommDialog);
    const QPixmap picture = d->grab();
    EXPECT_FALSE(picture.isNull());
    EXPECT_EQ(picture.size(), d->size());
    bool saved = false;
    viewtest::SaveScreenshot(d, "comm-dialog-open", &saved);
    EXPECT_TRUE(saved);

    Click(kClosePortButton);
    EXPECT_FALSE(PortIsOpen());
    EXPECT_TRUE(Spin([&] { return Protocol().isEmpty(); }));
    // After the pause the port can be opened again.
    ASSERT_TRUE(Spin([&] { return Button(kOpenPortButton)->isEnabled(); }));
    EXPECT_FALSE(Button(kClosePortButton)->isEnabled());
    EXPECT_TRUE(List(kPortListControl)->isEnabled());
    EXPECT_EQ(ProtocolMode.load(), kProtocolNone);
    sim->Stop();
}

// The receiver talks NMEA at 4800 on COM2; COM1 opens but stays silent, the
// other ports cannot be opened. The run listens to every rate of COM1, then
// to COM2's own rate (a new pseudo-terminal starts at 38400), 1200 and 2400
// before it hears the receiver at 4800. Meanwhile the dialog takes no input
// and cannot be closed, and its lists show the port and rate listened to.
TEST_F(CommWindowTest, FindPortAndBaudWalksTheListsUntilTheReceiverAnswers) {
    serial_test::Pty silent;
    ASSERT_TRUE(silent.Ok());
    ASSERT_TRUE(registry->Map(1, silent.slavePath));
    std::unique_ptr<Simulator> sim = StartSimulator(2, {"--fast"});
    view::DialogView* d = OpenComm();
    Click(kFindPortAndBaudButton);
    ASSERT_TRUE(Spin([&] { return !d->okButton()->isEnabled(); }));
    EXPECT_EQ(DetectionActive.load(), 1);
    for (int id : {kFindPortAndBaudButton, kFindBaudButton, kOpenPortButton, kClosePortButton})
        EXPECT_FALSE(Button(id)->isEnabled()) << id;

    // OK and every button of the dialog are refused while it runs (Escape
    // and the close button stop it: tested apart).
    QTest::mouseClick(d->okButton(), Qt::LeftButton);
    QTest::mouseClick(Button(kOpenPortButton), Qt::LeftButton);
    QTest::mouseClick(Button(kOpenLogButton), Qt::LeftButton);
    view->pumpModel();
    EXPECT_TRUE(platform::DialogIsOpen(kCommDialog));
    EXPECT_EQ(dialog(kCommDialog), d);
    EXPECT_TRUE(d->isVisible());
    EXPECT_EQ(viewtest::VisibleWindow<QFileDialog>(), nullptr);

    // What the lists show, in the order shown, until the run ends.
    std::vector<std::pair<int, int>> shown;
    QComboBox* ports = List(kPortListControl);
    QComboBox* rates = List(kBaudListControl);
    ASSERT_TRUE(Spin([&] {
        const std::pair<int, int> now{ports->currentIndex(), rates->currentIndex()};
        if (shown.empty() || shown.back() != now) shown.push_back(now);
        return d->okButton()->isEnabled();
    }));
    EXPECT_EQ(DetectionActive.load(), 0);
    // A text that only shows reaches the window at its next frame.
    EXPECT_TRUE(Spin([&] { return Protocol() == "NMEA"; })) << Protocol().toStdString();
    EXPECT_EQ(ports->currentIndex(), 2);
    EXPECT_EQ(rates->currentIndex(), kBaud4800);
    // Every rate of COM1 in turn, then COM2 from its own rate up.
    std::vector<std::pair<int, int>> expected;
    for (int rate = 0; rate < kBaudRateCount; ++rate) expected.push_back({1, rate});
    for (int rate = 0; rate <= kBaud4800; ++rate) expected.push_back({2, rate});
    // (The picture taken before the first step may show the stored choice.)
    while (!shown.empty() && shown.front() != expected.front()) shown.erase(shown.begin());
    EXPECT_EQ(shown, expected);

    EXPECT_EQ(CommPortIdx, 2);
    EXPECT_EQ(BaudrateIdx, kBaud4800);
    EXPECT_EQ(ReadSetting(u"CommPortIdx"), 2);
    EXPECT_EQ(ReadSetting(u"BaudrateIdx"), kBaud4800);
    // Found: the port stays open with only "Close" to press.
    EXPECT_TRUE(PortIsOpen());
    EXPECT_TRUE(Button(kClosePortButton)->isEnabled());
    for (int id : {kFindPortAndBaudButton, kFindBaudButton, kOpenPortButton})
        EXPECT_FALSE(Button(id)->isEnabled()) << id;
    ASSERT_TRUE(Spin([&] { return ScreenFilled(); })) << PaintedTime().toStdString();

    // Not busy any more: OK ends it, the port stays open.
    QTest::mouseClick(d->okButton(), Qt::LeftButton);
    ASSERT_TRUE(Spin([&] { return dialog(kCommDialog) == nullptr; }));
    EXPECT_TRUE(PortIsOpen());
    StopPort();
    sim->Stop();
}

// A search across silent ports is stopped by the user, by each of the three
// ways: the Stop button, Escape and the window's close button. The stop is
// done by the time the key or click has been handled, before another poll
// could run; the dialog is then as a search that found nothing leaves it,
// and a second Escape closes it. While the search runs, Stop shows and the
// statistics field says which port of how many and which rate.
TEST_F(CommWindowTest, StopEscapeAndTheCloseButtonEndASearchAtOnce) {
    std::vector<std::unique_ptr<serial_test::Pty>> silent;
    for (int port = 1; port <= 3; ++port) {
        silent.push_back(std::make_unique<serial_test::Pty>());
        ASSERT_TRUE(silent.back()->Ok());
        ASSERT_TRUE(registry->Map(port, silent.back()->slavePath));
    }
    enum class Way { StopButton, Escape, CloseButton };
    for (Way way : {Way::StopButton, Way::Escape, Way::CloseButton}) {
        SCOPED_TRACE(static_cast<int>(way));
        view::DialogView* d = OpenComm();
        ASSERT_NE(d, nullptr);
        QPushButton* stop = d->stopButton();
        ASSERT_NE(stop, nullptr);
        EXPECT_FALSE(stop->isVisible());
        Click(kFindPortAndBaudButton);
        // Under way: listening to COM1 (the second port of ten) at its own rate.
        ASSERT_TRUE(
            Spin([&] { return stop->isVisible() && Statistics().startsWith("Searching"); }));
        EXPECT_TRUE(stop->isEnabled());
        EXPECT_FALSE(d->okButton()->isEnabled());
        EXPECT_TRUE(Statistics().startsWith(QStringLiteral("Searching COM1: (port 2 of 10) at ")))
            << Statistics().toStdString();
        EXPECT_TRUE(Statistics().endsWith(QStringLiteral("Stop or Escape ends the search.")));
        ASSERT_EQ(DetectionActive.load(), 1);
        ASSERT_TRUE(PortIsOpen());
        if (way == Way::StopButton) {
            bool saved = false;
            viewtest::SaveScreenshot(d, "search-running-stop", &saved);
            EXPECT_TRUE(saved);
        }

        switch (way) {
            case Way::StopButton:
                QTest::mouseClick(stop, Qt::LeftButton);
                break;
            case Way::Escape:
                QTest::keyClick(d, Qt::Key_Escape);
                break;
            case Way::CloseButton:
                d->close();
                break;
        }
        // Done within the click or key: no poll ran, none is waiting.
        EXPECT_EQ(DetectionActive.load(), 0);
        EXPECT_FALSE(PortIsOpen());
        EXPECT_FALSE(platform::DialogBusy(kCommDialog));
        EXPECT_FALSE(platform::TimerArmed(kCommDialog, kCommPollTimer));
        EXPECT_TRUE(platform::DialogIsOpen(kCommDialog));

        // The window follows: as after a search that found nothing.
        ASSERT_TRUE(Spin([&] { return d->okButton()->isEnabled() && !stop->isVisible(); }));
        EXPECT_EQ(dialog(kCommDialog), d);
        EXPECT_TRUE(d->isVisible());
        for (int id : {kFindPortAndBaudButton, kFindBaudButton, kOpenPortButton})
            EXPECT_TRUE(Button(id)->isEnabled()) << id;
        EXPECT_FALSE(Button(kClosePortButton)->isEnabled());
        // Live texts reach the window at its next frame.
        EXPECT_TRUE(Spin([&] { return Statistics().isEmpty(); })) << Statistics().toStdString();
        EXPECT_EQ(Protocol(), "");
        EXPECT_EQ(ReadSetting(u"CommPortIdx"), -1);

        // Now Escape closes it.
        QTest::keyClick(d, Qt::Key_Escape);
        ASSERT_TRUE(Spin([&] { return dialog(kCommDialog) == nullptr; }));
    }
}

// A COM number with no device behind it: the box keeps its caption and the
// system's text and says under it what to do.
TEST_F(CommWindowTest, AFailedOpenSaysWhatToDo) {
    view::DialogView* d = OpenComm();
    ASSERT_NE(d, nullptr);
    QString caption, text;
    bool saved = false;
    viewtest::WhenShown<QMessageBox>([&](QMessageBox* box) {
        caption = box->windowTitle();
        text = box->text();
        viewtest::SaveScreenshot(box, "open-failed-hint", &saved);
        box->button(QMessageBox::Ok)->click();
    });
    Pick(kPortListControl, 5);
    Pick(kBaudListControl, kBaud4800);
    Click(kOpenPortButton);
    ASSERT_TRUE(Spin([&] { return !caption.isEmpty(); }));
    EXPECT_EQ(caption, "Cannot open COM5:");
    EXPECT_EQ(text.toStdString(),
              "No such file or directory\nCOM5: has no device now. Plug the "
              "receiver in, or pick a port with a device in Comm.");
    EXPECT_TRUE(saved);
    EXPECT_FALSE(PortIsOpen());
}

// The log is opened before the port, so it must hold every byte the
// simulator wrote from its first: the capture, looped, as many bytes as the
// kernel counted the simulator writing.
TEST_F(CommWindowTest, TheRawLogHoldsExactlyWhatTheSimulatorWrote) {
    const std::string capture = ReadCapture("nd-1005.log");
    ASSERT_GT(capture.size(), 1000u);
    // At 38400, the speed a new pseudo-terminal has: no byte of it can be
    // garbled by a speed set late.
    std::unique_ptr<Simulator> sim =
        StartSimulator(9, {"--baud", "38400", "--replay", CapturePath("nd-1005.log")});
    const uint64_t before = sim->Written();
    ASSERT_NE(before, UINT64_MAX);
    tooltest::TempDir dir;
    const std::string path = dir.path() + "/raw.txt";

    OpenComm();
    bool offered = false;
    viewtest::WhenShown<QFileDialog>([&](QFileDialog* files) {
        offered = files->selectedNameFilter() == "Any (*.*)";  // nothing recognised yet
        files->selectFile(QString::fromStdString(path));
        QMetaObject::invokeMethod(files, "accept");
    });
    Click(kOpenLogButton);
    ASSERT_TRUE(Spin([&] { return RawLogIsOpen() && Button(kCloseLogButton)->isEnabled(); }));
    EXPECT_TRUE(offered);
    EXPECT_FALSE(Button(kOpenLogButton)->isEnabled());

    OpenPortAt(9, kBaud38400, QStringLiteral("NMEA"));
    // More than the whole capture: the loop's seam is in the log.
    ASSERT_TRUE(Spin([&] { return Counter(LinkStatistics.bytes) > capture.size() + 200; }));
    // Frozen, the simulator writes no more; the program reads what it wrote.
    ASSERT_EQ(kill(sim->pid(), SIGSTOP), 0);
    std::string state;
    ASSERT_TRUE(WaitFor([&] {
        std::ifstream stat("/proc/" + std::to_string(sim->pid()) + "/stat");
        std::string pid, name;
        stat >> pid >> name >> state;
        return state == "T";
    }));
    const uint64_t written = sim->Written() - before;
    ASSERT_TRUE(Spin([&] { return Counter(LinkStatistics.bytes) >= written; }))
        << Counter(LinkStatistics.bytes) << " of " << written;
    Click(kCloseLogButton);
    ASSERT_TRUE(Spin([&] { return Button(kOpenLogButton)->isEnabled(); }));
    EXPECT_FALSE(RawLogIsOpen());
    EXPECT_FALSE(Button(kCloseLogButton)->isEnabled());

    EXPECT_EQ(Counter(LinkStatistics.bytes), written);
    const std::string logged = tooltest::ReadFile(path);
    std::string sent;
    while (sent.size() < written) sent += capture;
    sent.resize(written);
    ASSERT_EQ(logged.size(), sent.size());
    EXPECT_TRUE(logged == sent);  // byte for byte (not printed: binary and long)
    Click(kClosePortButton);
    sim->Stop();
}

// The receiver's side of the line as the port's reconnect sees it: every
// simulator started here writes what it puts on the line into its own file.
class ReconnectWindowTest : public CommWindowTest {
  protected:
    std::unique_ptr<Simulator> StartNextSimulator() {
        sentPaths.push_back(registry->Dir() + "/sent" + std::to_string(sentPaths.size()));
        return StartSimulator(9, {"--fast", "--sent", sentPaths.back()});
    }

    QString Bar() const { return main()->linkStatusBar()->text(); }

    // The port's device is gone and waited for, as the window shows it.
    bool ShowsWaiting() const {
        return Bar() == "COM9: receiver unplugged, waiting for it to come back" &&
               main()->statusView()->stale() && !PortIsOpen() && ReconnectWaiting();
    }

    // The simulator falls silent and the program reads all it sent: its
    // --sent file is then all the program heard from it.
    void SilenceAndReadAll(Simulator& sim, uint32_t receivedBefore) {
        const uint64_t sent = sim.Silence();
        ASSERT_NE(sent, UINT64_MAX) << sim.output();
        ASSERT_TRUE(Spin([&] {
            return Counter(LinkStatistics.bytesReceived) - receivedBefore == sent;
        })) << Counter(LinkStatistics.bytesReceived) - receivedBefore
            << " of " << sent;
    }

    // The raw log is the simulators' lines one after the other, each whole
    // from its power-up (nobody heard it before the port opened it) to its
    // silence: no byte twice, none lost.
    void ExpectLogOfEverySimulatorInTurn(const std::string& logged) {
        std::string sent;
        for (const std::string& path : sentPaths) {
            const std::string one = tooltest::ReadFile(path);
            EXPECT_FALSE(one.empty()) << path;
            sent += one;
        }
        EXPECT_EQ(logged.size(), sent.size());
        EXPECT_TRUE(logged == sent);  // byte for byte (not printed: long)
    }

    std::vector<std::string> sentPaths;
};

// Killed, a simulator takes its side of the line with it: the port stays
// open for the user, without a box; a simulator started again on the same
// COM number is opened by itself at the same rate, the statistics and the
// raw log go on, and threads and descriptors are back to their counts.
// Killed with SIGTERM (its key removed) and SIGKILL (its key left naming a
// line that is gone) in turn. "Close" ends the wait.
TEST_F(ReconnectWindowTest, AKilledSimulatorIsWaitedForAndOneRestartedIsReopenedByItself) {
    std::unique_ptr<Simulator> sim = StartNextSimulator();
    tooltest::TempDir dir;
    const std::string path = dir.path() + "/raw.txt";
    OpenComm();
    viewtest::WhenShown<QFileDialog>([&](QFileDialog* files) {
        files->selectFile(QString::fromStdString(path));
        QMetaObject::invokeMethod(files, "accept");
    });
    Click(kOpenLogButton);
    ASSERT_TRUE(Spin([&] { return RawLogIsOpen(); }));
    const std::set<int> threadsClosed = ThreadIds();
    const int descriptorsClosed = serial_test::CountEntries("fd");
    OpenPortAt(9, kBaud4800, QStringLiteral("NMEA"));
    ASSERT_TRUE(Spin([&] { return Counter(LinkStatistics.messages) > 5; }));
    const size_t threadsOpen = ThreadIds().size();
    const int descriptorsOpen = serial_test::CountEntries("fd");

    constexpr int kReturns = 3;
    uint32_t simStart = 0;  // bytes received before this simulator's first
    for (int round = 0; round < kReturns; ++round) {
        SCOPED_TRACE(round);
        ASSERT_NO_FATAL_FAILURE(SilenceAndReadAll(*sim, simStart));
        if (round % 2 == 0)
            sim->Stop();
        else
            sim->Kill();
        ASSERT_TRUE(Spin([&] { return ShowsWaiting(); })) << Bar().toStdString();
        EXPECT_FALSE(Button(kOpenPortButton)->isEnabled());
        EXPECT_TRUE(Button(kClosePortButton)->isEnabled());
        const uint32_t received = Counter(LinkStatistics.bytesReceived);
        const uint32_t messages = Counter(LinkStatistics.messages);
        simStart = received;

        sim = StartNextSimulator();
        const auto back = std::chrono::steady_clock::now();
        ASSERT_TRUE(Spin([&] { return Counter(LinkStatistics.bytesReceived) > received; }));
        std::cout << "data again "
                  << std::chrono::duration_cast<std::chrono::milliseconds>(
                         std::chrono::steady_clock::now() - back)
                         .count()
                  << " ms after the simulator registered\n";
        ASSERT_TRUE(Spin([&] {
            return Counter(LinkStatistics.messages) > messages + 5 &&
                   Bar().contains(QStringLiteral("   reconnected ")) &&
                   !main()->statusView()->stale();
        })) << Bar().toStdString();
        EXPECT_TRUE(Bar().startsWith(QStringLiteral("COM9: /dev/"))) << Bar().toStdString();
        EXPECT_TRUE(Bar().contains(QStringLiteral("   4800 baud   NMEA   ")))
            << Bar().toStdString();
        EXPECT_TRUE(Spin([&] { return ScreenFilled(); })) << PaintedTime().toStdString();
        EXPECT_TRUE(WaitFor([&] { return ThreadIds().size() == threadsOpen; }));
        EXPECT_EQ(serial_test::CountEntries("fd"), descriptorsOpen);
    }
    EXPECT_EQ(view->noticesShown(), 0u);
    EXPECT_EQ(view->currentNotice(), nullptr);

    // Gone again, and "Close": nothing is waited for any more.
    ASSERT_NO_FATAL_FAILURE(SilenceAndReadAll(*sim, simStart));
    sim->Stop();
    ASSERT_TRUE(Spin([&] { return ShowsWaiting(); })) << Bar().toStdString();
    Click(kClosePortButton);
    EXPECT_FALSE(ReconnectWaiting());
    EXPECT_FALSE(platform::DeviceWatchRunning());
    ASSERT_TRUE(Spin([&] { return Button(kOpenPortButton)->isEnabled(); }));
    ASSERT_TRUE(Spin([&] { return Bar() == "No port open: press Comm"; })) << Bar().toStdString();
    EXPECT_TRUE(WaitFor([&] { return NoThreadBesides(threadsClosed); }));
    EXPECT_EQ(serial_test::CountEntries("fd"), descriptorsClosed);

    Click(kCloseLogButton);
    ASSERT_TRUE(Spin([&] { return !RawLogIsOpen(); }));
    ExpectLogOfEverySimulatorInTurn(tooltest::ReadFile(path));
}

// Another device given the same COM number while the receiver is away is
// not the receiver: it is not opened, and the bar says so; the receiver
// itself is opened again when it comes back.
TEST_F(ReconnectWindowTest, AnotherDeviceUnderTheSameNumberIsNotOpened) {
    std::unique_ptr<Simulator> sim = StartNextSimulator();
    OpenComm();
    OpenPortAt(9, kBaud4800, QStringLiteral("NMEA"));
    sim->Stop();
    ASSERT_TRUE(Spin([&] { return ShowsWaiting(); })) << Bar().toStdString();

    serial_test::Pty other;
    ASSERT_TRUE(other.Ok());
    ASSERT_TRUE(registry->Map(9, other.slavePath));
    ASSERT_TRUE(Spin([&] {
        return Bar() ==
               "COM9: receiver unplugged, waiting for it to come back   another device has "
               "COM9: now: not opened";
    })) << Bar().toStdString();
    EXPECT_FALSE(PortIsOpen());
    EXPECT_TRUE(ReconnectWaiting());

    const uint32_t received = Counter(LinkStatistics.bytesReceived);
    sim = StartNextSimulator();
    ASSERT_TRUE(Spin([&] {
        return PortIsOpen() && Counter(LinkStatistics.bytesReceived) > received &&
               Bar().contains(QStringLiteral("   reconnected "));
    })) << Bar().toStdString();
    OpenPortState state;
    ReadOpenPortState(&state);
    EXPECT_STRNE(state.devicePath, other.slavePath.c_str());
    Click(kClosePortButton);
    sim->Stop();
}

// "Diagnose" runs the port doctor on the port the lists show and fills its
// checklist as the checks come out.
class DiagnoseWindowTest : public CommWindowTest {
  protected:
    QLabel* DiagnoseLabel(int id) const {
        view::DialogView* d = dialog(kDiagnoseDialog);
        return d != nullptr ? qobject_cast<QLabel*>(d->controlWidget(id)) : nullptr;
    }
    QString Result(int check) const {
        QLabel* label = DiagnoseLabel(kDiagnoseFirstResultControl + check);
        return label != nullptr ? label->text() : QString();
    }
    QString Finding(int check) const {
        return DiagnoseLabel(kDiagnoseFirstFindingControl + check)->text();
    }
    QString Remedy() const {
        view::DialogView* d = dialog(kDiagnoseDialog);
        return qobject_cast<QPlainTextEdit*>(d->controlWidget(kDiagnoseRemedyControl))
            ->toPlainText();
    }
    void Diagnose(int port) {
        OpenComm();
        Pick(kPortListControl, port);
        Pick(kBaudListControl, kBaud4800);
        Click(kDiagnoseButton);
        ASSERT_TRUE(Spin([&] { return dialog(kDiagnoseDialog) != nullptr; }));
    }
};

TEST_F(DiagnoseWindowTest, AHeldPortShowsItsHolderAndTheCommandThatFreesIt) {
    std::unique_ptr<Simulator> sim = StartSimulator(9, {"--fast"});
    const std::string device = sim->output().substr(sim->output().find("/dev/"));
    const std::string path = device.substr(0, device.find_first_of("\r\n"));
    // `cat` reads the device, as a forgotten terminal command would.
    const pid_t holder = holder_test::StartCatHolding(path);
    ASSERT_GT(holder, 0);

    Diagnose(9);
    EXPECT_TRUE(Spin([&] { return Result(2) == "FAILED"; })) << Result(2).toStdString();
    EXPECT_EQ(Result(0), "OK");
    EXPECT_EQ(Result(1), "OK");
    EXPECT_EQ(Result(3), "");
    const std::string pid = std::to_string(holder);
    EXPECT_EQ(Finding(2).toStdString(), "open in cat, pid " + pid);
    EXPECT_TRUE(Remedy().contains(QString::fromStdString("`kill " + pid + "`")))
        << Remedy().toStdString();
    bool saved = false;
    viewtest::SaveScreenshot(dialog(kDiagnoseDialog), "diagnose-held-port", &saved);
    EXPECT_TRUE(saved);
    holder_test::EndHolder(holder);
    EXPECT_FALSE(PortIsOpen());
}

TEST_F(DiagnoseWindowTest, AWorkingReceiverIsOkThroughoutAndThePortIsGivenBack) {
    std::unique_ptr<Simulator> sim = StartSimulator(9, {"--fast"});
    Diagnose(9);
    EXPECT_TRUE(Spin([&] { return Result(5) == "OK"; })) << Result(5).toStdString();
    for (int check = 0; check < kDoctorCheckCount; ++check) EXPECT_EQ(Result(check), "OK");
    EXPECT_TRUE(Finding(4).startsWith("NMEA frames at 4800 baud")) << Finding(4).toStdString();
    EXPECT_EQ(Remedy(), "Nothing: the receiver works on this port.");
    // The doctor closed the port it opened; Comm takes input again.
    EXPECT_TRUE(Spin([&] { return !PortIsOpen() && !platform::DialogBusy(kCommDialog); }));
    EXPECT_TRUE(Button(kOpenPortButton)->isEnabled());
}

}  // namespace

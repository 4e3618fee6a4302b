// Following the receiver after a protocol switch, in the window against
// trelvix-sim: dialog 100's "Switch to SiRF" and page 129's Set leave the
// port as it was until the command has gone out, then ask whether to reopen
// it at the receiver's new rate; Yes reopens it there and the new protocol
// comes. Leaves a screenshot of the question in build/<preset>/screenshots/.
#include "config/follow_switch.h"

#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <memory>
#include <string>

#include "framing/port_handle.h"
#include "serial/settings.h"
#include "sheet_e2e_support.h"

using namespace sheete2e;

namespace {

// Answers the follow's question Yes once it shows, keeping its text, whether
// Yes was its default, and a picture of it.
class FollowAnswerer {
  public:
    explicit FollowAnswerer(const std::string& screenshot) {
        QObject::connect(&timer_, &QTimer::timeout, [this, screenshot] {
            auto* box = viewtest::VisibleWindow<QMessageBox>();
            if (box == nullptr || box->windowTitle() != QStringLiteral("Reopen port") ||
                box->button(QMessageBox::Yes) == nullptr)
                return;
            text = box->text();
            yesIsDefault = box->defaultButton() == box->button(QMessageBox::Yes);
            if (!screenshot.empty()) viewtest::SaveScreenshot(box, screenshot, &saved);
            box->button(QMessageBox::Yes)->click();
        });
        timer_.start(1);
    }
    QString text;
    bool yesIsDefault = false;
    bool saved = false;

  private:
    QTimer timer_;
};

class FollowSwitchTest : public SheetEndToEndTest {
  protected:
    // The port is at the rate, the receiver is heard in the protocol there
    // and the follow is over; then more messages come at that rate.
    void ExpectFreshDataAt(uint32_t rate, uint8_t protocol) {
        ASSERT_TRUE(Spin([&] {
            return CurrentFollowPhase() == FollowPhase::Idle && ProtocolMode.load() == protocol;
        })) << "ProtocolMode "
            << int{ProtocolMode.load()};
        EXPECT_TRUE(PortIsOpen());
        EXPECT_EQ(PortConnection.portDcb.BaudRate, rate);
        const uint32_t messages = Counter(LinkStatistics.messages);
        ASSERT_TRUE(Spin([&] { return Counter(LinkStatistics.messages) >= messages + 10; }));
        EXPECT_EQ(PortConnection.portDcb.BaudRate, rate);
        EXPECT_EQ(ProtocolMode.load(), protocol);
        ASSERT_TRUE(WaitForScreen(protocol));
        // Remembered as an "Open" that answered remembers it.
        EXPECT_EQ(ReadSetting(u"CommPortIdx"), 9);
        EXPECT_EQ(ReadSetting(u"BaudrateIdx"), BaudRateToIndex(rate));
    }
};

TEST_F(FollowSwitchTest, AfterSwitchToSirfYesReopensAt38400AndSirfComes) {
    ASSERT_NO_FATAL_FAILURE(StartSim({"--protocol", "nmea", "--baud", "4800"}));
    ASSERT_NO_FATAL_FAILURE(OpenAndWaitFor(4800, kProtocolNmea));
    view->runMenuCommand(kNmeaCommand);
    ASSERT_TRUE(Spin([&] { return dialog(kSwitchToSirfDialog) != nullptr; }));
    Choose(kSwitchToSirfDialog, kSirfBaudList, QStringLiteral("38400"));

    BoxAnswerer unsafe(QStringLiteral("Baudrate"), QMessageBox::Yes);
    FollowAnswerer follow("follow-question");
    Click(kSwitchToSirfDialog, kSwitchToSirfButton);
    ASSERT_TRUE(Spin([&] { return !follow.text.isEmpty(); }));
    EXPECT_EQ(follow.text.toStdString(),
              "The receiver now talks SiRF binary at 38400 baud. Reopen COM9: at 38400?");
    EXPECT_TRUE(follow.yesIsDefault);
    EXPECT_TRUE(follow.saved);
    EXPECT_TRUE(SimLogHas("switched to SiRF binary at 38400 baud")) << ReadFile(simLogPath);
    ASSERT_NO_FATAL_FAILURE(ExpectFreshDataAt(38400, kProtocolSirf));
    // The dialog that sent the switch is still there and closes as before.
    ASSERT_NE(dialog(kSwitchToSirfDialog), nullptr);
}

TEST_F(FollowSwitchTest, AfterPage129YesReopensAt4800AndNmeaComes) {
    ASSERT_NO_FATAL_FAILURE(SheetOnPageWithRawLog(kSwitchToNmeaPage));
    ASSERT_TRUE(Spin([&] { return ControlEnabled(kSwitchToNmeaPage, kSwitchToNmeaSet); }));
    view->pumpModel();
    Choose(kSwitchToNmeaPage, kNmeaBaudList, QStringLiteral("4800"));

    BoxAnswerer unsafe(QStringLiteral("Baudrate"), QMessageBox::Yes);
    FollowAnswerer follow("");
    Click(kSwitchToNmeaPage, kSwitchToNmeaSet);
    ASSERT_TRUE(Spin([&] { return !follow.text.isEmpty(); }));
    EXPECT_EQ(follow.text.toStdString(),
              "The receiver now talks NMEA at 4800 baud. Reopen COM9: at 4800?");
    EXPECT_TRUE(SimLogHas("switched to NMEA at 4800 baud")) << ReadFile(simLogPath);
    ASSERT_NO_FATAL_FAILURE(ExpectFreshDataAt(4800, kProtocolNmea));
}

}  // namespace

// The configuration sheet and dialog 100 in the window against trelvix-sim
// over the real serial layer (the simulator on a pseudo-terminal, registered
// as COM9:): the user's clicks and typing in the Qt widgets reach the
// receiver, and its answers reach the widgets. What the receiver sent is
// checked in the raw log the program writes, and what it received in the
// simulator's own command log. Leaves screenshots of dialog 100 and of every
// page of the sheet in build/<preset>/screenshots/.
#include <signal.h>
#include <sys/wait.h>

#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <QtTest/QTest>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "config/config_sheet.h"
#include "framing/link_state.h"
#include "framing/port_handle.h"
#include "logging/raw_log.h"
#include "platform/status_screen.h"
#include "platform/text.h"
#include "platform/ui.h"
#include "resources/config_pages.h"
#include "resources/shell.h"
#include "resources/status_layout.h"
#include "serial/port_connection.h"
#include "serial/settings.h"
#include "sheet_e2e_support.h"
#include "support/pty_test_support.h"
#include "tool_test_support.h"
#include "view_test_support.h"

using namespace trelvix;
using namespace trelvix::platform;
using viewtest::Spin;

namespace {

using namespace sheete2e;

// --- NMEA sentences in a raw log ------------------------------------------------------

// The names of the whole sentences ("GPGGA") after the last SiRF frame's end
// marker, in order.
std::vector<std::string> SentenceNames(const std::string& bytes) {
    const size_t lastFrame = bytes.rfind("\xB0\xB3");
    std::istringstream in(bytes.substr(lastFrame == std::string::npos ? 0 : lastFrame + 2));
    std::vector<std::string> names;
    std::string line;
    while (std::getline(in, line)) {
        // Only whole lines: the last one may be cut off by the close.
        if (line.empty() || line.back() != '\r' || line[0] != '$') continue;
        names.push_back(line.substr(1, line.find(',') - 1));
    }
    return names;
}

// --- dialog 100 -------------------------------------------------------------------------

TEST_F(SheetEndToEndTest, Dialog100SwitchesTheReceiverToSirfAndThePortFollowsAtTheNewRate) {
    ASSERT_NO_FATAL_FAILURE(StartSim({"--protocol", "nmea", "--baud", "4800"}));
    ASSERT_NO_FATAL_FAILURE(OpenAndWaitFor(4800, kProtocolNmea));

    view->runMenuCommand(kNmeaCommand);
    ASSERT_TRUE(Spin([&] { return dialog(kSwitchToSirfDialog) != nullptr; }));
    view::DialogView* d = dialog(kSwitchToSirfDialog);
    // The "Received" column fills from the sentences arriving.
    auto* gga = Widget<QLabel>(kSwitchToSirfDialog, kGgaReceivedControl);
    ASSERT_NE(gga, nullptr);
    ASSERT_TRUE(Spin([&] { return gga->text().contains(u':'); })) << gga->text().toStdString();
    EXPECT_EQ(d->focusWidget(), d->controlWidget(kSwitchToSirfButton));
    d->adjustSize();
    viewtest::SaveScreenshot(d, "dialog100");

    Choose(kSwitchToSirfDialog, kSirfBaudList, QStringLiteral("38400"));
    {
        // The port driver reported another rate: the question, answered Yes.
        BoxAnswerer yes(QStringLiteral("Baudrate"), QMessageBox::Yes);
        // Asked to reopen the port at the new rate, the user says No: the
        // port stays as it was.
        BoxAnswerer no(QStringLiteral("Reopen port"), QMessageBox::No);
        Click(kSwitchToSirfDialog, kSwitchToSirfButton);
        ASSERT_TRUE(SimLogHas("switched to SiRF binary at 38400 baud")) << ReadFile(simLogPath);
        EXPECT_LE(yes.texts.size(), 1u);
        ASSERT_TRUE(Spin([&] { return no.texts.size() == 1; }));
        EXPECT_EQ(PortConnection.portDcb.BaudRate, 4800u);
        EXPECT_TRUE(PortIsOpen());
    }
    EXPECT_NE(ReadFile(simLogPath).find("nmea PSRF100,0,38400,8,1,0"), std::string::npos);
    EXPECT_EQ(SirfBaudrateIdx, 5);
    QTest::mouseClick(d->okButton(), Qt::LeftButton);
    ASSERT_TRUE(Spin([&] { return dialog(kSwitchToSirfDialog) == nullptr; }));
    EXPECT_EQ(ActiveDialog(), kNoDialog);

    // The port opened again at the rate the switch left in BaudrateIdx.
    StopPort();
    ASSERT_GE(BaudrateIdx, 1);
    const uint32_t rate = BaudRateTable[BaudrateIdx].rate;
    EXPECT_EQ(rate, 38400u);
    ASSERT_NO_FATAL_FAILURE(OpenAndWaitFor(rate, kProtocolSirf));
    // The tracking states per channel (message 4): BF for a tracked one.
    EXPECT_TRUE(Spin([&] {
        return main()->statusView()->paintedLine(kSirfStateLine).startsWith(" St:BF");
    })) << main()->statusView()->paintedLine(kSirfStateLine).toStdString();
}

// --- the sheet's pages against the receiver ----------------------------------------------

TEST_F(SheetEndToEndTest, Page132ShowsTheReceiversVersionAndGetFillsAPage) {
    ASSERT_NO_FATAL_FAILURE(StartSim({"--protocol", "sirf", "--baud", "38400"}));
    ASSERT_NO_FATAL_FAILURE(OpenAndWaitFor(38400, kProtocolSirf));
    view::SheetView* sheet = OpenSheet();
    ASSERT_NE(sheet, nullptr);

    // Page 132 polls on its first showing; the answer fills the text.
    auto* version = Widget<QPlainTextEdit>(kSoftwareVersionPage, kSoftwareVersionText);
    ASSERT_NE(version, nullptr);
    ASSERT_TRUE(Spin([&] { return !version->toPlainText().isEmpty(); }));
    EXPECT_EQ(version->toPlainText(), "GSW2.3.2-TRELVIXSIM");
    viewtest::SaveScreenshot(sheet, "sheet-page132");
    // Get asks again.
    auto polls = [&] {
        const std::string log = ReadFile(simLogPath);
        size_t n = 0;
        for (size_t at = log.find("sirf 132"); at != std::string::npos;
             at = log.find("sirf 132", at + 1))
            ++n;
        return n;
    };
    const size_t before = polls();
    EXPECT_GE(before, 1u);
    Click(kSoftwareVersionPage, kSoftwareVersionGet);
    ASSERT_TRUE(Spin([&] { return polls() == before + 1; }));
    EXPECT_EQ(version->toPlainText(), "GSW2.3.2-TRELVIXSIM");

    // DOP Mask: Set stores values in the receiver; what the user types
    // afterwards is replaced by the receiver's answer to Get.
    ASSERT_NO_FATAL_FAILURE(ClickTab(kDopMaskPage));
    auto* gdop = Widget<QLineEdit>(kDopMaskPage, kGdopEdit);
    ASSERT_NE(gdop, nullptr);
    ASSERT_TRUE(Spin([&] { return !gdop->text().isEmpty(); }));
    Type(kDopMaskPage, kGdopEdit, QStringLiteral("17"));
    Type(kDopMaskPage, kPdopEdit, QStringLiteral("13"));
    Type(kDopMaskPage, kHdopEdit, QStringLiteral("11"));
    Click(kDopMaskPage, kDopMaskSet);
    ASSERT_TRUE(SimLogHas("sirf 137 DOP Mask")) << ReadFile(simLogPath);
    ASSERT_TRUE(SimLogHas("gdop=17 pdop=13 hdop=11 -> acknowledged")) << ReadFile(simLogPath);
    for (int control : {kGdopEdit, kPdopEdit, kHdopEdit})
        Type(kDopMaskPage, control, QStringLiteral("5"));
    EXPECT_EQ(ToUtf8(ControlText(kDopMaskPage, kGdopEdit)), "5");
    Click(kDopMaskPage, kDopMaskGet);
    ASSERT_TRUE(Spin([&] {
        return gdop->text() == "17" && Widget<QLineEdit>(kDopMaskPage, kPdopEdit)->text() == "13" &&
               Widget<QLineEdit>(kDopMaskPage, kHdopEdit)->text() == "11";
    })) << gdop->text().toStdString();
    EXPECT_EQ(ToUtf8(ControlText(kDopMaskPage, kGdopEdit)), "17");
}

TEST_F(SheetEndToEndTest, Page129SwitchesBackToNmeaAtTheChosenRates) {
    ASSERT_NO_FATAL_FAILURE(SheetOnPageWithRawLog(kSwitchToNmeaPage));
    ASSERT_TRUE(Spin([&] { return ControlEnabled(kSwitchToNmeaPage, kSwitchToNmeaSet); }));
    view->pumpModel();

    // GGA every second, RMC every 2 s, the others off; checksums on; the
    // rate the receiver has now.
    const std::pair<int, const char*> rates[] = {
        {1291, "1"}, {1292, "0"}, {1293, "0"}, {1294, "0"}, {1295, "2"},
        {1296, "0"}, {1297, "0"}, {1298, "0"}, {1299, "0"}, {12910, "0"},
    };
    for (const auto& [control, rate] : rates)
        Type(kSwitchToNmeaPage, control, QString::fromLatin1(rate));
    auto* checksums = Widget<QCheckBox>(kSwitchToNmeaPage, kUseChecksumsCheck);
    ASSERT_NE(checksums, nullptr);
    if (!checksums->isChecked()) QTest::mouseClick(checksums, Qt::LeftButton);
    ASSERT_EQ(GetControlCheck(kSwitchToNmeaPage, kUseChecksumsCheck), kChecked);
    Choose(kSwitchToNmeaPage, kNmeaBaudList, QStringLiteral("38400"));
    view->sheetView()->adjustSize();
    viewtest::SaveScreenshot(view->sheetView(), "sheet-page129");

    {
        BoxAnswerer yes(QStringLiteral("Baudrate"), QMessageBox::Yes);
        Click(kSwitchToNmeaPage, kSwitchToNmeaSet);
        ASSERT_TRUE(SimLogHas("switched to NMEA at 38400 baud")) << ReadFile(simLogPath);
    }
    const std::string command = ReadFile(simLogPath);
    EXPECT_NE(command.find("gga=1 gga_checksum=1 gll=0"), std::string::npos) << command;

    // The port stays at its rate; NMEA comes at the chosen rates: an RMC
    // for every second GGA, nothing else.
    std::vector<std::string> names;
    ASSERT_TRUE(Spin([&] {
        names = SentenceNames(ReadFile(rawLogPath));
        return std::count(names.begin(), names.end(), "GPGGA") >= 21;
    }));
    // From the first GGA to the last: whole epochs.
    const auto first = std::find(names.begin(), names.end(), "GPGGA");
    const auto last = std::find(names.rbegin(), names.rend(), "GPGGA").base();
    std::map<std::string, int> counts;
    for (auto it = first; it != last; ++it) ++counts[*it];
    const int epochs = counts["GPGGA"] - 1;
    EXPECT_NEAR(counts["GPRMC"], epochs / 2.0, 1.0);
    for (const auto& [name, count] : counts)
        EXPECT_TRUE(name == "GPGGA" || name == "GPRMC" || name == "PSRFTXT")
            << name << " " << count;
    // And the window shows NMEA.
    EXPECT_TRUE(WaitForScreen(kProtocolNmea));
}

TEST_F(SheetEndToEndTest, Message166ChangesHowOftenAMessageComesAndTheArrivalLinesShowIt) {
    ASSERT_NO_FATAL_FAILURE(SheetOnPageWithRawLog(kMessageRatePage));

    // An arrival line per message ID seen; 52 is off at power-on.
    auto lineOf = [&](const char* id) -> QString {
        for (int slot = 1; slot <= kArrivalSlotCount; ++slot) {
            const QString text =
                Widget<QLabel>(kMessageRatePage, kFirstArrivalControl + slot)->text();
            if (text.startsWith(QLatin1String(id))) return text;
        }
        return QString();
    };
    ASSERT_TRUE(Spin([&] { return !lineOf("041").isEmpty() && !lineOf("002").isEmpty(); }));
    EXPECT_TRUE(lineOf("052").isEmpty());

    // Message 52 every second.
    Type(kMessageRatePage, kRateMessageIdCombo, QStringLiteral("52"));
    Type(kMessageRatePage, kRateUpdateRateCombo, QStringLiteral("1"));
    Click(kMessageRatePage, kMessageRateSet);
    ASSERT_TRUE(SimLogHas("sirf 166 Set Message Rate")) << ReadFile(simLogPath);
    ASSERT_TRUE(Spin([&] { return !lineOf("052").isEmpty(); }));

    // Message 41 off: its line stops while message 2's goes on.
    Type(kMessageRatePage, kRateMessageIdCombo, QStringLiteral("41"));
    Type(kMessageRatePage, kRateUpdateRateCombo, QStringLiteral("0"));
    Click(kMessageRatePage, kMessageRateSet);
    const size_t afterSet = FileSize(rawLogPath);
    // The acknowledgement of this Set (message 11 for 166), then the frames
    // after it.
    auto framesAfterAck = [&] {
        std::vector<Frame> frames = SplitFrames(ReadFile(rawLogPath).substr(afterSet));
        size_t ack = 0;
        while (ack < frames.size() && !(frames[ack].id() == 11 && frames[ack].payload.size() > 1 &&
                                        frames[ack].payload[1] == 166))
            ++ack;
        frames.erase(frames.begin(), frames.begin() + static_cast<std::ptrdiff_t>(
                                                          std::min(ack + 1, frames.size())));
        return frames;
    };
    auto count = [](const std::vector<Frame>& frames, uint8_t id) {
        return static_cast<int>(std::count_if(frames.begin(), frames.end(),
                                              [id](const Frame& f) { return f.id() == id; }));
    };
    ASSERT_TRUE(Spin([&] { return count(framesAfterAck(), 2) >= 10; }));
    view->pumpModel();
    const QString stopped = lineOf("041");
    // Later arrivals of 2 and 52; 41's line stays where it stopped.
    ASSERT_TRUE(Spin([&] {
        return lineOf("002").mid(5) > stopped.mid(5) && lineOf("052").mid(5) > stopped.mid(5);
    }));
    EXPECT_EQ(lineOf("041"), stopped);
    view->sheetView()->adjustSize();
    viewtest::SaveScreenshot(view->sheetView(), "sheet-page166");

    // In the raw log: after the acknowledgement, 52 in every epoch and no 41.
    const std::vector<Frame> frames = framesAfterAck();
    EXPECT_EQ(count(frames, 41), 0);
    EXPECT_GE(count(frames, 2), 10);
    EXPECT_NEAR(count(frames, 52), count(frames, 2), 1);
}

// The refusal of message 12 is a notice: the box stays open and the reader
// goes on. Every byte the receiver sends while it is open is in the raw log.
TEST_F(SheetEndToEndTest, ARefusedSbasPollShowsItsBoxWhileReceptionGoesOnWithNoByteLost) {
    const std::string sentPath = registry->Dir() + "/sent.bin";
    ASSERT_NO_FATAL_FAILURE(StartSim(
        {"--protocol", "sirf", "--baud", "57600", "--firmware", "xtrac", "--sent", sentPath}));
    ASSERT_NO_FATAL_FAILURE(OpenAndWaitFor(57600, kProtocolSirf));
    ASSERT_NO_FATAL_FAILURE(OpenRawLogFile());
    view::SheetView* sheet = OpenSheet();
    ASSERT_NE(sheet, nullptr);
    ASSERT_NO_FATAL_FAILURE(ClickTab(kSbasPage));
    Click(kSbasPage, kSbasGet);

    ASSERT_TRUE(Spin([&] { return view->currentNotice() != nullptr; }));
    QPointer<QMessageBox> box = view->currentNotice();
    EXPECT_EQ(box->windowTitle(), "NAcknowledgment");
    EXPECT_EQ(box->text(),
              "Get SBAS parameters not accepted. A likely reason is that it is not supported on "
              "XTrac or GSW3 firmware.");
    EXPECT_EQ(box->icon(), QMessageBox::Information);
    EXPECT_EQ(box->parentWidget(), sheet);
    EXPECT_NE(ReadFile(simLogPath).find("sirf 168 Poll Command Parameters: message=170 -> refused"),
              std::string::npos);
    viewtest::SaveScreenshot(box, "sbas-refused");

    // The box stays unanswered for ten seconds, and while 40000 bytes (over
    // a hundred of the receiver's fast epochs) arrive.
    const uintmax_t atBox = FileSize(rawLogPath);
    QElapsedTimer open;
    open.start();
    bool stayedOpen = true;
    ASSERT_TRUE(Spin([&] {
        stayedOpen &= box != nullptr && box->isVisible() && view->currentNotice() == box;
        return open.elapsed() >= 10000 && FileSize(rawLogPath) >= atBox + 40000;
    }));
    EXPECT_TRUE(stayedOpen);
    box->button(QMessageBox::Ok)->click();
    ASSERT_TRUE(Spin([&] { return box == nullptr; }));

    // The receiver falls silent and says how much it sent; once the program
    // has taken all of it, the raw log's bytes are the last ones the
    // receiver sent, byte for byte.
    ASSERT_EQ(kill(sim->pid(), SIGUSR1), 0);
    ASSERT_TRUE(sim->WaitForOutput("silent after ")) << sim->output();
    ASSERT_TRUE(sim->WaitForOutput(" bytes")) << sim->output();
    const std::string said = sim->output().substr(sim->output().find("silent after ") + 13);
    const uint64_t sentBytes = std::stoull(said);
    const std::string sent = ReadFile(sentPath);
    ASSERT_EQ(sent.size(), sentBytes);
    ASSERT_TRUE(Spin([&] { return Counter(LinkStatistics.bytes) >= sentBytes; }))
        << Counter(LinkStatistics.bytes) << " of " << sentBytes;
    StopPort();
    ASSERT_TRUE(CloseRawLog());
    EXPECT_EQ(Counter(LinkStatistics.bytes), sentBytes);
    const std::string logged = ReadFile(rawLogPath);
    ASSERT_GE(logged.size(), atBox + 40000);
    ASSERT_LE(logged.size(), sent.size());
    EXPECT_TRUE(logged == sent.substr(sent.size() - logged.size()));  // binary: not printed

    // And what it sent is the receiver's output, whole: frames one after the
    // other, every epoch's messages in the receiver's order, every epoch one
    // second after the one before.
    const std::vector<Frame> frames = SplitFrames(logged);
    std::vector<uint8_t> epoch, firstEpoch;
    int epochs = 0;
    bool previousTow = false;
    uint32_t tow = 0;
    for (const Frame& f : frames) {
        if (f.id() == 41) {
            const uint32_t now = TimeOfWeek(f);
            if (previousTow) {
                EXPECT_EQ((now + 604800000u - tow) % 604800000u, 1000u) << epochs;
            }
            if (previousTow && !firstEpoch.empty()) {
                EXPECT_EQ(epoch, firstEpoch) << epochs;
            }
            if (previousTow && firstEpoch.empty()) firstEpoch = epoch;
            previousTow = true;
            tow = now;
            epoch.clear();
            ++epochs;
        }
        // The navigation output; acknowledgements and answers come between.
        if (f.id() == 2 || f.id() == 4 || f.id() == 9 || f.id() == 27 || f.id() == 29 ||
            f.id() == 52 || f.id() == 41)
            epoch.push_back(f.id());
    }
    EXPECT_EQ(firstEpoch, (std::vector<uint8_t>{41, 4, 2, 9}));
    EXPECT_GT(epochs, 100);
}

// One picture per page, each once the receiver's answer has filled it.
TEST_F(SheetEndToEndTest, EveryPageFilledFromTheReceiver) {
    ASSERT_NO_FATAL_FAILURE(StartSim({"--protocol", "sirf", "--baud", "38400"}));
    ASSERT_NO_FATAL_FAILURE(OpenAndWaitFor(38400, kProtocolSirf));
    view::SheetView* sheet = OpenSheet();
    ASSERT_NE(sheet, nullptr);
    for (const DialogTemplate* page : kConfigSheetPages) {
        SCOPED_TRACE(page->id);
        ClickTab(page->id);
        const ConfigPageLogic* logic = FindConfigPageLogic(page->id);
        // Page 53 has no message-43 answer: message 19, the answer to its
        // automatic poll, fills it.
        if ((logic != nullptr && logic->fill != nullptr) || page->id == kAdvancedPowerPage) {
            // Filled: a field with text, a list with a choice, a box on or off.
            auto filled = [&] {
                for (const ControlSpec& c : DialogControls(page->id)) {
                    if (c.id <= 0) continue;
                    if (c.kind == ControlKind::Edit && !ControlText(page->id, c.id).empty() &&
                        (c.style & kStyleReadOnly) == 0)
                        return true;
                    if (c.kind == ControlKind::ComboBox && GetControlSelection(page->id, c.id) >= 0)
                        return true;
                    if (c.kind == ControlKind::CheckBox &&
                        GetControlCheck(page->id, c.id) != kIndeterminate)
                        return true;
                }
                return false;
            };
            EXPECT_TRUE(Spin(filled));
        }
        view->pumpModel();
        viewtest::SaveScreenshot(sheet, "every-page-" + std::to_string(page->id));
    }
}

}  // namespace

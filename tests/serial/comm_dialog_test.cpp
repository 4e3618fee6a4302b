// The communication dialog through the control model and the serial test
// driver, acting as the user: initialisation, "Open", "Close", the two
// detection runs, the raw log's buttons. Every wait of the dialog is a timer
// that the tests fire themselves, so the polls are counted, never slept.
#include "serial/comm_dialog.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "../logging/logging_test_support.h"
#include "framing/link_state.h"
#include "framing/port_handle.h"
#include "framing/receive_framer.h"
#include "framing/transmit_queue.h"
#include "logging/raw_log.h"
#include "platform/registry.h"
#include "platform/serial_port.h"
#include "platform/system_error.h"
#include "platform/ui.h"
#include "resources/resource_ids.h"
#include "serial/port_connection.h"
#include "serial/settings.h"
#include "serial_test_support.h"
#include "support/frames.h"
#include "support/reset.h"
#include "support/wait.h"

using namespace trelvix;
using namespace platform;
using namespace serial_test;

namespace {

const std::string kSentence = "$GPTXT,01*62\r\n";

// The six controls that a detection run disables.
const int kRunControls[] = {kPortListControl, kBaudListControl, kFindPortAndBaudButton,
                            kOpenPortButton,  kClosePortButton, kFindBaudButton};

// One rate listened to by a detection run: the lists as they showed it, the
// rate the port's line had, and how many polls it got.
struct Listen {
    int port;
    int rate;
    uint32_t lineRate;
    int polls;
    bool operator==(const Listen&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Listen& l) {
    return out << "{COM" << l.port << " rate " << l.rate << " line " << l.lineRate << " polls "
               << l.polls << "}";
}

class CommDialogTest : public TrelvixTest {
  protected:
    void SetUp() override {
        TrelvixTest::SetUp();
        UseQuietTestPorts();
        SetUiThread();
    }

    static void Define(int port, uint32_t ownRate) {
        DefineTestSerialPort(port, TypicalTestSerialPort(ownRate));
    }
    // A port whose driver does not list one of the table's rates.
    static void DefineRefusing(int port, uint32_t ownRate, uint32_t missingRate) {
        TestSerialPortSetup setup = TypicalTestSerialPort(ownRate);
        setup.properties.dwSettableBaud &= ~missingRate;
        DefineTestSerialPort(port, setup);
    }

    static void Inject(int port, const std::string& bytes) {
        InjectTestSerialBytes(port, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    }

    static bool Enabled(int control) { return ControlEnabled(kCommDialog, control); }
    static std::string Text(int control) { return ToUtf8(ControlText(kCommDialog, control)); }
    static int Selection(int control) { return GetControlSelection(kCommDialog, control); }

    // The enabling rule: port controls while no port is open, "Close" while
    // one is, the log's buttons by the log.
    static void ExpectEnabling(bool portOpen, bool logOpen) {
        for (int c : {kPortListControl, kBaudListControl, kFindPortAndBaudButton, kOpenPortButton,
                      kFindBaudButton})
            EXPECT_EQ(Enabled(c), !portOpen) << c;
        EXPECT_EQ(Enabled(kClosePortButton), portOpen);
        EXPECT_EQ(Enabled(kPlayLogButton), !portOpen);
        EXPECT_EQ(Enabled(kOpenLogButton), !logOpen);
        EXPECT_EQ(Enabled(kCloseLogButton), logOpen);
    }

    // Chooses port and rate as the user does and presses "Open".
    static void ClickOpen(int port, int rate) {
        ASSERT_TRUE(UserSelect(kCommDialog, kPortListControl, port));
        ASSERT_TRUE(UserSelect(kCommDialog, kBaudListControl, rate));
        ASSERT_TRUE(UserClick(kCommDialog, kOpenPortButton));
    }

    // "Open" on COM1 at 4800, where a receiver talks NMEA.
    static void OpenCom1AndHearNmea() {
        Define(1, 4800);
        OpenCommDialog();
        ClickOpen(1, 3);
        Inject(1, kSentence);
        ASSERT_TRUE(WaitFor([] { return ProtocolMode.load() == kProtocolNmea; }));
        FirePolls(1);
        ASSERT_EQ(Text(kProtocolControl), "NMEA");
    }

    // Fires the poll timer while it stays armed, at most max times.
    static int FirePolls(int max) {
        int fired = 0;
        while (fired < max && FireTimer(kCommDialog, kCommPollTimer)) ++fired;
        return fired;
    }

    // Fires a detection run's polls until it ends, or until stopAt holds for
    // the port and rate it listens to (then without firing that rate's polls).
    static std::vector<Listen> RunDetection(
        const std::function<bool(int port, int rate)>& stopAt = nullptr) {
        std::vector<Listen> listened;
        while (TimerArmed(kCommDialog, kCommPollTimer)) {
            const int port = Selection(kPortListControl);
            const int rate = Selection(kBaudListControl);
            if (stopAt && stopAt(port, rate)) break;
            if (listened.empty() || listened.back().port != port || listened.back().rate != rate)
                listened.push_back({port, rate, TestSerialPortState(port).BaudRate, 0});
            EXPECT_TRUE(FireTimer(kCommDialog, kCommPollTimer));
            ++listened.back().polls;
        }
        return listened;
    }

    // The receiver on port speaks, after the reader dropped what came before
    // the last rate change.
    static void Answer(int port, const std::string& unit) {
        ASSERT_TRUE(WaitFor([] { return ReceivedInputDiscarded(); }));
        Inject(port, unit);
        ASSERT_TRUE(WaitFor([] { return ProtocolMode.load() != kProtocolNone; }));
    }

    static bool Busy() { return DialogBusy(kCommDialog); }
};

// --- initialisation and closing -------------------------------------------------

TEST_F(CommDialogTest, InitialisationShowsTheCurrentState) {
    ASSERT_TRUE(RegistrySetString(u"Drivers\\BuiltIn\\Serial1", u"Dll", u"serial.dll"));
    ASSERT_TRUE(RegistrySetString(u"Drivers\\BuiltIn\\Serial1", u"Prefix", u"COM"));
    ASSERT_TRUE(RegistrySetDword(u"Drivers\\BuiltIn\\Serial1", u"Index", 1));
    ASSERT_TRUE(RegistrySetString(u"Drivers\\BuiltIn\\Serial1", u"FriendlyName", u"Cable"));
    CommPortIdx = 3;
    BaudrateIdx = 5;
    OpenCommDialog();
    EXPECT_EQ(ToUtf8(DialogCaption(kCommDialog)), "Communication");
    EXPECT_EQ(ActiveDialog(), kCommDialog);
    std::vector<std::u16string> ports = {u"COM0:", u"COM1: Cable", u"COM2:", u"COM3:", u"COM4:",
                                         u"COM5:", u"COM6:",       u"COM7:", u"COM8:", u"COM9:"};
    EXPECT_EQ(ControlItems(kCommDialog, kPortListControl), ports);
    std::vector<std::u16string> rates = {u"Default", u"1200",  u"2400",  u"4800",  u"9600",
                                         u"19200",   u"38400", u"57600", u"115200"};
    EXPECT_EQ(ControlItems(kCommDialog, kBaudListControl), rates);
    EXPECT_EQ(Selection(kPortListControl), 3);
    EXPECT_EQ(Selection(kBaudListControl), 5);
    EXPECT_EQ(Text(kProtocolControl), "");
    ExpectEnabling(false, false);
    ASSERT_TRUE(SendCommand(kCommDialog, 0, UiEvent::Closing));
    EXPECT_FALSE(DialogIsOpen(kCommDialog));
    EXPECT_EQ(ActiveDialog(), kNoDialog);

    // Opened again with a port open, SiRF recognised and the log open; no
    // remembered port or rate.
    CommPortIdx = -1;
    BaudrateIdx = -1;
    Define(4, 9600);
    ASSERT_TRUE(OpenPort(u"COM4:", 0));
    ProtocolMode = kProtocolSirf;
    const logging_test::TempDir dir;
    ASSERT_FALSE(dir.path.empty());
    const std::string log = dir.path + "/comm.log";
    ScriptSaveFileAnswer(FromUtf8(log).c_str());
    ASSERT_TRUE(OpenRawLog());
    OpenCommDialog();
    EXPECT_EQ(Selection(kPortListControl), -1);
    EXPECT_EQ(Selection(kBaudListControl), -1);
    EXPECT_EQ(Text(kProtocolControl), "SiRF");
    ExpectEnabling(true, true);

    // Ending the dialog leaves the port and the log open, and nothing can
    // reach the ended dialog any more.
    ASSERT_TRUE(SendCommand(kCommDialog, 0, UiEvent::Closing));
    EXPECT_EQ(ActiveDialog(), kNoDialog);
    EXPECT_TRUE(PortIsOpen());
    EXPECT_TRUE(RawLogIsOpen());
    SetControlText(kCommDialog, kStatisticsControl, u"late");
    EXPECT_FALSE(HasControl(kCommDialog, kStatisticsControl));
    EXPECT_TRUE(CloseRawLog());
    EXPECT_EQ(TakeBoxes(), std::vector<Box>{});
}

// --- "Open" ------------------------------------------------------------------------

TEST_F(CommDialogTest, OpenAtDefaultOnA4800PortRemembersTheRateItHad) {
    Define(1, 4800);
    OpenCommDialog();
    ClickOpen(1, 0);
    EXPECT_TRUE(TestSerialPortIsOpen(1));
    EXPECT_EQ(TestSerialPortState(1).BaudRate, 4800u);
    // While it waits the dialog is busy; "Close" comes only after the wait.
    EXPECT_TRUE(Busy());
    for (int c : kRunControls) EXPECT_FALSE(Enabled(c)) << c;
    EXPECT_EQ(FirePolls(3), 3);
    Inject(1, kSentence);
    ASSERT_TRUE(WaitFor([] { return ProtocolMode.load() == kProtocolNmea; }));
    EXPECT_EQ(FirePolls(1), 1);

    EXPECT_FALSE(TimerArmed(kCommDialog, kCommPollTimer));
    EXPECT_FALSE(Busy());
    EXPECT_EQ(Text(kProtocolControl), "NMEA");
    EXPECT_EQ(Selection(kBaudListControl), 3);
    EXPECT_EQ(Text(kBaudListControl), "4800");
    EXPECT_EQ(CommPortIdx, 1);
    EXPECT_EQ(BaudrateIdx, 3);
    EXPECT_EQ(ReadSetting(u"CommPortIdx"), 1);
    EXPECT_EQ(ReadSetting(u"BaudrateIdx"), 3);
    EXPECT_EQ(Text(kStatisticsControl), "");
    ExpectEnabling(true, false);
    EXPECT_EQ(TakeBoxes(), std::vector<Box>{});
}

TEST_F(CommDialogTest, SilentOpenWaitsHundredPollsThenShowsTheCounts) {
    for (const bool noisy : {false, true}) {
        SCOPED_TRACE(noisy ? "noise on the line" : "nothing on the line");
        SetUp();  // each case from the program's start
        Define(2, 9600);
        OpenCommDialog();
        ClickOpen(2, 4);
        EXPECT_EQ(TestSerialPortState(2).BaudRate, 9600u);
        if (noisy) {
            Inject(2, "xyz");
            RaiseTestSerialErrors(2, CE_FRAME | CE_OVERRUN);
            ASSERT_TRUE(WaitFor([] {
                return Counter(LinkStatistics.bytesReceived) == 3 &&
                       Counter(LinkStatistics.overrunErrors) == 1;
            }));
        }
        EXPECT_EQ(FirePolls(99), 99);
        EXPECT_TRUE(TimerArmed(kCommDialog, kCommPollTimer));
        EXPECT_FALSE(Enabled(kClosePortButton));
        EXPECT_EQ(Text(kStatisticsControl), "");
        EXPECT_EQ(FirePolls(10), 1);  // the hundredth is the last

        EXPECT_EQ(Text(kStatisticsControl), noisy
                                                ? "Bytes Received 3\rErrors FE=1 PE=0 OE=1 QOE=0"
                                                : "Bytes Received 0\rErrors FE=0 PE=0 OE=0 QOE=0");
        EXPECT_EQ(Text(kProtocolControl), "");
        EXPECT_TRUE(PortIsOpen());
        EXPECT_TRUE(TestSerialPortIsOpen(2));
        EXPECT_FALSE(Busy());
        ExpectEnabling(true, false);
        EXPECT_EQ(ReadSetting(u"CommPortIdx"), -1);
        EXPECT_EQ(TakeBoxes(), std::vector<Box>{});
    }
}

TEST_F(CommDialogTest, OpenThatCannotStartChangesNothing) {
    // A missing choice is named; a port that cannot be opened says so itself.
    const struct {
        int port, rate;
        Box box;
    } cases[] = {
        {-1, 0,
         Info("Comm Port",
              "Bad selection\r\nPick a port in the Comm Port list first: a port with a "
              "receiver names its device there.")},
        {1, -1,
         Info("Baudrate",
              "Bad selection\r\nPick a rate in the Baudrate list first: Default keeps the "
              "port's own rate.")},
        {4, 0,
         Info("Cannot open COM4:",
              SystemMessageText(ENOENT) +
                  "\r\nCOM4: has no device now. Plug the receiver in, or pick a port with a "
                  "device in Comm.")},
    };
    Define(1, 4800);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.box.caption);
        OpenCommDialog();
        if (c.port >= 0) {
            ASSERT_TRUE(UserSelect(kCommDialog, kPortListControl, c.port));
        }
        if (c.rate >= 0) {
            ASSERT_TRUE(UserSelect(kCommDialog, kBaudListControl, c.rate));
        }
        ASSERT_TRUE(UserClick(kCommDialog, kOpenPortButton));
        EXPECT_EQ(TakeBoxes(), std::vector<Box>{c.box});
        EXPECT_FALSE(PortIsOpen());
        EXPECT_FALSE(TimerArmed(kCommDialog, kCommPollTimer));
        EXPECT_FALSE(Busy());
        ExpectEnabling(false, false);
    }
    EXPECT_FALSE(TestSerialPortIsOpen(1));
}

// --- "Close" -----------------------------------------------------------------------

TEST_F(CommDialogTest, CloseStopsThePortAndPausesBeforeItCanOpenAgain) {
    OpenCom1AndHearNmea();
    TakeTimerRequests([](const TimerRequest&, void*) {}, nullptr);

    ASSERT_TRUE(UserClick(kCommDialog, kClosePortButton));
    EXPECT_FALSE(PortIsOpen());
    EXPECT_FALSE(TestSerialPortIsOpen(1));
    EXPECT_EQ(PortConnection.readerThread, nullptr);
    EXPECT_EQ(ProtocolMode.load(), kProtocolNone);
    EXPECT_EQ(Text(kProtocolControl), "");
    // The pause: 500 ms, busy, nothing enabled yet.
    std::vector<TimerRequest> requests;
    TakeTimerRequests([](const TimerRequest& r,
                         void* out) { static_cast<std::vector<TimerRequest>*>(out)->push_back(r); },
                      &requests);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].timer, kCommPauseTimer);
    EXPECT_EQ(requests[0].milliseconds, 500u);
    EXPECT_TRUE(Busy());
    for (int c : kRunControls) EXPECT_FALSE(Enabled(c)) << c;
    EXPECT_TRUE(FireTimer(kCommDialog, kCommPauseTimer));
    EXPECT_FALSE(Busy());
    ExpectEnabling(false, false);
    EXPECT_EQ(TakeBoxes(), std::vector<Box>{});
}

TEST_F(CommDialogTest, CloseEndsTheRetriesOfAnUnpluggedReceiverAfterOneBox) {
    OpenCom1AndHearNmea();
    ASSERT_TRUE(StartWriterThread());
    FailSerialCall(SerialCall::WriteFile, EIO, kFailAlways);  // the receiver is gone
    SendNmeaSentence("PSRF100,0,9600,8,1,0", 20);
    ASSERT_TRUE(WaitFor([] { return SerialCallCount(SerialCall::WriteFile) >= 20; }));
    ASSERT_TRUE(UserClick(kCommDialog, kClosePortButton));
    EXPECT_FALSE(PortIsOpen());
    const unsigned attempts = SerialCallCount(SerialCall::WriteFile);
    StopWriterThread();
    EXPECT_LE(SerialCallCount(SerialCall::WriteFile), attempts + 1);
    EXPECT_EQ(TakeBoxes(), std::vector<Box>{SystemError("WriteFile 1", EIO)});
    EXPECT_TRUE(FireTimer(kCommDialog, kCommPauseTimer));
    ExpectEnabling(false, false);
}

TEST_F(CommDialogTest, CloseWithNothingOpenOnlyEmptiesTheProtocol) {
    ProtocolMode = kProtocolNmea;
    OpenCommDialog();
    ASSERT_EQ(Text(kProtocolControl), "NMEA");
    // "Close" is disabled with no port open; the command comes anyway.
    ASSERT_TRUE(SendCommand(kCommDialog, kClosePortButton, UiEvent::Clicked));
    EXPECT_EQ(Text(kProtocolControl), "");
    EXPECT_EQ(ProtocolMode.load(), kProtocolNone);
    EXPECT_FALSE(TimerArmed(kCommDialog, kCommPauseTimer));
    EXPECT_FALSE(Busy());
    ExpectEnabling(false, false);
    EXPECT_EQ(SerialCallCount(SerialCall::CloseHandle), 0u);
    EXPECT_EQ(TakeBoxes(), std::vector<Box>{});
}

// A sentence the reader thread decodes while "Close" runs: it sets
// ProtocolMode, as the decoder does, once the close has begun (ProtocolMode
// cleared or the port marked closed, whichever comes first).
std::atomic<bool> gLateSentenceHeld{false};
void LateNmeaConsumer(char*) {
    gLateSentenceHeld = true;
    WaitFor([] { return ProtocolMode.load() == kProtocolNone || !PortIsOpen(); });
    ProtocolMode.store(kProtocolNmea);
}

TEST_F(CommDialogTest, CloseClearsTheProtocolOnlyAfterTheReaderEnded) {
    gLateSentenceHeld = false;
    SetNmeaConsumer(LateNmeaConsumer);
    OpenCom1AndHearNmea();

    gLateSentenceHeld = false;
    Inject(1, kSentence);
    ASSERT_TRUE(WaitFor([] { return gLateSentenceHeld.load(); }));
    ASSERT_TRUE(UserClick(kCommDialog, kClosePortButton));
    EXPECT_EQ(ProtocolMode.load(), kProtocolNone);
    EXPECT_EQ(Text(kProtocolControl), "");
    FireTimer(kCommDialog, kCommPauseTimer);
}

// --- detection -----------------------------------------------------------------------

TEST_F(CommDialogTest, FindPortAndBaudSucceedsAt38400OnCom2) {
    Define(2, 4800);  // ports 0 and 1 (and 3 to 9) cannot be opened
    OpenCommDialog();
    ASSERT_TRUE(UserClick(kCommDialog, kFindPortAndBaudButton));

    // Busy for the whole run: no click, no close; the six controls disabled.
    EXPECT_TRUE(Busy());
    EXPECT_EQ(DetectionActive.load(), 1);
    for (int c : kRunControls) EXPECT_FALSE(Enabled(c)) << c;
    EXPECT_FALSE(UserClick(kCommDialog, kOpenLogButton));
    EXPECT_FALSE(UserSelect(kCommDialog, kPortListControl, 5));
    EXPECT_FALSE(SendCommand(kCommDialog, kFindBaudButton, UiEvent::Clicked));
    EXPECT_FALSE(SendCommand(kCommDialog, 0, UiEvent::Closing));
    EXPECT_TRUE(DialogIsOpen(kCommDialog));
    EXPECT_EQ(SerialCallCount(SerialCall::CreateFile), 3u);

    const std::vector<Listen> listened =
        RunDetection([](int port, int rate) { return port == 2 && rate == 6; });
    const std::vector<Listen> want = {{2, 0, 4800, 30}, {2, 1, 1200, 30}, {2, 2, 2400, 30},
                                      {2, 3, 4800, 30}, {2, 4, 9600, 30}, {2, 5, 19200, 30}};
    EXPECT_EQ(listened, want);
    EXPECT_EQ(TestSerialPortState(2).BaudRate, 38400u);
    EXPECT_FALSE(UserClick(kCommDialog, kCloseLogButton));
    Answer(2, SirfFrame(std::string("\x05ok", 3)));
    EXPECT_TRUE(FireTimer(kCommDialog, kCommPollTimer));

    EXPECT_FALSE(Busy());
    EXPECT_EQ(DetectionActive.load(), 0);
    EXPECT_FALSE(TimerArmed(kCommDialog, kCommPollTimer));
    EXPECT_EQ(Text(kProtocolControl), "SiRF");
    EXPECT_EQ(Selection(kPortListControl), 2);
    EXPECT_EQ(Text(kBaudListControl), "38400");
    EXPECT_EQ(ReadSetting(u"CommPortIdx"), 2);
    EXPECT_EQ(ReadSetting(u"BaudrateIdx"), 6);
    EXPECT_EQ(CommPortIdx, 2);
    EXPECT_EQ(BaudrateIdx, 6);
    EXPECT_TRUE(TestSerialPortIsOpen(2));
    ExpectEnabling(true, false);
    EXPECT_EQ(Text(kStatisticsControl), "");
    EXPECT_EQ(TakeBoxes(), std::vector<Box>{});
}

TEST_F(CommDialogTest, PortRefusing1200IsGivenUpAtThatRate) {
    DefineRefusing(3, 4800, BAUD_1200);
    Define(4, 9600);
    OpenCommDialog();
    ASSERT_TRUE(UserClick(kCommDialog, kFindPortAndBaudButton));
    const std::vector<Listen> listened =
        RunDetection([](int port, int rate) { return port == 4 && rate == 0; });
    EXPECT_EQ(listened, (std::vector<Listen>{{3, 0, 4800, 30}}));
    EXPECT_EQ(TestSerialPortState(3).BaudRate, 4800u);  // no other rate was set
    EXPECT_FALSE(TestSerialPortIsOpen(3));

    // COM4 answers at its own rate: "Default" is kept as 9600.
    Answer(4, kSentence);
    EXPECT_TRUE(FireTimer(kCommDialog, kCommPollTimer));
    EXPECT_EQ(ReadSetting(u"CommPortIdx"), 4);
    EXPECT_EQ(ReadSetting(u"BaudrateIdx"), 4);
    EXPECT_EQ(Text(kBaudListControl), "9600");
    EXPECT_EQ(Text(kProtocolControl), "NMEA");
    EXPECT_EQ(TakeBoxes(), std::vector<Box>{});
}

TEST_F(CommDialogTest, FindBaudThatFindsNothingRestoresTheDialogSilently) {
    DefineRefusing(5, 4800, BAUD_2400);
    Define(6, 4800);  // not tried: "Find Baud" covers the chosen port only
    OpenCommDialog();
    ASSERT_TRUE(UserSelect(kCommDialog, kPortListControl, 5));
    ASSERT_TRUE(UserClick(kCommDialog, kFindBaudButton));
    const std::vector<Listen> listened = RunDetection();
    EXPECT_EQ(listened, (std::vector<Listen>{{5, 0, 4800, 30}, {5, 1, 1200, 30}}));

    EXPECT_FALSE(Busy());
    EXPECT_EQ(DetectionActive.load(), 0);
    EXPECT_FALSE(PortIsOpen());
    EXPECT_FALSE(TestSerialPortIsOpen(6));
    EXPECT_EQ(Selection(kPortListControl), 5);  // the last port and rate tried
    EXPECT_EQ(Selection(kBaudListControl), 2);
    EXPECT_EQ(Text(kStatisticsControl), "");
    EXPECT_EQ(ReadSetting(u"CommPortIdx"), -1);
    ExpectEnabling(false, false);
    EXPECT_EQ(TakeBoxes(), std::vector<Box>{});
}

// A search the user stops (Stop, Escape, the close button all send Stop)
// ends at once, between two polls: the port listened to closes, and the
// dialog is left as a search that found nothing leaves it. While it runs,
// the statistics field says where it is; nothing but Stop gets through.
TEST_F(CommDialogTest, StopEndsASearchAtOnceAndLeavesItAsOneThatFoundNothing) {
    Define(2, 4800);
    Define(3, 4800);
    OpenCommDialog();
    ASSERT_TRUE(UserSelect(kCommDialog, kPortListControl, 2));
    // Not busy: there is nothing to stop.
    EXPECT_FALSE(SendCommand(kCommDialog, 0, UiEvent::Stop));
    ASSERT_TRUE(UserClick(kCommDialog, kFindPortAndBaudButton));
    ASSERT_TRUE(Busy());
    EXPECT_TRUE(DialogStoppable(kCommDialog));
    EXPECT_EQ(Text(kStatisticsControl),
              "Searching COM2: (port 3 of 10) at 4800 baud (its own rate)\rStop or Escape ends "
              "the search.");
    FirePolls(kRatePolls);  // on to 1200
    EXPECT_EQ(Text(kStatisticsControl),
              "Searching COM2: (port 3 of 10) at 1200 baud\rStop or Escape ends the search.");
    FirePolls(3);
    EXPECT_FALSE(SendCommand(kCommDialog, 0, UiEvent::Closing));
    EXPECT_FALSE(UserClick(kCommDialog, kOpenLogButton));
    ASSERT_TRUE(TestSerialPortIsOpen(2));

    EXPECT_TRUE(SendCommand(kCommDialog, 0, UiEvent::Stop));
    EXPECT_FALSE(Busy());
    EXPECT_FALSE(DialogStoppable(kCommDialog));
    EXPECT_FALSE(TimerArmed(kCommDialog, kCommPollTimer));
    EXPECT_EQ(DetectionActive.load(), 0);
    EXPECT_FALSE(PortIsOpen());
    EXPECT_FALSE(TestSerialPortIsOpen(2));
    EXPECT_FALSE(TestSerialPortIsOpen(3));      // never reached
    EXPECT_EQ(Selection(kPortListControl), 2);  // where it stopped
    EXPECT_EQ(Selection(kBaudListControl), 1);
    EXPECT_EQ(Text(kStatisticsControl), "");
    EXPECT_EQ(ReadSetting(u"CommPortIdx"), -1);
    ExpectEnabling(false, false);
    EXPECT_EQ(TakeBoxes(), std::vector<Box>{});
    // Stopped, the dialog closes as any idle one does.
    EXPECT_TRUE(SendCommand(kCommDialog, 0, UiEvent::Closing));
    EXPECT_FALSE(DialogIsOpen(kCommDialog));
}

// "Open"'s wait is busy too, but not a search: Stop does not reach it.
TEST_F(CommDialogTest, OpensWaitCannotBeStopped) {
    Define(1, 4800);
    OpenCommDialog();
    ClickOpen(1, 3);
    ASSERT_TRUE(Busy());
    EXPECT_FALSE(DialogStoppable(kCommDialog));
    EXPECT_FALSE(SendCommand(kCommDialog, 0, UiEvent::Stop));
    EXPECT_TRUE(PortIsOpen());
}

TEST_F(CommDialogTest, FindBaudWithNoPortChosenChangesNothing) {
    Define(0, 4800);
    OpenCommDialog();
    ASSERT_TRUE(UserClick(kCommDialog, kFindBaudButton));
    EXPECT_EQ(TakeBoxes(),
              std::vector<Box>{Info("Comm Port",
                                    "Bad selection\r\nPick a port in the Comm Port list first: "
                                    "a port with a receiver names its device there.")});
    EXPECT_EQ(DetectionActive.load(), 0);
    EXPECT_FALSE(Busy());
    EXPECT_FALSE(TimerArmed(kCommDialog, kCommPollTimer));
    EXPECT_EQ(SerialCallCount(SerialCall::CreateFile), 0u);
    EXPECT_EQ(Selection(kBaudListControl), -1);
    ExpectEnabling(false, false);
}

TEST_F(CommDialogTest, UnitBegunBeforeARateChangeIsNotCompletedAfterIt) {
    Define(0, 4800);
    OpenCommDialog();
    ASSERT_TRUE(UserSelect(kCommDialog, kPortListControl, 0));
    ASSERT_TRUE(UserClick(kCommDialog, kFindBaudButton));
    ASSERT_TRUE(WaitFor([] { return ReceivedInputDiscarded(); }));
    Inject(0, kSentence.substr(0, 8));  // "$GPTXT,0" at the port's own rate
    ASSERT_TRUE(WaitFor([] { return Counter(LinkStatistics.bytesReceived) == 8; }));
    EXPECT_EQ(FirePolls(kRatePolls), kRatePolls);
    ASSERT_EQ(Selection(kBaudListControl), 1);

    // The rest arrives at 1200: it completes nothing.
    ASSERT_TRUE(WaitFor([] { return ReceivedInputDiscarded(); }));
    Inject(0, kSentence.substr(8));
    ASSERT_TRUE(WaitFor([] { return Counter(LinkStatistics.bytesReceived) == 14; }));
    EXPECT_EQ(ProtocolMode.load(), kProtocolNone);
    EXPECT_EQ(FirePolls(1), 1);
    EXPECT_TRUE(TimerArmed(kCommDialog, kCommPollTimer));
    EXPECT_EQ(DetectionActive.load(), 1);

    // A whole sentence at 1200 is an answer there.
    Answer(0, kSentence);
    EXPECT_EQ(FirePolls(1), 1);
    EXPECT_FALSE(TimerArmed(kCommDialog, kCommPollTimer));
    EXPECT_EQ(ReadSetting(u"BaudrateIdx"), 1);
}

// The first sentence is held in the decoder (the reader thread is busy with
// it) until released, and the reader is held again right after it set
// ProtocolMode; every other sentence sets ProtocolMode as the decoder does.
std::atomic<int> gSentencesSeen{0};
std::atomic<bool> gReleaseFirst{false};
std::atomic<bool> gFirstSet{false};
std::atomic<bool> gReleaseReader{false};
void HeldNmeaConsumer(char*) {
    const bool first = ++gSentencesSeen == 1;
    if (first) WaitFor([] { return gReleaseFirst.load(); });
    ProtocolMode.store(kProtocolNmea);
    if (first) {
        gFirstSet = true;
        WaitFor([] { return gReleaseReader.load(); });
    }
}

TEST_F(CommDialogTest, SentencesReceivedBeforeARateChangeAreNotCreditedAfterIt) {
    gSentencesSeen = 0;
    gReleaseFirst = gFirstSet = gReleaseReader = false;
    SetNmeaConsumer(HeldNmeaConsumer);
    Define(0, 4800);
    OpenCommDialog();
    ASSERT_TRUE(UserSelect(kCommDialog, kPortListControl, 0));
    ASSERT_TRUE(UserClick(kCommDialog, kFindBaudButton));
    ASSERT_TRUE(WaitFor([] { return ReceivedInputDiscarded(); }));
    // Two sentences at the own rate; the reader is still on the first when
    // the rate changes, the second waits in the driver.
    Inject(0, kSentence + kSentence);
    ASSERT_TRUE(WaitFor([] { return gSentencesSeen.load() == 1; }));
    EXPECT_EQ(FirePolls(kRatePolls), kRatePolls);
    ASSERT_EQ(Selection(kBaudListControl), 1);

    // The first sets ProtocolMode after the change, before the reader got
    // to the discard: no answer at 1200.
    gReleaseFirst = true;
    ASSERT_TRUE(WaitFor([] { return gFirstSet.load(); }));
    EXPECT_EQ(FirePolls(1), 1);
    EXPECT_TRUE(TimerArmed(kCommDialog, kCommPollTimer));
    EXPECT_EQ(Selection(kBaudListControl), 1);

    // The second is dropped by the discard.
    gReleaseReader = true;
    const auto both = static_cast<uint32_t>(2 * kSentence.size());
    ASSERT_TRUE(WaitFor([both] {
        return Counter(LinkStatistics.bytesReceived) == both && ReceivedInputDiscarded();
    }));
    const std::vector<Listen> listened = RunDetection([](int, int rate) { return rate == 2; });
    EXPECT_EQ(listened, (std::vector<Listen>{{0, 1, 1200, kRatePolls - 1}}));
    EXPECT_EQ(ReadSetting(u"BaudrateIdx"), -1);

    Answer(0, kSentence);
    EXPECT_EQ(FirePolls(1), 1);
    EXPECT_EQ(ReadSetting(u"CommPortIdx"), 0);
    EXPECT_EQ(ReadSetting(u"BaudrateIdx"), 2);
    EXPECT_EQ(Text(kBaudListControl), "2400");
}

// --- the raw log's buttons ------------------------------------------------------------

// "Play log…" asks the view for a file only while no port is open; while a
// log plays in place of a port, the port's commands are off.
TEST_F(CommDialogTest, PlayLogOnlyWithoutAPortAndAPlayingLogHoldsThePortCommands) {
    static int asked;
    asked = 0;
    SetPlayLogChooser([](void*) { ++asked; }, nullptr);
    OpenCom1AndHearNmea();
    EXPECT_FALSE(UserClick(kCommDialog, kPlayLogButton));
    EXPECT_EQ(asked, 0);
    ASSERT_TRUE(UserClick(kCommDialog, kClosePortButton));
    ASSERT_TRUE(FireTimer(kCommDialog, kCommPauseTimer));
    ASSERT_TRUE(UserClick(kCommDialog, kPlayLogButton));
    EXPECT_EQ(asked, 1);

    LogSourceActive.store(true);
    RefreshCommDialog();
    for (int c : {kPortListControl, kBaudListControl, kFindPortAndBaudButton, kOpenPortButton,
                  kFindBaudButton, kClosePortButton})
        EXPECT_FALSE(Enabled(c)) << c;
    EXPECT_TRUE(Enabled(kPlayLogButton));
    LogSourceActive.store(false);
    RefreshCommDialog();
    ExpectEnabling(false, false);
}

class CommDialogLogTest : public CommDialogTest {
  protected:
    void SetUp() override {
        CommDialogTest::SetUp();
        ASSERT_FALSE(dir.path.empty());
        OpenCommDialog();
    }
    static void ClickOpenLog(const std::string& path) {
        const std::u16string wide = FromUtf8(path);
        ScriptSaveFileAnswer(path.empty() ? nullptr : wide.c_str());
        ASSERT_TRUE(UserClick(kCommDialog, kOpenLogButton));
    }
    const logging_test::TempDir dir;
};

TEST_F(CommDialogLogTest, OpenCancelAndCloseFollowTheLog) {
    ExpectEnabling(false, false);
    ClickOpenLog("");  // the user cancels
    EXPECT_FALSE(RawLogIsOpen());
    ExpectEnabling(false, false);
    const std::vector<RecordedSaveFile> asked = TakeSaveFileRequests();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].owner, kCommDialog);

    ClickOpenLog(dir.path + "/no-such-folder/x.log");
    EXPECT_FALSE(RawLogIsOpen());
    EXPECT_EQ(TakeBoxes(), std::vector<Box>{Info("CreateFile File", SystemMessageText(ENOENT))});
    ExpectEnabling(false, false);

    ClickOpenLog(dir.path + "/a.log");
    EXPECT_TRUE(RawLogIsOpen());
    ExpectEnabling(false, true);
    ASSERT_TRUE(UserClick(kCommDialog, kCloseLogButton));
    EXPECT_FALSE(RawLogIsOpen());
    ExpectEnabling(false, false);
    EXPECT_EQ(TakeBoxes(), std::vector<Box>{});
}

TEST_F(CommDialogLogTest, FullDiskClosesTheLogAndTheButtonsFollow) {
    // The chosen name leads to /dev/full; it exists, so it is confirmed.
    const std::string full = dir.path + "/full.log";
    ASSERT_EQ(::symlink("/dev/full", full.c_str()), 0);
    ClickOpenLog(full);
    ASSERT_TRUE(RawLogIsOpen());
    ExpectEnabling(false, true);
    ASSERT_EQ(TakeBoxes().size(), 1u);  // "Save As": replace it?

    Define(1, 4800);
    ClickOpen(1, 0);
    Inject(1, "x");
    // The reader reports the failed write (a notice) and closes the log.
    std::vector<RecordedMessageBox> boxes;
    ASSERT_TRUE(WaitFor([&] {
        for (auto& box : TakeMessageBoxes()) boxes.push_back(box);
        return !boxes.empty() && !RawLogIsOpen();
    }));
    // The next step of the wait shows the closed log.
    EXPECT_EQ(FirePolls(1), 1);
    EXPECT_TRUE(Enabled(kOpenLogButton));
    EXPECT_FALSE(Enabled(kCloseLogButton));
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(ToUtf8(boxes[0].caption), "WriteFile File");
    EXPECT_EQ(ToUtf8(boxes[0].text), SystemMessageText(ENOSPC));
    EXPECT_TRUE(boxes[0].posted);
    FirePolls(kOpenPolls);
    ExpectEnabling(true, false);
}

}  // namespace

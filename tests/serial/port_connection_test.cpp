// The port connection against the test driver: capability checks, line
// settings, time-outs, system call failures and their captions, the reader
// and writer threads, and closing.
#include "serial/port_connection.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "framing/link_state.h"
#include "framing/port_handle.h"
#include "framing/receive_framer.h"
#include "framing/transmit_queue.h"
#include "platform/event.h"
#include "platform/serial_port.h"
#include "platform/system_error.h"
#include "platform/thread.h"
#include "platform/ui.h"
#include "serial/port_discovery.h"
#include "serial_test_support.h"
#include "support/pty_test_support.h"
#include "support/reset.h"
#include "support/wait.h"

using namespace trelvix;
using namespace platform;
using namespace serial_test;

namespace {

// The same port twice: the test driver knows it by this number, OpenPort by the name in kName. The
// two must agree, or the tests would define one port and open another.
constexpr int kPort = 1;
// The support code's deadline as a bare number, the form WaitTestSerialWritten takes.
constexpr auto kDeadlineMs = static_cast<uint32_t>(kDeadline.count());
constexpr const char16_t* kName = u"COM1:";

// The pauses the logic asked for (the wait itself is skipped).
std::mutex pauseLock;
// Guarded by pauseLock, because the hook runs on whichever thread pauses, while the test thread
// reads the list.
std::vector<uint32_t> pauses;

// Returns at once, so a pause of a second costs a test no time. The yield comes after the lock is
// released: a thread that retries in a loop then gives way to the others without keeping them from
// the list.
void RecordPause(uint32_t ms, void*) {
    {
        std::lock_guard<std::mutex> guard(pauseLock);
        pauses.push_back(ms);
    }
    std::this_thread::yield();
}

// Copies the first n pauses, or as many as there are: the min keeps the range inside the vector,
// and no pauses give an empty result. Comparing just the start leaves room for later pauses of the
// port's threads.
std::vector<uint32_t> FirstPauses(size_t n) {
    std::lock_guard<std::mutex> guard(pauseLock);
    return std::vector<uint32_t>(pauses.begin(), pauses.begin() + std::min(n, pauses.size()));
}

// What the report received, as the open handed it over.
struct ReportCall {
    // Held by value: RecordReport gets references, and the tests look at the contents after
    // OpenPort has returned.
    COMMPROP properties;
    DCB state;
    COMMTIMEOUTS timeouts;
    uint32_t errors;
};
// Emptied in SetUp, and by tests that count the reports of a single open. It has no lock, so read
// it after the open has returned.
std::vector<ReportCall> reports;

void RecordReport(const COMMPROP& p, const DCB& d, const COMMTIMEOUTS& t, uint32_t errors,
                  const COMSTAT&) {
    reports.push_back({p, d, t, errors});
}

// Gives each test a fresh driver-side port description in `setup`. A test changes `setup` first
// and then calls Open, which hands it to the driver; after that the test compares what the driver
// holds with what was asked for.
class PortConnectionTest : public TrelvixTest {
  protected:
    // The hooks go in before any test code opens a port, so the pauses and the report of the very
    // first open are caught. The port starts at 4800 baud, which is why so many tests expect 4800
    // where no other rate was applied.
    void SetUp() override {
        TrelvixTest::SetUp();
        UseSerialTestDriver(true);
        {
            std::lock_guard<std::mutex> guard(pauseLock);
            pauses.clear();
        }
        SetSleepHook(RecordPause, nullptr);
        reports.clear();
        SetCommReportWriter(RecordReport);
        setup = TypicalTestSerialPort(4800);
    }

    void Define() { DefineTestSerialPort(kPort, setup); }

    // Defines the port as set up and opens it.
    bool Open(uint32_t baudRate = 0) {
        // Defining the port anew at each call brings changes to `setup` made between two opens to
        // the driver. A test that opens repeatedly calls StopPort in between, since a second open
        // is refused while a port is open.
        Define();
        return OpenPort(kName, baudRate);
    }

    void Inject(const std::string& bytes) {
        InjectTestSerialBytes(kPort, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    }

    // Asks both sides: the connection may believe it is closed while the driver still has the port
    // open, and a handle left behind by a failed open would show only in the second half.
    static bool Closed() { return !PortIsOpen() && !TestSerialPortIsOpen(kPort); }

    TestSerialPortSetup setup;
};

// --- a plain open ------------------------------------------------------------

TEST_F(PortConnectionTest, OpenConfiguresTheLineAndStartsTheReader) {
    // A reference into `setup`, so the changes below reach the driver through Open. The values are
    // picked to differ from what the open should leave: a length of 40 must come back as 28, for
    // instance.
    DCB& d = setup.state;
    d.DCBlength = 40;
    // This and the DTR and RTS modes below must survive the open, whereas the flags from
    // fOutxDsrFlow to wReserved must be reset. XonLim and EvtChar stand for fields the open does
    // not touch.
    d.fOutxCtsFlow = 1;
    d.fDtrControl = DTR_CONTROL_HANDSHAKE;
    d.fRtsControl = RTS_CONTROL_TOGGLE;
    d.fOutxDsrFlow = d.fDsrSensitivity = d.fOutX = d.fInX = 1;
    d.fErrorChar = d.fNull = d.fAbortOnError = 1;
    d.fTXContinueOnXoff = 0;
    d.wReserved = 7;
    d.XonLim = 100;
    d.EvtChar = 'E';
    ASSERT_TRUE(Open(9600));
    EXPECT_TRUE(PortIsOpen());
    EXPECT_TRUE(TestSerialPortIsOpen(kPort));
    EXPECT_NE(PortConnection.readerThread, nullptr);
    // The rate the driver reported before the open changed it to 9600. It is kept because
    // SetPortBaudRate(0) goes back to it.
    EXPECT_EQ(DriverBaudRate, 4800u);
    EXPECT_EQ(FirstPauses(1), std::vector<uint32_t>{100});
    EXPECT_TRUE(TakeBoxes().empty());

    DCB applied = TestSerialPortState(kPort);
    EXPECT_EQ(applied.DCBlength, 28u);
    EXPECT_EQ(applied.BaudRate, 9600u);
    EXPECT_EQ(applied.fBinary, 1u);  // left as read
    EXPECT_EQ(applied.fOutxCtsFlow, 1u);
    EXPECT_EQ(applied.fDtrControl, DTR_CONTROL_HANDSHAKE);
    EXPECT_EQ(applied.fRtsControl, RTS_CONTROL_TOGGLE);
    // Or-ing the one-bit flags checks them together: a single flag left on makes the result 1.
    EXPECT_EQ(applied.fOutxDsrFlow | applied.fDsrSensitivity | applied.fOutX | applied.fInX |
                  applied.fErrorChar | applied.fNull | applied.fAbortOnError,
              0u);
    EXPECT_EQ(applied.fTXContinueOnXoff, 1u);
    EXPECT_EQ(applied.wReserved, 0);
    EXPECT_EQ(applied.XonLim, 100);
    EXPECT_EQ(applied.EvtChar, 'E');

    COMMTIMEOUTS t = TestSerialPortTimeouts(kPort);
    // With MAXDWORD here and both read totals 0, a read returns at once with the bytes that have
    // already arrived, even if there are none. The reader therefore waits for an event, not inside
    // the read.
    EXPECT_EQ(t.ReadIntervalTimeout, MAXDWORD);
    EXPECT_EQ(t.ReadTotalTimeoutMultiplier, 0u);
    EXPECT_EQ(t.ReadTotalTimeoutConstant, 0u);
    // Milliseconds allowed per byte written. The value fits 20000 / rate rounded up, twice the
    // time of a ten-bit byte: 20000 / 9600 is 2.08, hence 3.
    EXPECT_EQ(t.WriteTotalTimeoutMultiplier, 3u);
    EXPECT_EQ(t.WriteTotalTimeoutConstant, 0u);
    EXPECT_FALSE(TestSerialPortInfrared(kPort));
}

TEST_F(PortConnectionTest, ReportGetsThePortAsTheDriverHadIt) {
    setup.state.fOutX = 1;
    setup.timeouts.ReadTotalTimeoutConstant = 77;
    ASSERT_TRUE(Open(9600));
    ASSERT_EQ(reports.size(), 1u);
    // Still 4800 and, below, fOutX still 1, although this open sets 9600 and clears fOutX: the
    // report has to be made before the settings are changed.
    EXPECT_EQ(reports[0].state.BaudRate, 4800u);
    EXPECT_EQ(reports[0].state.fOutX, 1u);
    EXPECT_EQ(reports[0].timeouts.ReadTotalTimeoutConstant, 77u);
    EXPECT_EQ(reports[0].properties.dwSettableBaud, setup.properties.dwSettableBaud);
    StopPort();

    // Detection opens with rate 0 and is reported; an open for a given rate
    // during detection is not.
    DetectionActive = 1;
    ASSERT_TRUE(OpenPort(kName, 0));
    StopPort();
    ASSERT_TRUE(OpenPort(kName, 9600));
    StopPort();
    // One report from the first open and one from the open with rate 0; the open at 9600 during
    // detection added none.
    EXPECT_EQ(reports.size(), 2u);
}

TEST_F(PortConnectionTest, OnlyOnePortAtATime) {
    ASSERT_TRUE(Open());
    // The second port exists and could be opened, so the refusal can come only from the port
    // already open, not from a missing device.
    DefineTestSerialPort(2, setup);
    EXPECT_FALSE(OpenPort(u"COM2:", 0));
    EXPECT_FALSE(TestSerialPortIsOpen(2));
    EXPECT_TRUE(TestSerialPortIsOpen(kPort));
    EXPECT_TRUE(TakeBoxes().empty());
}

// --- capability checks -------------------------------------------------------

TEST_F(PortConnectionTest, ServiceMaskWithoutSerialCommEndsTheOpen) {
    // The infrared text appears when irCommPortNumber is the port being opened; -1 and 3 are other
    // numbers and give the serial text. During detection both cases end the open without a box.
    struct Case {
        int8_t irComm;
        uint8_t detection;
        std::vector<Box> boxes;
    } cases[] = {
        {-1, 0, {Info("Service Mask", "Serial comm is not supported on this com port!")}},
        {3, 0, {Info("Service Mask", "Serial comm is not supported on this com port!")}},
        {kPort, 0, {Info("IrComm", "IrComm is currently not supported by Trelvix.")}},
        {-1, 1, {}},
        {kPort, 1, {}},
    };
    // Leaves out SP_SERIALCOMM, the lowest bit, so the driver claims no serial service.
    setup.properties.dwServiceMask = 0x2;
    for (const Case& c : cases) {
        irCommPortNumber = c.irComm;
        DetectionActive = c.detection;
        reports.clear();
        EXPECT_FALSE(Open());
        EXPECT_EQ(TakeBoxes(), c.boxes) << int{c.irComm} << " " << int{c.detection};
        EXPECT_TRUE(Closed());
        EXPECT_EQ(PortConnection.readerThread, nullptr);
        EXPECT_EQ(reports.size(), 1u);  // written before the check
    }
}

struct RateCase {
    // The rate as a number, and below it the bit that stands for it in dwSettableBaud. The
    // parameter table has to pair them correctly, since the test clears the bit and asks for the
    // number.
    uint32_t rate;
    uint32_t flag;
};

class UnsupportedRate : public PortConnectionTest,
                        public ::testing::WithParamInterface<RateCase> {};

TEST_P(UnsupportedRate, EndsTheOpenWithItsTextSilentlyDuringDetection) {
    const RateCase& c = GetParam();
    const std::string text = std::to_string(c.rate) + " baud is not supported on this com port.";
    // Takes away just this rate, so a refusal can come from nothing but the missing bit.
    setup.properties.dwSettableBaud &= ~c.flag;
    EXPECT_FALSE(Open(c.rate));
    EXPECT_EQ(TakeBoxes(), std::vector<Box>{Info("BaudRate", text)});
    EXPECT_TRUE(Closed());
    // The refusal comes before the line is changed: a port that cannot be used keeps its settings.
    EXPECT_EQ(SerialCallCount(SerialCall::SetCommState), 0u);

    // Rate 0 checks the rate the port has.
    setup.state.BaudRate = c.rate;
    EXPECT_FALSE(Open(0));
    EXPECT_EQ(TakeBoxes(), std::vector<Box>{Info("BaudRate", text)});

    DetectionActive = 1;
    EXPECT_FALSE(Open(c.rate));
    EXPECT_TRUE(TakeBoxes().empty());
    EXPECT_TRUE(Closed());

    // The other rates of the table still open.
    DetectionActive = 0;
    setup.properties.dwSettableBaud = (BAUD_1200 | BAUD_2400 | BAUD_4800 | BAUD_9600 | BAUD_19200 |
                                       BAUD_38400 | BAUD_57600 | BAUD_115200) &
                                      ~c.flag;
    // Picks a rate other than the one removed: 9600 when 4800 is missing, else 4800. The port's
    // own rate is still the missing one here, so this also shows that a given rate is checked
    // instead of the port's.
    EXPECT_TRUE(Open(c.rate == 4800 ? 9600 : 4800));
}

// The name function turns each rate into the test's suffix, so a failure names the rate instead of
// an index.
INSTANTIATE_TEST_SUITE_P(Table, UnsupportedRate,
                         ::testing::Values(RateCase{1200, BAUD_1200}, RateCase{2400, BAUD_2400},
                                           RateCase{4800, BAUD_4800}, RateCase{9600, BAUD_9600},
                                           RateCase{19200, BAUD_19200}, RateCase{38400, BAUD_38400},
                                           RateCase{57600, BAUD_57600},
                                           RateCase{115200, BAUD_115200}),
                         [](const auto& param) { return std::to_string(param.param.rate); });

TEST_F(PortConnectionTest, RatesOutsideTheTableAreNotChecked) {
    // No settable rate at all, yet 300 baud opens, because the check covers just the eight rates
    // of the table. The multiplier follows the same rule as for the others: 20000 / 300 is 66.7,
    // hence 67.
    setup.properties.dwSettableBaud = 0;
    setup.state.BaudRate = 300;
    ASSERT_TRUE(Open(0));
    EXPECT_EQ(TestSerialPortState(kPort).BaudRate, 300u);
    EXPECT_EQ(TestSerialPortTimeouts(kPort).WriteTotalTimeoutMultiplier, 67u);
}

TEST_F(PortConnectionTest, RateKeptWhenTheDriverCannotSetIt) {
    setup.properties.dwSettableParams &= ~SP_BAUD;
    ASSERT_TRUE(Open(9600));
    EXPECT_EQ(TestSerialPortState(kPort).BaudRate, 4800u);
    // The write allowance follows the rate asked for.
    EXPECT_EQ(TestSerialPortTimeouts(kPort).WriteTotalTimeoutMultiplier, 3u);
}

TEST_F(PortConnectionTest, WriteTimeoutMultiplierPerRate) {
    struct Case {
        uint32_t rate;
        uint32_t multiplier;
    } cases[] = {{1200, 17}, {2400, 9},  {4800, 5},  {9600, 3},
                 {19200, 2}, {38400, 1}, {57600, 1}, {115200, 1}};
    for (const Case& c : cases) {
        ASSERT_TRUE(Open(c.rate)) << c.rate;
        EXPECT_EQ(TestSerialPortTimeouts(kPort).WriteTotalTimeoutMultiplier, c.multiplier)
            << c.rate;
        StopPort();
    }
}

TEST_F(PortConnectionTest, PortWithoutALineRateGetsTheSlowestAllowance) {
    // A byte stream that reports a rate of 0, opened with "Default": no
    // division by zero, the allowance of 1200 baud.
    setup.state.BaudRate = 0;
    ASSERT_TRUE(Open(0));
    EXPECT_EQ(TestSerialPortTimeouts(kPort).WriteTotalTimeoutMultiplier, 17u);
}

TEST_F(PortConnectionTest, BluetoothQuestionDecidesAndIsNotAskedDuringDetection) {
    const Box question = {"Baudrate",
                          "You are probably trying to connect to a Bluetooth GPS.\r"
                          "The serial port driver reports the only supported baudrate as "
                          "128000.\r\rOpen the port anyway?",
                          MB_YESNO | MB_ICONQUESTION};
    // The question depends on both fields: the marker must be the maximum and also the whole set
    // of settable rates. The last case of this test keeps the maximum but adds 4800 to the set,
    // and gets the ordinary rate check.
    setup.properties.dwMaxBaud = BAUD_128K_ONLY_MARKER;
    setup.properties.dwSettableBaud = BAUD_128K_ONLY_MARKER;

    // The answer must be in place before the open, which asks the question and goes on with the
    // result in the same call.
    ScriptMessageBoxAnswer(IDNO);
    EXPECT_FALSE(Open(9600));
    EXPECT_EQ(TakeBoxes(), std::vector<Box>{question});
    EXPECT_TRUE(Closed());

    // Yes: no rate check, although 9600 is not among the settable rates.
    ScriptMessageBoxAnswer(IDYES);
    EXPECT_TRUE(Open(9600));
    EXPECT_EQ(TakeBoxes(), std::vector<Box>{question});
    EXPECT_EQ(TestSerialPortState(kPort).BaudRate, 9600u);
    EXPECT_TRUE(SetPortBaudRate(57600));  // not checked either
    EXPECT_EQ(TestSerialPortState(kPort).BaudRate, 57600u);
    StopPort();

    DetectionActive = 1;
    // Opens at the port's own 4800 although that is not among the settable rates: detection skips
    // both the question and the rate check.
    EXPECT_TRUE(Open(0));
    EXPECT_TRUE(TakeBoxes().empty());

    // The marker as maximum only is no Bluetooth port: the rate is checked.
    StopPort();
    DetectionActive = 0;
    setup.properties.dwSettableBaud = BAUD_4800 | BAUD_128K_ONLY_MARKER;
    EXPECT_FALSE(Open(9600));
    EXPECT_EQ(TakeBoxes(),
              std::vector<Box>{Info("BaudRate", "9600 baud is not supported on this com port.")});
}

TEST_F(PortConnectionTest, ByteSizeEightUnsupportedStillOpens) {
    setup.state.ByteSize = 7;
    // Without SP_DATABITS the open may not change ByteSize. It tells the user and goes on with 7
    // bits, unlike an unsupported rate, which ends the open.
    setup.properties.dwSettableParams &= ~SP_DATABITS;
    ASSERT_TRUE(Open());
    EXPECT_EQ(TakeBoxes(), std::vector<Box>{Info("Settable Parameters",
                                                 "ByteSize 8 is not supported on this com port.")});
    EXPECT_EQ(TestSerialPortState(kPort).ByteSize, 7);
    EXPECT_TRUE(PortIsOpen());
    StopPort();

    DetectionActive = 1;
    ASSERT_TRUE(Open());
    EXPECT_TRUE(TakeBoxes().empty());
    StopPort();

    DetectionActive = 0;
    setup.properties.dwSettableParams |= SP_DATABITS;
    ASSERT_TRUE(Open());
    EXPECT_TRUE(TakeBoxes().empty());
    EXPECT_EQ(TestSerialPortState(kPort).ByteSize, 8);
}

// The rules, in order: without parity checking nothing changes; if the check can be switched off,
// fParity becomes 0 and Parity stays; if only the kind can be set, Parity becomes NOPARITY and
// fParity stays 1. If neither can be set both stay, and a box appears unless Parity is already
// NOPARITY. The open succeeds in every case.
TEST_F(PortConnectionTest, ParityAndStopBitRules) {
    const Box parityBox =
        Info("Settable Parameters", "Parity none can not be set on this com port!");
    struct Case {
        uint32_t fParity;
        uint8_t parity;
        uint32_t settable;  // of SP_PARITY_CHECK, SP_PARITY
        uint32_t wantFParity;
        uint8_t wantParity;
        bool box;
    } cases[] = {
        {0, EVENPARITY, 0, 0, EVENPARITY, false},  // no checking: parity left as is
        {1, EVENPARITY, SP_PARITY_CHECK | SP_PARITY, 0, EVENPARITY, false},
        {1, ODDPARITY, SP_PARITY, 1, NOPARITY, false},
        {1, MARKPARITY, 0, 1, MARKPARITY, true},
        {1, NOPARITY, 0, 1, NOPARITY, false},
    };
    for (const Case& c : cases) {
        // The mask fits the value to the one-bit field.
        setup.state.fParity = c.fParity & 1u;
        setup.state.Parity = c.parity;
        setup.properties.dwSettableParams =
            (setup.properties.dwSettableParams & ~(SP_PARITY_CHECK | SP_PARITY)) | c.settable;
        ASSERT_TRUE(Open());
        DCB applied = TestSerialPortState(kPort);
        EXPECT_EQ(applied.fParity, c.wantFParity) << int{c.parity};
        EXPECT_EQ(applied.Parity, c.wantParity) << int{c.parity};
        EXPECT_EQ(TakeBoxes(), c.box ? std::vector<Box>{parityBox} : std::vector<Box>{});
        StopPort();
    }

    // Parity checking goes off first, so that no parity box can mix with the stop bit cases. Two
    // stop bits become one where the driver allows it; without SP_STOPBITS they stay, and no box
    // says so.
    setup.state.fParity = 0;
    setup.state.StopBits = TWOSTOPBITS;
    ASSERT_TRUE(Open());
    EXPECT_EQ(TestSerialPortState(kPort).StopBits, ONESTOPBIT);
    StopPort();
    setup.properties.dwSettableParams &= ~SP_STOPBITS;
    ASSERT_TRUE(Open());
    EXPECT_EQ(TestSerialPortState(kPort).StopBits, TWOSTOPBITS);
    EXPECT_TRUE(TakeBoxes().empty());
}

// --- system call failures ----------------------------------------------------

struct FailureCase {
    SerialCall call;
    // How many calls in a row fail before the call works again. The captions are the boxes
    // expected, in order.
    unsigned times;
    bool opens;
    std::vector<std::string> captions;
};

TEST_F(PortConnectionTest, EachFailingCallOfTheOpenIsReportedUnderItsCaption) {
    // GetCommProperties gets three tries: one failure is passed over silently, a second is
    // reported while the third try may still open the port, and a third ends the open with two
    // boxes. For the other calls a single failure is enough to end it.
    const FailureCase cases[] = {
        {SerialCall::GetCommProperties, 1, true, {}},
        {SerialCall::GetCommProperties, 2, true, {"GetCommProperties 1"}},
        {SerialCall::GetCommProperties, 3, false, {"GetCommProperties 1", "GetCommProperties 2"}},
        {SerialCall::GetCommState, 1, false, {"GetCommState"}},
        {SerialCall::GetCommTimeouts, 1, false, {"GetCommTimeouts"}},
        {SerialCall::ClearCommError, 1, false, {"ClearCommError"}},
        {SerialCall::SetCommState, 1, false, {"SetCommState"}},
        {SerialCall::SetCommTimeouts, 1, false, {"SetCommTimeouts"}},
        {SerialCall::EscapeCommFunction, 1, false, {"EscapeCommFunction SETIR"}},
    };
    rawIrPortNumber = kPort;                              // so that the open switches infrared on
    for (uint8_t detection : {uint8_t{0}, uint8_t{1}}) {  // reported during detection too
        for (const FailureCase& c : cases) {
            DetectionActive = detection;
            // Clears what the last case left in the driver, its scripted failure included, and so
            // the driver has to be switched on again before the next failure is set.
            ResetSerialTestDriver();
            UseSerialTestDriver(true);
            FailSerialCall(c.call, EIO, c.times);
            const bool opened = Open();
            std::vector<Box> want;
            for (const std::string& caption : c.captions) want.push_back(SystemError(caption, EIO));
            EXPECT_EQ(TakeBoxes(), want) << static_cast<int>(c.call) << "x" << c.times;
            EXPECT_EQ(opened, c.opens) << static_cast<int>(c.call) << "x" << c.times;
            if (!opened) {
                EXPECT_TRUE(Closed());
                EXPECT_EQ(PortConnection.readerThread, nullptr);
            }
            // Does its work for the cases that opened, as the next open would be refused
            // otherwise. The boxes were taken above, so only those of the open are compared.
            StopPort();
        }
    }
}

TEST_F(PortConnectionTest, PropertiesAreReadAgainAfterASecond) {
    FailSerialCall(SerialCall::GetCommProperties, EIO, 1);
    ASSERT_TRUE(Open());
    // 100 is the pause of any open; 1000 is the wait between the failed read of the properties and
    // the second one.
    EXPECT_EQ(FirstPauses(2), (std::vector<uint32_t>{100, 1000}));
    EXPECT_EQ(SerialCallCount(SerialCall::GetCommProperties), 2u);
}

TEST_F(PortConnectionTest, OpenFailureIsReportedUnderThePortNameButNotDuringDetection) {
    FailSerialCall(SerialCall::CreateFile, EACCES, kFailAlways);
    EXPECT_FALSE(Open());
    EXPECT_EQ(TakeBoxes(),
              std::vector<Box>{Info("Cannot open COM1:",
                                    SystemMessageText(EACCES) +
                                        "\r\nYou may not open COM1:. Serial devices usually "
                                        "belong to the group dialout: run `sudo adduser $USER "
                                        "dialout`, then log out and in again.")});
    EXPECT_TRUE(Closed());
    // The failure comes before the pause of 100 ms: without a handle there is nothing to wait for.
    EXPECT_TRUE(FirstPauses(1).empty());

    DetectionActive = 1;
    EXPECT_FALSE(Open());
    EXPECT_TRUE(TakeBoxes().empty());

    // A port nobody defined is a missing device.
    ResetSerialTestDriver();
    UseSerialTestDriver(true);
    DetectionActive = 0;
    EXPECT_FALSE(OpenPort(u"COM7:", 0));
    EXPECT_EQ(TakeBoxes(),
              std::vector<Box>{Info("Cannot open COM7:",
                                    SystemMessageText(ENOENT) +
                                        "\r\nCOM7: has no device now. Plug the receiver in, or "
                                        "pick a port with a device in Comm.")});
}

TEST_F(PortConnectionTest, ReaderThreadThatCannotStartIsReported) {
    // The thread is started when the line is already configured, so this failure has to undo an
    // open port: the driver must show it closed again.
    FailNextThreadCreations(EAGAIN, 1);
    EXPECT_FALSE(Open());
    EXPECT_EQ(TakeBoxes(), std::vector<Box>{SystemError("CreateThread", EAGAIN)});
    EXPECT_TRUE(Closed());
}

TEST_F(PortConnectionTest, InfraredOnForTheRawIrPortAndOffAtEveryClose) {
    ASSERT_TRUE(Open());
    EXPECT_EQ(SerialCallCount(SerialCall::EscapeCommFunction), 0u);  // not the IR port
    StopPort();
    // The close switches infrared off whichever port it was, so the count goes from 0 to 1 on a
    // port that did not have it on.
    EXPECT_EQ(SerialCallCount(SerialCall::EscapeCommFunction), 1u);  // CLRIR

    rawIrPortNumber = kPort;
    ASSERT_TRUE(Open());
    EXPECT_TRUE(TestSerialPortInfrared(kPort));
    StopPort();
    EXPECT_FALSE(TestSerialPortInfrared(kPort));
}

TEST_F(PortConnectionTest, FailedCloseIsReportedAndThePortCountsAsClosed) {
    ASSERT_TRUE(Open());
    // The failed CloseHandle must not keep the connection in a half-open state: the handle is
    // given up all the same, and a further ClosePortHandle finds nothing to close.
    FailSerialCall(SerialCall::CloseHandle, EIO, 1);
    StopPort();
    EXPECT_EQ(TakeBoxes(), std::vector<Box>{SystemError("CloseHandle", EIO)});
    EXPECT_TRUE(Closed());
    EXPECT_EQ(PortConnection.readerThread, nullptr);
    EXPECT_FALSE(ClosePortHandle());  // nothing open any more
}

// --- SetPortBaudRate -----------------------------------------------------------

TEST_F(PortConnectionTest, SetPortBaudRateRefusesUnlistedRatesSilently) {
    setup.properties.dwSettableBaud = BAUD_4800 | BAUD_9600;
    ASSERT_TRUE(Open());
    // The open has made calls of its own, so the refusal is measured against this count and not
    // against 0.
    const unsigned sets = SerialCallCount(SerialCall::SetCommState);
    EXPECT_FALSE(SetPortBaudRate(38400));
    EXPECT_TRUE(TakeBoxes().empty());
    EXPECT_EQ(SerialCallCount(SerialCall::SetCommState), sets);
    EXPECT_EQ(TestSerialPortState(kPort).BaudRate, 4800u);

    EXPECT_TRUE(SetPortBaudRate(9600));
    EXPECT_EQ(TestSerialPortState(kPort).BaudRate, 9600u);
    // Still the multiplier of 4800 from the open; a change of rate sets the line state and leaves
    // the time-outs alone.
    EXPECT_EQ(TestSerialPortTimeouts(kPort).WriteTotalTimeoutMultiplier, 5u);  // unchanged
    // The line is at 9600 by now, so 0 cannot mean the current rate: it means the 4800 noted in
    // DriverBaudRate at the open.
    EXPECT_TRUE(SetPortBaudRate(0));  // the driver's own rate
    EXPECT_EQ(TestSerialPortState(kPort).BaudRate, 4800u);
    EXPECT_TRUE(SetPortBaudRate(300));  // outside the table: not checked
    EXPECT_EQ(TestSerialPortState(kPort).BaudRate, 300u);

    FailSerialCall(SerialCall::SetCommState, EIO, 1);
    EXPECT_FALSE(SetPortBaudRate(9600));
    EXPECT_EQ(TakeBoxes(), std::vector<Box>{SystemError("SetCommState", EIO)});
}

TEST_F(PortConnectionTest, SetPortBaudRateLeavesTheRateWhenTheDriverCannotSetIt) {
    setup.properties.dwSettableParams &= ~SP_BAUD;
    ASSERT_TRUE(Open());
    // Success here means that no call failed, not that the rate changed: a caller that must know
    // the rate has to read it from the port.
    EXPECT_TRUE(SetPortBaudRate(9600));
    EXPECT_EQ(TestSerialPortState(kPort).BaudRate, 4800u);
}

// --- reader thread -------------------------------------------------------------

TEST_F(PortConnectionTest, ReaderFeedsTheFramerAndCountsBytes) {
    ASSERT_TRUE(Open());
    const std::string sentence = "$GPGLL,4916.45,N,12311.12,W,225444,A*31\r\n";
    std::string noise = "\x01\x02";
    Inject(noise + sentence);
    // 41 bytes of sentence and 2 of noise make 43. The framer passes over the noise and still
    // finds the sentence: one message, two bad bytes.
    ASSERT_TRUE(WaitFor([&] { return Counter(LinkStatistics.bytesReceived) == 43; }));
    EXPECT_EQ(Counter(LinkStatistics.messages), 1u);
    EXPECT_EQ(Counter(LinkStatistics.bytes), 43u);
    EXPECT_EQ(Counter(LinkStatistics.bad), 2u);
}

TEST_F(PortConnectionTest, LineErrorsCountEachBitOnItsOwn) {
    ASSERT_TRUE(Open());
    // Two bits in one report must raise two counters. The second report brings the frame error
    // again, now 2, but no overrun, which stays at 1. The waits look at a counter the report in
    // question has to raise.
    RaiseTestSerialErrors(kPort, CE_FRAME | CE_OVERRUN);
    ASSERT_TRUE(WaitFor([] { return Counter(LinkStatistics.overrunErrors) == 1; }));
    EXPECT_EQ(Counter(LinkStatistics.frameErrors), 1u);
    RaiseTestSerialErrors(kPort, CE_RXPARITY | CE_RXOVER | CE_FRAME | CE_BREAK);
    ASSERT_TRUE(WaitFor([] { return Counter(LinkStatistics.queueOverflows) == 1; }));
    EXPECT_EQ(Counter(LinkStatistics.frameErrors), 2u);
    EXPECT_EQ(Counter(LinkStatistics.parityErrors), 1u);
    EXPECT_EQ(Counter(LinkStatistics.overrunErrors), 1u);
    EXPECT_EQ(Counter(LinkStatistics.bytesReceived), 0u);
}

TEST_F(PortConnectionTest, FailedFirstMaskIsReportedAndTheReaderGoesOn) {
    FailSerialCall(SerialCall::SetCommMask, EIO, 1);
    ASSERT_TRUE(Open());
    // It goes on to wait; with no events to wait for that wait fails, which
    // ends the thread without a second message. The port stays open.
    uint32_t code = 0;
    ASSERT_TRUE(WaitFor([&] {
        // A thread that still runs gives STILL_ACTIVE as its exit code. The handle stays usable
        // after the thread has ended, because readerThread is cleared by StopPort and not by the
        // thread.
        return GetExitCodeThread(PortConnection.readerThread, &code) && code != STILL_ACTIVE;
    }));
    EXPECT_EQ(TakeBoxes(), std::vector<Box>{SystemError("SetCommMask 1", EIO)});
    EXPECT_EQ(SerialCallCount(SerialCall::WaitCommEvent), 1u);
    EXPECT_TRUE(PortIsOpen());
}

TEST_F(PortConnectionTest, FailedReadIsReportedOnceAndEndsOnlyTheReader) {
    ASSERT_TRUE(Open());
    // Every read fails, yet there is one box: the reader ends at the first failure instead of
    // trying again. StopPort then has to manage with a thread that has already ended.
    FailSerialCall(SerialCall::ReadFile, EIO, kFailAlways);
    Inject("$");
    uint32_t code = 0;
    ASSERT_TRUE(WaitFor([&] {
        return GetExitCodeThread(PortConnection.readerThread, &code) && code != STILL_ACTIVE;
    }));
    EXPECT_EQ(TakeBoxes(), std::vector<Box>{SystemError("ReadFile", EIO)});
    EXPECT_TRUE(PortIsOpen());
    StopPort();
    EXPECT_TRUE(Closed());
    EXPECT_TRUE(TakeBoxes().empty());
}

TEST_F(PortConnectionTest, FailedWaitEndsTheReaderWithoutAMessage) {
    // The one reader failure here that raises no box, unlike a failed read or a failed first mask.
    FailSerialCall(SerialCall::WaitCommEvent, EIO, 1);
    ASSERT_TRUE(Open());
    uint32_t code = 0;
    ASSERT_TRUE(WaitFor([&] {
        return GetExitCodeThread(PortConnection.readerThread, &code) && code != STILL_ACTIVE;
    }));
    EXPECT_TRUE(TakeBoxes().empty());
    EXPECT_TRUE(PortIsOpen());
}

// --- StopPort ------------------------------------------------------------------

TEST_F(PortConnectionTest, AfterStopPortNoByteReachesTheFramer) {
    ASSERT_TRUE(Open());
    std::atomic<bool> stop{false};
    std::atomic<int> injected{0};
    // Sends without a break from a second thread, so StopPort falls into the middle of arriving
    // data and not into a quiet moment.
    std::thread line([&] {
        while (!stop) {
            Inject("$GPTXT,01*62\r\n");
            ++injected;
            std::this_thread::yield();
        }
    });
    // More than 1000 bytes is at least 72 of these 14-byte sentences: the reader is surely at work
    // when the port is stopped.
    ASSERT_TRUE(WaitFor([] { return Counter(LinkStatistics.bytesReceived) > 1000; }));
    StopPort();
    // Taken after StopPort has returned. A reader still running would move the counter during the
    // 100 or more sentences that follow.
    const uint32_t bytes = Counter(LinkStatistics.bytes);
    // The line goes on sending after the close.
    const int atStop = injected;
    EXPECT_TRUE(WaitFor([&] { return injected >= atStop + 100; }));
    stop = true;
    line.join();
    EXPECT_EQ(Counter(LinkStatistics.bytes), bytes);
    EXPECT_TRUE(TakeBoxes().empty());  // a read cut short by the close is no fault
    EXPECT_TRUE(Closed());
    EXPECT_EQ(PortHandle.load(), -1);
    EXPECT_EQ(PortConnection.readerThread, nullptr);
}

TEST_F(PortConnectionTest, StopPortEmptiesTheQueueEvenWithNoPortOpen) {
    PortHandle = 999;  // lets the sender queue
    const uint8_t poll[] = {132, 0};
    SendSirfMessage(poll, 2);
    // Back to no port before StopPort is called. This fixture starts no writer, so the frame is
    // still queued, and StopPort must empty the queue even though it has no port to close.
    PortHandle = -1;
    ASSERT_FALSE(TransmitQueueEmpty());
    StopPort();
    // Both indexes return to 0; two equal indexes elsewhere would count as empty too, but would
    // not show a reset.
    EXPECT_EQ(TransmitQueue.readIndex.load(), 0);
    EXPECT_EQ(TransmitQueue.writeIndex.load(), 0);
}

TEST_F(PortConnectionTest, AReaderBoxIsPostedAndStopPortNeedsNoUi) {
    // The view shows modal boxes on the UI thread (this one). A box raised on
    // the reader thread must not reach it: the reader would wait there while
    // StopPort, on the UI thread, waits for the reader.
    struct View {
        std::atomic<int> modalBoxes{0};
        std::atomic<bool> answered{false};
    } view;
    SetUiThread();
    SetMessageBoxHandler(
        [](const char16_t*, const char16_t*, unsigned, DialogId, void* context) {
            // Modal: waits for the user (bounded, so a fault fails the test
            // rather than hanging it).
            auto* v = static_cast<View*>(context);
            ++v->modalBoxes;
            WaitFor([v] { return v->answered.load(); });
            return IDOK;
        },
        &view);
    const ControlSpec statistics[] = {{1658, ControlKind::Label, nullptr}};
    OpenDialog(165, u"Communication", statistics, 1);
    // Makes 165 the active dialog, which the box raised on the reader thread must carry as its
    // owner.
    SetActiveDialog(165);
    ASSERT_TRUE(Open());
    FailSerialCall(SerialCall::ReadFile, EIO, kFailAlways);
    Inject("$");
    // The reader reports the failed read and ends by itself.
    ASSERT_TRUE(WaitFor([] {
        uint32_t code = 0;
        return GetExitCodeThread(PortConnection.readerThread, &code) && code != STILL_ACTIVE;
    }));
    StopPort();
    // Set only after StopPort is back. Had a box reached the handler, it would still be waiting
    // for this answer, and modalBoxes would not be 0.
    view.answered = true;
    EXPECT_TRUE(Closed());
    EXPECT_EQ(PortConnection.readerThread, nullptr);
    EXPECT_EQ(view.modalBoxes.load(), 0);
    const std::vector<RecordedMessageBox> boxes = TakeMessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_TRUE(boxes[0].posted);
    EXPECT_EQ(ToUtf8(boxes[0].caption), "ReadFile");
    EXPECT_EQ(ToUtf8(boxes[0].text), SystemMessageText(EIO));
    EXPECT_EQ(boxes[0].style, MB_OK | MB_ICONINFORMATION);
    EXPECT_EQ(boxes[0].owner, 165);
}

// --- writer thread -------------------------------------------------------------

class WriterTest : public PortConnectionTest {
  protected:
    void SetUp() override {
        PortConnectionTest::SetUp();
        ASSERT_TRUE(StartWriterThread());
        ASSERT_NE(TransmitQueue.writeEvent.load(), nullptr);
    }
};

TEST_F(WriterTest, QueuedFramesGoOutByteExact) {
    ASSERT_TRUE(Open());
    const uint8_t poll[] = {132, 0};
    SendSirfMessage(poll, 2);
    SendNmeaSentence("PSRF100,0,9600,8,1,0", 20);
    const std::string nmea = "$PSRF100,0,9600,8,1,0*0C\r\n";
    // The SiRF frame is start A0 A2, length 00 02, the two payload bytes, their sum 132 + 0 =
    // 0x0084, and end B0 B3. With the 26 bytes of the sentence that makes 36, in the order of
    // sending.
    std::vector<uint8_t> want = {0xA0, 0xA2, 0x00, 0x02, 132, 0, 0x00, 0x84, 0xB0, 0xB3};
    want.insert(want.end(), nmea.begin(), nmea.end());
    ASSERT_TRUE(WaitTestSerialWritten(kPort, want.size(), kDeadlineMs));
    EXPECT_EQ(TakeTestSerialWritten(kPort), want);
    // Waited for, not checked at once: the bytes can show up at the driver shortly before the
    // writer has stepped the queue past them.
    EXPECT_TRUE(WaitFor([] { return TransmitQueueEmpty(); }));
}

// A message goes to the port in one write, not a system call per byte: a
// command costs the line's time, not the writer's.
TEST_F(WriterTest, EachMessageGoesOutInOneWrite) {
    ASSERT_TRUE(Open());
    const struct {
        const char* what;
        std::function<void()> send;
        // The whole frame: 25 payload bytes and 8 of start, length, sum and end make 33; 20
        // characters with the dollar sign, a three-character checksum and the line end make 26.
        size_t bytes;
    } cases[] = {
        {"SiRF reset",
         [] {
             uint8_t reset[25] = {128};
             SendSirfMessage(reset, sizeof reset);
         },
         33},
        {"NMEA sentence", [] { SendNmeaSentence("PSRF100,0,9600,8,1,0", 20); }, 26},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The message before must be off the queue, so that each count covers one message alone.
        ASSERT_TRUE(WaitFor([] { return TransmitQueueEmpty(); }));
        const unsigned before = SerialCallCount(SerialCall::WriteFile);
        c.send();
        ASSERT_TRUE(WaitTestSerialWritten(kPort, c.bytes, kDeadlineMs));
        EXPECT_EQ(TakeTestSerialWritten(kPort).size(), c.bytes);
        EXPECT_EQ(SerialCallCount(SerialCall::WriteFile) - before, 1u);
    }
}

TEST_F(WriterTest, FailedWritesAreReportedOncePerStreakAndRetried) {
    // Each streak of failing writes is one report, however long it lasts; a
    // write that goes through ends it. Time-outs are retried quietly.
    ASSERT_TRUE(Open());
    // The checksum is the exclusive or of the characters between $ and *, so for a single X it is
    // the character's own code, 58 in hexadecimal.
    const std::string want = "$X*58\r\n";
    // Two passes on one open port: the write that succeeds at the end of the first ends its
    // streak, so the second must bring a box of its own.
    for (unsigned failures : {2u, 1u}) {
        FailSerialCall(SerialCall::WriteFile, EIO, failures);
        TimeOutTestSerialWrites(kPort, 3);
        const unsigned before = SerialCallCount(SerialCall::WriteFile);
        SendNmeaSentence("X", 1);
        ASSERT_TRUE(WaitTestSerialWritten(kPort, want.size(), kDeadlineMs));
        std::vector<uint8_t> written = TakeTestSerialWritten(kPort);
        EXPECT_EQ(std::string(written.begin(), written.end()), want);
        EXPECT_EQ(TakeBoxes(), std::vector<Box>{SystemError("WriteFile 1", EIO)});
        // The sentence is one write: tried until it goes through.
        EXPECT_EQ(SerialCallCount(SerialCall::WriteFile) - before, 1 + failures + 3);
    }
}

TEST_F(WriterTest, UnpluggedReceiverIsReportedOnceAndTheCommandSurvives) {
    // The receiver is gone while a command waits: every write fails for a
    // long while (at ten retries a second, minutes). One report, nothing
    // crowded out of the notice queue, and the command goes out whole once
    // the port takes bytes again.
    ASSERT_TRUE(Open());
    constexpr unsigned kFailures = 60;  // more than the notice queue holds
    FailSerialCall(SerialCall::WriteFile, EIO, kFailures);
    SendNmeaSentence("X", 1);
    const std::string want = "$X*58\r\n";
    ASSERT_TRUE(WaitTestSerialWritten(kPort, want.size(), kDeadlineMs));
    std::vector<uint8_t> written = TakeTestSerialWritten(kPort);
    EXPECT_EQ(std::string(written.begin(), written.end()), want);
    // 61 calls, counted from zero, since the open itself writes nothing. More would mean that the
    // sentence was split up.
    EXPECT_EQ(SerialCallCount(SerialCall::WriteFile), 1 + kFailures);  // the sentence in one write
    EXPECT_EQ(TakeBoxes(), std::vector<Box>{SystemError("WriteFile 1", EIO)});
    EXPECT_EQ(DroppedNotices(), 0u);
}

TEST_F(WriterTest, StopWriterThreadEndsAWriterRetryingAnOpenPort) {
    // Shutdown may stop the writer while it retries a port that keeps
    // failing: it must end, not retry for as long as the port stays open.
    ASSERT_TRUE(Open());
    FailSerialCall(SerialCall::WriteFile, EIO, kFailAlways);
    SendNmeaSentence("X", 1);
    // Several attempts show that the writer is inside its retry loop when the stop comes, not in
    // its wait for the queue.
    ASSERT_TRUE(WaitFor([] { return SerialCallCount(SerialCall::WriteFile) >= 3; }));
    std::atomic<bool> stopped{false};
    // On a thread of its own, because StopWriterThread waits for the writer: if that did not end,
    // the test thread could still notice it and act.
    std::thread stopper([&] {
        StopWriterThread();
        stopped = true;
    });
    const bool ended = WaitFor([&] { return stopped.load(); });
    if (!ended) StopPort();  // lets a writer that did not stop end, so the test ends
    stopper.join();
    EXPECT_TRUE(ended);
    EXPECT_EQ(PortConnection.writerThread, nullptr);
    EXPECT_TRUE(PortIsOpen());
}

TEST_F(WriterTest, WritingStopsWhenThePortCloses) {
    ASSERT_TRUE(Open());
    FailSerialCall(SerialCall::WriteFile, EIO, kFailAlways);
    SendNmeaSentence("X", 1);
    ASSERT_TRUE(WaitFor([] { return SerialCallCount(SerialCall::WriteFile) >= 3; }));
    StopPort();
    // Read after the close, so the last comparison counts what the writer did without a port.
    const unsigned attempts = SerialCallCount(SerialCall::WriteFile);
    // The writer ends only from its wait for the next queued byte: once it
    // has, it made at most the one attempt that was under way at the close.
    StopWriterThread();
    EXPECT_LE(SerialCallCount(SerialCall::WriteFile), attempts + 1);
    // The sentence did not go out and is gone all the same: closing drops what is queued, so a
    // port opened later does not get an old command.
    EXPECT_TRUE(TransmitQueueEmpty());
}

TEST_F(WriterTest, AByteSentAsThePortClosesDoesNotStepTheEmptiedQueue) {
    ASSERT_TRUE(Open());
    // Keeps the write from finishing, which puts the close exactly between the start of the write
    // and the writer's step of the queue.
    HoldTestSerialWrites(kPort, true);
    SendNmeaSentence("X", 1);
    ASSERT_TRUE(WaitFor([] { return SerialCallCount(SerialCall::WriteFile) == 1; }));
    StopPort();  // the held write (the whole sentence) completes as the port closes
    StopWriterThread();
    const std::string sentence = "$X*58\r\n";
    EXPECT_EQ(TakeTestSerialWritten(kPort), std::vector<uint8_t>(sentence.begin(), sentence.end()));
    // StopPort has set both indexes to 0 by the time the held write reports success. If the writer
    // then stepped readIndex past the sentence, it would differ from writeIndex and the empty
    // queue would look filled. The writer has ended by now, so the values are final.
    EXPECT_EQ(TransmitQueue.readIndex.load(), 0);
    EXPECT_EQ(TransmitQueue.writeIndex.load(), 0);
}

TEST_F(WriterTest, NothingIsWrittenWhileNoPortIsOpen) {
    // Wakes the writer with nothing queued and no port open: it has to take this without a write
    // and still end when told to.
    SetEvent(TransmitQueue.writeEvent.load());
    StopWriterThread();  // ends at once
    EXPECT_EQ(TransmitQueue.writeEvent.load(), nullptr);
    EXPECT_EQ(PortConnection.writerThread, nullptr);
    EXPECT_EQ(SerialCallCount(SerialCall::WriteFile), 0u);
}

// Uses the plain fixture, since WriterTest would already have started a writer. The event has to
// be gone after the failure as well, so that nothing is left of the attempt.
TEST_F(PortConnectionTest, WriterThatCannotStartIsReported) {
    FailNextThreadCreations(EAGAIN, 1);
    EXPECT_FALSE(StartWriterThread());
    EXPECT_EQ(TakeBoxes(), std::vector<Box>{SystemError("CreateWriteThread", EAGAIN)});
    EXPECT_EQ(TransmitQueue.writeEvent.load(), nullptr);
    EXPECT_EQ(PortConnection.writerThread, nullptr);
}

}  // namespace

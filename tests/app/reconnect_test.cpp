// The reconnect over the test driver's port COM2:, which the registry (in
// memory) gives a device of its own: which failures of the open port count
// as the device going away, what the status bar says then, and the reopen
// that a change in the registry's folder sets off.
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "app/link_status.h"
#include "framing/link_state.h"
#include "framing/port_handle.h"
#include "platform/device_watch.h"
#include "platform/registry.h"
#include "platform/serial_port.h"
#include "platform/system_error.h"
#include "platform/text.h"
#include "platform/thread.h"
#include "platform/ui.h"
#include "serial/port_connection.h"
#include "serial/port_reconnect.h"
#include "support/reset.h"
#include "support/wait.h"

using namespace trelvix;
using namespace trelvix::platform;

namespace {

constexpr int kPort = 2;

std::atomic<int> gWakes{0};

class ReconnectTest : public TrelvixTest {
  protected:
    void SetUp() override {
        TrelvixTest::SetUp();
        char folder[] = "/tmp/trelvix-reconnect-XXXXXX";
        ASSERT_NE(mkdtemp(folder), nullptr);
        dir = folder;
        registryPath = dir + "/registry.reg";
        setenv("TRELVIX_REGISTRY", registryPath.c_str(), 1);
        UseSerialTestDriver(true);
        SetSleepHook([](uint32_t, void*) { std::this_thread::yield(); }, nullptr);
        SetCommReportWriter(
            [](const COMMPROP&, const DCB&, const COMMTIMEOUTS&, uint32_t, const COMSTAT&) {});
        DefineTestSerialPort(kPort, TypicalTestSerialPort(4800));
        ASSERT_TRUE(RegistrySetValues(
            u"Drivers\\BuiltIn\\Receiver",
            {RegistryStringValue(u"Prefix", u"COM"), RegistryDwordValue(u"Index", kPort),
             RegistryStringValue(u"DevicePath", u"/dev/ttyUSB7")}));
        gWakes = 0;
        SetReconnectWake([](void*) { ++gWakes; }, nullptr);
    }
    void TearDown() override {
        ResetAllModules();
        unsetenv("TRELVIX_REGISTRY");
        std::error_code ignored;
        std::filesystem::remove_all(dir, ignored);
        TrelvixTest::TearDown();
    }

    // Opened at 9600 (the port's own rate is 4800) and armed.
    void OpenArmed() {
        ASSERT_TRUE(OpenPort(u"COM2:", 9600));
        ASSERT_TRUE(ArmReconnect());
    }

    // The read fails with error under the reader; returns once the reader has
    // ended.
    void FailRead(uint32_t error) {
        FailSerialCall(SerialCall::ReadFile, error, 1);
        const uint8_t dollar = '$';
        InjectTestSerialBytes(kPort, &dollar, 1);
        uint32_t code = 0;
        ASSERT_TRUE(WaitFor([&] {
            return GetExitCodeThread(PortConnection.readerThread, &code) && code != STILL_ACTIVE;
        }));
    }

    // The device goes away under the reader; the UI thread takes the wake.
    void GoAway() {
        ASSERT_NO_FATAL_FAILURE(FailRead(EIO));
        ASSERT_TRUE(WaitFor([] { return gWakes > 0; }));
        ServiceReconnect();
    }
    // The registry file written (a key set by hand, a simulator registering);
    // returns once the watch has woken the UI thread for it.
    void WriteRegistryFile() {
        gWakes = 0;
        { std::ofstream(registryPath) << "REGEDIT4\n"; }
        ASSERT_TRUE(WaitFor([] { return gWakes > 0; }));
    }

    std::string Bar() {
        LinkStatus status;
        ReadLinkStatus(&status);
        return ToUtf8(status.bar);
    }

    std::string dir;
    std::string registryPath;
};

// A failure that means the device is gone is taken without a box and the
// port waited for; any other is reported as ever and ends only the reader.
TEST_F(ReconnectTest, ADeviceThatWentAwayIsWaitedForOtherFailuresAreReported) {
    struct Case {
        uint32_t readError;
        bool waited;
    } cases[] = {{EIO, true},     {ENXIO, true},   {ENODEV, true}, {EHOSTDOWN, true},
                 {EACCES, false}, {EINVAL, false}, {ENOMEM, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.readError);
        ASSERT_NO_FATAL_FAILURE(OpenArmed());
        // The device is not back: the open that the wait tries first fails.
        FailSerialCall(SerialCall::CreateFile, ENOENT, 1);
        ASSERT_NO_FATAL_FAILURE(FailRead(c.readError));
        const bool woken = gWakes > 0;
        ServiceReconnect();
        EXPECT_EQ(woken, c.waited);
        EXPECT_EQ(ReconnectWaiting(), c.waited);
        EXPECT_EQ(PortIsOpen(), !c.waited);
        EXPECT_EQ(DeviceWatchRunning(), c.waited);
        std::vector<RecordedMessageBox> boxes = TakeMessageBoxes();
        if (c.waited) {
            EXPECT_TRUE(boxes.empty());
            EXPECT_EQ(Bar(), "COM2: receiver unplugged, waiting for it to come back");
        } else {
            ASSERT_EQ(boxes.size(), 1u);
            EXPECT_EQ(ToUtf8(boxes[0].caption), "ReadFile");
            EXPECT_EQ(ToUtf8(boxes[0].text), SystemMessageText(c.readError));
        }
        EndReconnect();
        StopPort();
        EXPECT_FALSE(DeviceWatchRunning());
        EXPECT_FALSE(ReconnectWaiting());
        ResetSerialTestDriver();
        UseSerialTestDriver(true);
        DefineTestSerialPort(kPort, TypicalTestSerialPort(4800));
        gWakes = 0;
    }
}

// A Bluetooth port whose link is down fails to open: the bar asks whether
// the receiver is on, and the port is waited for all the same.
TEST_F(ReconnectTest, ABluetoothReceiverThatDoesNotAnswerIsWaitedFor) {
    ASSERT_NO_FATAL_FAILURE(OpenArmed());
    FailSerialCall(SerialCall::CreateFile, EHOSTDOWN, 1);
    ASSERT_NO_FATAL_FAILURE(FailRead(EIO));
    EXPECT_TRUE(ServiceReconnect());
    EXPECT_TRUE(ReconnectWaiting());
    EXPECT_EQ(Bar(), "COM2: the Bluetooth receiver does not answer: is it on and paired?");
    EXPECT_TRUE(TakeMessageBoxes().empty());
    LinkStatus status;
    ReadLinkStatus(&status);
    EXPECT_EQ(status.condition, LinkCondition::Away);
    EXPECT_TRUE(status.stale);
}

// Back: a change in the registry's folder wakes the UI thread, which opens
// the port again at the rate in use; "Default" goes on meaning the port's
// own rate, the statistics go on counting.
TEST_F(ReconnectTest, AChangeWakesTheUiThreadAndTheSamePortIsOpenedAgain) {
    ASSERT_NO_FATAL_FAILURE(OpenArmed());
    const uint8_t bytes[] = {'$', 'G', 'P'};
    InjectTestSerialBytes(kPort, bytes, sizeof bytes);
    ASSERT_TRUE(WaitFor([] { return Counter(LinkStatistics.bytesReceived) == 3; }));
    FailSerialCall(SerialCall::CreateFile, ENOENT, 1);
    ASSERT_NO_FATAL_FAILURE(GoAway());
    ASSERT_TRUE(ReconnectWaiting());
    EXPECT_FALSE(TestSerialPortIsOpen(kPort));

    ASSERT_NO_FATAL_FAILURE(WriteRegistryFile());
    EXPECT_TRUE(ServiceReconnect());
    EXPECT_FALSE(ReconnectWaiting());
    ASSERT_TRUE(PortIsOpen());
    EXPECT_TRUE(TestSerialPortIsOpen(kPort));
    EXPECT_EQ(TestSerialPortState(kPort).BaudRate, 9600u);
    EXPECT_EQ(DriverBaudRate, 4800u);
    EXPECT_FALSE(DeviceWatchRunning());
    InjectTestSerialBytes(kPort, bytes, sizeof bytes);
    EXPECT_TRUE(WaitFor([] { return Counter(LinkStatistics.bytesReceived) == 6; }));
    ReconnectState state;
    ReadReconnectState(&state);
    EXPECT_EQ(state.reconnects, 1u);
    EXPECT_TRUE(TakeMessageBoxes().empty());
}

// A pseudo-terminal's number is handed out again as soon as it is free: the
// same /dev/pts path found at once is another program's terminal, not the
// receiver back. The key written again (a simulator that registered anew,
// often on the same number) reopens the port.
TEST_F(ReconnectTest, AReusedPseudoTerminalIsNotTheReceiverBackUntilTheKeyIsWritten) {
    ASSERT_TRUE(RegistrySetString(u"Drivers\\BuiltIn\\Receiver", u"DevicePath", u"/dev/pts/97"));
    ASSERT_NO_FATAL_FAILURE(OpenArmed());
    const auto opens = SerialCallCount(SerialCall::CreateFile);
    ASSERT_NO_FATAL_FAILURE(GoAway());  // the path is there at once: not opened
    EXPECT_TRUE(ReconnectWaiting());
    EXPECT_EQ(SerialCallCount(SerialCall::CreateFile), opens);

    ASSERT_NO_FATAL_FAILURE(WriteRegistryFile());
    EXPECT_TRUE(ServiceReconnect());
    EXPECT_FALSE(ReconnectWaiting());
    EXPECT_TRUE(PortIsOpen());
    EXPECT_EQ(SerialCallCount(SerialCall::CreateFile), opens + 1);
}

// Back but held by another program (a modem manager probing a new device):
// no change will tell when it is free, so it is tried again until it opens.
TEST_F(ReconnectTest, ADeviceBackButBusyIsTriedAgainUntilItOpens) {
    ASSERT_NO_FATAL_FAILURE(OpenArmed());
    FailSerialCall(SerialCall::CreateFile, EBUSY, 2);
    ASSERT_NO_FATAL_FAILURE(GoAway());  // the first try: busy
    ASSERT_TRUE(ReconnectWaiting());
    ASSERT_NO_FATAL_FAILURE(WriteRegistryFile());
    ServiceReconnect();  // the second: still busy
    EXPECT_TRUE(ReconnectWaiting());
    EXPECT_EQ(SerialCallCount(SerialCall::CreateFile), 3u);
    // Nothing changes now; the next try comes by itself.
    gWakes = 0;
    ASSERT_TRUE(WaitFor([] { return gWakes > 0; }));
    EXPECT_TRUE(ServiceReconnect());
    EXPECT_FALSE(ReconnectWaiting());
    EXPECT_TRUE(PortIsOpen());
    EXPECT_TRUE(TakeMessageBoxes().empty());
}

}  // namespace

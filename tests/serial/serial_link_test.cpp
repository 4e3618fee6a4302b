// The serial link's start-up and shutdown as the shell runs them: settings
// read, the writer started; at the end the port, the log and the writer
// thread all gone, even with a command stuck on a failing port.
#include "serial/serial_link.h"

#include <cerrno>
#include <set>
#include <string>
#include <thread>

#include "../logging/logging_test_support.h"
#include "framing/port_handle.h"
#include "framing/transmit_queue.h"
#include "logging/raw_log.h"
#include "platform/serial_port.h"
#include "platform/ui.h"
#include "serial/port_connection.h"
#include "serial/settings.h"
#include "serial_test_support.h"
#include "support/reset.h"
#include "support/wait.h"

using namespace trelvix;
using namespace platform;

namespace {

class SerialLinkTest : public TrelvixTest {
  protected:
    void SetUp() override {
        TrelvixTest::SetUp();
        serial_test::UseQuietTestPorts();
        SetUiThread();
    }
};

TEST_F(SerialLinkTest, ShutdownLeavesNoThreadEvenWithAWriteStuckOnAFailingPort) {
    // A first thread started and joined lets runtimes that add a helper
    // thread with the first one (ThreadSanitizer does) do so before the ids
    // are taken.
    std::thread([] {}).join();
    const std::set<int> before = ThreadIds();
    WriteSetting(u"CommPortIdx", 4);
    WriteSetting(u"BaudrateIdx", 12);  // out of range: not stored
    StartSerialLink();
    EXPECT_EQ(CommPortIdx, 4);
    EXPECT_EQ(BaudrateIdx, -1);
    ASSERT_NE(PortConnection.writerThread, nullptr);

    DefineTestSerialPort(4, TypicalTestSerialPort(4800));
    ASSERT_TRUE(OpenPort(u"COM4:", 0));
    const logging_test::TempDir dir;
    ASSERT_FALSE(dir.path.empty());
    const std::string log = dir.path + "/link.log";
    ScriptSaveFileAnswer(FromUtf8(log).c_str());
    ASSERT_TRUE(OpenRawLog());
    FailSerialCall(SerialCall::WriteFile, EIO, kFailAlways);
    SendNmeaSentence("X", 1);
    ASSERT_TRUE(WaitFor([] { return SerialCallCount(SerialCall::WriteFile) >= 2; }));

    StopSerialLink();
    EXPECT_FALSE(PortIsOpen());
    EXPECT_FALSE(RawLogIsOpen());
    EXPECT_EQ(PortConnection.readerThread, nullptr);
    EXPECT_EQ(PortConnection.writerThread, nullptr);
    EXPECT_EQ(TransmitQueue.writeEvent.load(), nullptr);
    // Joined threads may linger in the kernel's list for a moment.
    EXPECT_TRUE(WaitFor([&] { return NoThreadBesides(before); }));

    StopSerialLink();  // a second time: nothing left to do
}

}  // namespace

// The port connection on real pseudo-terminals: the test holds the master
// side as the receiver would, the program opens the slave as "COM2:" through
// the registry file's mapping.
#include <termios.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "framing/link_state.h"
#include "framing/port_handle.h"
#include "framing/receive_framer.h"
#include "framing/transmit_queue.h"
#include "platform/status_screen.h"
#include "platform/system_error.h"
#include "platform/thread.h"
#include "platform/ui.h"
#include "serial/port_connection.h"
#include "support/captures.h"
#include "support/pty_test_support.h"
#include "support/reset.h"
#include "support/wait.h"

using namespace trelvix;
using namespace platform;
using serial_test::CountEntries;
using serial_test::Pty;
using serial_test::RegistryFile;

namespace {

class PtyLink : public serial_test::PtyPortTest {
  protected:
    bool ReaderEnded() {
        uint32_t code = 0;
        return GetExitCodeThread(PortConnection.readerThread, &code) && code != STILL_ACTIVE;
    }
};

struct Screen {
    std::vector<std::string> lines;
    uint32_t messages, bad, bytes;
    bool operator==(const Screen&) const = default;
};

Screen TakeScreen() {
    Screen s;
    for (int i = 0; i < kStatusLineCount; ++i) s.lines.push_back(ScreenLine(i));
    s.messages = Counter(LinkStatistics.messages);
    s.bad = Counter(LinkStatistics.bad);
    s.bytes = Counter(LinkStatistics.bytes);
    return s;
}

struct Capture {
    const char* file;
    const char* name;
};

class CaptureOverPty : public PtyLink, public ::testing::WithParamInterface<Capture> {};

TEST_P(CaptureOverPty, ArrivesWholeAndCounted) {
    const std::string capture = ReadCapture(GetParam().file);
    ASSERT_FALSE(capture.empty());
    ASSERT_TRUE(OpenPort(u"COM2:", 4800));
    ASSERT_TRUE(pty.Write(capture));
    ASSERT_TRUE(WaitFor([&] { return Counter(LinkStatistics.bytesReceived) >= capture.size(); }));
    StopPort();
    EXPECT_EQ(Counter(LinkStatistics.bytesReceived), capture.size());
    const Screen overTheLine = TakeScreen();
    EXPECT_GT(overTheLine.messages, 10u);
    EXPECT_TRUE(std::any_of(overTheLine.lines.begin(), overTheLine.lines.end(),
                            [](const std::string& line) { return !line.empty(); }));

    // The same bytes fed straight to the framer give the same screen.
    ResetAllModules();
    FeedBytes(capture);
    EXPECT_EQ(overTheLine, TakeScreen());
    EXPECT_TRUE(TakeMessageBoxes().empty());
}

INSTANTIATE_TEST_SUITE_P(Captures, CaptureOverPty,
                         ::testing::Values(Capture{"nd-1005.log", "Nd1005"},
                                           Capture{"nokia-ld-4w.log", "NokiaLd4w"},
                                           Capture{"bu303-moving.log", "Bu303Moving"},
                                           Capture{"bu303b-nofix.log", "Bu303bNoFix"}),
                         [](const auto& param) { return std::string(param.param.name); });

TEST_F(PtyLink, QueuedFramesComeOutByteExactAtTheRateSet) {
    ASSERT_TRUE(StartWriterThread());
    ASSERT_TRUE(OpenPort(u"COM2:", 9600));
    termios line = pty.Settings();
    EXPECT_EQ(cfgetospeed(&line), static_cast<speed_t>(B9600));

    const uint8_t poll[] = {132, 0};
    SendSirfMessage(poll, 2);
    SendNmeaSentence("PSRF100,0,9600,8,1,0", 20);
    const std::string want = std::string("\xA0\xA2\x00\x02\x84\x00\x00\x84\xB0\xB3", 10) +
                             "$PSRF100,0,9600,8,1,0*0C\r\n";
    EXPECT_EQ(pty.Read(want.size()), want);

    // A sentence from the receiver is not echoed back to it: an echo would
    // be on its way before the program had read the sentence, so the next
    // bytes the receiver gets are the next frame sent.
    ASSERT_TRUE(pty.Write("$GPTXT,01*62\r\n"));
    ASSERT_TRUE(WaitFor([] { return Counter(LinkStatistics.bytesReceived) == 14; }));
    SendSirfMessage(poll, 2);
    EXPECT_EQ(pty.Read(10), want.substr(0, 10));
}

// A discard asked for while the reader sleeps in its wait for the line is done
// at once: the one mask change of the request wakes the reader (nothing here
// asks ReceivedInputDiscarded, which would wake it again).
TEST_F(PtyLink, DiscardWakesTheReaderAsleepInItsWait) {
    const std::set<int> before = ThreadIds();
    ASSERT_TRUE(OpenPort(u"COM2:", 4800));
    int reader = 0;
    ASSERT_TRUE(WaitFor([&] {
        for (int id : ThreadIds())
            if (before.count(id) == 0) reader = id;
        return reader != 0;
    }));
    for (int round = 0; round < 3; ++round) {
        const uint32_t bytes = Counter(LinkStatistics.bytesReceived);
        ASSERT_TRUE(pty.Write("$GPTXT,01*62\r\n"));
        ASSERT_TRUE(WaitFor([&] {
            return Counter(LinkStatistics.bytesReceived) == bytes + 14 &&
                   ProtocolMode.load(std::memory_order_acquire) == kProtocolNmea;
        }));
        ASSERT_TRUE(WaitFor([&] { return SleepsOnDescriptors(reader); })) << "round " << round;
        DiscardReceivedInput();
        EXPECT_TRUE(WaitFor([] {
            return ProtocolMode.load(std::memory_order_acquire) == kProtocolNone;
        })) << "round "
            << round;
        EXPECT_TRUE(ReceivedInputDiscarded());
    }
    StopPort();
    EXPECT_TRUE(TakeMessageBoxes().empty());
}

TEST_F(PtyLink, OtherEndClosingMidStreamReportsReadFileOnce) {
    const std::string capture = ReadCapture("nd-1005.log");
    ASSERT_TRUE(OpenPort(u"COM2:", 4800));
    ASSERT_TRUE(pty.Write(capture.substr(0, capture.size() / 2)));
    ASSERT_TRUE(WaitFor([] { return Counter(LinkStatistics.bytesReceived) > 0; }));
    pty.CloseMaster();
    ASSERT_TRUE(WaitFor([&] { return ReaderEnded(); }));
    EXPECT_TRUE(PortIsOpen());
    StopPort();
    EXPECT_FALSE(PortIsOpen());
    std::vector<RecordedMessageBox> boxes = TakeMessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(ToUtf8(boxes[0].caption), "ReadFile");
    EXPECT_EQ(ToUtf8(boxes[0].text), SystemMessageText(EIO));
    EXPECT_LE(Counter(LinkStatistics.bytesReceived), capture.size() / 2);
}

TEST_F(PtyLink, ThousandOpenCloseCyclesLeakNoDescriptorAndNoThread) {
    SetSleepHook([](uint32_t, void*) { std::this_thread::yield(); }, nullptr);
    ASSERT_TRUE(OpenPort(u"COM2:", 0));  // a first cycle makes what lasts
    StopPort();
    const int descriptors = CountEntries("fd");
    const std::set<int> threads = ThreadIds();
    for (int i = 0; i < 1000; ++i) {
        ASSERT_TRUE(OpenPort(u"COM2:", i % 2 == 0 ? 0 : 4800)) << i;
        if (i % 100 == 0) {
            ASSERT_TRUE(pty.Write("$GPTXT,01*62\r\n"));
        }
        StopPort();
        ASSERT_FALSE(PortIsOpen());
    }
    EXPECT_EQ(CountEntries("fd"), descriptors);
    // A joined thread leaves the task list a moment after the join returns
    // (the first cycle's reader may still be in the set); a leaked one never
    // does.
    EXPECT_TRUE(WaitFor([&] { return NoThreadBesides(threads); }));
    EXPECT_TRUE(TakeMessageBoxes().empty());
}

}  // namespace

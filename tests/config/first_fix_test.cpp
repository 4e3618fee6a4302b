// The time-to-first-fix stopwatch of page 128: started by a reset that was
// queued, stopped by the first fix after the receiver restarted (message 41
// or GGA), kept when the page or the sheet is left; and measured against the
// simulated receiver, whose restarts take known numbers of epochs.
#include <string>

#include "config/settings_pages.h"
#include "config_test_support.h"
#include "platform/clock.h"
#include "resources/status_layout.h"
#include "tools/sim/sim_receiver.h"

namespace {

std::string FirstFix() {
    return platform::ToUtf8(platform::ControlText(kInitDataSourcePage, kFirstFixText));
}

// Message 41 (91 bytes) with or without a fix (navigation mode 4 or 0).
Bytes Geodetic(bool fix) {
    Bytes p(91, 0);
    p[0] = 41;
    p[4] = fix ? 4 : 0;
    return p;
}

// Message 41 with a fix of the navigation mode given (3: 2D, 4: 3D).
Bytes GeodeticMode(uint8_t mode) {
    Bytes p = Geodetic(true);
    p[4] = mode;
    return p;
}

class FirstFixTest : public ConfigTest {
  protected:
    void SetUp() override {
        ConfigTest::SetUp();
        ProtocolMode.store(kProtocolNone);
        platform::SetFakeTickCount(1000);
        OpenSheetAt(kInitDataSourcePage);
    }
    // "Set" with a reset type and the boxes unchecked.
    void SendReset(int radio) {
        Enter(kInitDataSourcePage,
              {{radio, "1"}, {kNavLibCheck, "0"}, {kDebugCheck, "0"}, {kClearUserRamCheck, "0"}});
        ASSERT_TRUE(platform::UserClick(kInitDataSourcePage, kInitDataSourceSet));
        ASSERT_EQ(Boxes(), std::vector<Box>{});
    }
    static void At(uint32_t tick, const Bytes& message) {
        platform::SetFakeTickCount(tick);
        ReceiveSirf(message);
    }
};

TEST_F(FirstFixTest, StopsAtTheFirstFixAfterTheRestart) {
    EXPECT_EQ(FirstFix(), "");
    SendReset(kColdStartRadio);
    ASSERT_EQ(SentPayloads().size(), 1u);
    EXPECT_EQ(FirstFix(), "Time to first fix: waiting (Cold Start)");

    // A fix reported before the receiver has taken the reset does not count.
    At(1100, Geodetic(true));
    EXPECT_EQ(FirstFix(), "Time to first fix: waiting (Cold Start)");
    At(1200, {11, 136});  // another message's acknowledgment
    At(1300, Geodetic(true));
    EXPECT_EQ(FirstFix(), "Time to first fix: waiting (Cold Start)");
    At(1400, {11, 128});
    At(2000, Geodetic(false));
    EXPECT_EQ(FirstFix(), "Time to first fix: waiting (Cold Start)");

    // The watch runs on while another page shows.
    ASSERT_TRUE(ShowConfigPage(kDopMaskPage));
    At(35200, Geodetic(true));
    ASSERT_TRUE(ShowConfigPage(kInitDataSourcePage));
    EXPECT_EQ(FirstFix(), "Time to first fix: 34.2 s (Cold Start)");
    At(40000, Geodetic(false));
    At(41000, Geodetic(true));
    EXPECT_EQ(FirstFix(), "Time to first fix: 34.2 s (Cold Start)");

    // And across the sheet's closing: a new opening shows it.
    CloseConfigSheet();
    OpenSheetAt(kInitDataSourcePage);
    EXPECT_EQ(FirstFix(), "Time to first fix: 34.2 s (Cold Start)");
}

// The time counts from the moment the writer thread has written the reset's
// last byte, not from when "Set" queued it.
TEST_F(FirstFixTest, CountsFromTheMomentTheLastByteOfTheResetIsWritten) {
    SendReset(kColdStartRadio);  // queued at tick 1000
    platform::SetFakeTickCount(1500);
    int left = 0;
    while (!TransmitQueueEmpty() && TransmitQueueFree() < 254) {  // all but the last byte
        PeekQueuedByte();
        AdvanceQueueRead();
        ++left;
    }
    ASSERT_GT(left, 30);  // message 128 is 33 bytes framed
    platform::SetFakeTickCount(1600);
    PeekQueuedByte();
    AdvanceQueueRead();
    ASSERT_TRUE(TransmitQueueEmpty());
    At(1700, {11, 128});
    At(4600, Geodetic(true));
    EXPECT_EQ(FirstFix(), "Time to first fix: 3.0 s (Cold Start)");
}

// A tool timing a series reads both times: to the first fix, and to the
// first 3D fix, which may come later; each reset starts both afresh.
TEST_F(FirstFixTest, TheFirst3dFixIsTimedFromTheSameInstant) {
    SendReset(kColdStartRadio);
    const uint32_t resets = ReadFirstFix().resets;
    At(1100, GeodeticMode(4));  // the old fix, before the restart: neither counts
    At(1400, {11, 128});
    At(5000, GeodeticMode(3));  // 2D: the first fix
    FirstFixReading reading = ReadFirstFix();
    EXPECT_TRUE(reading.fixed);
    EXPECT_EQ(reading.fixMs, 4000u);
    EXPECT_FALSE(reading.fixed3d);
    At(7000, GeodeticMode(4));
    At(8000, GeodeticMode(4));
    reading = ReadFirstFix();
    EXPECT_EQ(reading.fixMs, 4000u);
    EXPECT_TRUE(reading.fixed3d);
    EXPECT_EQ(reading.fix3dMs, 6000u);
    EXPECT_EQ(FirstFix(), "Time to first fix: 4.0 s (Cold Start)");

    // The next reset: nothing measured yet, the old 3D fix forgotten.
    platform::SetFakeTickCount(10000);
    SendReset(kHotStartRadio);
    reading = ReadFirstFix();
    EXPECT_EQ(reading.resets, resets + 1);
    EXPECT_TRUE(reading.waiting);
    EXPECT_FALSE(reading.fixed);
    EXPECT_FALSE(reading.fixed3d);
    At(10500, Geodetic(false));
    At(12000, GeodeticMode(4));  // a 3D first fix is both at once
    reading = ReadFirstFix();
    EXPECT_EQ(reading.fixMs, 2000u);
    EXPECT_EQ(reading.fix3dMs, 2000u);
}

TEST_F(FirstFixTest, ANoFixReportAlsoShowsTheRestart) {
    SendReset(kHotStartRadio);
    At(1500, Geodetic(false));  // no acknowledgment seen, but the fix is gone
    At(3000, Geodetic(true));
    EXPECT_EQ(FirstFix(), "Time to first fix: 2.0 s (Hot Start)");

    // A message 41 too short for the display is no report at all.
    SendReset(kWarmStartNoInitRadio);
    At(4000, Bytes{41, 0, 0, 0, 0});
    At(4000, Geodetic(true));
    EXPECT_EQ(FirstFix(), "Time to first fix: waiting (Warm Start)");
}

// In NMEA the GGA's fix quality counts: 0 no fix, above 0 a fix.
TEST_F(FirstFixTest, GgaStopsTheWatchToo) {
    SendReset(kFactoryResetRadio);
    platform::SetFakeTickCount(2000);
    FeedBytes("$GPGGA,120000.00,5205.4420,N,00507.2840,E,0,00,99.9,12.0,M,47.0,M,,*6B\r\n");
    platform::SetFakeTickCount(9050);
    FeedBytes("$GPGGA,120007.00,5205.4420,N,00507.2840,E,1,05,1.5,12.0,M,47.0,M,,*55\r\n");
    EXPECT_EQ(FirstFix(), "Time to first fix: 8.1 s (Factory Reset)");
    // The sentence still reached the NMEA display.
    EXPECT_NE(ScreenLine(kNmeaFixLine).find("Fix: 5 SVs"), std::string::npos);
}

TEST_F(FirstFixTest, NothingIsTimedWhenTheResetWasNotSent) {
    PortHandle.store(-1);  // closed: Set says so and sends nothing
    Enter(kInitDataSourcePage, {{kColdStartRadio, "1"},
                                {kNavLibCheck, "0"},
                                {kDebugCheck, "0"},
                                {kClearUserRamCheck, "0"}});
    ASSERT_TRUE(platform::UserClick(kInitDataSourcePage, kInitDataSourceSet));
    EXPECT_EQ(Boxes(), (std::vector<Box>{{"No port is open. Open one in Comm first.", "Set"}}));
    EXPECT_TRUE(Sent().empty());
    EXPECT_EQ(FirstFix(), "");
    At(2000, Geodetic(false));
    At(3000, Geodetic(true));
    EXPECT_EQ(FirstFix(), "");
}

// The simulated receiver, in-process, on the same clock as the tick count:
// what Trelvix queues goes to the model, what the model sends goes through
// Trelvix's framer. Its restarts need 1 (snap), 2 (hot), 10 (warm) and 30
// (cold, factory) epochs to the first fix; with 100 ms epochs a reset sent
// just after an epoch shows exactly that many tenths of a second.
class WithSimulator : public FirstFixTest {
  protected:
    static constexpr uint32_t kEpochMs = 100;
    void StartReceiver() {
        sim::ReceiverConfig config;
        config.protocol = sim::Protocol::Sirf;
        config.baud = 38400;
        config.epochMs = kEpochMs;
        config.startUtc = 1765972800;
        sim::InitReceiver(receiver_, config);
        sim::PowerOn(receiver_, now_);
        Run(2000);  // the receiver has its fix
    }
    // Both ways, everything waiting.
    void Exchange() {
        const Bytes out = Sent();
        if (!out.empty()) sim::Receive(receiver_, out.data(), out.size(), now_);
        const size_t n = sim::BytesAtCurrentRate(receiver_);
        const std::string in = receiver_.tx.substr(0, n);
        sim::BytesSent(receiver_, n);
        FeedBytes(in);
    }
    void Run(uint64_t ms) {
        for (const uint64_t end = now_ + ms; now_ < end;) {
            now_ += 10;
            platform::SetFakeTickCount(static_cast<uint32_t>(now_));
            sim::Tick(receiver_, now_);
            Exchange();
        }
    }
    // Runs until the watch stops, at most ten simulated seconds.
    std::string RunToFix() {
        for (int step = 0; step < 1000 && FirstFix().find(" s (") == std::string::npos; ++step)
            Run(10);
        return FirstFix();
    }

    sim::Receiver receiver_;
    uint64_t now_ = 1000;
};

TEST_F(WithSimulator, EachRestartTakesTheSimulatorsTime) {
    const struct {
        int radio;
        const char* name;
    } cases[] = {
        {kColdStartRadio, "Cold Start"},     {kWarmStartNoInitRadio, "Warm Start"},
        {kHotStartRadio, "Hot Start"},       {kSnapStartRadio, "Snap Start"},
        {kSystemResetRadio, "System Reset"}, {kFactoryResetRadio, "Factory Reset"},
    };
    StartReceiver();
    ASSERT_EQ(ProtocolMode.load(), kProtocolSirf);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(receiver_.fix, true);
        ASSERT_EQ(now_ % kEpochMs, 0u);  // just after an epoch
        SendReset(c.radio);
        Exchange();
        EXPECT_EQ(FirstFix().rfind("Time to first fix: waiting (", 0), 0u) << FirstFix();
        // The receiver's own time to first fix, drawn at the restart.
        char shown[64];
        std::snprintf(shown, sizeof shown, "Time to first fix: %.1f s (%s)",
                      receiver_.ttff * kEpochMs / 1000.0, c.name);
        EXPECT_EQ(RunToFix(), shown);
        Run(kEpochMs * 5 - now_ % kEpochMs);
    }
}

// TricklePower at 50 % of 400 ms: the receiver sleeps 400 ms and wakes 400 ms
// later, and its messages 18 show both times on the page that is showing.
TEST_F(WithSimulator, TricklePowerShowsItsOnAndOffTimes) {
    StartReceiver();
    ASSERT_TRUE(ShowConfigPage(kTricklePowerPage));
    Exchange();
    Enter(kTricklePowerPage,
          {{kPushToFixCheck, "0"}, {kDutyCycleEdit, "50"}, {kOnTimeEdit, "400"}});
    ASSERT_TRUE(platform::UserClick(kTricklePowerPage, kTricklePowerSet));
    EXPECT_EQ(Boxes(), std::vector<Box>{});  // a 0.8 s cycle: no warning
    Exchange();
    ASSERT_TRUE(receiver_.trickle);
    Run(2000);
    EXPECT_EQ(Text(kTricklePowerPage, kMeasuredOnTimeControl), "400");
    EXPECT_EQ(Text(kTricklePowerPage, kMeasuredOffTimeControl), "400");
    ASSERT_TRUE(ShowConfigPage(kAdvancedPowerPage));
    Run(2000);
    EXPECT_EQ(Text(kAdvancedPowerPage, kMeasuredOnTimeControl), "400");
    EXPECT_EQ(Text(kAdvancedPowerPage, kMeasuredOffTimeControl), "400");
}

}  // namespace

// The window shares the receiver (trelvix-sim on COM9: replaying a SiRF
// binary capture as fast as a 115200 baud line allows) with TCP clients: three that keep up get
// every byte the receiver put on the line (the simulator's --sent copy), a
// stalled one is dropped with a line, and the window's own reception loses
// nothing meanwhile. The status bar says where the share listens and to how
// many clients.
#include <signal.h>

#include <QLabel>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "logging/receiver_share.h"
#include "sheet_e2e_support.h"
#include "support/captures.h"
#include "support/share_client.h"

using namespace trelvix;
using sharetest::ShareClient;
using viewtest::Spin;

namespace {

using namespace sheete2e;

class ShareEndToEndTest : public SheetEndToEndTest {
  protected:
    void SetUp() override {
        SheetEndToEndTest::SetUp();
        SetShareLogFunction(
            [](const char* line, void* context) {
                auto* self = static_cast<ShareEndToEndTest*>(context);
                std::lock_guard<std::mutex> guard(self->linesLock_);
                self->lines_ += line;
                self->lines_ += '\n';
            },
            this);
    }

    std::string Lines() {
        std::lock_guard<std::mutex> guard(linesLock_);
        return lines_;
    }

    static ShareStatus Status() {
        ShareStatus status;
        ReadShareStatus(&status);
        return status;
    }

  private:
    std::mutex linesLock_;
    std::string lines_;
};

TEST_F(ShareEndToEndTest, ThreeClientsGetEveryByteAStalledOneIsDroppedAndTheWindowLosesNothing) {
    const std::string sentPath = registry->Dir() + "/sent.bin";
    const int screenHeight = main()->statusView()->height();
    char error[kShareErrorUnits];
    ASSERT_TRUE(StartShareFrom("0", error, sizeof error)) << error;
    const uint16_t port = Status().port;

    std::vector<std::unique_ptr<ShareClient>> readers;
    for (int i = 0; i < 3; ++i) {
        readers.push_back(std::make_unique<ShareClient>());
        ASSERT_TRUE(readers.back()->Connect(port));
    }
    ASSERT_TRUE(Spin([] { return Status().clients == 3; }));
    // The stalled client with a small queue, so that it is dropped within
    // seconds; the readers keep the full one.
    SetShareQueueLimit(2048);
    ShareClient stalled;
    ASSERT_TRUE(stalled.Connect(port, 4096));
    ASSERT_TRUE(Spin([] { return Status().clients == 4; }));

    // A SiRF binary capture, replayed as fast as the line allows.
    ASSERT_NO_FATAL_FAILURE(StartSim(
        {"--baud", "115200", "--replay", CapturePath("bu303-moving.log"), "--sent", sentPath}));
    ASSERT_NO_FATAL_FAILURE(OpenAndWaitFor(115200, kProtocolSirf));
    auto readAll = [&] {
        for (auto& reader : readers) EXPECT_TRUE(reader->ReadAvailable());
    };
    // Until the stalled client has gone and the others have had a good
    // stretch of the stream.
    ASSERT_TRUE(Spin([&] {
        readAll();
        return Status().dropped == 1 && readers[0]->data().size() >= 10000;
    })) << Lines();
    EXPECT_EQ(Status().clients, 3);
    EXPECT_NE(Lines().find("dropped: its queue of 2048 bytes was full (3 clients)"),
              std::string::npos)
        << Lines();
    const QString bar = QStringLiteral("sharing on 127.0.0.1:%1, 3 clients").arg(port);
    EXPECT_TRUE(Spin([&] {
        readAll();
        return main()->shareStatusBar()->text() == bar;
    })) << main()->shareStatusBar()->text().toStdString();
    EXPECT_TRUE(main()->shareStatusBar()->isVisible());
    // The window grew by the share's line: the status screen keeps its size.
    EXPECT_TRUE(Spin([&] { return main()->statusView()->height() == screenHeight; }))
        << main()->statusView()->height() << " for " << screenHeight;
    viewtest::SaveScreenshot(main(), "share-status-bar");

    // The receiver falls silent and says how much it sent: the window and
    // the three clients have every byte of it.
    ASSERT_EQ(kill(sim->pid(), SIGUSR1), 0);
    readAll();
    ASSERT_TRUE(sim->WaitForOutput("silent after ")) << sim->output();
    ASSERT_TRUE(sim->WaitForOutput(" bytes", sim->output().find("silent after "))) << sim->output();
    const uint64_t sentBytes =
        std::stoull(sim->output().substr(sim->output().find("silent after ") + 13));
    const std::string sent = ReadFile(sentPath);
    ASSERT_EQ(sent.size(), sentBytes);
    ASSERT_TRUE(Spin([&] {
        readAll();
        bool all = Counter(LinkStatistics.bytes) >= sentBytes;
        for (auto& reader : readers) all = all && reader->data().size() >= sentBytes;
        return all;
    })) << Counter(LinkStatistics.bytes)
        << " of " << sentBytes;
    EXPECT_EQ(Counter(LinkStatistics.bytes), sentBytes);
    EXPECT_EQ(ProtocolMode.load(), kProtocolSirf);
    for (auto& reader : readers) {
        EXPECT_EQ(reader->data().size(), sent.size());
        EXPECT_TRUE(reader->data() == sent);  // binary: not printed
    }
    // The stalled client had the stream's start without a gap, then its end.
    ASSERT_TRUE(stalled.ReadUntilClosed());
    EXPECT_LT(stalled.data().size(), sent.size());
    EXPECT_TRUE(sent.compare(0, stalled.data().size(), stalled.data()) == 0);

    // Once the share stops, its line goes.
    StopShare();
    EXPECT_TRUE(Spin([&] {
        return !main()->shareStatusBar()->isVisible() &&
               main()->statusView()->height() == screenHeight;
    }));
}

}  // namespace

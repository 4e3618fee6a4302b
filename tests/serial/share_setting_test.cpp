// The share as the user sets it: the communication dialog's "Share" check box
// and port field, which start and stop it and keep the choice in the settings
// (SharePort, ShareAddress), and the start-up that follows the settings or the
// command line.
#include "serial/share_setting.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "logging/receiver_share.h"
#include "platform/text.h"
#include "platform/ui.h"
#include "resources/resource_ids.h"
#include "serial/comm_dialog.h"
#include "serial/settings.h"
#include "support/reset.h"
#include "support/share_client.h"
#include "support/wait.h"

using namespace trelvix;
using namespace platform;

namespace {

// A socket listening on 127.0.0.1 at a port the system picked: a port that
// is taken, or (once closed) one that is free.
class Listener {
  public:
    Listener() {
        fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
            listen(fd_, 1) == 0 &&
            getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) == 0)
            port_ = ntohs(address.sin_port);
    }
    ~Listener() { Close(); }
    void Close() {
        if (fd_ >= 0) close(fd_);
        fd_ = -1;
    }
    uint16_t port() const { return port_; }

  private:
    int fd_ = -1;
    uint16_t port_ = 0;
};

ShareStatus Status() {
    ShareStatus status;
    ReadShareStatus(&status);
    return status;
}

class ShareSettingTest : public TrelvixTest {
  protected:
    void SetUp() override {
        TrelvixTest::SetUp();
        SetUiThread();
        SetShareLogFunction([](const char*, void*) {}, nullptr);
    }

    static std::string PortText() { return ToUtf8(ControlText(kCommDialog, kSharePortControl)); }
    static int Checked() { return GetControlCheck(kCommDialog, kShareCheck); }

    static void ShareOn(const std::string& port) {
        ASSERT_TRUE(UserEditText(kCommDialog, kSharePortControl, FromUtf8(port).c_str()));
        ASSERT_TRUE(UserSetCheck(kCommDialog, kShareCheck, 1));
    }
};

TEST_F(ShareSettingTest, TheDialogStartsAndStopsTheShareAndKeepsTheChoice) {
    OpenCommDialog();
    // Nothing shared and nothing stored: the port for NMEA over TCP offered.
    EXPECT_EQ(Checked(), 0);
    EXPECT_EQ(PortText(), "10110");
    EXPECT_TRUE(ControlEnabled(kCommDialog, kSharePortControl));

    Listener probe;
    const uint16_t port = probe.port();
    ASSERT_NE(port, 0);
    probe.Close();  // free now
    ShareOn(std::to_string(port));
    ShareStatus status = Status();
    ASSERT_TRUE(status.running);
    EXPECT_EQ(std::string(status.address), "127.0.0.1:" + std::to_string(port));
    EXPECT_EQ(Checked(), 1);
    EXPECT_FALSE(ControlEnabled(kCommDialog, kSharePortControl));
    EXPECT_EQ(ReadSetting(u"SharePort"), port);
    sharetest::ShareClient client;
    ASSERT_TRUE(client.Connect(port));
    EXPECT_TRUE(WaitFor([] { return Status().clients == 1; }));
    EXPECT_TRUE(TakeMessageBoxes().empty());

    // The dialog opened again shows the share running.
    CloseDialog(kCommDialog);
    OpenCommDialog();
    EXPECT_EQ(Checked(), 1);
    EXPECT_EQ(PortText(), std::to_string(port));

    ASSERT_TRUE(UserSetCheck(kCommDialog, kShareCheck, 0));
    EXPECT_FALSE(Status().running);
    EXPECT_TRUE(client.ReadUntilClosed());
    EXPECT_EQ(ReadSetting(u"SharePort"), -1);
    EXPECT_TRUE(ControlEnabled(kCommDialog, kSharePortControl));
    // Not stored any more: the field offers the usual port again.
    CloseDialog(kCommDialog);
    OpenCommDialog();
    EXPECT_EQ(PortText(), "10110");
}

TEST_F(ShareSettingTest, APortThatIsNoneOrTakenIsSaidAndNothingChanges) {
    ASSERT_TRUE(WriteSetting(u"SharePort", 4321));
    OpenCommDialog();
    EXPECT_EQ(PortText(), "4321");
    Listener taken;
    ASSERT_NE(taken.port(), 0);
    struct Case {
        std::string port;
        std::string says;
    };
    const Case cases[] = {
        {"0", "The share port must be a number from 1 to 65535."},
        {"65536", "The share port must be a number from 1 to 65535."},
        {"port", "The share port must be a number from 1 to 65535."},
        {std::to_string(taken.port()),
         "cannot listen on 127.0.0.1:" + std::to_string(taken.port()) + ": Address already in use"},
    };
    for (const Case& c : cases) {
        ShareOn(c.port);
        const std::vector<RecordedMessageBox> boxes = TakeMessageBoxes();
        ASSERT_EQ(boxes.size(), 1u) << c.port;
        EXPECT_EQ(ToUtf8(boxes[0].caption), "Share");
        EXPECT_EQ(ToUtf8(boxes[0].text), c.says);
        EXPECT_FALSE(Status().running) << c.port;
        EXPECT_EQ(Checked(), 0) << c.port;
        EXPECT_TRUE(ControlEnabled(kCommDialog, kSharePortControl));
        EXPECT_EQ(ReadSetting(u"SharePort"), 4321) << c.port;
    }
}

TEST_F(ShareSettingTest, StartUpFollowsTheCommandLineElseTheSettings) {
    Listener probe;
    const uint16_t port = probe.port();
    ASSERT_NE(port, 0);
    probe.Close();
    char error[kShareErrorUnits] = {};

    // Nothing asked for: nothing runs, and that is no failure.
    EXPECT_TRUE(StartConfiguredShare(nullptr, error, sizeof error)) << error;
    EXPECT_FALSE(Status().running);

    // The settings: the port, on 127.0.0.1 unless ShareAddress names
    // another address.
    ASSERT_TRUE(WriteSetting(u"SharePort", port));
    ASSERT_TRUE(StartConfiguredShare(nullptr, error, sizeof error)) << error;
    EXPECT_EQ(std::string(Status().address), "127.0.0.1:" + std::to_string(port));
    StopShare();
    ASSERT_TRUE(WriteSetting(u"ShareAddress", 0));  // 0.0.0.0: every interface
    ASSERT_TRUE(StartConfiguredShare(nullptr, error, sizeof error)) << error;
    EXPECT_EQ(std::string(Status().address), "0.0.0.0:" + std::to_string(port));
    StopShare();

    // The command line wins over the settings.
    ASSERT_TRUE(StartConfiguredShare("0", error, sizeof error)) << error;
    const ShareStatus status = Status();
    EXPECT_NE(status.port, port);
    EXPECT_EQ(std::string(status.address), "127.0.0.1:" + std::to_string(status.port));
    char bar[160];
    FormatShareStatus(bar, sizeof bar);
    EXPECT_EQ(std::string(bar),
              "sharing on 127.0.0.1:" + std::to_string(status.port) + ", 0 clients");
    StopShare();
    EXPECT_EQ(FormatShareStatus(bar, sizeof bar), 0u);
    EXPECT_STREQ(bar, "");
    EXPECT_FALSE(StartConfiguredShare("127.0.0.1", error, sizeof error));
}

}  // namespace

// Opening device ports that other programs touch too: a pseudo-terminal whose
// other side stays open while the port is closed and opened again.
#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <string>
#include <vector>

#include "framing/link_state.h"
#include "platform/ui.h"
#include "serial/port_connection.h"
#include "serial/port_handle.h"
#include "serial/pty_test_support.h"
#include "support/reset.h"

using namespace platform;
using serial_test::Pty;
using serial_test::RegistryFile;
using serial_test::WaitFor;

namespace {

struct Box {
    std::string caption;
    std::string text;
};

std::vector<Box> TakeBoxes() {
    std::vector<Box> out;
    for (const auto& b : TakeMessageBoxes()) out.push_back({ToUtf8(b.caption), ToUtf8(b.text)});
    return out;
}

// The texts of the message boxes shown so far, for a failure's explanation.
std::string BoxTexts() {
    std::string out;
    for (const Box& b : TakeBoxes()) out += "[" + b.caption + "] " + b.text + " ";
    return out;
}

class DevicePort : public TrelvixTest {
  protected:
    void SetUp() override {
        TrelvixTest::SetUp();
        ASSERT_TRUE(pty.Ok());
        registry = std::make_unique<RegistryFile>();
        ASSERT_TRUE(registry->Map(2, pty.slavePath));
    }
    void TearDown() override {
        StopPort();
        registry.reset();
        TrelvixTest::TearDown();
    }

    // Whether the line is set for one opener alone, as another program sees
    // it: a normal user cannot open it then; root can and asks the flag.
    bool LineIsExclusive() const {
        int fd = open(pty.slavePath.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        if (fd < 0) return errno == EBUSY;
        int exclusive = 0;
        ioctl(fd, TIOCGEXCL, &exclusive);
        close(fd);
        return exclusive != 0;
    }

    Pty pty;
    std::unique_ptr<RegistryFile> registry;
};

TEST_F(DevicePort, OpensAgainAfterACloseWhileTheOtherSideStaysOpen) {
    for (int round = 0; round < 3; ++round) {
        ASSERT_TRUE(OpenPort(u"COM2:", 4800)) << round << ": " << BoxTexts();
        EXPECT_TRUE(LineIsExclusive()) << round;
        const std::string sentence = "$GPTXT,01*62\r\n";
        ASSERT_TRUE(pty.Write(sentence));
        ASSERT_TRUE(WaitFor([&] {
            return Counter(LinkStatistics.bytesReceived) == (round + 1) * sentence.size();
        }));
        StopPort();
        EXPECT_FALSE(LineIsExclusive()) << round;
    }
    EXPECT_TRUE(TakeBoxes().empty());
}

}  // namespace

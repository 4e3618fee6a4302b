// Opening device ports that other programs touch too: a pseudo-terminal whose
// other side stays open while the port is closed and opened again, another
// program that has the device open (it would take the bytes), and a device
// that answers no terminal ioctl (the kernel's GNSS devices).
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "framing/link_state.h"
#include "framing/port_handle.h"
#include "platform/serial_port.h"
#include "platform/serial_port_device.h"
#include "platform/system_error.h"
#include "platform/ui.h"
#include "serial/port_connection.h"
#include "support/pty_test_support.h"
#include "support/reset.h"

using namespace trelvix;
using namespace platform;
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

std::string CommandName(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/comm");
    std::string name;
    std::getline(in, name);
    return name;
}

// Another program ("sleep") that has the device open, as a cat, gpsd or
// ModemManager would. It may lock the device as this program does, or also
// hold the master side of the pseudo-terminal (`master` >= 0) as socat holds
// both sides of the line it makes. It ends with the test, or with the test
// process.
class Holder {
  public:
    Holder(const std::string& device, bool lock, int master) {
        pid_ = fork();
        if (pid_ != 0) return;
        // Only calls that are safe between fork and exec.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        int fd = open(device.c_str(), O_RDWR | O_NOCTTY);
        if (fd < 0 || (lock && flock(fd, LOCK_EX | LOCK_NB) != 0)) _exit(127);
        if (dup2(fd, 0) < 0) _exit(127);
        if (master >= 0 && dup2(master, 3) < 0) _exit(127);
        close_range(master >= 0 ? 4 : 3, ~0u, 0);
        execl("/bin/sleep", "sleep", "600", static_cast<char*>(nullptr));
        _exit(127);
    }
    ~Holder() {
        if (pid_ <= 0) return;
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    Holder(const Holder&) = delete;
    Holder& operator=(const Holder&) = delete;

    pid_t Pid() const { return pid_; }

    // The descriptors are set before the program starts: once it is "sleep",
    // it holds them.
    bool Started() const {
        return pid_ > 0 && WaitFor([this] { return CommandName(pid_) == "sleep"; });
    }

  private:
    pid_t pid_ = -1;
};

class DevicePort : public serial_test::PtyPortTest {
  protected:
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

TEST_F(DevicePort, SecondOpenInThisProcessIsPlainBusy) {
    ASSERT_TRUE(OpenPort(u"COM2:", 0));
    EXPECT_EQ(CreateCommPort(u"COM2:"), kInvalidCommHandle);
    EXPECT_EQ(GetLastError(), static_cast<uint32_t>(EBUSY));
    EXPECT_EQ(LastErrorText(), SystemMessageText(EBUSY));
}

struct HolderCase {
    const char* what;
    int holders;
    bool lock;
};

TEST_F(DevicePort, AnotherProgramWithTheDeviceOpenIsNamedAndTheLineLeftAlone) {
    const HolderCase cases[] = {
        {"a reader", 1, false},
        {"a reader that locks the device", 1, true},
        {"two readers", 2, false},
    };
    for (const HolderCase& c : cases) {
        SCOPED_TRACE(c.what);
        // The line as the other program has set it: echoing.
        termios before = pty.Settings();
        before.c_lflag |= ECHO;
        ASSERT_EQ(tcsetattr(pty.master, TCSANOW, &before), 0);
        std::vector<std::unique_ptr<Holder>> holders;
        for (int i = 0; i < c.holders; ++i) {
            holders.push_back(std::make_unique<Holder>(pty.slavePath, c.lock, -1));
            ASSERT_TRUE(holders.back()->Started());
        }

        EXPECT_FALSE(OpenPort(u"COM2:", 4800));
        EXPECT_FALSE(PortIsOpen());
        std::string named;
        for (const auto& h : holders)
            named +=
                (named.empty() ? "" : "; ") + std::string("sleep, pid ") + std::to_string(h->Pid());
        std::string reversed = named;
        if (holders.size() == 2)
            reversed = "sleep, pid " + std::to_string(holders[1]->Pid()) + "; sleep, pid " +
                       std::to_string(holders[0]->Pid());
        const std::string busy = SystemMessageText(EBUSY);
        std::vector<Box> boxes = TakeBoxes();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].caption, "Cannot open COM2:");
        // Under the holders, what to do about them.
        const std::string hint = "\r\nClose sleep first, then open again.";
        EXPECT_TRUE(boxes[0].text == busy + " (held by " + named + ")" + hint ||
                    boxes[0].text == busy + " (held by " + reversed + ")" + hint)
            << boxes[0].text;
        EXPECT_EQ(pty.Settings().c_lflag & ECHO, static_cast<tcflag_t>(ECHO));

        // Once the other program is gone, the port opens.
        holders.clear();
        ASSERT_TRUE(OpenPort(u"COM2:", 4800)) << BoxTexts();
        StopPort();
    }
}

TEST_F(DevicePort, TheOtherSideOfTheLineHoldingItToo) {
    // As socat does: the master for the bytes, and the device so that the
    // master does not hang up while nobody has the port open.
    Holder peer(pty.slavePath, false, pty.master);
    ASSERT_TRUE(peer.Started());
    ASSERT_TRUE(OpenPort(u"COM2:", 4800)) << BoxTexts();
    ASSERT_TRUE(pty.Write("$GPTXT,01*62\r\n"));
    EXPECT_TRUE(WaitFor([] { return Counter(LinkStatistics.bytesReceived) == 14; }));
    EXPECT_TRUE(TakeBoxes().empty());
}

// A device node that answers no terminal ioctl, not even the receive queue
// query, and that a normal user may open: the first one nobody else holds.
std::string DeviceWithoutTerminalIoctls() {
    for (const char* path : {"/dev/zero", "/dev/full", "/dev/urandom"}) {
        struct stat st {};
        int fd = open(path, O_RDWR | O_NOCTTY);
        if (fd < 0) continue;
        int waiting = 0;
        bool answers = ioctl(fd, FIONREAD, &waiting) == 0 || errno != ENOTTY;
        close(fd);
        serial_detail::DeviceHolder holder{};
        if (!answers && stat(path, &st) == 0 &&
            serial_detail::ListDeviceHolders(st.st_rdev, &holder, 1) == 0)
            return path;
    }
    return "";
}

TEST_F(DevicePort, DeviceWithoutTerminalIoctlsIsAPlainByteStream) {
    const std::string device = DeviceWithoutTerminalIoctls();
    if (device.empty()) GTEST_SKIP() << "every candidate device is held by another process";
    ASSERT_TRUE(registry->Map(4, device));

    CommHandle port = CreateCommPort(u"COM4:");
    ASSERT_NE(port, kInvalidCommHandle) << LastErrorText();
    uint32_t errors = 0xFF;
    COMSTAT status{};
    status.cbInQue = status.cbOutQue = 99;
    EXPECT_TRUE(ClearCommError(port, &errors, &status)) << LastErrorText();
    EXPECT_EQ(errors, 0u);
    EXPECT_EQ(status.cbInQue, 0u);
    EXPECT_EQ(status.cbOutQue, 0u);
    DCB dcb{};
    ASSERT_TRUE(GetCommState(port, &dcb));
    EXPECT_EQ(dcb.BaudRate, 0u);
    COMMPROP properties{};
    ASSERT_TRUE(GetCommProperties(port, &properties));
    EXPECT_EQ(properties.dwSettableParams, 0u);
    ASSERT_TRUE(CloseCommPort(port));

    // The whole open, with its reader: the device's bytes arrive.
    ASSERT_TRUE(OpenPort(u"COM4:", 0));
    EXPECT_TRUE(TakeBoxes().empty());
    EXPECT_TRUE(WaitFor([] { return Counter(LinkStatistics.bytesReceived) >= 1000; }));
    StopPort();
    EXPECT_FALSE(PortIsOpen());
}

}  // namespace

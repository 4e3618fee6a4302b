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
#include <cstring>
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
#include "resources/resource_ids.h"
#include "serial/comm_dialog.h"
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

// How another program holds the device.
enum class Hold : uint8_t {
    Open,       // open, as a cat would
    Lock,       // open and locked (flock), as this program does
    WaitLock,   // the same, once another holder of the lock lets go
    Exclusive,  // open for itself alone (TIOCEXCL), as gpsd does
};

// Another program ("sleep") that has the device open, as a cat, gpsd or
// ModemManager would. It may also hold the master side of the
// pseudo-terminal (`master` >= 0) as socat holds both sides of the line it
// makes. It ends with the test, or with the test process.
class Holder {
  public:
    Holder(const std::string& device, Hold hold, int master) {
        pid_ = fork();
        if (pid_ != 0) return;
        // Only calls that are safe between fork and exec.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        int fd = open(device.c_str(), O_RDWR | O_NOCTTY);
        if (fd < 0) _exit(127);
        if (hold == Hold::Lock && flock(fd, LOCK_EX | LOCK_NB) != 0) _exit(127);
        if (hold == Hold::WaitLock && flock(fd, LOCK_EX) != 0) _exit(127);
        if (hold == Hold::Exclusive && ioctl(fd, TIOCEXCL) != 0) _exit(127);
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
    // Every holder is named however long the search takes on a loaded
    // machine (the reset sets the usual limit again).
    void SetUp() override {
        serial_test::PtyPortTest::SetUp();
        SetHolderSearchLimit(-1);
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

// The line under a busy port's text when nobody could be named.
const std::string kNobodyNamedHint = "\r\nAnother program has it open. Close that program first.";

// "sleep, pid 1; sleep, pid 2" in either order.
bool NamesHolders(const std::string& text, const std::vector<std::unique_ptr<Holder>>& holders) {
    const std::string busy = SystemMessageText(EBUSY);
    auto name = [&](size_t i) { return "sleep, pid " + std::to_string(holders[i]->Pid()); };
    // Under the holders, what to do about them.
    const std::string hint = "\r\nClose sleep first, then open again.";
    if (holders.size() == 1) return text == busy + " (held by " + name(0) + ")" + hint;
    return text == busy + " (held by " + name(0) + "; " + name(1) + ")" + hint ||
           text == busy + " (held by " + name(1) + "; " + name(0) + ")" + hint;
}

struct HolderCase {
    const char* what;
    std::vector<Hold> holds;
};

// A program that locks the line refuses it, and every program that has it
// open is named.
TEST_F(DevicePort, AnotherProgramThatLocksTheDeviceIsNamedAndTheLineLeftAlone) {
    const HolderCase cases[] = {
        {"a reader that locks the device", {Hold::Lock}},
        {"two readers, one of them locking", {Hold::Open, Hold::Lock}},
    };
    for (const HolderCase& c : cases) {
        SCOPED_TRACE(c.what);
        // The line as the other program has set it: echoing.
        termios before = pty.Settings();
        before.c_lflag |= ECHO;
        ASSERT_EQ(tcsetattr(pty.master, TCSANOW, &before), 0);
        std::vector<std::unique_ptr<Holder>> holders;
        for (Hold hold : c.holds) {
            holders.push_back(std::make_unique<Holder>(pty.slavePath, hold, -1));
            ASSERT_TRUE(holders.back()->Started());
        }

        EXPECT_FALSE(OpenPort(u"COM2:", 4800));
        EXPECT_FALSE(PortIsOpen());
        std::vector<Box> boxes = TakeBoxes();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].caption, "Cannot open COM2:");
        EXPECT_TRUE(NamesHolders(boxes[0].text, holders)) << boxes[0].text;
        EXPECT_EQ(pty.Settings().c_lflag & ECHO, static_cast<tcflag_t>(ECHO));

        // Once the other program is gone, the port opens.
        holders.clear();
        ASSERT_TRUE(OpenPort(u"COM2:", 4800)) << BoxTexts();
        StopPort();
    }
}

// gpsd keeps its line to itself: a user's open is refused by the kernel,
// root's by the flag it finds; both name it.
TEST_F(DevicePort, AnotherProgramKeepingTheLineToItselfIsNamed) {
    std::vector<std::unique_ptr<Holder>> holders;
    holders.push_back(std::make_unique<Holder>(pty.slavePath, Hold::Exclusive, -1));
    ASSERT_TRUE(holders.back()->Started());
    EXPECT_FALSE(OpenPort(u"COM2:", 4800));
    EXPECT_FALSE(PortIsOpen());
    std::vector<Box> boxes = TakeBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_TRUE(NamesHolders(boxes[0].text, holders)) << boxes[0].text;
}

// The search for holders ends when its time is up, and then claims nobody
// it has not found.
TEST_F(DevicePort, HolderSearchOutOfTimeSaysSo) {
    Holder locker(pty.slavePath, Hold::Lock, -1);
    ASSERT_TRUE(locker.Started());
    struct stat st {};
    ASSERT_EQ(stat(pty.slavePath.c_str(), &st), 0);
    serial_detail::DeviceHolder holder{};
    bool complete = false;
    EXPECT_EQ(serial_detail::ListDeviceHolders(st.st_rdev, &holder, 1, -1, &complete), 1u);
    EXPECT_TRUE(complete);
    EXPECT_EQ(holder.pid, locker.Pid());
    EXPECT_EQ(serial_detail::ListDeviceHolders(st.st_rdev, &holder, 1, 0, &complete), 0u);
    EXPECT_FALSE(complete);

    SetHolderSearchLimit(0);
    EXPECT_FALSE(OpenPort(u"COM2:", 4800));
    const std::vector<Box> boxes = TakeBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, SystemMessageText(EBUSY) + kNobodyNamedHint);
}

// A program that reads the line without locking it (a cat) does not stop the
// open, but it takes the bytes: an "Open" that then stays silent names it
// under the counts, and one that hears the receiver does not look.
TEST_F(DevicePort, ASilentOpenNamesAnotherReaderOfTheLine) {
    Holder reader(pty.slavePath, Hold::Open, -1);
    ASSERT_TRUE(reader.Started());
    SetUiThread();
    OpenCommDialog();
    ASSERT_TRUE(UserSelect(kCommDialog, kPortListControl, 2));
    ASSERT_TRUE(UserSelect(kCommDialog, kBaudListControl, 3));
    ASSERT_TRUE(UserClick(kCommDialog, kOpenPortButton)) << BoxTexts();
    ASSERT_TRUE(PortIsOpen()) << BoxTexts();
    int polls = 0;
    while (polls < kOpenPolls + 1 && FireTimer(kCommDialog, kCommPollTimer)) ++polls;
    EXPECT_EQ(polls, kOpenPolls);
    EXPECT_EQ(ToUtf8(ControlText(kCommDialog, kStatisticsControl)),
              "Bytes Received 0\rErrors FE=0 PE=0 OE=0 QOE=0\rAlso open in sleep, pid " +
                  std::to_string(reader.Pid()));
    StopPort();
}

// /dev/null, a FIFO, a GNSS device: programs that have such a device open
// have nothing to do with a receiver. The port opens beside them, and when a
// lock refuses it, nobody is named.
TEST_F(DevicePort, HoldersOfADeviceThatIsNoTerminalAreNotNamed) {
    ASSERT_TRUE(registry->Map(5, "/dev/null"));
    {
        Holder reader("/dev/null", Hold::Open, -1);
        ASSERT_TRUE(reader.Started());
        // (A copy of this test running at the same time may hold the lock
        // for a moment.)
        CommHandle port = kInvalidCommHandle;
        EXPECT_TRUE(WaitFor([&] {
            port = CreateCommPort(u"COM5:");
            return port != kInvalidCommHandle || GetLastError() != EBUSY;
        }));
        EXPECT_NE(port, kInvalidCommHandle) << LastErrorText();
        if (port != kInvalidCommHandle) CloseCommPort(port);
    }
    Holder locker("/dev/null", Hold::WaitLock, -1);
    ASSERT_TRUE(locker.Started());
    EXPECT_FALSE(OpenPort(u"COM5:", 0));
    std::vector<Box> boxes = TakeBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, "Cannot open COM5:");
    EXPECT_EQ(boxes[0].text, SystemMessageText(EBUSY) + kNobodyNamedHint);
}

bool SameLine(const termios& a, const termios& b) {
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
           a.c_lflag == b.c_lflag && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0 &&
           cfgetispeed(&a) == cfgetispeed(&b) && cfgetospeed(&a) == cfgetospeed(&b);
}

// A receiver wired for RTS/CTS keeps its handshake while the port is open
// (the open leaves it as read), and the next program finds the line as it
// was: every setting comes back at the close, after an open and after an
// open that failed.
TEST_F(DevicePort, TheLineKeepsItsHandshakeAndGetsItsSettingsBackAtTheClose) {
    termios set = pty.Settings();
    cfsetispeed(&set, B4800);
    cfsetospeed(&set, B4800);
    set.c_cflag |= CSTOPB | CRTSCTS;
    set.c_iflag |= IXON | IXOFF | INPCK | ICRNL;
    set.c_lflag |= ECHO | ICANON;
    set.c_cc[VMIN] = 0;
    set.c_cc[VTIME] = 5;
    ASSERT_EQ(tcsetattr(pty.master, TCSANOW, &set), 0);
    const termios before = pty.Settings();

    ASSERT_TRUE(OpenPort(u"COM2:", 9600)) << BoxTexts();
    const termios open = pty.Settings();
    EXPECT_EQ(open.c_cflag & CRTSCTS, static_cast<tcflag_t>(CRTSCTS));
    EXPECT_EQ(cfgetospeed(&open), static_cast<speed_t>(B9600));
    EXPECT_EQ(open.c_cflag & CSTOPB, 0u);
    EXPECT_EQ(open.c_iflag & (IXON | IXOFF | INPCK | ICRNL), 0u);
    EXPECT_EQ(open.c_lflag & (ECHO | ICANON), 0u);
    StopPort();
    EXPECT_TRUE(WaitFor([&] { return SameLine(pty.Settings(), before); }));
    const termios after = pty.Settings();
    EXPECT_EQ(after.c_cflag & CRTSCTS, static_cast<tcflag_t>(CRTSCTS));
    EXPECT_EQ(cfgetospeed(&after), static_cast<speed_t>(B4800));

    // Failed after the line was opened: a rate the line cannot take.
    EXPECT_FALSE(OpenPort(u"COM2:", 12345));
    EXPECT_FALSE(PortIsOpen());
    EXPECT_TRUE(WaitFor([&] { return SameLine(pty.Settings(), before); }));
    const std::vector<Box> boxes = TakeBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, "SetCommState");
}

TEST_F(DevicePort, TheOtherSideOfTheLineHoldingItToo) {
    // As socat does: the master for the bytes, and the device so that the
    // master does not hang up while nobody has the port open.
    Holder peer(pty.slavePath, Hold::Open, pty.master);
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

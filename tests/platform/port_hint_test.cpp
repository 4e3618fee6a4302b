// The line under a failed port's message that says what to do, and the
// boxes as the tools print them.

#include "platform/port_hint.h"

#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/error_report.h"
#include "platform/registry.h"
#include "platform/ui.h"
#include "support/reset.h"

using namespace trelvix;
using platform::PortFailure;
using platform::PortStep;

namespace {

class PortHintTest : public TrelvixTest {};

PortFailure Failure(int error, const std::string& device = "") {
    PortFailure f;
    f.error = error;
    f.port = "COM5:";
    f.device = device;
    return f;
}

TEST_F(PortHintTest, EachFailureNamesWhatToDo) {
    struct Case {
        const char* what;
        PortFailure failure;
        std::string hint;
    };
    PortFailure remembered = Failure(ENOENT);
    remembered.remembered = "tty:usb-067b:2303-ABC-if00-port0";
    PortFailure gone = Failure(ENOENT, "/dev/ttyUSB0");
    PortFailure dialout = Failure(EACCES, "/dev/ttyUSB0");
    dialout.group = "dialout";
    dialout.mode = S_IFCHR | 0660;
    PortFailure notYet = dialout;
    notYet.inGroupDatabase = true;
    PortFailure uucp = dialout;
    uucp.group = "uucp";
    PortFailure rootOnly = dialout;
    rootOnly.group = "root";
    rootOnly.mode = S_IFCHR | 0600;
    PortFailure groupReadOnly = dialout;
    groupReadOnly.mode = S_IFCHR | 0640;
    PortFailure gpsd = Failure(EBUSY, "/dev/ttyUSB0");
    gpsd.holders = {"cat", "gpsd"};
    PortFailure modem = Failure(EBUSY, "/dev/ttyACM0");
    modem.holders = {"ModemManager"};
    PortFailure other = Failure(EBUSY, "/dev/ttyUSB0");
    other.holders = {"minicom"};
    PortFailure rate = Failure(EINVAL);
    rate.step = PortStep::SetRate;
    rate.baudRate = 12345;
    PortFailure otherRateError = Failure(EIO);
    otherRateError.step = PortStep::SetRate;
    const Case cases[] = {
        {"no device", Failure(ENOENT),
         "COM5: has no device now. Plug the receiver in, or pick a port with a device in Comm."},
        {"no device, one remembered", remembered,
         "COM5: has no device now (it was usb-067b:2303-ABC-if00-port0). Plug the receiver in, "
         "or pick a port with a device in Comm."},
        {"the device file gone", gone,
         "COM5: has no device now: /dev/ttyUSB0 is gone. Plug the receiver in, or pick a port "
         "with a device in Comm."},
        {"not in the group", dialout,
         "/dev/ttyUSB0 is crw-rw----, group dialout: run `sudo adduser $USER dialout`, then log "
         "out and in again."},
        {"in the group, not in this login", notYet,
         "/dev/ttyUSB0 is crw-rw----, group dialout: you are in dialout but this login is not "
         "yet. Log out and in again."},
        {"the group the device really has", uucp,
         "/dev/ttyUSB0 is crw-rw----, group uucp: run `sudo adduser $USER uucp`, then log out "
         "and in again."},
        {"root's alone", rootOnly,
         "/dev/ttyUSB0 is crw-------, group root; only root may open it. Give it a group you "
         "are in (a udev rule, or `sudo chmod a+rw /dev/ttyUSB0` until it is unplugged)."},
        {"the group may only read", groupReadOnly,
         "/dev/ttyUSB0 is crw-r-----, group dialout, which may not read and write it: `sudo "
         "chmod g+rw /dev/ttyUSB0`."},
        {"the group unknown", Failure(EACCES),
         "You may not open COM5:. Serial devices usually belong to the group dialout: run `sudo "
         "adduser $USER dialout`, then log out and in again."},
        {"gpsd among the holders", gpsd,
         "gpsd has it. Stop gpsd: `sudo systemctl stop gpsd.socket gpsd`."},
        {"ModemManager", modem,
         "ModemManager has it. Stop it: `sudo systemctl stop ModemManager`."},
        {"another holder", other, "Close minicom first, then open again."},
        {"a holder nobody can see", Failure(EBUSY),
         "Another program has it open. Close that program first."},
        {"a regular file", Failure(ENODEV, "/tmp/receiver.txt"),
         "/tmp/receiver.txt is not a serial port. Map COM5: to a serial device."},
        {"a rate the driver refuses", rate,
         "The port does not take 12345 baud. Pick another rate."},
        {"nothing to add", Failure(EIO), ""},
        {"nothing to add to another rate failure", otherRateError, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(platform::PortFailureHint(c.failure), c.hint);
    }
}

// What the hint is made from comes from the system: the device the port
// maps to, its mode and group, and whether this user is in that group.
TEST_F(PortHintTest, TheDevicesGroupAndModeAreRead) {
    char dir[] = "/tmp/trelvix-hint-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string device = std::string(dir) + "/ttyTEST";
    FILE* file = std::fopen(device.c_str(), "w");
    ASSERT_NE(file, nullptr);
    std::fclose(file);
    ASSERT_EQ(chmod(device.c_str(), 0640), 0);
    ASSERT_TRUE(platform::RegistrySetString(u"Drivers\\BuiltIn\\Test5", u"Prefix", u"COM"));
    ASSERT_TRUE(platform::RegistrySetDword(u"Drivers\\BuiltIn\\Test5", u"Index", 5));
    ASSERT_TRUE(platform::RegistrySetString(u"Drivers\\BuiltIn\\Test5", u"DevicePath",
                                            platform::FromUtf8(device)));

    errno = EINTR;
    const PortFailure f = platform::DescribePortFailure(EACCES, PortStep::Open, "COM5:", 0);
    EXPECT_EQ(errno, EINTR);  // the failure's own error is left as it was
    EXPECT_EQ(f.device, device);
    EXPECT_EQ(f.mode & 0777u, 0640u);
    const group* mine = getgrgid(getegid());
    ASSERT_NE(mine, nullptr);
    EXPECT_EQ(f.group, mine->gr_name);
    EXPECT_TRUE(f.inGroupNow);
    // The mode as ls shows it, whatever the group (the user running the
    // tests may be root).
    EXPECT_EQ(
        platform::PortFailureHint(f).rfind(device + " is -rw-r-----, group " + mine->gr_name, 0),
        0u);

    // A number nothing maps to, with a device remembered for it.
    ASSERT_TRUE(platform::RegistrySetDword(platform::kPortIndexKey, u"tty:usb-1234:5678-X", 3));
    const PortFailure none = platform::DescribePortFailure(ENOENT, PortStep::Open, "COM3:", 0);
    EXPECT_EQ(none.device, "");
    EXPECT_EQ(none.remembered, "tty:usb-1234:5678-X");
    unlink(device.c_str());
    rmdir(dir);
}

TEST_F(PortHintTest, ToolsPrintTheCaptionOnceAndTheHintOnALineOfItsOwn) {
    const struct {
        const char* caption;
        const char* text;
        const char* lines;
    } cases[] = {
        {"Cannot open COM5:", "No such file or directory\r\nCOM5: has no device now.",
         "Cannot open COM5: No such file or directory\n  COM5: has no device now."},
        {"ReadFile", "Input/output error", "ReadFile: Input/output error"},
        {"NAcknowledgment", "Command 166\r\rCommand or parameter not accepted.",
         "NAcknowledgment: Command 166  Command or parameter not accepted."},
        {"Comm Port", "Bad selection\r\nPick a port.", "Comm Port: Bad selection\n  Pick a port."},
        {"", "text", "text"},
    };
    for (const auto& c : cases) EXPECT_EQ(ErrorLines(c.caption, c.text), c.lines) << c.caption;
}

}  // namespace

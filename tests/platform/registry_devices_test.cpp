// The serial devices of a (fake) sysfs tree as keys under "Drivers\BuiltIn":
// which devices count, their names, COM numbers that stay between runs, and
// keys in the file that win.

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "platform/registry.h"
#include "resources/resource_ids.h"
#include "serial/port_discovery.h"
#include "support/reset.h"

using namespace trelvix;

namespace {

namespace fs = std::filesystem;
using platform::HKEY;
using platform::HKEY_LOCAL_MACHINE;

struct PortKey {
    std::string prefix;
    uint32_t index = 99;
    std::string friendlyName;
    std::string devicePath;
    std::string protocol;
};

std::string StringValue(HKEY key, const char16_t* name) {
    char16_t text[256];
    if (!platform::RegistryQueryString(key, name, text, 256)) return "<none>";
    return platform::ToUtf8(text);
}

// Every key under "Drivers\BuiltIn", by name, as port discovery would read it.
std::map<std::string, PortKey> BuiltInKeys() {
    std::map<std::string, PortKey> out;
    HKEY root;
    if (!platform::RegistryOpenKey(HKEY_LOCAL_MACHINE, u"Drivers\\BuiltIn", &root)) return out;
    char16_t name[128];
    for (uint32_t i = 0; platform::RegistryEnumKey(root, i, name, 128); ++i) {
        HKEY key;
        if (!platform::RegistryOpenKey(root, name, &key)) continue;
        PortKey& port = out[platform::ToUtf8(name)];
        port.prefix = StringValue(key, u"Prefix");
        platform::RegistryQueryDword(key, u"Index", &port.index);
        port.friendlyName = StringValue(key, u"FriendlyName");
        port.devicePath = StringValue(key, u"DevicePath");
        port.protocol = StringValue(key, u"Protocol");
        platform::RegistryCloseKey(key);
    }
    platform::RegistryCloseKey(root);
    return out;
}

std::string Resolve(int index) {
    std::string path;
    return platform::ResolveComPort(index, &path) ? path : "<none>";
}

class RegistryDevicesTest : public TrelvixTest {
  protected:
    void SetUp() override {
        TrelvixTest::SetUp();
        char pattern[] = "/tmp/trelvix-sysfs-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        sys_ = dir_ + "/sys";
        fs::create_directories(sys_ + "/class/tty");
        fs::create_directories(sys_ + "/devices");
        setenv("TRELVIX_REGISTRY", (dir_ + "/registry.reg").c_str(), 1);
        NewRun();
    }
    void TearDown() override {
        unsetenv("TRELVIX_REGISTRY");
        TrelvixTest::TearDown();
        std::error_code ignored;
        fs::remove_all(dir_, ignored);
    }
    // A new start of the program on this machine.
    void NewRun() {
        platform::ResetRegistry(platform::RegistryBacking::File);
        platform::SetDeviceTreeRoot(sys_);
    }

    void Attribute(const std::string& dir, const std::string& name, const std::string& text) {
        fs::create_directories(dir);
        std::ofstream(dir + "/" + name) << text << "\n";
    }
    // /sys/class/<cls>/<name>, with its device link when device is not empty.
    std::string ClassEntry(const std::string& cls, const std::string& name,
                           const std::string& device) {
        std::string entry = sys_ + "/class/" + cls + "/" + name;
        fs::create_directories(entry);
        if (!device.empty()) fs::create_directory_symlink(device, entry + "/device");
        return entry;
    }
    // A USB device at usbPath below /sys/devices with one interface.
    std::string UsbDevice(const std::string& usbPath, const std::string& maker,
                          const std::string& product, const std::string& serial) {
        std::string dir = sys_ + "/devices/" + usbPath;
        Attribute(dir, "idVendor", "067b");
        Attribute(dir, "idProduct", "2303");
        if (!maker.empty()) Attribute(dir, "manufacturer", maker);
        if (!product.empty()) Attribute(dir, "product", product);
        if (!serial.empty()) Attribute(dir, "serial", serial);
        std::string iface = dir + "/" + usbPath.substr(usbPath.rfind('/') + 1) + ":1.0";
        Attribute(iface, "bInterfaceNumber", "00");
        return iface;
    }
    void UsbSerial(const std::string& tty, const std::string& usbPath, const std::string& maker,
                   const std::string& product, const std::string& serial) {
        std::string port = UsbDevice(usbPath, maker, product, serial) + "/" + tty;
        Attribute(port, "port_number", "0");
        ClassEntry("tty", tty, port);
    }
    void UsbAcm(const std::string& tty, const std::string& usbPath, const std::string& maker,
                const std::string& product, const std::string& serial) {
        ClassEntry("tty", tty, UsbDevice(usbPath, maker, product, serial));
    }
    void Uart(const std::string& tty, const std::string& devicePath, const char* type) {
        fs::create_directories(sys_ + "/devices/" + devicePath);
        std::string entry = ClassEntry("tty", tty, sys_ + "/devices/" + devicePath);
        if (type != nullptr) Attribute(entry, "type", type);
    }

    std::string dir_;
    std::string sys_;
};

TEST_F(RegistryDevicesTest, SerialDevicesBecomePortKeys) {
    UsbSerial("ttyUSB0", "pci0000:00/0000:00:14.0/usb1/1-2", "Prolific Technology Inc.",
              "USB-Serial Controller", "");
    UsbAcm("ttyACM0", "pci0000:00/0000:00:14.0/usb1/1-3", "u-blox AG - www.u-blox.com",
           "u-blox 7 - GPS/GNSS Receiver", "");
    UsbSerial("ttyUSB1", "pci0000:00/0000:00:14.0/usb1/1-4", "",
              "A receiver whose product string goes on and on and on without end", "S1");
    Uart("ttyS0", "pnp0/00:04", "4");                      // a real 16550A
    Uart("ttyS5", "platform/serial8250", "0");             // placeholder: no UART
    Uart("ttyS6", "platform/serial8250", nullptr);         // placeholder, type unreadable
    Uart("ttyAMA0", "platform/fe201000.serial", nullptr);  // on-board UART
    ClassEntry("tty", "tty1", "");                         // a virtual terminal
    ClassEntry("tty", "rfcomm0", "");                      // bound Bluetooth port
    fs::create_directories(sys_ + "/devices/platform/serial0/serial0-0");
    Attribute(ClassEntry("gnss", "gnss0", sys_ + "/devices/platform/serial0/serial0-0"), "type",
              "SiRF");

    const auto keys = BuiltInKeys();
    std::map<std::string, PortKey> expected = {
        {"gnss0", {"COM", 1, "SiRF GNSS receiver (/dev/gnss0)", "/dev/gnss0", "SiRF"}},
        {"ttyACM0",
         {"COM", 2, "u-blox 7 - GPS/GNSS Receiver (/dev/ttyACM0)", "/dev/ttyACM0", "<none>"}},
        {"ttyUSB0",
         {"COM", 3, "Prolific USB-Serial Controller (/dev/ttyUSB0)", "/dev/ttyUSB0", "<none>"}},
        // Cut at a word so that the device path stays in the 57 units a list
        // entry has room for after "COM9: ".
        {"ttyUSB1",
         {"COM", 4, "A receiver whose product string goes on (/dev/ttyUSB1)", "/dev/ttyUSB1",
          "<none>"}},
        {"rfcomm0", {"COM", 5, "Bluetooth serial port (/dev/rfcomm0)", "/dev/rfcomm0", "<none>"}},
        {"ttyAMA0", {"COM", 6, "Serial port (/dev/ttyAMA0)", "/dev/ttyAMA0", "<none>"}},
        {"ttyS0", {"COM", 7, "Serial port (/dev/ttyS0)", "/dev/ttyS0", "<none>"}},
    };
    ASSERT_EQ(keys.size(), expected.size());
    for (const auto& [name, want] : expected) {
        SCOPED_TRACE(name);
        ASSERT_EQ(keys.count(name), 1u);
        const PortKey& got = keys.at(name);
        EXPECT_EQ(got.prefix, want.prefix);
        EXPECT_EQ(got.index, want.index);
        EXPECT_EQ(got.friendlyName, want.friendlyName);
        EXPECT_LE(platform::FromUtf8(got.friendlyName).size(), 57u);
        EXPECT_EQ(got.devicePath, want.devicePath);
        EXPECT_EQ(got.protocol, want.protocol);
        EXPECT_EQ(Resolve(static_cast<int>(want.index)), want.devicePath);
    }
    EXPECT_EQ(Resolve(0), "<none>");
    EXPECT_EQ(Resolve(8), "<none>");
}

TEST_F(RegistryDevicesTest, ComNumbersStayBetweenRuns) {
    UsbSerial("ttyUSB0", "pci0000:00/usb1/1-2", "FTDI", "FT232R USB UART", "A1B2");
    UsbAcm("ttyACM0", "pci0000:00/usb1/1-3", "u-blox AG", "u-blox 7", "");
    auto first = BuiltInKeys();
    ASSERT_EQ(first.size(), 2u);
    EXPECT_EQ(first["ttyACM0"].index, 1u);
    EXPECT_EQ(first["ttyUSB0"].index, 2u);

    // Next run: the adapter is unplugged, the receiver came back as ttyACM1
    // (same USB socket), and another adapter with another serial number is
    // in. The receiver keeps COM1; the new adapter does not take COM2, which
    // is remembered for the absent one.
    fs::remove_all(sys_ + "/class/tty");
    fs::remove_all(sys_ + "/devices");
    fs::create_directories(sys_ + "/class/tty");
    UsbAcm("ttyACM1", "pci0000:00/usb1/1-3", "u-blox AG", "u-blox 7", "");
    UsbSerial("ttyUSB0", "pci0000:00/usb1/1-4", "FTDI", "FT232R USB UART", "Z9");
    NewRun();
    auto second = BuiltInKeys();
    ASSERT_EQ(second.size(), 2u);
    EXPECT_EQ(second["ttyACM1"].index, 1u);
    EXPECT_EQ(second["ttyUSB0"].index, 3u);

    // The first adapter, back in another socket, gets COM2 again.
    UsbSerial("ttyUSB1", "pci0000:00/usb1/1-5", "FTDI", "FT232R USB UART", "A1B2");
    NewRun();
    auto third = BuiltInKeys();
    EXPECT_EQ(third["ttyACM1"].index, 1u);
    EXPECT_EQ(third["ttyUSB0"].index, 3u);
    EXPECT_EQ(third["ttyUSB1"].index, 2u);
    EXPECT_EQ(Resolve(2), "/dev/ttyUSB1");

    // What the file remembers, by stable device id.
    HKEY key;
    ASSERT_TRUE(platform::RegistryOpenKey(HKEY_LOCAL_MACHINE, platform::kPortIndexKey, &key));
    uint32_t index = 0;
    EXPECT_TRUE(platform::RegistryQueryDword(key, u"tty:usb-067b:2303-A1B2-if00-port0", &index));
    EXPECT_EQ(index, 2u);
    EXPECT_TRUE(
        platform::RegistryQueryDword(key, u"tty:usb-path-pci0000:00/usb1/1-3-if00", &index));
    EXPECT_EQ(index, 1u);
    platform::RegistryCloseKey(key);
}

TEST_F(RegistryDevicesTest, KeysInTheFileWin) {
    UsbSerial("ttyUSB0", "pci0000:00/usb1/1-2", "Prolific Technology Inc.", "USB-Serial Controller",
              "");
    EXPECT_EQ(BuiltInKeys()["ttyUSB0"].index, 1u);

    // A simulator's pseudo-terminal written into the file on the number the
    // adapter had: the file's key has it now, the adapter moves.
    const std::u16string sim = u"Drivers\\BuiltIn\\TrelvixSim1";
    ASSERT_TRUE(platform::RegistrySetString(sim, u"Prefix", u"COM"));
    ASSERT_TRUE(platform::RegistrySetDword(sim, u"Index", 1));
    ASSERT_TRUE(platform::RegistrySetString(sim, u"FriendlyName", u"Simulated SiRF receiver"));
    ASSERT_TRUE(platform::RegistrySetString(sim, u"DevicePath", u"/dev/pts/7"));
    NewRun();
    auto keys = BuiltInKeys();
    EXPECT_EQ(keys["TrelvixSim1"].index, 1u);
    EXPECT_EQ(keys["ttyUSB0"].index, 2u);
    EXPECT_EQ(Resolve(1), "/dev/pts/7");
    EXPECT_EQ(Resolve(2), "/dev/ttyUSB0");

    // A key named after the device changes its values one by one.
    ASSERT_TRUE(platform::RegistrySetString(u"Drivers\\BuiltIn\\ttyUSB0", u"FriendlyName",
                                            u"Car receiver"));
    ASSERT_TRUE(platform::RegistrySetDword(u"Drivers\\BuiltIn\\ttyUSB0", u"Index", 6));
    NewRun();
    keys = BuiltInKeys();
    EXPECT_EQ(keys["ttyUSB0"].index, 6u);
    EXPECT_EQ(keys["ttyUSB0"].friendlyName, "Car receiver");
    EXPECT_EQ(keys["ttyUSB0"].devicePath, "/dev/ttyUSB0");
    EXPECT_EQ(Resolve(6), "/dev/ttyUSB0");

    // What the communication dialog then lists.
    const platform::ControlSpec list[] = {
        {kPortListControl, platform::ControlKind::ComboBox, nullptr}};
    platform::OpenDialog(kCommDialog, u"Communication", list, 1);
    for (int i = 0; i < 10; ++i)
        platform::AddControlItem(kCommDialog, kPortListControl,
                                 platform::FromUtf8("COM" + std::to_string(i) + ":").c_str());
    AddRegisteredPorts(kCommDialog, u"Drivers\\BuiltIn");
    auto items = platform::ControlItems(kCommDialog, kPortListControl);
    EXPECT_EQ(platform::ToUtf8(items[1]), "COM1: Simulated SiRF receiver");
    EXPECT_EQ(platform::ToUtf8(items[6]), "COM6: Car receiver");
    EXPECT_EQ(platform::ToUtf8(items[2]), "COM2:");
}

TEST_F(RegistryDevicesTest, NoDevicesWithoutTree) {
    UsbSerial("ttyUSB0", "pci0000:00/usb1/1-2", "FTDI", "FT232R", "");
    platform::SetDeviceTreeRoot("");
    EXPECT_TRUE(BuiltInKeys().empty());
    EXPECT_EQ(Resolve(1), "<none>");
    // The memory backing (tests) looks at no tree unless told to.
    platform::ResetRegistry(platform::RegistryBacking::Memory);
    EXPECT_TRUE(BuiltInKeys().empty());
}

}  // namespace

// Port discovery: the two driver-key walks, the IrCOMM and raw infrared ports
// found through "\Comm\..." keys, and the guards for looping "Bind" chains and
// names too long for a list entry.

#include <functional>
#include <string>
#include <vector>

#include "platform/registry.h"
#include "platform/ui.h"
#include "resources/resource_ids.h"
#include "serial/port_discovery.h"
#include "support/reset.h"

using namespace trelvix;

namespace {

using platform::ControlItems;
using platform::ToUtf8;

// A driver key as the device registry holds it; nullptr / -1 leave a value out.
void DriverKey(const std::u16string& path, const char16_t* prefix, int64_t index,
               const char16_t* friendlyName) {
    ASSERT_TRUE(platform::RegistrySetString(path, u"Dll", u"serial.dll"));
    if (prefix != nullptr) {
        ASSERT_TRUE(platform::RegistrySetString(path, u"Prefix", prefix));
    }
    if (index >= 0) {
        ASSERT_TRUE(platform::RegistrySetDword(path, u"Index", static_cast<uint32_t>(index)));
    }
    if (friendlyName != nullptr) {
        ASSERT_TRUE(platform::RegistrySetString(path, u"FriendlyName", friendlyName));
    }
}

void Bind(const std::u16string& driver, const std::u16string& target) {
    ASSERT_TRUE(platform::RegistrySetMultiString(u"Comm\\" + driver + u"\\linkage", u"Bind",
                                                 {target, u"Unused"}));
}

void Port(const std::u16string& driverPath, uint32_t port) {
    ASSERT_TRUE(platform::RegistrySetDword(u"Comm\\" + driverPath, u"Port", port));
}

class DiscoveryTest : public TrelvixTest {
  protected:
    void SetUp() override {
        TrelvixTest::SetUp();
        OpenList();
    }
    // A fresh dialog with the ten plain entries, as each opening of the
    // communication dialog has.
    static void OpenList() {
        const platform::ControlSpec list[] = {
            {kPortListControl, platform::ControlKind::ComboBox, nullptr}};
        platform::OpenDialog(kCommDialog, u"Communication", list, 1);
        for (int i = 0; i < 10; ++i)
            platform::AddControlItem(kCommDialog, kPortListControl,
                                     platform::FromUtf8("COM" + std::to_string(i) + ":").c_str());
    }
    // What the dialog's initialisation runs, in its order.
    static void Discover() {
        AddRegisteredPorts(kCommDialog, u"Drivers\\RegisteredDevice");
        AddRegisteredPorts(kCommDialog, u"Drivers\\BuiltIn");
        AddRawIrPort(kCommDialog);
    }
    static std::string Entry(int n) {
        return ToUtf8(ControlItems(kCommDialog, kPortListControl).at(static_cast<size_t>(n)));
    }
    static std::vector<std::string> Entries() {
        std::vector<std::string> out;
        for (const auto& item : ControlItems(kCommDialog, kPortListControl))
            out.push_back(ToUtf8(item));
        return out;
    }
    static std::vector<std::string> PlainEntries() {
        std::vector<std::string> out;
        for (int i = 0; i < 10; ++i) out.push_back("COM" + std::to_string(i) + ":");
        return out;
    }
};

TEST_F(DiscoveryTest, DriverKeysNameTheirEntries) {
    struct Case {
        const char* what;
        const char16_t* keyName;
        const char16_t* prefix;
        int64_t index;
        const char16_t* friendlyName;
        int changed;  // entry that changes, -1 none
        const char* entry;
    };
    const Case cases[] = {
        {"friendly name", u"Serial1", u"COM", 1, u"Serial Cable", 1, "COM1: Serial Cable"},
        {"key name", u"Serial1", u"COM", 1, nullptr, 1, "COM1: Serial1"},
        {"index 0", u"Serial0", u"COM", 0, u"Cable", 0, "COM0: Cable"},
        {"index 9", u"Serial9", u"COM", 9, u"Cable", 9, "COM9: Cable"},
        {"index 10", u"Serial10", u"COM", 10, u"Cable", -1, nullptr},
        {"huge index", u"SerialX", u"COM", 0xFFFFFFFF, u"Cable", -1, nullptr},
        {"other prefix", u"Disk1", u"DSK", 1, u"Storage Card", -1, nullptr},
        {"prefix compared exactly", u"Serial1", u"com", 1, u"Cable", -1, nullptr},
        {"no prefix", u"Serial1", nullptr, 1, u"Cable", -1, nullptr},
        {"no index", u"Serial1", u"COM", -1, u"Cable", -1, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ResetAllModules();
        OpenList();
        DriverKey(u"Drivers\\BuiltIn\\" + std::u16string(c.keyName), c.prefix, c.index,
                  c.friendlyName);
        Discover();
        std::vector<std::string> expected = PlainEntries();
        if (c.changed >= 0) expected[static_cast<size_t>(c.changed)] = c.entry;
        EXPECT_EQ(Entries(), expected);
        EXPECT_EQ(irCommPortNumber.load(), -1);
        EXPECT_EQ(rawIrPortNumber.load(), -1);
    }
}

TEST_F(DiscoveryTest, BuiltInWinsOverRegisteredDevice) {
    DriverKey(u"Drivers\\RegisteredDevice\\Bt", u"COM", 2, u"Bluetooth (registered)");
    DriverKey(u"Drivers\\RegisteredDevice\\Usb", u"COM", 3, u"USB cable");
    DriverKey(u"Drivers\\BuiltIn\\Serial2", u"COM", 2, u"Serial (built in)");
    Discover();
    EXPECT_EQ(Entry(2), "COM2: Serial (built in)");
    EXPECT_EQ(Entry(3), "COM3: USB cable");
    EXPECT_EQ(Entries().size(), 10u);
}

TEST_F(DiscoveryTest, IrCommKeySetsItsNumberAndKeepsIt) {
    // The name is compared exactly.
    DriverKey(u"Drivers\\BuiltIn\\ircomm", u"COM", 6, u"Infrared Port");
    Discover();
    EXPECT_EQ(irCommPortNumber.load(), -1);
    EXPECT_EQ(Entry(6), "COM6: Infrared Port");

    ASSERT_TRUE(platform::RegistryDeleteKey(u"Drivers\\BuiltIn\\ircomm"));
    DriverKey(u"Drivers\\BuiltIn\\IrCOMM", u"COM", 4, u"Infrared Port");
    OpenList();
    Discover();
    EXPECT_EQ(irCommPortNumber.load(), 4);
    EXPECT_EQ(Entry(4), "COM4: Infrared Port");

    // A later discovery that finds nothing keeps the number.
    ASSERT_TRUE(platform::RegistryDeleteKey(u"Drivers"));
    OpenList();
    Discover();
    EXPECT_EQ(irCommPortNumber.load(), 4);
    EXPECT_EQ(Entries(), PlainEntries());
}

TEST_F(DiscoveryTest, RawInfraredPortThroughParmsAndBind) {
    struct Case {
        const char* what;
        std::function<void()> registry;
        int8_t number;
        const char* entry;  // of that number
    };
    const Case cases[] = {
        {"Port on the driver", [] { Port(u"IrDA", 2); }, 2, "COM2: Raw IR"},
        {"Port under parms", [] { Port(u"IrDA\\parms", 5); }, 5, "COM5: Raw IR"},
        {"Bind to a driver with Port",
         [] {
             Bind(u"IrDA", u"Irsir");
             Port(u"Irsir", 3);
         },
         3, "COM3: Raw IR"},
        {"Bind to a driver with parms",
         [] {
             Bind(u"IrDA", u"Irsir");
             Port(u"Irsir\\parms", 7);
         },
         7, "COM7: Raw IR"},
        {"entry already named",
         [] {
             Bind(u"IrDA", u"Irsir");
             Port(u"Irsir", 3);
             DriverKey(u"Drivers\\BuiltIn\\Serial3", u"COM", 3, u"Infrared Serial");
         },
         3, "COM3: Infrared Serial"},
        {"Port 10 ends the search",
         [] {
             Port(u"IrDA", 10);
             Port(u"IrDA\\parms", 4);
         },
         -1, nullptr},
        {"no IrDA driver", [] { Port(u"Irsir", 3); }, -1, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ResetAllModules();
        OpenList();
        c.registry();
        Discover();
        EXPECT_EQ(rawIrPortNumber.load(), c.number);
        std::vector<std::string> expected = PlainEntries();
        if (c.number >= 0) expected[static_cast<size_t>(c.number)] = c.entry;
        EXPECT_EQ(Entries(), expected);
    }
}

TEST_F(DiscoveryTest, FindCommPortWritesThePortName) {
    Bind(u"IrDA", u"Irsir");
    Port(u"Irsir", 3);
    char16_t out[16] = u"junk";
    EXPECT_EQ(FindCommPort(u"IrDA", out, 16), 5u);
    EXPECT_EQ(std::u16string(out), u"COM3:");
    char16_t none[16] = u"junk";
    EXPECT_EQ(FindCommPort(u"Missing", none, 16), 0u);
    EXPECT_EQ(std::u16string(none), u"");
}

TEST_F(DiscoveryTest, BindChainsEndAfterEightSteps) {
    // A loop: IrDA -> A -> B -> IrDA -> ...
    Bind(u"IrDA", u"A");
    Bind(u"A", u"B");
    Bind(u"B", u"IrDA");
    Discover();
    EXPECT_EQ(rawIrPortNumber.load(), -1);
    EXPECT_EQ(Entries(), PlainEntries());

    // A straight chain IrDA -> D1 -> ... -> Dn with the Port on Dn.
    for (int length : {7, 8}) {
        SCOPED_TRACE(length);
        ResetAllModules();
        std::u16string from = u"IrDA";
        for (int i = 1; i <= length; ++i) {
            std::u16string to = u"D" + platform::FromUtf8(std::to_string(i));
            Bind(from, to);
            from = to;
        }
        Port(from, 6);
        char16_t out[16] = {};
        FindCommPort(u"IrDA", out, 16);
        EXPECT_EQ(std::u16string(out), length < kDriverChainLimit ? u"COM6:" : u"");
    }
}

TEST_F(DiscoveryTest, LongNamesAreCutToTheEntry) {
    std::u16string name100(100, u'n');
    // A surrogate pair where the cut falls: code units 57 and 58 of the name
    // are units 63 and 64 of the entry.
    std::u16string withPair = std::u16string(57, u'p') + u"\U0001F6F0" + u"tail";
    DriverKey(u"Drivers\\BuiltIn\\A", u"COM", 1, name100.c_str());
    DriverKey(u"Drivers\\BuiltIn\\B", u"COM", 2, std::u16string(300, u'x').c_str());
    DriverKey(u"Drivers\\BuiltIn\\C", u"COM", 3, withPair.c_str());
    DriverKey(u"Drivers\\BuiltIn\\" + std::u16string(200, u'k'), u"COM", 4, u"Skipped");
    DriverKey(u"Drivers\\BuiltIn\\" + std::u16string(100, u'K'), u"COM", 5, nullptr);
    DriverKey(u"Drivers\\BuiltIn\\Last", u"COM", 6, u"After the long names");
    Discover();
    const auto items = ControlItems(kCommDialog, kPortListControl);
    EXPECT_EQ(items[1], u"COM1: " + name100.substr(0, 57));
    EXPECT_EQ(items[2], u"COM2: " + std::u16string(57, u'x'));
    EXPECT_EQ(items[3], u"COM3: " + std::u16string(57, u'p'));  // no half pair
    // A key name too long for the 128 units it is read into cannot be opened:
    // that key is skipped and the walk goes on.
    EXPECT_EQ(items[4], u"COM4:");
    EXPECT_EQ(items[5], u"COM5: " + std::u16string(57, u'K'));
    EXPECT_EQ(items[6], u"COM6: After the long names");
}

TEST_F(DiscoveryTest, ListItemsByPosition) {
    using namespace platform;
    SetControlSelection(kCommDialog, kPortListControl, 5);
    EXPECT_TRUE(DeleteControlItem(kCommDialog, kPortListControl, 2));
    EXPECT_EQ(GetControlSelection(kCommDialog, kPortListControl), 4);
    EXPECT_TRUE(InsertControlItem(kCommDialog, kPortListControl, 2, u"COM2: Cable"));
    EXPECT_EQ(GetControlSelection(kCommDialog, kPortListControl), 5);
    EXPECT_EQ(ControlText(kCommDialog, kPortListControl), u"COM5:");
    EXPECT_EQ(ControlItemLength(kCommDialog, kPortListControl, 2), 11);
    EXPECT_EQ(ControlItemLength(kCommDialog, kPortListControl, 10), -1);

    EXPECT_FALSE(DeleteControlItem(kCommDialog, kPortListControl, 10));
    EXPECT_FALSE(InsertControlItem(kCommDialog, kPortListControl, 11, u"past the end"));
    EXPECT_TRUE(InsertControlItem(kCommDialog, kPortListControl, -1, u"appended"));
    EXPECT_EQ(Entry(10), "appended");
    EXPECT_FALSE(InsertControlItem(kCommDialog, 999, 0, u"no such control"));

    EXPECT_TRUE(DeleteControlItem(kCommDialog, kPortListControl, 5));
    EXPECT_EQ(GetControlSelection(kCommDialog, kPortListControl), -1);
    EXPECT_EQ(ControlText(kCommDialog, kPortListControl), u"");
}

}  // namespace

// The settings store (REG_DWORD numbers under "Software\Maskell\Trelvix")
// and the baud-rate table.

#include "serial/settings.h"

#include <cstdint>
#include <vector>

#include "platform/registry.h"
#include "support/reset.h"

using namespace trelvix;

namespace {

// Checks that settings written as signed numbers come back from the registry unchanged, and that
// what is missing, malformed or out of range comes back as -1. Raw registry calls plant or inspect
// the stored bytes, while ReadSetting and WriteSetting go through the store itself. LoadSettings
// then copies stored numbers into the globals CommPortIdx, BaudrateIdx and SirfBaudrateIdx, so a
// test must call it after writing and before looking at them. The baud-rate table is checked on
// its own, without the registry.
class SettingsTest : public TrelvixTest {};

TEST_F(SettingsTest, MissingKeyReadsMinusOneAndTheFirstWriteCreatesIt) {
    platform::HKEY key;
    ASSERT_FALSE(platform::RegistryOpenKey(platform::HKEY_LOCAL_MACHINE, kSettingsKey, &key));
    // -1 stands for "not stored", so a caller cannot tell a missing value from a stored -1.
    for (const char16_t* name : {u"CommPortIdx", u"BaudrateIdx", u"SirfBaudrateIdx",
                                 u"NmeaBaudrateIdx", u"NmeaIntervalIdx01", u"NmeaIntervalIdx10"})
        EXPECT_EQ(ReadSetting(name), -1);
    EXPECT_EQ(CommPortIdx, -1);
    EXPECT_EQ(BaudrateIdx, -1);
    EXPECT_EQ(SirfBaudrateIdx, -1);

    WriteSetting(u"CommPortIdx", 3);
    WriteSetting(u"NmeaIntervalIdx07", -7);
    EXPECT_EQ(ReadSetting(u"CommPortIdx"), 3);
    EXPECT_EQ(ReadSetting(u"NmeaIntervalIdx07"), -7);
    // Creating the key for one name must not make the other names readable.
    EXPECT_EQ(ReadSetting(u"BaudrateIdx"), -1);

    ASSERT_TRUE(platform::RegistryOpenKey(platform::HKEY_LOCAL_MACHINE, kSettingsKey, &key));
    uint32_t type = 0;
    // Larger than a DWORD; size goes in as the capacity and comes back as the byte count, so the
    // comparison below also proves that exactly four bytes were stored. -7 is 0xFFFFFFF9, low byte
    // first: F9 FF FF FF.
    uint8_t data[8];
    uint32_t size = sizeof data;
    ASSERT_TRUE(platform::RegistryQueryValue(key, u"NmeaIntervalIdx07", &type, data, &size));
    platform::RegistryCloseKey(key);
    EXPECT_EQ(type, platform::REG_DWORD);
    EXPECT_EQ(std::vector<uint8_t>(data, data + size),
              (std::vector<uint8_t>{0xF9, 0xFF, 0xFF, 0xFF}));
}

TEST_F(SettingsTest, OnlyFourByteValuesReadAsNumbers) {
    struct Case {
        // The type does not decide the result, only the length does: four bytes of any type listed
        // here read as a little-endian signed number.
        uint32_t type;
        std::vector<uint8_t> data;
        int32_t expected;
    };
    const Case cases[] = {
        {platform::REG_DWORD, {5, 0, 0, 0}, 5},
        {platform::REG_BINARY, {0x01, 0x02, 0x03, 0x04}, 0x04030201},
        {platform::REG_SZ, {'7', 0, 0, 0}, 0x37},  // "7" with its terminator: 4 bytes
        {platform::REG_BINARY, {0xFE, 0xFF, 0xFF, 0xFF}, -2},
        {platform::REG_BINARY, {1, 2}, -1},                    // too short to be a number
        {platform::REG_BINARY, {1, 2, 3, 4, 5, 6, 7, 8}, -1},  // does not fit 4 bytes
        {platform::REG_SZ, {'1', 0, '2', 0, 0, 0}, -1},
        {platform::REG_BINARY, {}, -1},
    };
    for (const auto& c : cases) {
        // Each pass replaces the same value, type included.
        ASSERT_TRUE(platform::RegistrySetValue(kSettingsKey, u"BaudrateIdx", c.type, c.data));
        EXPECT_EQ(ReadSetting(u"BaudrateIdx"), c.expected)
            << "type " << c.type << ", " << c.data.size() << " bytes";
    }
}

TEST_F(SettingsTest, BaudRateIndexes) {
    // Only an exact rate matches: 4801 gives 0, not the 3 of 4800. Index 0 is also the "Default"
    // entry, so an unknown rate falls back to it.
    const struct {
        uint32_t rate;
        int index;
    } cases[] = {{1200, 1},  {2400, 2},   {4800, 3}, {9600, 4},   {19200, 5},  {38400, 6},
                 {57600, 7}, {115200, 8}, {0, 0},    {128000, 0}, {230400, 0}, {4801, 0}};
    for (const auto& c : cases) EXPECT_EQ(BaudRateToIndex(c.rate), c.index) << c.rate;
    EXPECT_EQ(std::u16string(BaudRateTable[0].text), u"Default");
    EXPECT_EQ(BaudRateTable[0].rate, 0u);
    EXPECT_EQ(std::u16string(BaudRateTable[8].text), u"115200");
}

TEST_F(SettingsTest, LoadSettingsTakesOnlyNumbersInRange) {
    // A stored number outside its list counts as not stored: the copies
    // index the dialogs' lists and the baud-rate table.
    const struct {
        // The accepted ranges differ: 0 to 9, 0 to 8 and 0 to 7. The row 10, 9, 8 is one past each
        // end. 0x10000 would pass as 0 if it were cut to 16 bits before the check.
        int32_t commPort, baudrate, sirfBaudrate;  // stored
        int32_t wantCommPort, wantBaudrate, wantSirfBaudrate;
    } cases[] = {
        {0, 0, 0, 0, 0, 0},         {9, 8, 7, 9, 8, 7},
        {10, 9, 8, -1, -1, -1},     {-1, -1, -1, -1, -1, -1},
        {-7, -2, -100, -1, -1, -1}, {INT32_MAX, INT32_MIN, 0x10000, -1, -1, -1},
    };
    for (const auto& c : cases) {
        WriteSetting(u"CommPortIdx", c.commPort);
        WriteSetting(u"BaudrateIdx", c.baudrate);
        WriteSetting(u"SirfBaudrateIdx", c.sirfBaudrate);
        LoadSettings();
        EXPECT_EQ(CommPortIdx, c.wantCommPort) << c.commPort;
        EXPECT_EQ(BaudrateIdx, c.wantBaudrate) << c.baudrate;
        EXPECT_EQ(SirfBaudrateIdx, c.wantSirfBaudrate) << c.sirfBaudrate;
    }
    // Nothing stored at all.
    platform::ResetRegistry(platform::RegistryBacking::Memory);
    LoadSettings();
    EXPECT_EQ(CommPortIdx, -1);
    EXPECT_EQ(BaudrateIdx, -1);
    EXPECT_EQ(SirfBaudrateIdx, -1);
}

}  // namespace

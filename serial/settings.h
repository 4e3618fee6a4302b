// Settings store: the handful of numbers the program remembers between runs,
// and the baud-rate table.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>

namespace trelvix {

// Under HKEY_LOCAL_MACHINE.
constexpr const char16_t* kSettingsKey = u"Software\\Maskell\\Trelvix";

// The stored number, or -1 when the key or value is missing or unreadable.
int32_t ReadSetting(const char16_t* name);
// Stores the numbers as DWORDs (creating the key) in one save: a program
// killed meanwhile leaves all of them stored or none, so what one action
// changes is saved together. A save that fails is reported (a box captioned
// "WriteSetting" with the system's text and the file's name) and gives false;
// nothing of it is stored then.
struct SettingValue {
    const char16_t* name;
    int32_t value;
};
bool WriteSettings(std::initializer_list<SettingValue> values);
bool WriteSettings(const SettingValue* values, size_t count);
bool WriteSetting(const char16_t* name, int32_t value);

constexpr int kBaudRateCount = 9;
struct BaudRateEntry {
    const char16_t* text;
    uint32_t rate;
};
extern const BaudRateEntry BaudRateTable[kBaudRateCount];
// 1 for 1200 ... 8 for 115200, 0 for any other rate.
int BaudRateToIndex(uint32_t rate);

// In-memory copies, -1 at program start (32-bit signed).
extern int32_t CommPortIdx;
extern int32_t BaudrateIdx;
extern int32_t SirfBaudrateIdx;
// Puts the three copies back to -1 (program start).
void ResetSettings();

// Start-up: reads the three copies from the store. A stored number outside
// its range (CommPortIdx 0-9, BaudrateIdx 0-8, SirfBaudrateIdx 0-7) counts as
// not stored, -1: the copies index lists and the baud-rate table.
void LoadSettings();

}  // namespace trelvix

#include "serial/settings.h"

#include <string>
#include <vector>

#include "platform/error_report.h"
#include "platform/registry.h"
#include "platform/system_error.h"

namespace trelvix {

const BaudRateEntry BaudRateTable[kBaudRateCount] = {
    {u"Default", 0},   {u"1200", 1200},   {u"2400", 2400},   {u"4800", 4800},     {u"9600", 9600},
    {u"19200", 19200}, {u"38400", 38400}, {u"57600", 57600}, {u"115200", 115200},
};

int32_t CommPortIdx = -1;
int32_t BaudrateIdx = -1;
int32_t SirfBaudrateIdx = -1;

void ResetSettings() {
    CommPortIdx = -1;
    BaudrateIdx = -1;
    SirfBaudrateIdx = -1;
}

namespace {

// The stored number when it lies in first..last, else -1.
int32_t ReadIndexSetting(const char16_t* name, int32_t first, int32_t last) {
    const int32_t value = ReadSetting(name);
    return value >= first && value <= last ? value : -1;
}

}  // namespace

void LoadSettings() {
    CommPortIdx = ReadIndexSetting(u"CommPortIdx", 0, 9);
    BaudrateIdx = ReadIndexSetting(u"BaudrateIdx", 0, kBaudRateCount - 1);
    SirfBaudrateIdx = ReadIndexSetting(u"SirfBaudrateIdx", 0, 7);
}

int32_t ReadSetting(const char16_t* name) {
    platform::HKEY key;
    if (!platform::RegistryOpenKey(platform::HKEY_LOCAL_MACHINE, kSettingsKey, &key)) return -1;
    // Whatever the value's type, it is read into 4 bytes. A value of any other
    // length is not a number: a longer one does not fit, and a shorter one
    // would leave bytes of the number undefined.
    uint8_t data[4];
    uint32_t size = sizeof data;
    const bool read = platform::RegistryQueryValue(key, name, nullptr, data, &size);
    platform::RegistryCloseKey(key);
    if (!read || size != sizeof data) return -1;
    uint32_t value = static_cast<uint32_t>(data[0]) | (static_cast<uint32_t>(data[1]) << 8) |
                     (static_cast<uint32_t>(data[2]) << 16) |
                     (static_cast<uint32_t>(data[3]) << 24);
    return static_cast<int32_t>(value);
}

bool WriteSettings(const SettingValue* values, size_t count) {
    std::vector<platform::RegistryValue> stored;
    stored.reserve(count);
    for (size_t i = 0; i < count; ++i)
        stored.push_back(
            platform::RegistryDwordValue(values[i].name, static_cast<uint32_t>(values[i].value)));
    if (platform::RegistrySetValues(kSettingsKey, stored)) return true;
    // A choice the user made is lost at the end of the run: said at once,
    // with the file it was to go to.
    const std::string detail = " (settings file " + platform::RegistryFilePath() + ")";
    platform::SetLastErrorDetail(platform::GetLastError(), detail.c_str());
    ReportError(u"WriteSetting");
    return false;
}

bool WriteSettings(std::initializer_list<SettingValue> values) {
    return WriteSettings(values.begin(), values.size());
}

bool WriteSetting(const char16_t* name, int32_t value) {
    return WriteSettings({{name, value}});
}

int BaudRateToIndex(uint32_t rate) {
    for (int i = 1; i < kBaudRateCount; ++i)
        if (BaudRateTable[i].rate == rate) return i;
    return 0;
}

}  // namespace trelvix

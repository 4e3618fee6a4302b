#include "serial/port_discovery.h"

#include "platform/registry.h"
#include "platform/text.h"
#include "resources/resource_ids.h"

namespace trelvix {

std::atomic<int8_t> irCommPortNumber{-1};
std::atomic<int8_t> rawIrPortNumber{-1};

namespace {

// Registry key names are read into 128 code units, string values into 256
// bytes, a "Bind" value into 128 bytes.
constexpr size_t kKeyNameUnits = 128;
constexpr size_t kStringUnits = 128;
constexpr size_t kBindUnits = 64;
constexpr size_t kKeyPathUnits = 256;
constexpr size_t kPlainEntryLength = 5;  // "COM0:"

bool SameText(const char16_t* a, const char16_t* b) {
    while (*a != 0 && *a == *b) {
        ++a;
        ++b;
    }
    return *a == *b;
}

// Appends text to out (cap units, terminator included), cut to fit; a cut
// never falls between the two halves of a surrogate pair.
void AppendCut(char16_t* out, size_t cap, const char16_t* text) {
    size_t n = platform::Utf16Length(out);
    while (*text != 0 && n + 1 < cap) out[n++] = *text++;
    if (*text != 0 && n > 0 && out[n - 1] >= 0xD800 && out[n - 1] < 0xDC00) --n;
    out[n] = 0;
}

// out = first + second; false when the whole does not fit (a cut path would
// name another key).
bool Join(char16_t* out, size_t cap, const char16_t* first, const char16_t* second) {
    size_t a = platform::Utf16Length(first), b = platform::Utf16Length(second);
    if (a + b + 1 > cap) return false;
    for (size_t i = 0; i < a; ++i) out[i] = first[i];
    for (size_t i = 0; i < b; ++i) out[a + i] = second[i];
    out[a + b] = 0;
    return true;
}

void ReplaceEntry(platform::DialogId dialog, int position, const char16_t* text) {
    platform::DeleteControlItem(dialog, kPortListControl, position);
    platform::InsertControlItem(dialog, kPortListControl, position, text);
}

size_t FindCommPortFrom(const char16_t* driverName, char16_t* out, size_t cap, int step) {
    if (step >= kDriverChainLimit) return platform::Utf16Length(out);
    char16_t path[kKeyPathUnits];
    platform::HKEY key;
    if (!Join(path, kKeyPathUnits, u"\\Comm\\", driverName) ||
        !platform::RegistryOpenKey(platform::HKEY_LOCAL_MACHINE, path, &key))
        return platform::Utf16Length(out);

    uint32_t port;
    if (platform::RegistryQueryDword(key, u"Port", &port)) {
        if (port < 10) platform::FormatWide(out, cap, "COM%u:", port);
        platform::RegistryCloseKey(key);
        return platform::Utf16Length(out);
    }
    char16_t parms[kKeyPathUnits];
    if (Join(parms, kKeyPathUnits, driverName, u"\\parms")) {
        size_t length = FindCommPortFrom(parms, out, cap, step + 1);
        if (length != 0) {
            platform::RegistryCloseKey(key);
            return length;
        }
    }
    platform::HKEY linkage;
    if (platform::RegistryOpenKey(key, u"linkage", &linkage)) {
        // Only the first string of the value counts; one too long for the
        // 128 bytes is not read.
        char16_t bind[kBindUnits];
        size_t fullLength = 0;
        if (platform::RegistryQueryString(linkage, u"Bind", bind, kBindUnits, &fullLength) &&
            fullLength < kBindUnits && bind[0] != 0)
            FindCommPortFrom(bind, out, cap, step + 1);
        platform::RegistryCloseKey(linkage);
    }
    platform::RegistryCloseKey(key);
    return platform::Utf16Length(out);
}

}  // namespace

void ResetPortDiscovery() {
    irCommPortNumber.store(-1, std::memory_order_relaxed);
    rawIrPortNumber.store(-1, std::memory_order_relaxed);
}

void AddRegisteredPorts(platform::DialogId dialog, const char16_t* keyPath) {
    platform::HKEY root;
    if (!platform::RegistryOpenKey(platform::HKEY_LOCAL_MACHINE, keyPath, &root)) return;
    char16_t name[kKeyNameUnits];
    for (uint32_t index = 0; platform::RegistryEnumKey(root, index, name, kKeyNameUnits); ++index) {
        platform::HKEY driver;
        if (!platform::RegistryOpenKey(root, name, &driver)) continue;
        char16_t text[kStringUnits];
        uint32_t number;
        if (platform::RegistryQueryString(driver, u"Prefix", text, kStringUnits) &&
            SameText(text, u"COM") && platform::RegistryQueryDword(driver, u"Index", &number) &&
            number <= 9) {
            char16_t entry[kPortEntryUnits];
            platform::FormatWide(entry, kPortEntryUnits, "COM%u: ", number);
            if (platform::RegistryQueryString(driver, u"FriendlyName", text, kStringUnits))
                AppendCut(entry, kPortEntryUnits, text);
            else
                AppendCut(entry, kPortEntryUnits, name);
            if (SameText(name, u"IrCOMM"))
                irCommPortNumber.store(static_cast<int8_t>(number), std::memory_order_relaxed);
            ReplaceEntry(dialog, static_cast<int>(number), entry);
        }
        platform::RegistryCloseKey(driver);
    }
    platform::RegistryCloseKey(root);
}

size_t FindCommPort(const char16_t* driverName, char16_t* out, size_t cap) {
    if (out == nullptr || cap == 0) return 0;
    out[0] = 0;
    return FindCommPortFrom(driverName, out, cap, 0);
}

void AddRawIrPort(platform::DialogId dialog) {
    char16_t out[16] = {};
    if (FindCommPort(u"IrDA", out, 16) == 0) return;
    // out is "COM<N>:" with N below 10.
    if (out[3] < u'0' || out[3] > u'9') return;
    const int number = out[3] - u'0';
    rawIrPortNumber.store(static_cast<int8_t>(number), std::memory_order_relaxed);
    if (platform::ControlItemLength(dialog, kPortListControl, number) !=
        static_cast<int>(kPlainEntryLength))
        return;
    char16_t entry[kPortEntryUnits];
    if (!Join(entry, kPortEntryUnits, out, u" Raw IR")) return;
    ReplaceEntry(dialog, number, entry);
}

}  // namespace trelvix

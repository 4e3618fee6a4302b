// The registry: a hierarchical key/value store under HKEY_LOCAL_MACHINE with
// typed values, persisted in one REGEDIT4-style text file.
//
// File: $TRELVIX_REGISTRY, else $XDG_CONFIG_HOME/trelvix/registry.reg, else
// ~/.config/trelvix/registry.reg. Sections name key paths under
// HKEY_LOCAL_MACHINE ([Software\Maskell\Trelvix], [Drivers\BuiltIn\Serial1]);
// values are "Name"=dword:0000000a, "Name"="text", "Name"=hex(7):... or
// "Name"=multi:"a","b", "Name"=hex:01,02. Every write re-reads the file under
// a lock, applies the change and replaces the file atomically, so two
// processes (the program and the simulator) never lose each other's keys.
//
// The file is UTF-8. A text value is written "in quotes" with \\ and \" as its
// only escapes; a text the quoted form cannot carry (line breaks and other
// control characters, a missing terminator) is written as hex(1): with its
// UTF-16LE bytes, so every value comes back byte for byte. Multi-strings are
// written in the readable multi:"a","b" form whenever that form gives the same
// bytes back, else as hex(7): with UTF-16LE bytes. Lines starting with ';' are
// comments; a line that cannot be read (a typing error in a hand edit) is
// skipped on its own.
//
// A file that does not start with the line REGEDIT4 (or "Windows Registry
// Editor Version 5.00"), holds NUL bytes or bytes that are not UTF-8 (Latin-1
// text, overlong forms), or is larger than 8 MiB counts as damaged and reads
// as empty. A file the program reads only in part (lines it skipped, comments
// other than its own, keys of other hives, names too long, keys too deep or
// past the store's limit, a value given twice) loses those lines when it is
// rewritten. Before the first write replaces either, the file is kept as
// <file>.bad (an older .bad is replaced); when that copy cannot be made,
// nothing is written.
//
// The file, <file>.lock and <file>.bad are never followed when they are
// symbolic links: such a file is neither read nor written, writes fail with
// ELOOP, and a line on standard error says so; the program goes on with the
// settings it holds in memory, unsaved. Anything but a regular file at the
// path (a folder, a FIFO, a device) is not opened for reading and never
// overwritten; nor is a file that cannot be read (permissions): writes fail
// with EACCES. A new file is made with mode 0600 (it is private); a rewritten
// file keeps its mode.
//
// Limits: a key name has at most 255 units and a key at most 512 levels; the
// store holds at most 131,072 keys and values together (more fail with
// ENOSPC, and a file's sections past that are left out); a write that would
// make the file longer than 8 MiB fails with EFBIG and leaves the file.
//
// Locking: writers hold an exclusive flock on <file>.lock while they re-read,
// apply and replace (temporary file <file>.tmp-XXXXXX in the same folder,
// fsync, rename), so the file is always either the old or the new version.
// Readers take no lock. What one action changes is one write
// (RegistrySetValues). A temporary file left by a process killed during its
// save is removed by the next save, and by the first read of the file in a
// process when no save runs then.
//
// A file replaced while the program could not read it whole (kept as .bad)
// is said once: on standard error, and as a notice in the window when a view
// is attached.
//
// Key and value names compare without regard to ASCII case, as the Windows
// registry does; the spelling first written is kept.
//
// Tests: ResetRegistry(RegistryBacking::Memory) keeps the store in memory
// (empty, no file, no device scan); that is what ResetAllModules does. Tests
// of the file itself point TRELVIX_REGISTRY at a temporary file and call
// ResetRegistry(RegistryBacking::File).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace trelvix::platform {

std::string RegistryFilePath();

// What the registry file is now: two stamps differ when the file was written
// (by this process or another) between them. All zero when there is no file.
struct RegistryFileStamp {
    uint64_t inode = 0;
    int64_t size = 0;
    int64_t modifiedSeconds = 0;
    int64_t modifiedNanoseconds = 0;
    bool operator==(const RegistryFileStamp&) const = default;
};
RegistryFileStamp StampRegistryFile();

// Creates the key (and its parents) if needed and sets one value; true on
// success. The file is written before these return.
bool RegistrySetString(const std::u16string& keyPath, const std::u16string& name,
                       const std::u16string& value);
bool RegistrySetDword(const std::u16string& keyPath, const std::u16string& name, uint32_t value);
bool RegistrySetValue(const std::u16string& keyPath, const std::u16string& name, uint32_t type,
                      const std::vector<uint8_t>& data);
bool RegistrySetMultiString(const std::u16string& keyPath, const std::u16string& name,
                            const std::vector<std::u16string>& strings);
// Sets several values of one key (made with its parents if needed) in one
// change: one replacement of the file, so that a process killed meanwhile
// leaves all of them or none. True on success; on failure none is set.
struct RegistryValue {
    std::u16string name;
    uint32_t type = 0;  // REG_NONE, REG_SZ, REG_DWORD, ... (below)
    std::vector<uint8_t> data;
};
bool RegistrySetValues(const std::u16string& keyPath, const std::vector<RegistryValue>& values);
RegistryValue RegistryDwordValue(const std::u16string& name, uint32_t value);
RegistryValue RegistryStringValue(const std::u16string& name, const std::u16string& text);
// Removes the key with all its subkeys and values; true when it is gone.
// Devices found on the machine (below) are not stored and stay.
bool RegistryDeleteKey(const std::u16string& keyPath);

// A serial device as port discovery presents it under "Drivers\BuiltIn":
// the device path that "COM<index>:" opens. Keys in the file win over devices
// found on the machine. False when no device has that index (last error
// ENOENT, as for a missing device file).
bool ResolveComPort(int index, std::string* devicePath);

// ResolveComPort, and what names the device apart from its path: its stable
// id ("tty:usb-067b:2303-...") when it was found on the machine, else
// "key:BuiltIn\<the key's name>" for a key written by hand or by the
// simulator. The same receiver back under another /dev name has the same
// identity; another device given the same number has another.
bool ResolveComDevice(int index, std::string* devicePath, std::string* identity);

// The stable id of the device that had "COM<index>:" when it was last seen
// (kPortIndexKey below), present now or not: "tty:usb-067b:2303-..."; false
// when none is remembered.
bool RememberedComDevice(int index, std::string* deviceId);

// --- Win32-style access ----------------------------------------------------
// Handles name a key by its path: a key deleted while open makes every later
// call on the handle fail. Failures set the last error (system_error.h):
// ENOENT for a missing key or value, EBADF for a bad handle, ERANGE for a
// buffer too small, EINVAL for a name the file cannot carry or a key too deep,
// EMFILE when 256 keys are open, ENOSPC when the store is full, and for the
// file ELOOP (a symbolic link), EACCES (not read), EFBIG (too long) or the
// file system's error for a failed write.
enum class HKEY : uint32_t { Invalid = 0 };
constexpr HKEY HKEY_LOCAL_MACHINE = static_cast<HKEY>(0x80000002u);

constexpr uint32_t REG_NONE = 0;
constexpr uint32_t REG_SZ = 1;
constexpr uint32_t REG_EXPAND_SZ = 2;
constexpr uint32_t REG_BINARY = 3;
constexpr uint32_t REG_DWORD = 4;
constexpr uint32_t REG_MULTI_SZ = 7;

// Opens an existing key by its path below parent (HKEY_LOCAL_MACHINE or an
// open key). Separators are backslashes; leading, trailing and doubled ones
// are ignored ("\Comm\IrDA" is "Comm\IrDA").
bool RegistryOpenKey(HKEY parent, const char16_t* subKey, HKEY* result);
// Opens the key, creating it and its parents first when it does not exist.
bool RegistryCreateKey(HKEY parent, const char16_t* subKey, HKEY* result);
// The name of subkey number index (0, 1, ...) into name (cap units, terminator
// included); false once index is past the last subkey. A name that does not
// fit is skipped, never cut (a cut name could be a sibling's): index counts
// the subkeys whose names fit, and a walk with 256 units sees every name.
bool RegistryEnumKey(HKEY key, uint32_t index, char16_t* name, size_t cap);
// The value's type and bytes. *size is the capacity of data on entry and the
// value's length on return; a value longer than the capacity fails with
// ERANGE (and *size tells the length). data may be nullptr to ask the length.
bool RegistryQueryValue(HKEY key, const char16_t* name, uint32_t* type, void* data, uint32_t* size);
// A REG_SZ or REG_EXPAND_SZ value, or the first string of a REG_MULTI_SZ,
// into out (cap units, terminator included); a longer text is cut to fit and
// *fullLength (when given) tells its whole length. Other types fail.
bool RegistryQueryString(HKEY key, const char16_t* name, char16_t* out, size_t cap,
                         size_t* fullLength = nullptr);
// A value exactly 4 bytes long, whatever its type, as a little-endian number.
bool RegistryQueryDword(HKEY key, const char16_t* name, uint32_t* value);
bool RegistrySetValue(HKEY key, const char16_t* name, uint32_t type, const void* data,
                      uint32_t size);
bool RegistrySetDword(HKEY key, const char16_t* name, uint32_t value);
void RegistryCloseKey(HKEY key);

// --- devices found on the machine -------------------------------------------
// Opening "Drivers\BuiltIn" (or a key above it) from HKEY_LOCAL_MACHINE, and
// ResolveComPort, look through the sysfs tree for serial devices and present
// one read-only key per device under "Drivers\BuiltIn", named after the
// device (ttyUSB0, ttyACM0, rfcomm0, ttyS0, ttyAMA0, gnss0):
//   "Prefix"="COM", "Index"=dword:N, "FriendlyName"="Prolific USB-Serial
//   Controller (/dev/ttyUSB0)", "DevicePath"="/dev/ttyUSB0",
//   "DeviceId"="<stable id>", and for /dev/gnss* "Protocol"="<its type>".
// The index each device gets is remembered under kPortIndexKey (value name =
// the device's stable id, a DWORD 0-9), so a device keeps its COM number
// between runs; edit that value to move it. A key in the file with the same
// name as a device overrides that device's values one by one. An index that
// a key in the file already uses under "Drivers\BuiltIn" is never given to a
// device; devices found when all ten numbers are taken are not presented.
constexpr const char16_t* kPortIndexKey = u"Software\\Maskell\\Trelvix\\PortIndex";

// The sysfs root to look through ("/sys" normally). The default is the
// TRELVIX_SYSFS environment variable, else "/sys", with the file backing and
// none with the memory backing. An empty root presents no devices.
void SetDeviceTreeRoot(const std::string& sysfsRoot);

// --- backing and reset ------------------------------------------------------
enum class RegistryBacking : uint8_t { File, Memory };
// Closes every open key, forgets what was read, and from now on keeps the
// store in the file (the program) or in memory, starting empty (tests). The
// program starts with the file backing.
void ResetRegistry(RegistryBacking backing);

// The bytes of a REG_MULTI_SZ value holding these strings (UTF-16LE, each
// terminated, then one more terminator).
std::vector<uint8_t> MultiStringBytes(const std::vector<std::u16string>& strings);

}  // namespace trelvix::platform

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
#pragma once

#include <cstdint>
#include <string>

namespace platform {

std::string RegistryFilePath();

// Creates the key (and its parents) if needed and sets one value; true on
// success. The file is written before these return.
bool RegistrySetString(const std::u16string& keyPath, const std::u16string& name,
                       const std::u16string& value);
bool RegistrySetDword(const std::u16string& keyPath, const std::u16string& name, uint32_t value);
// Removes the key with all its subkeys and values; true when it is gone.
bool RegistryDeleteKey(const std::u16string& keyPath);

// A serial device as port discovery presents it under "Drivers\BuiltIn":
// the device path that "COM<index>:" opens. Keys in the file win over devices
// found on the machine. False when no device has that index.
bool ResolveComPort(int index, std::string* devicePath);

}  // namespace platform

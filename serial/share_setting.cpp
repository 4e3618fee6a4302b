#include "serial/share_setting.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>

#include "logging/receiver_share.h"
#include "serial/settings.h"

namespace trelvix {

bool StartShareOnPort(uint16_t port, char* error, size_t errorSize) {
    const int32_t address = ReadSetting(u"ShareAddress");
    const uint32_t host = address == -1 ? 0x7F000001u : static_cast<uint32_t>(address);
    return StartShare(host, port, error, errorSize);
}

bool StartConfiguredShare(const char* option, char* error, size_t errorSize) {
    if (option != nullptr) return StartShareFrom(option, error, errorSize);
    const int32_t port = ReadSetting(u"SharePort");
    if (port < 0 || port > 65535) return true;
    return StartShareOnPort(static_cast<uint16_t>(port), error, errorSize);
}

size_t FormatShareStatus(char* text, size_t size) {
    ShareStatus share;
    ReadShareStatus(&share);
    if (size > 0) text[0] = 0;
    if (!share.running) return 0;
    const int n =
        std::snprintf(text, size, "sharing on %s, %d clients", share.address, share.clients);
    return n < 0 ? 0 : std::min(static_cast<size_t>(n), size > 0 ? size - 1 : 0);
}

}  // namespace trelvix

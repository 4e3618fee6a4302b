#include "platform/system_error.h"

#include <cstring>

namespace platform {

namespace {
thread_local uint32_t lastError = 0;
}

uint32_t GetLastError() {
    return lastError;
}
void SetLastError(uint32_t code) {
    lastError = code;
}

std::string SystemMessageText(uint32_t code) {
    char buffer[256];
    // GNU strerror_r returns the text (possibly not in buffer).
    const char* text = strerror_r(static_cast<int>(code), buffer, sizeof buffer);
    return text != nullptr ? std::string(text) : std::string("Unknown error");
}

}  // namespace platform

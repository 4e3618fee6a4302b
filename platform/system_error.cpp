#include "platform/system_error.h"

#include <cstdio>
#include <cstring>

namespace trelvix::platform {

namespace {
thread_local uint32_t lastError = 0;
thread_local char lastDetail[256] = "";
}  // namespace

uint32_t GetLastError() {
    return lastError;
}
void SetLastError(uint32_t code) {
    lastError = code;
    lastDetail[0] = 0;
}
void SetLastErrorDetail(uint32_t code, const char* detail) {
    lastError = code;
    std::snprintf(lastDetail, sizeof lastDetail, "%s", detail != nullptr ? detail : "");
}

std::string LastErrorText() {
    return SystemMessageText(lastError) + lastDetail;
}

std::string SystemMessageText(uint32_t code) {
    char buffer[256];
    // GNU strerror_r returns the text (possibly not in buffer).
    const char* text = strerror_r(static_cast<int>(code), buffer, sizeof buffer);
    return text != nullptr ? std::string(text) : std::string("Unknown error");
}

}  // namespace trelvix::platform

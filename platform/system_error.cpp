#include "platform/system_error.h"

#include <cstdio>
#include <cstring>

namespace trelvix::platform {

namespace {
thread_local uint32_t gLastError = 0;
thread_local char gLastDetail[256] = "";
thread_local ErrorDetailFinder gDetailFinder = nullptr;
thread_local uint64_t gDetailArgument = 0;
}  // namespace

uint32_t GetLastError() {
    return gLastError;
}
void SetLastError(uint32_t code) {
    gLastError = code;
    gLastDetail[0] = 0;
    gDetailFinder = nullptr;
}
void SetLastErrorDetail(uint32_t code, const char* detail) {
    gLastError = code;
    std::snprintf(gLastDetail, sizeof gLastDetail, "%s", detail != nullptr ? detail : "");
    gDetailFinder = nullptr;
}
void SetLastErrorDeferredDetail(uint32_t code, ErrorDetailFinder find, uint64_t argument) {
    gLastError = code;
    gLastDetail[0] = 0;
    gDetailFinder = find;
    gDetailArgument = argument;
}

std::string LastErrorText() {
    if (gDetailFinder != nullptr) {
        const ErrorDetailFinder find = gDetailFinder;
        gDetailFinder = nullptr;
        std::snprintf(gLastDetail, sizeof gLastDetail, "%s", find(gDetailArgument).c_str());
    }
    return SystemMessageText(gLastError) + gLastDetail;
}

std::string SystemMessageText(uint32_t code) {
    char buffer[256];
    // GNU strerror_r returns the text (possibly not in buffer).
    const char* text = strerror_r(static_cast<int>(code), buffer, sizeof buffer);
    return text != nullptr ? std::string(text) : std::string("Unknown error");
}

}  // namespace trelvix::platform

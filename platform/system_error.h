// The calling thread's last system error and its message text.
#pragma once

#include <cstdint>
#include <string>

namespace platform {

// The error code of the calling thread's last failed platform call (an errno
// value on this system; 0 when none).
uint32_t GetLastError();
void SetLastError(uint32_t code);
// The system's message text for an error code ("No such file or directory").
std::string SystemMessageText(uint32_t code);

}  // namespace platform

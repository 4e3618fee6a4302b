// The calling thread's last system error and its message text.
#pragma once

#include <cstdint>
#include <string>

namespace trelvix::platform {

// The error code of the calling thread's last failed platform call (an errno
// value on this system; 0 when none).
uint32_t GetLastError();
// Sets the last error code; any detail of the previous error goes.
void SetLastError(uint32_t code);
// Sets the last error code together with what its message alone does not
// tell, such as who holds a busy device (" (held by gpsd, pid 812)").
void SetLastErrorDetail(uint32_t code, const char* detail);
// Sets the last error code with a detail that costs time to find (who holds a
// busy device): `find` is called with `argument` only when the error's text is
// asked for, at most once, and what it returns becomes the detail. An error
// whose text nobody shows costs nothing.
using ErrorDetailFinder = std::string (*)(uint64_t argument);
void SetLastErrorDeferredDetail(uint32_t code, ErrorDetailFinder find, uint64_t argument);
// The text shown for the last error: the system's message for its code,
// followed by its detail if it has one.
std::string LastErrorText();
// The system's message text for an error code ("No such file or directory").
std::string SystemMessageText(uint32_t code);

}  // namespace trelvix::platform

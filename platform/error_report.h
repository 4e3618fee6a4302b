// The one way a failed system call is reported: a message box with the
// system's text for the calling thread's last error, captioned with the name
// of the call. Any layer may report; nothing else travels up.
#pragma once

namespace trelvix {

// Shows the system's message text for the calling thread's last error in a
// message box (information icon, OK) with the given caption; the text carries
// any detail the failing call added (platform::LastErrorText).
void ReportError(const char16_t* caption);
void ReportError8(const char* caption);

}  // namespace trelvix

// The one way a failed system call is reported: a message box with the
// system's text for the calling thread's last error, captioned with the name
// of the call. Any layer may report; nothing else travels up.
#pragma once

#include <string>

namespace trelvix {

// Shows the system's message text for the calling thread's last error in a
// message box (information icon, OK) with the given caption; the text carries
// any detail the failing call added (platform::LastErrorText).
void ReportError(const char16_t* caption);
void ReportError8(const char* caption);

// The break before a box's hint line: CR LF, where the boxes' own texts
// break lines with CR alone. A view shows it as one line break.
constexpr const char* kHintBreak = "\r\n";

// The same box with a line under the system's text (systemText, taken by the
// caller right after the failing call) that tells the user what to do; no
// line when hint is empty (platform/port_hint.h makes the ports' hints).
void ReportErrorWithHint(const char16_t* caption, const std::string& systemText,
                         const std::string& hint);

// A box for standard error (the tools): "caption: text" on one line, the
// caption's own trailing colon not doubled ("Cannot open COM5: No such file
// or directory") and the text's line breaks as blanks; the hint line, after
// the last kHintBreak, on a line of its own indented by two blanks. No final
// line break.
std::string ErrorLines(const std::string& caption, const std::string& text);

}  // namespace trelvix

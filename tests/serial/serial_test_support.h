// What the serial tests share: the message boxes as comparable values, and
// the test driver's ports with the port connection's own pauses and its
// diagnostics report out of the way.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "platform/serial_port.h"
#include "platform/system_error.h"
#include "platform/thread.h"
#include "platform/ui.h"
#include "serial/port_connection.h"

namespace serial_test {

// A message box as a test compares it.
struct Box {
    std::string caption;
    std::string text;
    unsigned style;
    bool operator==(const Box&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const Box& b) {
    return out << "[" << b.caption << "] " << b.text;
}

// Every box since the last look (modal boxes and notices).
inline std::vector<Box> TakeBoxes() {
    std::vector<Box> out;
    for (const auto& b : trelvix::platform::TakeMessageBoxes())
        out.push_back(
            {trelvix::platform::ToUtf8(b.caption), trelvix::platform::ToUtf8(b.text), b.style});
    return out;
}

// An information box with OK.
inline Box Info(const std::string& caption, const std::string& text) {
    return {caption, text, trelvix::platform::MB_OK | trelvix::platform::MB_ICONINFORMATION};
}

// The report of a failed system call.
inline Box SystemError(const std::string& caption, uint32_t error) {
    return Info(caption, trelvix::platform::SystemMessageText(error));
}

// The test driver's ports in place of devices; the open's settling time and
// the close's wait for the reader skipped (they are the port connection's
// pauses, not what the test looks at); no diagnostics report written.
inline void UseQuietTestPorts() {
    using namespace trelvix::platform;
    UseSerialTestDriver(true);
    SetSleepHook([](uint32_t, void*) { std::this_thread::yield(); }, nullptr);
    trelvix::SetCommReportWriter(
        [](const COMMPROP&, const DCB&, const COMMTIMEOUTS&, uint32_t, const COMSTAT&) {});
}

}  // namespace serial_test

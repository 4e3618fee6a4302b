// The serial port diagnostics report: a text file with what the port driver
// says about a port, written each time a port is opened.
#pragma once

#include <cstdint>

#include "platform/serial_port.h"

namespace trelvix {

// Called by the port open with the port's properties, line settings and
// time-outs as the driver reported them, the line-error mask and the port
// status of ClearCommError, before anything was checked or changed.
void WriteCommReport(const platform::COMMPROP& properties, const platform::DCB& state,
                     const platform::COMMTIMEOUTS& timeouts, uint32_t errors,
                     const platform::COMSTAT& status);

}  // namespace trelvix

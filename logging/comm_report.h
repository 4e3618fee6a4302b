// The serial port diagnostics report: a text file with what the port driver
// says about a port, written each time a port is opened.
//
// The file is "<entry>.txt" in the reports folder, $XDG_DATA_HOME/trelvix/
// reports (else ~/.local/share/trelvix/reports; made when missing), where
// <entry> is the text of the Comm Port box (control 1651 of the active
// window) with each colon made a semicolon, and each '/', leading '.' and
// control character made '_', so that the name stays one file in that
// folder. An empty entry writes nothing.
#pragma once

#include <cstdint>
#include <string>

#include "platform/serial_port.h"

namespace trelvix {

// Called by the port open with the port's properties, line settings and
// time-outs as the driver reported them, the line-error mask and the port
// status of ClearCommError, before anything was checked or changed. A file
// that cannot be made is reported ("CreateFile File 2"). UI thread.
void WriteCommReport(const platform::COMMPROP& properties, const platform::DCB& state,
                     const platform::COMMTIMEOUTS& timeouts, uint32_t errors,
                     const platform::COMSTAT& status);

// The reports folder; "" when the user has no home folder.
std::string CommReportFolder();

}  // namespace trelvix

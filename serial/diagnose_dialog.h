// Dialog 310, "Diagnose", opened by the communication dialog's "Diagnose":
// the port doctor (serial/doctor.h) on the port and rate chosen there, its
// checklist filled in as the checks come out.
#pragma once

#include <cstdint>

namespace trelvix {

// Opens the dialog and starts the checks on COM<port>: at baudRate (0: the
// port's own rate). UI thread.
void OpenDiagnoseDialog(int port, uint32_t baudRate);

// Plugs the dialog's logic into the control model (start-up).
void InstallDiagnoseDialog();

}  // namespace trelvix

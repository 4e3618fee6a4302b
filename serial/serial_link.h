// What the program's shell calls to bring the serial link up and down.
//
// Start-up, in this order: InstallAllHooks (the layers plugged together, the
// communication dialog's logic among them), then, once the main window has
// been painted for the first time, StartSerialLink. Shutdown: StopSerialLink
// before the window and its dialogs go. In between, the menu command "Comm"
// calls OpenCommDialog (serial/comm_dialog.h).
#pragma once

namespace trelvix {

// The deferred start-up: reads the settings (LoadSettings), then creates the
// transmit queue's write event and the writer thread (StartWriterThread,
// which reports "CreateEvent" / "CreateWriteThread" on failure; the program
// goes on without a writer). UI thread.
void StartSerialLink();

// Shutdown, in this order: closes the port and waits for its reader thread
// (StopPort), closes the raw log (CloseRawLog), then wakes the writer thread
// and waits for it to end (StopWriterThread). Afterwards no thread of the
// link runs. Safe to call when nothing was started, and more than once. UI
// thread.
void StopSerialLink();

}  // namespace trelvix

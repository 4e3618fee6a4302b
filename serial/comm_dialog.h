// The communication dialog (dialog 165): where the user opens a port or lets
// the program find one, and sees the link statistics.
#pragma once

namespace trelvix {

// Writes the link statistics text into control 1658 of the window in front,
// when that window has it. The framer calls it every 500 bytes (on the thread
// that feeds the framer, the reader thread) once InstallCommDialog has
// plugged it in.
void ShowLinkStatistics();

// Plugs the dialog's statistics text into the framer and the dialog's logic
// into the control model (start-up).
void InstallCommDialog();

// Command "Comm": opens dialog 165 in the control model (UI thread) and makes
// it the active dialog; the dialog ends when the user closes it (Closing),
// which also clears ActiveDialog. Ending it does not close the port.
void OpenCommDialog();

}  // namespace trelvix

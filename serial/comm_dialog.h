// The communication dialog (dialog 165): where the user opens a port or lets
// the program find one, sees the link statistics and opens the raw log.
//
// Every wait of the dialog is a one-shot timer of dialog 165, so the UI
// thread never sleeps: "Open" polls ProtocolMode up to kOpenPolls times every
// kCommPollMs ms, each rate of a detection run up to kRatePolls times, and
// "Close" pauses kClosePauseMs ms before the port can be opened again. While
// one of these runs the dialog is busy: it shows every change (the lists move
// through the ports and rates tried) but takes no input and cannot be closed.
#pragma once

namespace trelvix {

// Dialog 165's timers (apart from its control IDs).
constexpr int kCommPollTimer = 1;   // the polls of "Open" and of detection
constexpr int kCommPauseTimer = 2;  // the pause after "Close"
constexpr unsigned kCommPollMs = 50;
constexpr unsigned kClosePauseMs = 500;
constexpr int kOpenPolls = 100;  // 5 seconds
constexpr int kRatePolls = 30;   // 1.5 seconds per rate

// Writes the link statistics text into control 1658 of the window in front,
// when that window has it. The framer calls it every 500 bytes (on the thread
// that feeds the framer, the reader thread) once InstallCommDialog has
// plugged it in.
void ShowLinkStatistics();

// Plugs the dialog's statistics text into the framer and the dialog's logic
// into the control model (start-up).
void InstallCommDialog();

// Command "Comm": opens dialog 165 in the control model (UI thread), fills
// and preselects its lists, shows the protocol and the enabling of the
// current state, and makes it the active dialog; the dialog ends when the
// user closes it (Closing), which also clears ActiveDialog. Ending it does
// not close the port.
void OpenCommDialog();

// "Play log…": the window asks for a log file and plays it in place of a
// port (the view plugs itself in; until then the button does nothing). Called
// on the UI thread while no port is open.
using PlayLogChooser = void (*)(void* context);
void SetPlayLogChooser(PlayLogChooser chooser, void* context);
// The enabling of the port's and the log's controls again, when a log starts
// or stops playing while the dialog is open (UI thread).
void RefreshCommDialog();

// No command under way (program start; tests).
void ResetCommDialog();

}  // namespace trelvix

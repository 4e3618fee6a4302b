// The program's shell, without a window system: the menu commands, the
// deferred start-up on the main window's first paint and the shutdown in
// order. A view (the Qt window, a test) owns the window and calls these on
// the UI thread.
#pragma once

#include "platform/ui.h"

namespace trelvix {

// The About and Help boxes' logic into the control model: each ends when the
// user closes it (Closing), and nothing else is handled. Part of
// InstallAllHooks.
void InstallShellDialogs();

// Menu command 101 to 106. About and Help open dialogs 300 and 301, Comm the
// communication dialog (165), NMEA dialog 100 ("Switch to SiRF Protocol"),
// SiRF the configuration sheet (platform::kConfigSheetWindow and its pages);
// each becomes the active dialog. True when the command asks for the main window to close
// (Exit): the view then closes it, which ends in ShutDownShell.
bool RunMenuCommand(int command);

// Called by the view right after every paint of the main window; the first
// call does the deferred start-up (StartSerialLink): the three settings
// CommPortIdx, BaudrateIdx and SirfBaudrateIdx are read and range-checked,
// the write event and the writer thread are created ("CreateEvent" /
// "CreateWriteThread" on failure, the program goes on without a writer).
void MainWindowPainted();
// Whether the deferred start-up has run.
bool StartUpDone();

// What the window does for the shutdown (each may be nullptr).
struct ShellWindow {
    void (*destroyMenuBar)(void* context);
    // The window of the dialog is destroyed (the model has closed it).
    void (*destroyDialogWindow)(platform::DialogId dialog, void* context);
    // The program's event loop ends with this code.
    void (*quit)(int code, void* context);
    void* context;
};

// The main window is being destroyed: the port is stopped (its reader thread
// has ended), the raw log closed, the share stopped (its clients closed, its
// thread joined) and the writer thread woken and joined (so
// nothing of the program runs on after the event loop), the menu bar
// destroyed, the active dialog closed in the model and its window destroyed,
// the quit posted. UI thread; a second call does nothing.
void ShutDownShell(const ShellWindow& window);
bool ShutDownDone();

// Program-start state: before the first paint, not shut down (tests).
void ResetShell();

}  // namespace trelvix

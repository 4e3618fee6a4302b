#include "app/shell.h"

#include "app/log_player.h"
#include "config/config_sheet.h"
#include "config/protocol_switch.h"
#include "logging/receiver_share.h"
#include "resources/shell.h"
#include "serial/comm_dialog.h"
#include "serial/serial_link.h"

namespace trelvix {

namespace {

// Only the UI thread reads and writes these.
bool gFirstPaint = true;
bool gShutDown = false;

// The About and Help boxes: closing ends them.
void HandleSimpleDialog(platform::DialogId dialog, int, platform::UiEvent event, void*) {
    if (event != platform::UiEvent::Closing) return;
    if (platform::ActiveDialog() == dialog) platform::SetActiveDialog(platform::kNoDialog);
    platform::CloseDialog(dialog);
}

void OpenSimpleDialog(const DialogTemplate& dialog) {
    platform::OpenDialogFromTemplate(dialog);
    platform::SetActiveDialog(dialog.id);
}

}  // namespace

void InstallShellDialogs() {
    platform::RegisterDialogHandler(kAboutDialog, HandleSimpleDialog, nullptr);
    platform::RegisterDialogHandler(kHelpDialog, HandleSimpleDialog, nullptr);
}

bool RunMenuCommand(int command) {
    switch (command) {
        case kAboutCommand:
            OpenSimpleDialog(kAboutDialogTemplate);
            // The version this build is, as --version says it.
            platform::SetControlText8(kAboutDialog, kAboutVersionControl,
                                      "Trelvix Version " TRELVIX_VERSION);
            return false;
        case kHelpCommand:
            OpenSimpleDialog(kHelpDialogTemplate);
            return false;
        case kCommCommand:
            OpenCommDialog();
            return false;
        case kNmeaCommand:
            OpenSwitchToSirfDialog();
            return false;
        case kSirfCommand:
            ShowConfigSheet();
            return false;
        case kExitCommand:
            return true;
        default:
            return false;
    }
}

void MainWindowPainted() {
    if (!gFirstPaint) return;
    gFirstPaint = false;
    StartSerialLink();
}

bool StartUpDone() {
    return !gFirstPaint;
}

void ShutDownShell(const ShellWindow& window) {
    if (gShutDown) return;
    gShutDown = true;
    // The port (its reader thread ended), the raw log, then the writer thread
    // woken and joined: nothing of the link runs on after this. A log playing
    // in place of the port ends first, with its reader.
    StopLogPlay();
    StopSerialLink();
    // Its clients go once no byte can come for them.
    StopShare();
    if (window.destroyMenuBar != nullptr) window.destroyMenuBar(window.context);
    const platform::DialogId active = platform::ActiveDialog();
    if (active != platform::kNoDialog) {
        platform::SetActiveDialog(platform::kNoDialog);
        // The sheet's pages are dialogs of their own: they close with it.
        if (active == platform::kConfigSheetWindow)
            CloseConfigSheet();
        else
            platform::CloseDialog(active);
        if (window.destroyDialogWindow != nullptr)
            window.destroyDialogWindow(active, window.context);
    }
    if (window.quit != nullptr) window.quit(0, window.context);
}

bool ShutDownDone() {
    return gShutDown;
}

void ResetShell() {
    gFirstPaint = true;
    gShutDown = false;
}

}  // namespace trelvix

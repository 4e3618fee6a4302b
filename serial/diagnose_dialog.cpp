/*
 * Drives the port doctor from dialog 310. A start runs the quick checks at once, then a 50 ms
 * timer steps the listening checks; each tick redraws the whole checklist and arms the next one
 * until the run is over. Meanwhile the communication dialog is busy and the button that repeats
 * the run is disabled. The findings stay with the doctor; only the request is held here.
 */
#include "serial/diagnose_dialog.h"

#include <string>

#include "platform/ui.h"
#include "resources/comm_dialog.h"
#include "resources/diagnose_dialog.h"
#include "resources/resource_ids.h"
#include "serial/doctor.h"

namespace trelvix {

namespace {

constexpr int kStepTimer = 1;
constexpr unsigned kStepMs = 50;

DoctorRequest gRequest;  // UI thread

void SetText(int control, const std::string& text) {
    platform::SetControlText(kDiagnoseDialog, control, platform::FromUtf8(text).c_str());
}

// The checklist as the doctor has it now.
void ShowChecklist() {
    SetText(kDiagnosePortControl, DoctorHeading());
    std::string remedy;
    for (int i = 0; i < kDoctorCheckCount; ++i) {
        const DoctorFinding& f = DoctorResult(static_cast<DoctorCheck>(i));
        SetText(kDiagnoseFirstResultControl + i,
                f.result == CheckResult::NotRun ? "" : DoctorResultWord(f.result));
        SetText(kDiagnoseFirstFindingControl + i,
                f.result == CheckResult::Running ? "checking..." : f.finding);
        // A run stops at its first failure and an OK finding carries no remedy, so at most one
        // check sets this.
        if (!f.remedy.empty()) remedy = f.remedy;
    }
    if (remedy.empty() && DoctorAllOk()) remedy = "Nothing: the receiver works on this port.";
    if (remedy.empty() && DoctorRunning()) remedy = "Wait for the checks that listen to the port.";
    SetText(kDiagnoseRemedyControl, remedy);
}

// The communication dialog takes no input while the doctor uses the port.
void SetRunning(bool running) {
    if (platform::DialogIsOpen(kCommDialog)) platform::SetDialogBusy(kCommDialog, running);
    platform::EnableControl(kDiagnoseDialog, kDiagnoseAgainButton, !running);
}

void Start() {
    StartDoctor(gRequest);
    ShowChecklist();
    const bool running = DoctorRunning();
    SetRunning(running);
    // Not armed when a quick check has already failed: the run is over and there is nothing left
    // to step.
    if (running) platform::StartTimer(kDiagnoseDialog, kStepTimer, kStepMs);
}

void Step() {
    const bool done = StepDoctor();
    ShowChecklist();
    if (done) {
        SetRunning(false);
        return;
    }
    platform::StartTimer(kDiagnoseDialog, kStepTimer, kStepMs);
}

void HandleDiagnoseDialog(platform::DialogId dialog, int control, platform::UiEvent event, void*) {
    switch (event) {
        case platform::UiEvent::Closing:
            // The timer goes first so that no tick follows the close. StopDoctor then closes a
            // port the doctor opened before the communication dialog takes input again.
            platform::StopTimer(dialog, kStepTimer);
            StopDoctor();
            SetRunning(false);
            platform::CloseDialog(dialog);
            if (platform::DialogIsOpen(kCommDialog)) platform::SetActiveDialog(kCommDialog);
            return;
        case platform::UiEvent::Clicked:
            if (control == kDiagnoseAgainButton && !DoctorRunning()) Start();
            return;
        case platform::UiEvent::Timer:
            if (control == kStepTimer) Step();
            return;
        default:
            return;
    }
}

}  // namespace

void OpenDiagnoseDialog(int port, uint32_t baudRate) {
    // Kept for the button that repeats the run with the same port and rate; the waits go back to
    // the defaults of DoctorRequest.
    gRequest = {};
    gRequest.port = port;
    gRequest.baudRate = baudRate;
    if (!platform::DialogIsOpen(kDiagnoseDialog))
        platform::OpenDialogFromTemplate(kDiagnoseDialogTemplate);
    Start();
}

void InstallDiagnoseDialog() {
    platform::RegisterDialogHandler(kDiagnoseDialog, HandleDiagnoseDialog, nullptr);
}

}  // namespace trelvix

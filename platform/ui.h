// The user-interface services the program's logic calls on, as a control
// model that any view can render and drive.
//
// Every dialog (and the configuration sheet's window) is identified by its
// resource number; its controls by their control IDs. The model holds, per
// control, its text, selection, check state, enabled flag, list items and a
// version that counts its changes. The dialogs are modal: at most one is in
// front (ActiveDialog).
//
// The binding runs both ways:
// - Logic -> view. The logic writes into the model from any thread (the reader
//   thread fills controls while the UI thread reads them). A write that
//   changes nothing tells nobody. A write that changes something marks the
//   control dirty and, when nothing was dirty before, wakes the view once
//   (SetWakeHandler); the view drains the dirty controls on the UI thread
//   (DrainDirtyControls), however many writes came in between. Writes never
//   wait for a view, and those of texts, numbers, selections, checks and
//   enabled flags allocate nothing, so the reader thread can neither block
//   on the UI thread nor allocate through them.
// - View -> logic. Each dialog's logic registers one handler
//   (RegisterDialogHandler) and receives what the user did as a UiEvent on
//   the UI thread (SendCommand). A view, a test or any other front end acts
//   as the user through the User* helpers: they change the control as the
//   user did, without echoing that change back to the view, then send the
//   event.
//
// Message boxes raised on the UI thread are modal and return the answer.
// Boxes raised on any other thread (the reader and writer threads' reports)
// are OK-only notices: posted to a bounded queue that the view drains on the
// UI thread (DrainNotices), so the raising thread goes on at once.
//
// The UI thread is the thread that called SetUiThread (start-up does); until
// one has, the first thread that opens a dialog, installs a message box
// handler or a wake handler takes the role. While no thread has it, every
// thread counts as the UI thread (no view is there to wait on).
//
// Every hook (wake handler, control observer, message box handler, dialog
// handlers) is installed as one (function, context) pair: a call never sees
// the new function with the old context. Replacing or removing a hook
// returns only when no call into the old pair is still running (a call on
// the replacing thread itself excepted), so its context may be freed then.
// A hook must therefore never wait for a thread that may be replacing it.
//
// Writing to a dialog that is not open, or to a control the dialog does not
// have, does nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "resources/dialog_template.h"

namespace trelvix::platform {

using DialogId = int;
constexpr DialogId kNoDialog = 0;
// The configuration sheet's own window (the property sheet around the pages).
constexpr DialogId kConfigSheetWindow = 1;

constexpr size_t kControlTextUnits = 256;

// The control kinds, styles and specs of dialog templates.
using trelvix::ControlKind;
using trelvix::ControlSpec;
using trelvix::DialogTemplate;

// Check states, as the three-state check boxes use them.
constexpr int kUnchecked = 0;
constexpr int kChecked = 1;
constexpr int kIndeterminate = 2;

// --- the UI thread ----------------------------------------------------------
// Names the calling thread as the UI thread (start-up; tests).
void SetUiThread();
// True on the UI thread, and on every thread while none is named.
bool OnUiThread();

// --- dialogs (UI thread) ---------------------------------------------------
// Opens a dialog with its controls (replacing an open dialog of the same id).
void OpenDialog(DialogId dialog, const char16_t* caption, const ControlSpec* controls,
                size_t count);
// Opens the dialog of a template, with its caption and controls.
void OpenDialogFromTemplate(const DialogTemplate& dialog);
// The template's size in dialog units, for the view ({0, 0} when the dialog
// was opened without one).
void DialogSize(DialogId dialog, int* width, int* height);
void CloseDialog(DialogId dialog);
bool DialogIsOpen(DialogId dialog);

// The dialog or sheet most recently initialised; kNoDialog when none.
void SetActiveDialog(DialogId dialog);
DialogId ActiveDialog();

// The page showing in the configuration sheet (set by the sheet).
void SetShowingConfigPage(DialogId page);
// The page showing in the open sheet, or kNoDialog when the active dialog is
// not the sheet (or the sheet or page is closed).
DialogId CurrentConfigPage();

// --- control writes by the logic (any thread) ------------------------------
void SetControlText(DialogId dialog, int control, const char16_t* text);
// Text in the system's 8-bit code page.
void SetControlText8(DialogId dialog, int control, const char* text);
// Sets the text to the number in decimal.
void SetControlNumber(DialogId dialog, int control, uint32_t value, bool isSigned);
// -1 or a position past the items: none. A combo box's text follows.
void SetControlSelection(DialogId dialog, int control, int index);
void SetControlCheck(DialogId dialog, int control, int state);
void EnableControl(DialogId dialog, int control, bool enabled);
// List items of combo and list boxes (UI thread; allocates).
void AddControlItem(DialogId dialog, int control, const char16_t* text);
void ClearControlItems(DialogId dialog, int control);
// Inserts an item at position (0 = first); -1 or the item count appends.
// False when there is no such control or the position is past the end. A
// selection at or after the position moves down with its item.
bool InsertControlItem(DialogId dialog, int control, int position, const char16_t* text);
// Deletes the item at position; false when there is none. Deleting the
// selected item leaves nothing selected (and a combo box's text empty).
bool DeleteControlItem(DialogId dialog, int control, int position);

// --- control reads (any thread) -------------------------------------------
bool HasControl(DialogId dialog, int control);
// Copies the text (cut at cap - 1) and returns its length; 0 when no control.
size_t GetControlText(DialogId dialog, int control, char16_t* out, size_t cap);
std::u16string ControlText(DialogId dialog, int control);
// The dialog's integer reader: the control's text read as one signed decimal
// integer by ReadWholeInteger (platform/text.h), blanks and a sign allowed.
// ok = false, and 0, when there is no such control or the text is not an
// integer ("12abc", "1e2", "" and numbers beyond 32 bits among them).
int32_t GetControlNumber(DialogId dialog, int control, bool* ok);
int GetControlSelection(DialogId dialog, int control);  // -1: none
int GetControlCheck(DialogId dialog, int control);
bool ControlEnabled(DialogId dialog, int control);
std::vector<std::u16string> ControlItems(DialogId dialog, int control);
// Length in code units of the item's text; -1 when there is no such item.
int ControlItemLength(DialogId dialog, int control, int position);
std::u16string DialogCaption(DialogId dialog);
std::vector<ControlSpec> DialogControls(DialogId dialog);  // ids/kinds/places
// How many changes the control has had since its dialog opened (control 0:
// the dialog's own changes since the model started); 0 when there is none.
uint32_t ControlVersion(DialogId dialog, int control);

// --- logic -> view: dirty controls and the wake-up ------------------------
// What changed in a dirty control since the view last drained it.
constexpr unsigned kChangedText = 0x01;
constexpr unsigned kChangedSelection = 0x02;
constexpr unsigned kChangedCheck = 0x04;
constexpr unsigned kChangedEnabled = 0x08;
constexpr unsigned kChangedItems = 0x10;
// Control 0: the dialog opened, closed or became or stopped being active.
constexpr unsigned kChangedDialog = 0x20;

struct DirtyControl {
    DialogId dialog;
    int control;       // 0: the dialog itself
    uint32_t version;  // ControlVersion as drained
    unsigned changes;  // kChanged* bits
};
// Lists each dirty (dialog, control) once, dialog entries before the
// dialog's controls, and makes them clean; returns how many it listed. The
// view reads the current values while visit runs (outside the model's
// lock). Changes the view made itself through the User* helpers are not
// listed. UI thread.
using DirtyVisitor = void (*)(const DirtyControl& dirty, void* context);
size_t DrainDirtyControls(DirtyVisitor visit, void* context);

// Why the view is woken.
constexpr unsigned kWakeControls = 0x1;  // a control became dirty: DrainDirtyControls
constexpr unsigned kWakeRepaint = 0x2;   // the main window wants a paint: TakeRepaintRequest
constexpr unsigned kWakeNotices = 0x4;   // a notice was posted: DrainNotices
constexpr unsigned kWakeTimers = 0x8;    // a timer was armed: TakeTimerRequests
// The view's wake-up, called from whichever thread made the change, outside
// the model's lock: at most once per reason until the view has drained that
// reason. It must return at once (post one event to the UI thread; an
// eventfd or pipe write does so without allocating). What was pending before
// the handler was installed wakes nobody: drain once after installing.
using WakeHandler = void (*)(unsigned reasons, void* context);
void SetWakeHandler(WakeHandler handler, void* context);

// The logic's hook, for the logic and tests: called after every write that
// changed a control, whoever made it (the view too), on the writing thread,
// outside the model's lock. dialog/control are what changed; control 0
// means the whole dialog (opened, closed, or the active dialog changed).
using ControlObserver = void (*)(DialogId dialog, int control, void* context);
void SetControlObserver(ControlObserver observer, void* context);

// --- view -> logic: commands --------------------------------------------------
enum class UiEvent : uint8_t {
    Clicked,           // a push button
    SelectionChanged,  // a list's or combo box's selection
    TextEdited,        // an edit field's text
    CheckChanged,      // a check box's or radio button's state
    PageActivated,     // control 0: the page came to the front of the sheet
    Apply,             // control 0: the sheet's OK/apply reached the page
    Closing,           // control 0: the user asks to close the dialog
    Stop,              // control 0: the user asks a stoppable busy dialog to stop
    Timer,             // control: the id of a timer of the dialog that fired
};

// A dialog's logic. Runs on the UI thread. What it decides shows in the
// model: a Closing handler that agrees closes the dialog (CloseDialog).
using DialogHandler = void (*)(DialogId dialog, int control, UiEvent event, void* context);
// One handler per dialog; nullptr removes it. False when the table of
// handlers is full.
bool RegisterDialogHandler(DialogId dialog, DialogHandler handler, void* context);
// Hands the event to the dialog's handler. False (nothing called) off the UI
// thread, when the dialog is not open or is busy (Stop excepted, see
// SetDialogBusy), when control is neither 0 nor one of its controls, or when
// it has no handler. Stop goes only to a stoppable busy dialog.
bool SendCommand(DialogId dialog, int control, UiEvent event);

// Acting as the user (views and tests, UI thread): change the control as the
// user did, then SendCommand the matching event. The change reaches the
// model, the control observer and the logic but is not listed for the view
// by DrainDirtyControls. Refused (false, nothing changed) off the UI thread
// and for a dialog that is not open or is busy, or a control that is missing
// or disabled; otherwise true, handler or not.
bool UserClick(DialogId dialog, int control);                           // Clicked
bool UserEditText(DialogId dialog, int control, const char16_t* text);  // TextEdited
bool UserSelect(DialogId dialog, int control, int index);               // SelectionChanged
bool UserSetCheck(DialogId dialog, int control, int state);             // CheckChanged

// --- timers and busy dialogs (UI thread) -----------------------------------
// Logic that must wait on the UI thread (the polls of "Open" and of port
// detection) does not sleep there: it arms a one-shot timer and carries on
// when the dialog's handler receives UiEvent::Timer with the timer's id as
// control. The view runs each armed timer (kWakeTimers, TakeTimerRequests)
// and calls FireTimer when it is due; tests and other front ends call
// FireTimer themselves, whenever they choose. Timer ids are the logic's own
// numbers (not 0), apart from control IDs. Closing the dialog disarms its
// timers.
//
// Arms (or re-arms, replacing the earlier time) timer of the open dialog.
// False off the UI thread or when the dialog is not open.
bool StartTimer(DialogId dialog, int timer, unsigned milliseconds);
void StopTimer(DialogId dialog, int timer);
bool TimerArmed(DialogId dialog, int timer);
struct TimerRequest {
    DialogId dialog;
    int timer;
    unsigned milliseconds;
    uint32_t serial;  // names this arming: FireTimer with an older serial does nothing
};
// Lists each arming since the last call once (UI thread); returns the count.
using TimerVisitor = void (*)(const TimerRequest& request, void* context);
size_t TakeTimerRequests(TimerVisitor visit, void* context);
// Delivers the timer to its dialog's handler when it is armed (with this
// serial; 0: whichever arming), disarming it first. True when delivered.
bool FireTimer(DialogId dialog, int timer, uint32_t serial = 0);
// The program's own timers, of no dialog (a wait that outlives the dialog
// that began it, such as the follow after a protocol switch): armed like a
// dialog's, listed to the view with dialog kNoDialog, and delivered by
// FireTimer(kNoDialog, timer) to fired(timer) on the UI thread. StopTimer
// and TimerArmed take kNoDialog. False off the UI thread or without fired.
bool StartProgramTimer(int timer, unsigned milliseconds, void (*fired)(int timer));

// A busy dialog (a detection run) goes on showing every change but takes no
// input: the User* helpers and SendCommand refuse everything but timers, so
// it cannot be closed either. A stoppable one (a port search) also takes
// UiEvent::Stop on control 0, which a view sends for its Stop button, Escape
// and the window's close button. The view learns of the change as a dialog
// change (control 0) and reads DialogBusy and DialogStoppable.
void SetDialogBusy(DialogId dialog, bool busy, bool stoppable = false);
bool DialogBusy(DialogId dialog);
// Busy and stoppable.
bool DialogStoppable(DialogId dialog);

// --- main window ----------------------------------------------------------
// Asks for a repaint of the main window without erasing (any thread). Requests
// merge: many before a paint wake the view once.
void RequestRepaint();
// The view, before it paints: true when a request came since the last call.
bool TakeRepaintRequest();
uint32_t RepaintRequests();  // how many requests were made (tests)

// --- message boxes --------------------------------------------------------
constexpr unsigned MB_OK = 0x0;
constexpr unsigned MB_OKCANCEL = 0x1;
constexpr unsigned MB_YESNO = 0x4;
constexpr unsigned MB_ICONQUESTION = 0x20;
constexpr unsigned MB_ICONEXCLAMATION = 0x30;
constexpr unsigned MB_ICONINFORMATION = 0x40;
constexpr unsigned MB_DEFBUTTON2 = 0x100;  // the second button (No) is the default
constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;
constexpr int IDYES = 6;
constexpr int IDNO = 7;

// Shows a message box owned by owner (kNoDialog: owned by nothing). On the UI
// thread it is modal and returns the answer. On any other thread it is posted
// as a notice and IDOK is returned at once: such callers raise OK-only boxes.
int MessageBoxOwned(DialogId owner, const char16_t* text, const char16_t* caption, unsigned style);
// The same, owned by the active window (ActiveDialog when raised).
int MessageBox(const char16_t* text, const char16_t* caption, unsigned style);
int MessageBox8(const char* text, const char* caption, unsigned style);  // code page texts

// The view's modal box, called on the UI thread. Without one the model
// records each box and answers with the next scripted answer (or OK / Yes
// when none is left).
using MessageBoxHandler = int (*)(const char16_t* text, const char16_t* caption, unsigned style,
                                  DialogId owner, void* context);
void SetMessageBoxHandler(MessageBoxHandler handler, void* context);

// Posted notices: at most kNoticeCapacity wait; a notice past that is dropped
// and counted. Texts are cut to kNoticeTextUnits - 1, captions to
// kNoticeCaptionUnits - 1 code units.
constexpr size_t kNoticeCapacity = 16;
constexpr size_t kNoticeTextUnits = 512;
constexpr size_t kNoticeCaptionUnits = 128;
// Shows (UI thread) the waiting notices one by one, oldest first, each
// removed from the queue before show runs; returns how many it showed.
using NoticeHandler = void (*)(const char16_t* text, const char16_t* caption, unsigned style,
                               DialogId owner, void* context);
size_t DrainNotices(NoticeHandler show, void* context);
uint32_t DroppedNotices();  // since the start
// Posts an OK-only notice owned by the active window from any thread, the UI
// thread included: the view shows it when it drains its notices, and the
// caller goes on at once (a modal box could come at a moment that must not
// wait, such as inside a save).
void PostNoticeBox(const char16_t* text, const char16_t* caption, unsigned style);
// True while a view has its wake handler installed: notices posted then are
// shown in its window. Programs without a window say the same on standard
// error instead.
bool ViewAttached();

// Tests without a view.
struct RecordedMessageBox {
    std::u16string text;
    std::u16string caption;
    unsigned style;
    DialogId owner;
    bool posted;  // a notice from another thread, not a modal box
};
void ScriptMessageBoxAnswer(int answer);
// Every box since the last call, in the order raised: the modal boxes the
// script answered and the notices still queued (which it drains).
std::vector<RecordedMessageBox> TakeMessageBoxes();

// --- the save-file dialog -----------------------------------------------------
// The user names a file to write. The request carries the file types offered
// (in order), the one preselected, the proposed name and the default
// extension. The dialog itself never asks before overwriting: the logic asks
// with its own message box once a name is chosen (a view sets its dialog not
// to confirm, e.g. QFileDialog::DontConfirmOverwrite).
struct FileType {
    const char16_t* description;  // "NMEA Text (*.txt)"
    const char16_t* pattern;      // "*.txt"
};
constexpr size_t kFileNameUnits = 260;
struct SaveFileRequest {
    DialogId owner;  // ActiveDialog when shown
    const FileType* types;
    size_t typeCount;
    size_t selectedType;                // 0 = the first type
    const char16_t* defaultExtension;   // without the dot: "log"
    char16_t fileName[kFileNameUnits];  // in: the proposed name; out: the chosen path
};
// The view's modal dialog, called on the UI thread: true with the chosen
// path in request.fileName (at most kFileNameUnits - 1 units), false when the
// user cancelled. Without one the model records the request and answers with
// the next scripted answer (cancel when none is left).
using SaveFileHandler = bool (*)(SaveFileRequest& request, void* context);
void SetSaveFileHandler(SaveFileHandler handler, void* context);
// Shows the dialog, owned by the active window (UI thread only: false
// elsewhere). True when the user chose a file: its path is in
// request.fileName, with "." and the default extension added when the last
// part of the name has no extension.
bool ShowSaveFileDialog(SaveFileRequest& request);

// Tests without a view.
struct RecordedSaveFile {
    DialogId owner;
    std::vector<std::u16string> descriptions;
    std::vector<std::u16string> patterns;
    size_t selectedType;
    std::u16string defaultExtension;
    std::u16string proposedName;
};
// The next dialog answers with this path; nullptr: the next one is cancelled.
void ScriptSaveFileAnswer(const char16_t* path);
// Every save-file dialog the script answered since the last call.
std::vector<RecordedSaveFile> TakeSaveFileRequests();

// Back to the start state: no dialogs, no hooks, no handlers, no boxes or
// notices, no UI thread, counters 0. Waits for hook calls still running.
void ResetUi();

// UTF-8 helpers for tests and views.
std::string ToUtf8(const std::u16string& text);
std::u16string FromUtf8(const std::string& text);

}  // namespace trelvix::platform

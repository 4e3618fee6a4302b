// The user-interface services the program's logic calls on, as a control
// model that any view can render.
//
// Every dialog (and the configuration sheet's window) is identified by its
// resource number; its controls by their control IDs. The model holds, per
// control, its text, selection, check state, enabled flag and list items.
// The logic writes into the model from any thread (the reader thread fills
// controls while the UI thread reads them); a view registers an observer and
// is told which control changed. Writes never wait for a view, so the reader
// thread can never block on the UI thread through a control write.
//
// Writing to a dialog that is not open, or to a control the dialog does not
// have, does nothing. Writes to existing controls allocate nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace platform {

using DialogId = int;
constexpr DialogId kNoDialog = 0;
// The configuration sheet's own window (the property sheet around the pages).
constexpr DialogId kConfigSheetWindow = 1;

constexpr size_t kControlTextUnits = 256;

enum class ControlKind : uint8_t {
    Label,        // static text
    Edit,         // edit field (single or multi-line)
    Button,       // push button
    CheckBox,     // two- or three-state check box
    RadioButton,  // radio button
    ComboBox,     // drop-down list, possibly with an edit field
    ListBox,
    Group,  // group frame
};

// Check states, as the three-state check boxes use them.
constexpr int kUnchecked = 0;
constexpr int kChecked = 1;
constexpr int kIndeterminate = 2;

struct ControlSpec {
    int id;  // control ID; 0 or -1 for controls nobody addresses
    ControlKind kind;
    const char16_t* text;  // initial text (may be nullptr)
    bool enabled = true;
    int x = 0, y = 0, w = 0, h = 0;  // place in dialog units (for views)
    unsigned style = 0;              // view hints (multi-line, read-only, ...)
};

// --- dialogs (UI thread) ---------------------------------------------------
// Opens a dialog with its controls (replacing an open dialog of the same id).
void OpenDialog(DialogId dialog, const char16_t* caption, const ControlSpec* controls,
                size_t count);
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

// --- control writes (any thread) ------------------------------------------
void SetControlText(DialogId dialog, int control, const char16_t* text);
// Text in the system's 8-bit code page.
void SetControlText8(DialogId dialog, int control, const char* text);
// Sets the text to the number in decimal.
void SetControlNumber(DialogId dialog, int control, uint32_t value, bool isSigned);
void SetControlSelection(DialogId dialog, int control, int index);  // -1: none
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
// The leading decimal number of the text, as GetDlgItemInt reads it;
// ok = false when the text does not start with a number.
int32_t GetControlNumber(DialogId dialog, int control, bool* ok);
int GetControlSelection(DialogId dialog, int control);  // -1: none
int GetControlCheck(DialogId dialog, int control);
bool ControlEnabled(DialogId dialog, int control);
std::vector<std::u16string> ControlItems(DialogId dialog, int control);
// Length in code units of the item's text; -1 when there is no such item.
int ControlItemLength(DialogId dialog, int control, int position);
std::u16string DialogCaption(DialogId dialog);
std::vector<ControlSpec> DialogControls(DialogId dialog);  // ids/kinds/places

// A view's hook: called after a control changed (from the writing thread,
// outside any lock of the model). dialog/control are what changed; control 0
// means the whole dialog (opened, closed or active dialog changed).
using ControlObserver = void (*)(DialogId dialog, int control, void* context);
void SetControlObserver(ControlObserver observer, void* context);

// --- main window ----------------------------------------------------------
// Asks for a repaint of the main window without erasing; requests merge.
void RequestRepaint();
uint32_t RepaintRequests();  // how many requests were made (tests)
using RepaintObserver = void (*)(void* context);
void SetRepaintObserver(RepaintObserver observer, void* context);

// --- message boxes --------------------------------------------------------
constexpr unsigned MB_OK = 0x0;
constexpr unsigned MB_YESNO = 0x4;
constexpr unsigned MB_ICONQUESTION = 0x20;
constexpr unsigned MB_ICONINFORMATION = 0x40;
constexpr int IDOK = 1;
constexpr int IDYES = 6;
constexpr int IDNO = 7;

// Shows a message box owned by the active window and waits for the answer.
int MessageBox(const char16_t* text, const char16_t* caption, unsigned style);
int MessageBox8(const char* text, const char* caption, unsigned style);  // code page texts

// A view's hook for message boxes; without one the model records each box
// and answers with the next scripted answer (or OK / Yes when none is left).
using MessageBoxHandler = int (*)(const char16_t* text, const char16_t* caption, unsigned style,
                                  void* context);
void SetMessageBoxHandler(MessageBoxHandler handler, void* context);

struct RecordedMessageBox {
    std::u16string text;
    std::u16string caption;
    unsigned style;
};
void ScriptMessageBoxAnswer(int answer);
std::vector<RecordedMessageBox> TakeMessageBoxes();  // and forget them

// --- waiting on the UI thread ----------------------------------------------
// A view's hook that serves the UI thread once (pending messages, message
// boxes that other threads wait on). Logic that waits on the UI thread for
// another thread calls PumpUi between its polls, so a thread that waits for
// the UI meanwhile is never stuck. Without a hook PumpUi does nothing.
using UiPump = void (*)(void* context);
void SetUiPump(UiPump pump, void* context);
void PumpUi();

// Back to the start state: no dialogs, no observers, no boxes, counters 0.
void ResetUi();

// UTF-8 helpers for tests and views.
std::string ToUtf8(const std::u16string& text);
std::u16string FromUtf8(const std::string& text);

}  // namespace platform

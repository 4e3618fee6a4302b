// Dialogs as data: what a dialog resource holds (its number, caption, size
// and controls, each with its ID, kind, text, place and styles). The logic
// opens a dialog in the control model from its template; a view builds the
// window from the same template.
//
// Places and sizes are in dialog units: a horizontal unit is a quarter of the
// dialog font's average character width, a vertical unit an eighth of its
// height.
#pragma once

#include <cstddef>
#include <cstdint>

namespace trelvix {

enum class ControlKind : uint8_t {
    Label,        // static text
    Edit,         // edit field (single or multi-line)
    Button,       // push button
    CheckBox,     // two- or three-state check box
    RadioButton,  // radio button
    ComboBox,     // drop-down list, possibly with an edit field
    ListBox,
    Group,  // group frame
    Icon,   // the program's icon (its text unused)
};

// Styles: how a view shows a control. Kinds take only the styles named for them.
constexpr unsigned kStyleDropDownList = 0x0001;   // ComboBox: pick from the list only
constexpr unsigned kStyleComboEdit = 0x0002;      // ComboBox: with an edit field
constexpr unsigned kStyleThreeState = 0x0004;     // CheckBox: three states
constexpr unsigned kStyleDefaultButton = 0x0008;  // Button: Enter presses it
constexpr unsigned kStyleRightAligned = 0x0010;   // Label, Edit: text to the right
constexpr unsigned kStyleCentered = 0x0020;       // Label: centred text
constexpr unsigned kStyleMultiLine = 0x0040;      // Edit: several lines
constexpr unsigned kStyleReadOnly = 0x0080;       // Edit: the user cannot change it
constexpr unsigned kStyleTextLeft = 0x0100;       // CheckBox, RadioButton: text left of the box
constexpr unsigned kStyleGroupStart = 0x0200;     // RadioButton: first of a group

struct ControlSpec {
    int id;  // control ID; 0 or -1 for controls nobody addresses
    ControlKind kind;
    const char16_t* text;            // initial text (may be nullptr)
    bool enabled = true;             // false: created disabled
    int x = 0, y = 0, w = 0, h = 0;  // place in dialog units
    unsigned style = 0;              // kStyle* bits
};

struct DialogTemplate {
    int id;
    const char16_t* caption;
    int width, height;  // dialog units
    const ControlSpec* controls;
    size_t count;
};

}  // namespace trelvix

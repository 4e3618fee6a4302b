// The shell's resources: the program's strings, the menu bar, the icon and
// the About and Help boxes (dialogs 300 and 301).
#pragma once

#include <iterator>

#include "resources/dialog_template.h"

namespace trelvix {

// --- strings -------------------------------------------------------------------
struct StringEntry {
    int id;
    const char16_t* text;
};

constexpr int kProgramNameString = 200;  // window class name and window title
inline constexpr StringEntry kShellStrings[] = {
    {kProgramNameString, u"Trelvix"},
    {201, u"About"},
    {202, u"Help"},
    {203, u"Comm"},
    {204, u"NMEA"},
    {205, u"SiRF"},
    {206, u"Exit"},
};

// The string with this number, or nullptr when there is none.
constexpr const char16_t* LoadShellString(int id) {
    for (const StringEntry& s : kShellStrings)
        if (s.id == id) return s.text;
    return nullptr;
}

// --- menu bar 10 -----------------------------------------------------------------
// Six text buttons, enabled, sized to their text, left to right.
constexpr int kAboutCommand = 101;
constexpr int kHelpCommand = 102;
constexpr int kCommCommand = 103;
constexpr int kNmeaCommand = 104;
constexpr int kSirfCommand = 105;
constexpr int kExitCommand = 106;

struct MenuButtonEntry {
    int label;  // string number
    int command;
};

constexpr int kMenuBar = 10;
inline constexpr MenuButtonEntry kMenuBarButtons[] = {
    {201, kAboutCommand}, {202, kHelpCommand}, {203, kCommCommand},
    {204, kNmeaCommand},  {205, kSirfCommand}, {206, kExitCommand},
};

// --- icon 1 ------------------------------------------------------------------------
// The program's icon is resources/trelvix.svg; a view embeds it under this name.
constexpr int kProgramIcon = 1;
constexpr const char* kProgramIconFile = "trelvix.svg";

// --- dialog 300, About -------------------------------------------------------------
constexpr int kAboutDialog = 300;
constexpr int kAboutIconControl = 3001;
constexpr int kAboutVersionControl = 3002;

inline constexpr ControlSpec kAboutDialogControls[] = {
    {kAboutIconControl, ControlKind::Icon, nullptr, true, 62, 8, 21, 20},
    {kAboutVersionControl, ControlKind::Label, u"Trelvix Version 1.18", true, 4, 36, 136, 10,
     kStyleCentered},
};

inline constexpr DialogTemplate kAboutDialogTemplate{
    kAboutDialog, u"About Trelvix", 144, 52, kAboutDialogControls, std::size(kAboutDialogControls)};

// --- dialog 301, Help --------------------------------------------------------------
// Twelve lines, top to bottom; their controls are 3011 to 3019, then 30110 to
// 30112: what the buttons do, how a receiver is attached on Linux, where the
// settings, reports and logs are, and what to use from scripts.
constexpr int kHelpDialog = 301;
constexpr int kHelpLineCount = 12;

inline constexpr ControlSpec kHelpDialogControls[] = {
    {3011, ControlKind::Label, u"Trelvix watches and sets up a GPS receiver with a SiRF chip.",
     true, 4, 4, 250, 10},
    {3012, ControlKind::Label, u"Comm: pick the port and rate, then Open or Find Baud.", true, 4,
     14, 250, 10},
    {3013, ControlKind::Label, u"NMEA: send NMEA sentences, switch the receiver to SiRF.", true, 4,
     24, 250, 10},
    {3014, ControlKind::Label, u"SiRF: the receiver's settings on 15 pages. Exit: Ctrl+Q.", true, 4,
     34, 250, 10},
    {3015, ControlKind::Label, u"A USB or serial receiver needs the group dialout:", true, 4, 44,
     250, 10},
    {3016, ControlKind::Label, u"sudo adduser $USER dialout, then log out and in again.", true, 4,
     54, 250, 10},
    {3017, ControlKind::Label, u"Bluetooth: sudo rfcomm bind 0 <address> makes /dev/rfcomm0.", true,
     4, 64, 250, 10},
    {3018, ControlKind::Label, u"Settings: ~/.config/trelvix/registry.reg", true, 4, 74, 250, 10},
    {3019, ControlKind::Label, u"Port reports: ~/.local/share/trelvix/reports", true, 4, 84, 250,
     10},
    {30110, ControlKind::Label, u"Raw logs: the file you name at Comm's Log File Open.", true, 4,
     94, 250, 10},
    {30111, ControlKind::Label, u"Scripts: trelvix-ctl. In a terminal: trelvix-console.", true, 4,
     104, 250, 10},
    {30112, ControlKind::Label, u"The bar under the screen says if data is live, and from where.",
     true, 4, 114, 250, 10},
};
static_assert(std::size(kHelpDialogControls) == kHelpLineCount);

inline constexpr DialogTemplate kHelpDialogTemplate{
    kHelpDialog, u"Trelvix Help", 258, 128, kHelpDialogControls, std::size(kHelpDialogControls)};

}  // namespace trelvix

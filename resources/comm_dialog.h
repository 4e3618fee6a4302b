// Dialog 165, "Communication": port and baud rate, protocol, link statistics,
// the raw log's buttons, "Diagnose" (the port doctor, dialog 310), a
// recorded log played in place of a port, and the receiver's share.
#pragma once

#include <iterator>

#include "resources/dialog_template.h"
#include "resources/resource_ids.h"

namespace trelvix {

// In a row come the ID (-1 for a label no code addresses), the kind, the text, whether it starts
// enabled, x, y, width, height and styles. Both "Close" buttons start disabled beside an enabled
// "Open". The two Open/Close pairs share their captions, so the IDs alone tell the port from the
// log. "&&" shows as one ampersand, since a single one would mark a shortcut key.
inline constexpr ControlSpec kCommDialogControls[] = {
    {-1, ControlKind::Label, u"Comm Port", true, 4, 7, 40, 10},
    {kPortListControl, ControlKind::ComboBox, nullptr, true, 46, 4, 92, 90, kStyleDropDownList},
    {-1, ControlKind::Label, u"Baudrate", true, 4, 23, 40, 10},
    {kBaudListControl, ControlKind::ComboBox, nullptr, true, 46, 20, 50, 100, kStyleDropDownList},
    {-1, ControlKind::Label, u"Protocol", true, 4, 39, 40, 10},
    {kProtocolControl, ControlKind::Label, nullptr, true, 46, 39, 50, 10},
    {kFindPortAndBaudButton, ControlKind::Button, u"Find Port && Baud", true, 4, 54, 66, 14},
    {kFindBaudButton, ControlKind::Button, u"Find Baud", true, 72, 54, 66, 14},
    {kOpenPortButton, ControlKind::Button, u"Open", true, 4, 72, 66, 14, kStyleDefaultButton},
    {kClosePortButton, ControlKind::Button, u"Close", false, 72, 72, 66, 14},
    {kStatisticsControl, ControlKind::Edit, nullptr, true, 4, 90, 134, 42,
     kStyleMultiLine | kStyleReadOnly},
    {-1, ControlKind::Label, u"Log File", true, 4, 139, 40, 10},
    {kOpenLogButton, ControlKind::Button, u"Open", true, 46, 136, 45, 14},
    {kCloseLogButton, ControlKind::Button, u"Close", false, 93, 136, 45, 14},
    {kDiagnoseButton, ControlKind::Button, u"Diagnose", true, 4, 154, 66, 14},
    {kPlayLogButton, ControlKind::Button, u"Play log\u2026", true, 72, 154, 66, 14},
    {-1, ControlKind::Label, u"Share port", true, 4, 175, 40, 10},
    {kSharePortControl, ControlKind::Edit, nullptr, true, 46, 172, 45, 14},
    {kShareCheck, ControlKind::CheckBox, u"Share", true, 93, 172, 45, 14},
};

// The size leaves a margin of 4 units: the widest rows end at 46 + 92 = 138 of 142, the last row
// at 172 + 14 = 186 of 190. std::size takes in an added row by itself.
inline constexpr DialogTemplate kCommDialogTemplate{
    kCommDialog, u"Communication", 142, 190, kCommDialogControls, std::size(kCommDialogControls)};

}  // namespace trelvix

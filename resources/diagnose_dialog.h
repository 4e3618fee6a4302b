// Dialog 310, "Diagnose": the port doctor's checklist for the port chosen in
// the communication dialog, one row per check (its result, its name, what
// was found), what to do about the check that failed, and a button that runs
// the checks again.
#pragma once

#include <iterator>

#include "resources/dialog_template.h"

namespace trelvix {

constexpr int kDiagnoseDialog = 310;
constexpr int kDiagnosePortControl = 3101;         // "COM5: (/dev/ttyUSB0)"
constexpr int kDiagnoseFirstResultControl = 3102;  // check n (0-5): 3102 + n, "OK" ...
constexpr int kDiagnoseRemedyControl = 3108;       // what to do
constexpr int kDiagnoseAgainButton = 3109;
constexpr int kDiagnoseFirstFindingControl = 31010;  // check n (0-5): 31010 + n

inline constexpr ControlSpec kDiagnoseDialogControls[] = {
    {kDiagnosePortControl, ControlKind::Label, nullptr, true, 4, 4, 368, 10},
    {kDiagnoseFirstResultControl + 0, ControlKind::Label, nullptr, true, 4, 20, 34, 10},
    {-1, ControlKind::Label, u"1. Device", true, 40, 20, 62, 10},
    {kDiagnoseFirstFindingControl + 0, ControlKind::Label, nullptr, true, 104, 20, 268, 10},
    {kDiagnoseFirstResultControl + 1, ControlKind::Label, nullptr, true, 4, 33, 34, 10},
    {-1, ControlKind::Label, u"2. Permission", true, 40, 33, 62, 10},
    {kDiagnoseFirstFindingControl + 1, ControlKind::Label, nullptr, true, 104, 33, 268, 10},
    {kDiagnoseFirstResultControl + 2, ControlKind::Label, nullptr, true, 4, 46, 34, 10},
    {-1, ControlKind::Label, u"3. Other programs", true, 40, 46, 62, 10},
    {kDiagnoseFirstFindingControl + 2, ControlKind::Label, nullptr, true, 104, 46, 268, 10},
    {kDiagnoseFirstResultControl + 3, ControlKind::Label, nullptr, true, 4, 59, 34, 10},
    {-1, ControlKind::Label, u"4. Bytes", true, 40, 59, 62, 10},
    {kDiagnoseFirstFindingControl + 3, ControlKind::Label, nullptr, true, 104, 59, 268, 10},
    {kDiagnoseFirstResultControl + 4, ControlKind::Label, nullptr, true, 4, 72, 34, 10},
    {-1, ControlKind::Label, u"5. Framing", true, 40, 72, 62, 10},
    {kDiagnoseFirstFindingControl + 4, ControlKind::Label, nullptr, true, 104, 72, 268, 10},
    {kDiagnoseFirstResultControl + 5, ControlKind::Label, nullptr, true, 4, 85, 34, 10},
    {-1, ControlKind::Label, u"6. Fix", true, 40, 85, 62, 10},
    {kDiagnoseFirstFindingControl + 5, ControlKind::Label, nullptr, true, 104, 85, 268, 10},
    {-1, ControlKind::Label, u"What to do", true, 4, 102, 80, 10},
    {kDiagnoseRemedyControl, ControlKind::Edit, nullptr, true, 4, 114, 368, 34,
     kStyleMultiLine | kStyleReadOnly},
    {kDiagnoseAgainButton, ControlKind::Button, u"Diagnose Again", true, 4, 154, 66, 14},
};

inline constexpr DialogTemplate kDiagnoseDialogTemplate{kDiagnoseDialog,
                                                        u"Diagnose",
                                                        376,
                                                        172,
                                                        kDiagnoseDialogControls,
                                                        std::size(kDiagnoseDialogControls)};

}  // namespace trelvix

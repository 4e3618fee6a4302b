// The navigation settings pages: 136 "Mode Control", 143 "Static
// Navigation", 137 "DOP Mask", 139 "Elevation Mask" and 140 "Power Mask".
// Each Set reads its fields in a fixed order and sends the page's message;
// each answer (message 43 with the page's ID) writes the same fields back.
#include <iterator>

#include "config/config_sheet.h"
#include "config/page_fields.h"
#include "config/settings_pages.h"
#include "resources/config_pages.h"

namespace trelvix {

namespace {

using K = FieldKind;

// Mode Control, 14 bytes: bytes 1-2, 4-5 and 10 are reserved.
constexpr PageField kModeControlFields[] = {
    {kDegradedModeList, K::Selection, 3, 1, false, 0, 4, nullptr, u"Degraded Mode"},
    {kAltitudeEdit, K::Integer, 6, 2, true, -1000, 10000, u"Range -1000 to +10000 m", u"Altitude"},
    {kAltHoldModeList, K::Selection, 8, 1, false, 0, 2, nullptr, u"Alt Hold Mode"},
    {kAltHoldSourceList, K::Selection, 9, 1, false, 0, 1, nullptr, u"Alt Hold Source"},
    {kDegradedTimeoutEdit, K::Integer, 11, 1, false, 0, 120, u"Range 0-120 s",
     u"Degraded Time Out"},
    {kDeadReckoningTimeoutEdit, K::Integer, 12, 1, false, 0, 120, u"Range 0-120 s", u"DR Time Out"},
    {kTrackSmoothingCheck, K::Check, 13, 1, false, 0, 1, nullptr, u"Track Smoothing"},
};
constexpr PageLayout kModeControl{136, 14, kModeControlFields, std::size(kModeControlFields)};

constexpr PageField kStaticNavigationFields[] = {
    {kStaticNavigationCheck, K::Check, 1, 1, false, 0, 1, nullptr, u"Static Navigation Flag"},
};
constexpr PageLayout kStaticNavigation{143, 2, kStaticNavigationFields,
                                       std::size(kStaticNavigationFields)};

constexpr PageField kDopMaskFields[] = {
    {kDopSelectionList, K::Selection, 1, 1, false, 0, 4, nullptr, u"DOP Selection"},
    {kGdopEdit, K::Integer, 2, 1, false, 1, 50, u"Range 1-50", u"GDOP Value"},
    {kPdopEdit, K::Integer, 3, 1, false, 1, 50, u"Range 1-50", u"PDOP Value"},
    {kHdopEdit, K::Integer, 4, 1, false, 1, 50, u"Range 1-50", u"HDOP Value"},
};
constexpr PageLayout kDopMask{137, 5, kDopMaskFields, std::size(kDopMaskFields)};

// Degrees typed as decimal text, sent in signed tenths.
constexpr PageField kElevationMaskFields[] = {
    {kTrackingElevationEdit, K::Decimal, 1, 2, true, -200, 900, u"Range -20.0 to 90.0 \u00B0",
     u"Tracking Mask"},
    {kNavigationElevationEdit, K::Decimal, 3, 2, true, -200, 900, u"Range -20.0 to 90.0 \u00B0",
     u"Navigation Mask"},
};
constexpr PageLayout kElevationMask{139, 5, kElevationMaskFields, std::size(kElevationMaskFields)};

constexpr PageField kPowerMaskFields[] = {
    {kTrackingPowerEdit, K::Integer, 1, 1, false, 0, 50, u"Range 0-50 dBHz", u"Tracking Mask"},
    {kNavigationPowerEdit, K::Integer, 2, 1, false, 0, 50, u"Range 0-50 dBHz", u"Navigation Mask"},
};
constexpr PageLayout kPowerMask{140, 3, kPowerMaskFields, std::size(kPowerMaskFields)};

constexpr const PageLayout* kLayouts[] = {&kModeControl, &kStaticNavigation, &kDopMask,
                                          &kElevationMask, &kPowerMask};

}  // namespace

void RegisterNavigationPages() {
    for (const PageLayout* layout : kLayouts) RegisterFieldPage(*layout);
}

}  // namespace trelvix

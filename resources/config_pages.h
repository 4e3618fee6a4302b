// The configuration sheet's 15 pages and dialog 100, "Switch to SiRF
// Protocol", as dialog templates, with every control ID and the items of
// every list.
//
// A page's number is the ID of the SiRF input message it stands for; its
// controls are the page number followed by a running number. Places and
// sizes are in dialog units. Every page's "Get" and "Set" buttons are created
// disabled; the page's set-up enables them. Three-state check boxes and the
// radio buttons of page 128 have their text left of the box.
//
// Lists get their items when a page is set up, from kConfigListItems (a
// template holds no items).
#pragma once

#include <cstddef>
#include <iterator>

#include "resources/dialog_template.h"
#include "resources/resource_ids.h"

namespace trelvix {

// --- the sheet ---------------------------------------------------------------
// The sheet's own caption (the pages' captions are the tab texts).
inline constexpr const char16_t* kConfigSheetCaption = u"Property Sheet Demo";
// Sets the length of kConfigSheetPages. With a smaller number the initializer no longer compiles;
// with a larger one the last entries become null pointers. Dialog 100 is not a page of the sheet
// and is not counted.
constexpr int kConfigPageCount = 15;

// --- page 132, Poll Software Version -----------------------------------------
constexpr int kSoftwareVersionPage = 132;
// The running number is appended to the page number as decimal digits, not added to it: 132 and 1
// give 1321.
constexpr int kSoftwareVersionGet = 1321;
// Read-only on the page, so it takes the answer to the poll and no input; this page has no "Set".
constexpr int kSoftwareVersionText = 1322;

// --- page 128, Initialize Data Source ----------------------------------------
constexpr int kInitDataSourcePage = 128;
// The three coordinates are in metres and the clock offset below in hertz, as the labels in
// kPage128 say. Keep the unit in the label and the conversion of the value together when changing
// either.
constexpr int kEcefXEdit = 1281;
constexpr int kEcefYEdit = 1282;
constexpr int kEcefZEdit = 1283;
constexpr int kClockOffsetEdit = 1284;
// The constant is declared outside this header, yet it is part of this page's numbering and has
// its row in kPage128. The assertion stops the build if its value moves away from the gap between
// 1284 and 1286.
static_assert(kTimeOfWeekControl == 1285);  // the time-of-week edit
// The week number and the time of week are separate boxes; the time counts seconds, the week is a
// plain number without a unit in its label.
constexpr int kWeekNumberEdit = 1286;
constexpr int kChannelsEdit = 1287;
constexpr int kInitDataSourceGet = 1289;
// From the tenth control on, the running number has two digits: 128 and 10 give 12810. Counting on
// from 1289 would instead reach 1291, which is the GGA rate box of page 129.
constexpr int kInitDataSourceSet = 12810;
// The seven start and reset choices have consecutive IDs, 12811 to 12817, in the order of their
// rows in kPage128. A range from the first to the last covers exactly this radio group; a new
// choice should keep both the range and the row order unbroken.
constexpr int kSnapStartRadio = 12811;
constexpr int kHotStartRadio = 12812;
constexpr int kWarmStartInitRadio = 12813;
constexpr int kWarmStartNoInitRadio = 12814;
constexpr int kColdStartRadio = 12815;
constexpr int kFactoryResetRadio = 12816;
constexpr int kSystemResetRadio = 12817;
// This box and the next two are three-state, so code that reads them has to deal with a third
// state beside checked and unchecked.
constexpr int kNavLibCheck = 12818;
constexpr int kDebugCheck = 12819;
constexpr int kClearUserRamCheck = 12820;
// Read-only: the time the receiver took to its first fix after the last reset.
constexpr int kFirstFixText = 12821;

// --- page 136, Mode Control --------------------------------------------------
constexpr int kModeControlPage = 136;
// "Get" and "Set" are numbers 1 and 2 here, but that does not hold for all pages: page 128 has
// them at 9 and 10, page 53 at 10 and 11. Use the named constants rather than deriving the ID from
// the page.
constexpr int kModeControlGet = 1361;
constexpr int kModeControlSet = 1362;
// The numbers do not follow the rows on the page. This list is number 3 but stands fourth, below
// the altitude box, which is number 4; the altitude hold mode at the top is number 5.
constexpr int kDegradedModeList = 1363;
constexpr int kAltitudeEdit = 1364;
constexpr int kAltHoldModeList = 1365;
constexpr int kAltHoldSourceList = 1366;
// Both timeouts on this page are labelled in seconds, while the altitude box above is in metres.
constexpr int kDegradedTimeoutEdit = 1367;
constexpr int kDeadReckoningTimeoutEdit = 1368;
constexpr int kTrackSmoothingCheck = 1369;

// --- page 143, Static Navigation ---------------------------------------------
constexpr int kStaticNavigationPage = 143;
// The single setting of this page is one check box, so "Get" and "Set" concern nothing but
// kStaticNavigationCheck.
constexpr int kStaticNavigationGet = 1431;
constexpr int kStaticNavigationSet = 1432;
constexpr int kStaticNavigationCheck = 1433;

// --- page 137, DOP Mask ------------------------------------------------------
constexpr int kDopMaskPage = 137;
constexpr int kDopMaskGet = 1371;
constexpr int kDopMaskSet = 1372;
// The list and the three limits below are separate controls. The list's positions do not match the
// order of the boxes: GDOP is the first box, but the fourth item of kDopSelections.
constexpr int kDopSelectionList = 1373;
constexpr int kGdopEdit = 1374;
constexpr int kPdopEdit = 1375;
constexpr int kHdopEdit = 1376;

// --- page 139, Elevation Mask ------------------------------------------------
constexpr int kElevationMaskPage = 139;
constexpr int kElevationMaskGet = 1391;
constexpr int kElevationMaskSet = 1392;
// Tracking comes before navigation here and on page 140, in the IDs as in the rows, so the two
// pages can be read the same way. The masks here are angles in degrees.
constexpr int kTrackingElevationEdit = 1393;
constexpr int kNavigationElevationEdit = 1394;

// --- page 140, Power Mask ----------------------------------------------------
constexpr int kPowerMaskPage = 140;
constexpr int kPowerMaskGet = 1401;
constexpr int kPowerMaskSet = 1402;
// The masks here are signal strengths in dB-Hz, not angles as on page 139, though both pages have
// the same layout.
constexpr int kTrackingPowerEdit = 1403;
constexpr int kNavigationPowerEdit = 1404;

// --- page 133, DGPS Source ---------------------------------------------------
constexpr int kDgpsSourcePage = 133;
// The numbering starts with the input controls, so 1331 is the source list and not "Get", as 1321,
// 1361 or 1371 would lead one to expect.
constexpr int kDgpsSourceList = 1331;
constexpr int kBeaconFrequencyEdit = 1332;
constexpr int kBeaconBitRateEdit = 1333;
constexpr int kDgpsSourceGet = 1334;
constexpr int kDgpsSourceSet = 1335;
// A label created without text. It starts at 4 and is 108 wide, so it ends at 112, exactly where
// "Get" and "Set" begin; widening it would lay it over the buttons.
constexpr int kDgpsSourceSpareText = 1336;

// --- page 138, DGPS Mode -----------------------------------------------------
constexpr int kDgpsModePage = 138;
constexpr int kDgpsModeGet = 1381;
constexpr int kDgpsModeSet = 1382;
constexpr int kDgpsSelectionList = 1383;
// In seconds, as its label says. The list above has "Auto", "Exclusive" and "Never use" as its
// items.
constexpr int kDgpsTimeoutEdit = 1384;

// --- page 170, SBAS ----------------------------------------------------------
constexpr int kSbasPage = 170;
// All three settings of this page are lists, numbered before "Get" and "Set". What they offer
// comes from kSbasPrns, kSbasModes and kSbasTimeouts.
constexpr int kSbasPrnList = 1701;
constexpr int kSbasModeList = 1702;
constexpr int kSbasTimeoutList = 1703;
constexpr int kSbasGet = 1704;
constexpr int kSbasSet = 1705;

// --- the live displays of pages 151, 53 and 129 ------------------------------
constexpr int kMeasuredOnTimeControl = 1516;
constexpr int kMeasuredOffTimeControl = 1517;
// This ID is shared by three tables, those of pages 151, 53 and 129, and declared outside this
// header. The assertion keeps it next to the two live displays above.
static_assert(kUtcLabelControl == 1518);  // UTC time of day

// --- page 151, Trickle Power -------------------------------------------------
constexpr int kTricklePowerPage = 151;
constexpr int kTricklePowerGet = 1511;
constexpr int kTricklePowerSet = 1512;
constexpr int kPushToFixCheck = 1513;
// In percent, with the on-time below in milliseconds. The measured on-time has its own control,
// kMeasuredOnTimeControl, so showing a measurement does not overwrite what the user typed.
constexpr int kDutyCycleEdit = 1514;
constexpr int kOnTimeEdit = 1515;

// --- page 167, Low Power -----------------------------------------------------
constexpr int kLowPowerPage = 167;
constexpr int kLowPowerGet = 1671;
constexpr int kLowPowerSet = 1672;
// The units differ within this page: the off time and the search time are in milliseconds, the
// push-to-fix period below them in seconds.
constexpr int kMaxOffTimeEdit = 1673;
constexpr int kMaxSearchTimeEdit = 1674;
constexpr int kPushToFixPeriodEdit = 1675;
constexpr int kAdaptiveTricklePowerCheck = 1676;

// --- page 53, Advanced Power Management --------------------------------------
constexpr int kAdvancedPowerPage = 53;
// For this two-digit page the running number is padded to two digits, 53 and 01 giving 5301. "Get"
// and "Set" come last, as 5310 and 5311.
constexpr int kApmEnabledCheck = 5301;
constexpr int kApmFixesEdit = 5302;
constexpr int kApmTimeBetweenFixesEdit = 5303;
// A list of fixed steps, as is the vertical error below; both take their items from kApmErrors, so
// a position means the same limit in both.
constexpr int kApmHorizontalErrorList = 5304;
constexpr int kApmVerticalErrorList = 5305;
constexpr int kApmResponseTimeEdit = 5306;
// This list and kApmTimingPriorityList both begin with "No Preference", but their other two items
// differ, so the positions of one must not be read with the names of the other.
constexpr int kApmAccuracyPriorityList = 5307;
constexpr int kApmDutyCycleEdit = 5308;
constexpr int kApmTimingPriorityList = 5309;
constexpr int kAdvancedPowerGet = 5310;
constexpr int kAdvancedPowerSet = 5311;

// --- page 166, Set Message Rate ----------------------------------------------
static_assert(kMessageRatePage == 166);
// Slots count from 1, so kFirstArrivalControl itself is no slot's control. The rows of kPage166
// are written out by hand and do not use this count; change both together.
constexpr int kArrivalSlotCount = 13;  // slot s (1..13) on kFirstArrivalControl + s
// The items begin with the message ID, and its position in the list is not that ID; see
// kRateMessages.
constexpr int kRateMessageIdCombo = 16616;
constexpr int kRateUpdateRateCombo = 16617;
constexpr int kMessageRateSet = 16618;

// --- page 129, Switch to NMEA Protocol ---------------------------------------
constexpr int kSwitchToNmeaPage = 129;
// Go through kNmeaRateCombos rather than adding an index to 1291: index 8 is 1299, but index 9 is
// 12910. The same numbers stand again as literals in kPage129 and kConfigListItems, so a new box
// needs a change in all three places.
constexpr int kNmeaRateCount = 10;
// The rate boxes of GGA, GLL, GSA, GSV, RMC, VTG, MSS, User 8, ZDA, User 10.
inline constexpr int kNmeaRateCombos[kNmeaRateCount] = {1291, 1292, 1293, 1294, 1295,
                                                        1296, 1297, 1298, 1299, 12910};
// The one check box in this header's tables without kTriState: it has just two states, and its
// text is not moved to the left of the box. kDebugMessagesCheck directly below it on the page has
// three.
constexpr int kUseChecksumsCheck = 12911;
constexpr int kNmeaBaudList = 12912;
constexpr int kDebugMessagesCheck = 12913;
constexpr int kSwitchToNmeaSet = 12914;

// --- dialog 100, Switch to SiRF Protocol -------------------------------------
static_assert(kSwitchToSirfDialog == 100);
// The running numbers have two digits, 100 and 01 giving 1001. The numbers from 1003 to 1014 are
// not given out in this header; look for their use elsewhere before taking one for a new control.
constexpr int kSirfBaudList = 1001;
constexpr int kSwitchToSirfButton = 1002;
constexpr int kSentenceEdit = 1015;
// Captioned "Set" like the buttons of the pages, but it stands beside the sentence box,
// kSentenceEdit. The button that changes the protocol is kSwitchToSirfButton.
constexpr int kSendSentenceButton = 1016;

// --- templates -----------------------------------------------------------------
namespace config_pages_detail {

using K = ControlKind;
// Used where the choice is one of the given items, such as modes, sources and baud rates. The
// boxes for the message ID and the update rates take kComboEdit instead.
constexpr unsigned kList = kStyleDropDownList;
constexpr unsigned kComboEdit = kStyleComboEdit;
// Joins the two style bits because the three-state boxes in the tables below also have their text
// on the left. A box given kStyleThreeState alone would break the common look.
constexpr unsigned kTriState = kStyleThreeState | kStyleTextLeft;
// For the measured times and the UTC display, whose text changes while the page is open: their
// last digits stay in one column as the length varies.
constexpr unsigned kRight = kStyleRightAligned;

// A table row gives ID, kind, first text, enabled or not, x, y, width, height and styles, the last
// left out when there are none. -1 marks a label that is never addressed; nullptr stands for a
// control that starts empty. The version text ends at 16 + 24 = 40, well above "Get" at 68.
inline constexpr ControlSpec kPage132[] = {
    {-1, K::Label, u"Software Version", true, 4, 4, 84, 10},
    {kSoftwareVersionGet, K::Button, u"Get", false, 112, 68, 20, 12},
    {kSoftwareVersionText, K::Edit, nullptr, true, 4, 16, 130, 24,
     kStyleMultiLine | kStyleReadOnly},
};

// The seven input rows are 10 units apart: row n, from 0, has its label at 4 + 10n and its box at
// 2 + 10n, so "Channels", row 6, is at 64 and 62. Boxes are 12 high and overlap by 2.
// kStyleGroupStart stands on the first radio button alone; a further choice must go before the
// "Messages" label, or it falls outside the group.
inline constexpr ControlSpec kPage128[] = {
    {-1, K::Label, u"ECEF X [m]", true, 4, 4, 76, 10},
    {-1, K::Label, u"ECEF Y [m]", true, 4, 14, 76, 10},
    {-1, K::Label, u"ECEF Z [m]", true, 4, 24, 76, 10},
    {-1, K::Label, u"Clock Offset [Hz]", true, 4, 34, 76, 10},
    {-1, K::Label, u"Time of Week [s]", true, 4, 44, 76, 10},
    {-1, K::Label, u"Week Number", true, 4, 54, 76, 10},
    {-1, K::Label, u"Channels", true, 4, 64, 76, 10},
    {kInitDataSourceGet, K::Button, u"Get", false, 114, 68, 20, 12},
    {kInitDataSourceSet, K::Button, u"Set", false, 114, 82, 20, 12},
    {kEcefXEdit, K::Edit, nullptr, true, 80, 2, 32, 12},
    {kEcefYEdit, K::Edit, nullptr, true, 80, 12, 32, 12},
    {kEcefZEdit, K::Edit, nullptr, true, 80, 22, 32, 12},
    {kClockOffsetEdit, K::Edit, nullptr, true, 80, 32, 32, 12},
    {kTimeOfWeekControl, K::Edit, nullptr, true, 80, 42, 32, 12},
    {kWeekNumberEdit, K::Edit, nullptr, true, 80, 52, 32, 12},
    {kChannelsEdit, K::Edit, nullptr, true, 80, 62, 32, 12},
    {kSnapStartRadio, K::RadioButton, u"Snap Start (Not XTrac)", true, 4, 80, 94, 9,
     kStyleGroupStart | kStyleTextLeft},
    {kHotStartRadio, K::RadioButton, u"Hot Start", true, 4, 88, 94, 9, kStyleTextLeft},
    {kWarmStartInitRadio, K::RadioButton, u"Warm Start (Init)", true, 4, 96, 94, 9, kStyleTextLeft},
    {kWarmStartNoInitRadio, K::RadioButton, u"Warm Start (No Init)", true, 4, 104, 94, 9,
     kStyleTextLeft},
    {kColdStartRadio, K::RadioButton, u"Cold Start", true, 4, 112, 94, 9, kStyleTextLeft},
    {kFactoryResetRadio, K::RadioButton, u"Factory Reset (Not XTrac)", true, 4, 122, 94, 9,
     kStyleTextLeft},
    {kSystemResetRadio, K::RadioButton, u"System Reset", true, 4, 130, 94, 9, kStyleTextLeft},
    // The label ends the radio group.
    {-1, K::Label, u"Messages", true, 102, 96, 32, 8},
    {kNavLibCheck, K::CheckBox, u"NavLib", true, 102, 104, 32, 9, kTriState},
    {kDebugCheck, K::CheckBox, u"Debug", true, 102, 112, 32, 9, kTriState},
    {-1, K::Label, u"User Ram", true, 102, 122, 32, 8},
    {kClearUserRamCheck, K::CheckBox, u"Clear", true, 102, 130, 32, 9, kTriState},
    // Below everything: "Time to first fix: 34.2 s (Cold Start)".
    {kFirstFixText, K::Edit, nullptr, true, 4, 141, 130, 12, kStyleReadOnly},
};

// A combo box's height includes its opened list, which is why these reach over the rows below. The
// heights follow 12 + 8 per item: 36 for the three hold modes, 28 for the two sources, 52 for the
// five degraded modes. When items are added to such a list, raise its height by 8 each to keep all
// of them visible.
inline constexpr ControlSpec kPage136[] = {
    {-1, K::Label, u"Altitude Hold Mode", true, 4, 4, 62, 8},
    {-1, K::Label, u"Altitude Hold Source", true, 4, 14, 68, 8},
    {-1, K::Label, u"Altitude [m]", true, 4, 24, 92, 9},
    {-1, K::Label, u"Degraded Mode", true, 4, 34, 52, 8},
    {-1, K::Label, u"Degraded Timeout [s]", true, 4, 44, 92, 9},
    {-1, K::Label, u"Dead Reckoning Timeout [s]", true, 4, 54, 92, 9},
    {kModeControlGet, K::Button, u"Get", false, 116, 68, 20, 12},
    {kModeControlSet, K::Button, u"Set", false, 116, 82, 20, 12},
    {kAltHoldModeList, K::ComboBox, nullptr, true, 98, 3, 34, 36, kList},
    {kAltHoldSourceList, K::ComboBox, nullptr, true, 72, 13, 60, 28, kList},
    {kAltitudeEdit, K::Edit, nullptr, true, 98, 23, 16, 12},
    {kDegradedModeList, K::ComboBox, nullptr, true, 56, 33, 76, 52, kList},
    {kDegradedTimeoutEdit, K::Edit, nullptr, true, 98, 43, 16, 12},
    {kDeadReckoningTimeoutEdit, K::Edit, nullptr, true, 98, 53, 16, 12},
    {kTrackSmoothingCheck, K::CheckBox, u"Track Smoothing", true, 4, 62, 110, 12, kTriState},
};

// No label row is needed, since the check box carries its own text. The buttons stay at 112, 68
// and 112, 82, as on most pages, so they do not jump when the user changes tabs.
inline constexpr ControlSpec kPage143[] = {
    {kStaticNavigationGet, K::Button, u"Get", false, 112, 68, 20, 12},
    {kStaticNavigationSet, K::Button, u"Set", false, 112, 82, 20, 12},
    {kStaticNavigationCheck, K::CheckBox, u"Static Navigation", true, 4, 2, 100, 12, kTriState},
};

// Labels and boxes are paired by position alone: label row y and box row y differ by 1, as 14 and
// 13 for GDOP. Moving a row means moving both entries. The list's height of 52 fits its five items
// by the 12 + 8 rule of page 136.
inline constexpr ControlSpec kPage137[] = {
    {-1, K::Label, u"DOP Selection", true, 4, 4, 56, 10},
    {-1, K::Label, u"GDOP Value", true, 4, 14, 56, 10},
    {-1, K::Label, u"PDOP Value", true, 4, 24, 56, 10},
    {-1, K::Label, u"HDOP Value", true, 4, 34, 56, 10},
    {kDopMaskGet, K::Button, u"Get", false, 112, 68, 20, 12},
    {kDopMaskSet, K::Button, u"Set", false, 112, 82, 20, 12},
    {kDopSelectionList, K::ComboBox, nullptr, true, 60, 3, 72, 52, kList},
    {kGdopEdit, K::Edit, nullptr, true, 60, 13, 20, 12},
    {kPdopEdit, K::Edit, nullptr, true, 60, 23, 20, 12},
    {kHdopEdit, K::Edit, nullptr, true, 60, 33, 20, 12},
};

inline constexpr ControlSpec kPage139[] = {
    {-1, K::Label, u"Tracking Mask [\u00B0]", true, 4, 4, 84, 10},
    {-1, K::Label, u"Navigation Mask [\u00B0]", true, 4, 14, 84, 10},
    {kElevationMaskGet, K::Button, u"Get", false, 112, 68, 20, 12},
    {kElevationMaskSet, K::Button, u"Set", false, 112, 82, 20, 12},
    {kTrackingElevationEdit, K::Edit, nullptr, true, 88, 2, 20, 12},
    {kNavigationElevationEdit, K::Edit, nullptr, true, 88, 12, 20, 12},
};

// The same places and sizes as page 139, with other IDs and units. A change to the layout of one
// is best made in both.
inline constexpr ControlSpec kPage140[] = {
    {-1, K::Label, u"Tracking Mask [dB-Hz]", true, 4, 4, 84, 10},
    {-1, K::Label, u"Navigation Mask [dB-Hz]", true, 4, 14, 84, 10},
    {kPowerMaskGet, K::Button, u"Get", false, 112, 68, 20, 12},
    {kPowerMaskSet, K::Button, u"Set", false, 112, 82, 20, 12},
    {kTrackingPowerEdit, K::Edit, nullptr, true, 88, 2, 20, 12},
    {kNavigationPowerEdit, K::Edit, nullptr, true, 88, 12, 20, 12},
};

// The right edges line up at 136: the list at 68 + 68, the two boxes at 106 + 30. The second box
// ends at 22 + 12 = 34, where the empty label begins.
inline constexpr ControlSpec kPage133[] = {
    {-1, K::Label, u"DGPS Source", true, 4, 4, 52, 10},
    {-1, K::Label, u"Internal Beacon Frequency [Hz]", true, 4, 14, 102, 10},
    {-1, K::Label, u"Internal Beacon Bit Rate [bps]", true, 4, 24, 102, 10},
    {kDgpsSourceSpareText, K::Label, nullptr, true, 4, 34, 108, 104},
    {kDgpsSourceGet, K::Button, u"Get", false, 112, 68, 20, 12},
    {kDgpsSourceSet, K::Button, u"Set", false, 112, 82, 20, 12},
    {kDgpsSourceList, K::ComboBox, nullptr, true, 68, 2, 68, 52, kList},
    {kBeaconFrequencyEdit, K::Edit, nullptr, true, 106, 12, 30, 12},
    {kBeaconBitRateEdit, K::Edit, nullptr, true, 106, 22, 30, 12},
};

// The list ends at 88 + 48 = 136, the same edge as on page 133, and its height of 36 is 12 + 8 for
// each of its three items.
inline constexpr ControlSpec kPage138[] = {
    {-1, K::Label, u"DGPS Selection", true, 4, 4, 84, 10},
    {-1, K::Label, u"DGPS Time Out [s]", true, 4, 14, 84, 10},
    {kDgpsModeGet, K::Button, u"Get", false, 112, 68, 20, 12},
    {kDgpsModeSet, K::Button, u"Set", false, 112, 82, 20, 12},
    {kDgpsSelectionList, K::ComboBox, nullptr, true, 88, 2, 48, 36, kList},
    {kDgpsTimeoutEdit, K::Edit, nullptr, true, 88, 12, 20, 12},
};

// The rows are 11 units apart here, labels at 5, 16 and 27 and lists at 3, 14 and 25. By the 12 +
// 8 rule, the PRN list's 116 has room for 13 of its 20 items, so the rest is reached by scrolling.
inline constexpr ControlSpec kPage170[] = {
    {-1, K::Label, u"SBAS PRN", true, 4, 5, 60, 8},
    {-1, K::Label, u"SBAS Mode", true, 4, 16, 60, 8},
    {-1, K::Label, u"Timeout", true, 4, 27, 60, 8},
    {kSbasGet, K::Button, u"Get", false, 112, 68, 20, 12},
    {kSbasSet, K::Button, u"Set", false, 112, 82, 20, 12},
    {kSbasPrnList, K::ComboBox, nullptr, true, 64, 3, 72, 116, kList},
    {kSbasModeList, K::ComboBox, nullptr, true, 64, 14, 48, 28, kList},
    {kSbasTimeoutList, K::ComboBox, nullptr, true, 64, 25, 48, 28, kList},
};

// In the on-time row the measured value and the setting stand side by side: the display covers 52
// to 84, the box 92 to 122. Off-time and UTC have a display but no box, because they are shown and
// not set here.
inline constexpr ControlSpec kPage151[] = {
    {-1, K::Label, u"Duty Cycle [%]", true, 4, 12, 88, 9},
    {-1, K::Label, u"On-Time [ms]", true, 4, 22, 48, 9},
    {-1, K::Label, u"Off-Time [ms]", true, 4, 32, 48, 9},
    {-1, K::Label, u"UTC", true, 4, 42, 48, 8},
    {kMeasuredOnTimeControl, K::Label, nullptr, true, 52, 22, 32, 8, kRight},
    {kMeasuredOffTimeControl, K::Label, nullptr, true, 52, 32, 32, 8, kRight},
    {kUtcLabelControl, K::Label, nullptr, true, 52, 42, 32, 8, kRight},
    {kTricklePowerGet, K::Button, u"Get", false, 112, 68, 20, 12},
    {kTricklePowerSet, K::Button, u"Set", false, 112, 82, 20, 12},
    {kPushToFixCheck, K::CheckBox, u"Push-to-Fix Mode", true, 4, 2, 96, 10, kTriState},
    {kDutyCycleEdit, K::Edit, nullptr, true, 92, 10, 30, 12},
    {kOnTimeEdit, K::Edit, nullptr, true, 92, 20, 30, 12},
};

// Three boxes in one column at 96, then the check box below them at 34, clear of the last box,
// which ends at 22 + 12 = 34. It is created at 3 instead of the labels' 4.
inline constexpr ControlSpec kPage167[] = {
    {-1, K::Label, u"Max Off Time [ms]", true, 4, 4, 92, 10},
    {-1, K::Label, u"Max Acq. Search Time [ms]", true, 4, 14, 92, 10},
    {-1, K::Label, u"Push-to-Fix Period [s]", true, 4, 24, 92, 10},
    {kLowPowerGet, K::Button, u"Get", false, 112, 68, 20, 12},
    {kLowPowerSet, K::Button, u"Set", false, 112, 82, 20, 12},
    {kMaxOffTimeEdit, K::Edit, nullptr, true, 96, 2, 28, 12},
    {kMaxSearchTimeEdit, K::Edit, nullptr, true, 96, 12, 28, 12},
    {kPushToFixPeriodEdit, K::Edit, nullptr, true, 96, 22, 28, 12},
    {kAdaptiveTricklePowerCheck, K::CheckBox, u"Adaptive TricklePower", true, 3, 34, 102, 10,
     kTriState},
};

// "Get" and "Set" are at the top right here, at 2 and 16, because the lists lower down reach 96 +
// 36 = 132 and 56 + 76 = 132 and would cover the usual place at 112, 68. The last three rows show
// the same live values as page 151 with the same IDs, without a box to type in.
inline constexpr ControlSpec kPage53[] = {
    {kApmEnabledCheck, K::CheckBox, u"APM Enabled", true, 1, 3, 104, 9, kTriState},
    {-1, K::Label, u"APM Cycles Before Sleep", true, 2, 14, 94, 10},
    {-1, K::Label, u"Time Between Fixes [s]", true, 2, 24, 94, 10},
    {-1, K::Label, u"Power Duty Cycle [%]", true, 2, 34, 94, 9},
    {-1, K::Label, u"Timing Priority", true, 2, 44, 46, 10},
    {-1, K::Label, u"Max Response Time [s]", true, 2, 55, 94, 8},
    {-1, K::Label, u"Max Horizontal Error [m]", true, 2, 64, 80, 10},
    {-1, K::Label, u"Max Vertical Error [m]", true, 2, 74, 80, 9},
    {-1, K::Label, u"Accuracy Priority", true, 2, 84, 54, 10},
    {-1, K::Label, u"On-Time [ms]", true, 2, 96, 48, 8},
    {-1, K::Label, u"Off-Time [ms]", true, 2, 106, 48, 8},
    {-1, K::Label, u"UTC", true, 2, 116, 48, 8},
    {kMeasuredOnTimeControl, K::Label, nullptr, true, 52, 96, 32, 8, kRight},
    {kMeasuredOffTimeControl, K::Label, nullptr, true, 52, 106, 32, 8, kRight},
    {kUtcLabelControl, K::Label, nullptr, true, 52, 116, 32, 8, kRight},
    {kAdvancedPowerGet, K::Button, u"Get", false, 114, 2, 20, 12},
    {kAdvancedPowerSet, K::Button, u"Set", false, 114, 16, 20, 12},
    {kApmFixesEdit, K::Edit, nullptr, true, 96, 12, 16, 12},
    {kApmTimeBetweenFixesEdit, K::Edit, nullptr, true, 96, 22, 16, 12},
    {kApmDutyCycleEdit, K::Edit, nullptr, true, 96, 32, 16, 12},
    {kApmTimingPriorityList, K::ComboBox, nullptr, true, 56, 43, 76, 36, kList},
    {kApmResponseTimeEdit, K::Edit, nullptr, true, 96, 52, 16, 12},
    {kApmHorizontalErrorList, K::ComboBox, nullptr, true, 96, 63, 36, 76, kList},
    {kApmVerticalErrorList, K::ComboBox, nullptr, true, 96, 73, 36, 76, kList},
    {kApmAccuracyPriorityList, K::ComboBox, nullptr, true, 56, 83, 76, 36, kList},
};

// Page 166: the two boxes with their labels, "Set", and the 13 arrival lines
// (slot s on kFirstArrivalControl + s), one under the other.
inline constexpr ControlSpec kPage166[] = {
    {-1, K::Label, u"MID", true, 4, 4, 24, 10},
    {kRateMessageIdCombo, K::ComboBox, nullptr, true, 28, 2, 108, 100, kComboEdit},
    {-1, K::Label, u"Update Rate [s]", true, 4, 18, 56, 10},
    {kRateUpdateRateCombo, K::ComboBox, nullptr, true, 62, 16, 30, 60, kComboEdit},
    {kMessageRateSet, K::Button, u"Set", false, 114, 16, 22, 12},
    {kFirstArrivalControl + 1, K::Label, nullptr, true, 4, 34, 80, 8},
    {kFirstArrivalControl + 2, K::Label, nullptr, true, 4, 43, 80, 8},
    {kFirstArrivalControl + 3, K::Label, nullptr, true, 4, 52, 80, 8},
    {kFirstArrivalControl + 4, K::Label, nullptr, true, 4, 61, 80, 8},
    {kFirstArrivalControl + 5, K::Label, nullptr, true, 4, 70, 80, 8},
    {kFirstArrivalControl + 6, K::Label, nullptr, true, 4, 79, 80, 8},
    {kFirstArrivalControl + 7, K::Label, nullptr, true, 4, 88, 80, 8},
    {kFirstArrivalControl + 8, K::Label, nullptr, true, 4, 97, 80, 8},
    {kFirstArrivalControl + 9, K::Label, nullptr, true, 4, 106, 80, 8},
    {kFirstArrivalControl + 10, K::Label, nullptr, true, 4, 115, 80, 8},
    {kFirstArrivalControl + 11, K::Label, nullptr, true, 4, 124, 80, 8},
    {kFirstArrivalControl + 12, K::Label, nullptr, true, 4, 133, 80, 8},
    {kFirstArrivalControl + 13, K::Label, nullptr, true, 4, 142, 80, 8},
};

// Page 129: the ten rate rows on the left, the switches and the baud rate on
// the right. "User 8" and "User 10" hold a no-break space.
inline constexpr ControlSpec kPage129[] = {
    {-1, K::Label, u"Update Rate [s]", true, 4, 2, 70, 8},
    {-1, K::Label, u"GGA", true, 4, 14, 34, 8},
    {1291, K::ComboBox, nullptr, true, 40, 12, 30, 60, kComboEdit},
    {-1, K::Label, u"GLL", true, 4, 26, 34, 8},
    {1292, K::ComboBox, nullptr, true, 40, 24, 30, 60, kComboEdit},
    {-1, K::Label, u"GSA", true, 4, 38, 34, 8},
    {1293, K::ComboBox, nullptr, true, 40, 36, 30, 60, kComboEdit},
    {-1, K::Label, u"GSV", true, 4, 50, 34, 8},
    {1294, K::ComboBox, nullptr, true, 40, 48, 30, 60, kComboEdit},
    {-1, K::Label, u"RMC", true, 4, 62, 34, 8},
    {1295, K::ComboBox, nullptr, true, 40, 60, 30, 60, kComboEdit},
    {-1, K::Label, u"VTG", true, 4, 74, 34, 8},
    {1296, K::ComboBox, nullptr, true, 40, 72, 30, 60, kComboEdit},
    {-1, K::Label, u"MSS", true, 4, 86, 34, 8},
    {1297, K::ComboBox, nullptr, true, 40, 84, 30, 60, kComboEdit},
    {-1, K::Label, u"User\u00A08", true, 4, 98, 34, 8},
    {1298, K::ComboBox, nullptr, true, 40, 96, 30, 60, kComboEdit},
    {-1, K::Label, u"ZDA", true, 4, 110, 34, 8},
    {1299, K::ComboBox, nullptr, true, 40, 108, 30, 60, kComboEdit},
    {-1, K::Label, u"User\u00A010", true, 4, 122, 34, 8},
    {12910, K::ComboBox, nullptr, true, 40, 120, 30, 60, kComboEdit},
    {kUseChecksumsCheck, K::CheckBox, u"Use Checksums", true, 78, 12, 60, 10},
    {kDebugMessagesCheck, K::CheckBox, u"Debug Messages", true, 78, 24, 60, 10, kTriState},
    {-1, K::Label, u"Baudrate", true, 78, 38, 40, 8},
    {kNmeaBaudList, K::ComboBox, nullptr, true, 78, 48, 50, 80, kList},
    {-1, K::Label, u"UTC", true, 78, 64, 20, 8},
    {kUtcLabelControl, K::Label, nullptr, true, 100, 64, 36, 8, kRight},
    {kSwitchToNmeaSet, K::Button, u"Set", false, 114, 108, 22, 14, kStyleDefaultButton},
};

// Dialog 100: the free sentence between "$" and "*" with its "Set" and the
// answer; the "Received" column under the heading "Message"; the baud rate
// and "Switch to SiRF".
inline constexpr ControlSpec kDialog100[] = {
    {-1, K::Label, u"$", true, 4, 4, 6, 10},
    {kSentenceEdit, K::Edit, nullptr, true, 10, 2, 96, 12},
    {-1, K::Label, u"*", true, 108, 4, 6, 10},
    {kSendSentenceButton, K::Button, u"Set", false, 116, 2, 22, 12},
    {kSentenceReplyControl, K::Label, nullptr, true, 4, 16, 134, 10},
    {-1, K::Label, u"Message", true, 4, 30, 44, 8},
    {-1, K::Label, u"Received", true, 50, 30, 44, 8},
    {-1, K::Label, u"GGA", true, 4, 40, 44, 8},
    {kGgaReceivedControl, K::Label, u"-", true, 50, 40, 44, 8},
    {-1, K::Label, u"GLL", true, 4, 49, 44, 8},
    {kGllReceivedControl, K::Label, u"-", true, 50, 49, 44, 8},
    {-1, K::Label, u"GSA", true, 4, 58, 44, 8},
    {kGsaReceivedControl, K::Label, u"-", true, 50, 58, 44, 8},
    {-1, K::Label, u"GSV", true, 4, 67, 44, 8},
    {kGsvReceivedControl, K::Label, u"-", true, 50, 67, 44, 8},
    {-1, K::Label, u"MSS", true, 4, 76, 44, 8},
    {kMssReceivedControl, K::Label, u"-", true, 50, 76, 44, 8},
    {-1, K::Label, u"RMC", true, 4, 85, 44, 8},
    {kRmcReceivedControl, K::Label, u"-", true, 50, 85, 44, 8},
    {-1, K::Label, u"VTG", true, 4, 94, 44, 8},
    {kVtgReceivedControl, K::Label, u"-", true, 50, 94, 44, 8},
    {-1, K::Label, u"ZDA", true, 4, 103, 44, 8},
    {kZdaReceivedControl, K::Label, u"-", true, 50, 103, 44, 8},
    {-1, K::Label, u"SRF150", true, 4, 112, 44, 8},
    {kSrf150ReceivedControl, K::Label, u"-", true, 50, 112, 44, 8},
    {-1, K::Label, u"SRFTXT", true, 4, 121, 44, 8},
    {kSrfTextReceivedControl, K::Label, u"-", true, 50, 121, 44, 8},
    {kSentenceNameControl, K::Label, nullptr, true, 4, 130, 44, 8},
    {kOtherReceivedControl, K::Label, nullptr, true, 50, 130, 44, 8},
    {-1, K::Label, u"Baudrate", true, 4, 146, 40, 10},
    {kSirfBaudList, K::ComboBox, nullptr, true, 46, 144, 50, 100, kList},
    {kSwitchToSirfButton, K::Button, u"Switch to SiRF", false, 4, 160, 80, 14},
};

}  // namespace config_pages_detail

// A template joins the dialog number, the tab text, the width and height and the control table
// with its length. The number is also the key that kConfigListItems uses for the page's lists, so
// both sides take it from the same constant. Table and length must name the same array.
inline constexpr DialogTemplate kSoftwareVersionTemplate{kSoftwareVersionPage,
                                                         u"Poll Software Version",
                                                         125,
                                                         80,
                                                         config_pages_detail::kPage132,
                                                         std::size(config_pages_detail::kPage132)};
inline constexpr DialogTemplate kInitDataSourceTemplate{kInitDataSourcePage,
                                                        u"Initialize Data Source",
                                                        80,
                                                        80,
                                                        config_pages_detail::kPage128,
                                                        std::size(config_pages_detail::kPage128)};
// Its three lists are empty when the dialog is made from this template; their items have to be
// added from kConfigListItems in the page's set-up.
inline constexpr DialogTemplate kModeControlTemplate{kModeControlPage,
                                                     u"Mode Control",
                                                     80,
                                                     80,
                                                     config_pages_detail::kPage136,
                                                     std::size(config_pages_detail::kPage136)};
inline constexpr DialogTemplate kStaticNavigationTemplate{kStaticNavigationPage,
                                                          u"Static Navigation",
                                                          130,
                                                          80,
                                                          config_pages_detail::kPage143,
                                                          std::size(config_pages_detail::kPage143)};
// The order of these definitions has no effect on the tabs; the order in kConfigSheetPages sets
// it.
inline constexpr DialogTemplate kDopMaskTemplate{kDopMaskPage,
                                                 u"DOP Mask",
                                                 80,
                                                 80,
                                                 config_pages_detail::kPage137,
                                                 std::size(config_pages_detail::kPage137)};
inline constexpr DialogTemplate kElevationMaskTemplate{kElevationMaskPage,
                                                       u"Elevation Mask",
                                                       130,
                                                       80,
                                                       config_pages_detail::kPage139,
                                                       std::size(config_pages_detail::kPage139)};
inline constexpr DialogTemplate kPowerMaskTemplate{kPowerMaskPage,
                                                   u"Power Mask",
                                                   130,
                                                   80,
                                                   config_pages_detail::kPage140,
                                                   std::size(config_pages_detail::kPage140)};
// The number 133 belongs to the source of the corrections; the mode, page 138, is a template of
// its own although both are about DGPS and stand next to each other in the tabs.
inline constexpr DialogTemplate kDgpsSourceTemplate{kDgpsSourcePage,
                                                    u"DGPS Source",
                                                    125,
                                                    80,
                                                    config_pages_detail::kPage133,
                                                    std::size(config_pages_detail::kPage133)};
inline constexpr DialogTemplate kDgpsModeTemplate{kDgpsModePage,
                                                  u"DGPS Mode",
                                                  130,
                                                  80,
                                                  config_pages_detail::kPage138,
                                                  std::size(config_pages_detail::kPage138)};
inline constexpr DialogTemplate kSbasTemplate{kSbasPage,
                                              u"SBAS",
                                              125,
                                              90,
                                              config_pages_detail::kPage170,
                                              std::size(config_pages_detail::kPage170)};
// Its live displays share their IDs with page 53, so anything that updates them has to address
// this dialog and that one separately.
inline constexpr DialogTemplate kTricklePowerTemplate{kTricklePowerPage,
                                                      u"Trickle Power",
                                                      60,
                                                      80,
                                                      config_pages_detail::kPage151,
                                                      std::size(config_pages_detail::kPage151)};
inline constexpr DialogTemplate kLowPowerTemplate{kLowPowerPage,
                                                  u"Low Power",
                                                  80,
                                                  80,
                                                  config_pages_detail::kPage167,
                                                  std::size(config_pages_detail::kPage167)};
// Page 53 is the one whose number is below 100, and it stands thirteenth in the tab order: the
// tabs are not sorted by number.
inline constexpr DialogTemplate kAdvancedPowerTemplate{
    kAdvancedPowerPage,           u"Advanced Power Management",           80, 80,
    config_pages_detail::kPage53, std::size(config_pages_detail::kPage53)};
// The height follows from the arrival lines: slot s is at 34 + 9(s - 1), so slot 13 is at 142 and
// ends at 150 of 152. One more slot needs 9 units more here.
inline constexpr DialogTemplate kMessageRateTemplate{kMessageRatePage,
                                                     u"Set Message Rate",
                                                     140,
                                                     152,
                                                     config_pages_detail::kPage166,
                                                     std::size(config_pages_detail::kPage166)};
// Ten rate rows, 12 units apart, set the height: the last label starts at 122 and ends at 130 of
// 136. The "Set" button ends at 114 + 22 = 136 of the width of 140.
inline constexpr DialogTemplate kSwitchToNmeaTemplate{kSwitchToNmeaPage,
                                                      u"Switch to NMEA Protocol",
                                                      140,
                                                      136,
                                                      config_pages_detail::kPage129,
                                                      std::size(config_pages_detail::kPage129)};
// A dialog of its own and absent from kConfigSheetPages, so a loop over the pages does not reach
// it; its baud list is still filled from kConfigListItems under dialog 100. The last button ends
// at 160 + 14 = 174 and the widest row at 138, which leaves 4 units of margin on both sides.
inline constexpr DialogTemplate kSwitchToSirfTemplate{kSwitchToSirfDialog,
                                                      u"Switch to SiRF Protocol",
                                                      142,
                                                      178,
                                                      config_pages_detail::kDialog100,
                                                      std::size(config_pages_detail::kDialog100)};

// The pages in tab order.
inline constexpr const DialogTemplate* kConfigSheetPages[kConfigPageCount] = {
    &kSoftwareVersionTemplate, &kInitDataSourceTemplate,
    &kModeControlTemplate,     &kStaticNavigationTemplate,
    &kDopMaskTemplate,         &kElevationMaskTemplate,
    &kPowerMaskTemplate,       &kDgpsSourceTemplate,
    &kDgpsModeTemplate,        &kSbasTemplate,
    &kTricklePowerTemplate,    &kLowPowerTemplate,
    &kAdvancedPowerTemplate,   &kMessageRateTemplate,
    &kSwitchToNmeaTemplate,
};

// --- list items -------------------------------------------------------------------
namespace config_pages_detail {

// An item's position in the array is its position in the list, so inserting one in the middle
// shifts the meaning of those after it. The first two texts name the same two words in a different
// order and are separate choices, 0 and 1.
inline constexpr const char16_t* kDegradedModes[] = {u"Hold direction, clock",
                                                     u"Hold clock, direction", u"Hold direction",
                                                     u"Hold clock", u"Disable"};
// "Disable" is position 2 here but 4 in kDegradedModes, so the two lists of page 136 cannot share
// one constant for it.
inline constexpr const char16_t* kAltHoldModes[] = {u"Auto", u"Always", u"Disable"};
inline constexpr const char16_t* kAltHoldSources[] = {u"Last computed", u"User input"};
// The automatic choice is first and "Disabled" last; the three in between are PDOP, HDOP, GDOP,
// which is not the order of the boxes on the page.
inline constexpr const char16_t* kDopSelections[] = {u"Auto PDOP/HDOP", u"PDOP", u"HDOP", u"GDOP",
                                                     u"Disabled"};
// "None" is position 0, so a first item selected by default means no source and not SBAS.
inline constexpr const char16_t* kDgpsSources[] = {u"None", u"SBAS", u"External RTCM",
                                                   u"Internal Beacon", u"User Software"};
inline constexpr const char16_t* kDgpsSelections[] = {u"Auto", u"Exclusive", u"Never use"};
// After "Auto" the numbers run without a gap from 120 to 138, so position i stands for PRN 119 +
// i: position 3 is 122, position 19 is 138. Position 0 must be treated apart, as the sum would
// give 119. Keep the unnamed numbers in the list, since leaving one out breaks this relation.
inline constexpr const char16_t* kSbasPrns[] = {
    u"Auto",      u"120 EGNOS/ESTB", u"121",       u"122 WAAS", u"123",      u"124 EGNOS", u"125",
    u"126 EGNOS", u"127 GAGAN",      u"128 GAGAN", u"129 MSAS", u"130",      u"131",       u"132",
    u"133",       u"134 WAAS",       u"135 WAAS",  u"136",      u"137 MSAS", u"138 WAAS"};
inline constexpr const char16_t* kSbasModes[] = {u"Testing", u"Integrity"};
// "Default" and "User input" are positions 0 and 1; no time value is among the items.
inline constexpr const char16_t* kSbasTimeouts[] = {u"Default", u"User input"};
// Serves both the horizontal and the vertical error, in metres by the labels of page 53. The
// position is not the value: 3 stands for 20. The last item, position 7, is a text and cannot be
// converted to a number like the others.
inline constexpr const char16_t* kApmErrors[] = {u"1",  u"5",  u"10",  u"20",
                                                 u"40", u"80", u"160", u"No Max"};
// Names two of the limits on page 53, the response time and the horizontal error; the vertical
// error is not offered as a priority.
inline constexpr const char16_t* kApmAccuracyPriorities[] = {u"No Preference", u"Max Response Time",
                                                             u"Max Horizontal Error"};
inline constexpr const char16_t* kApmTimingPriorities[] = {u"No Preference", u"Time Between Fixes",
                                                           u"Power Duty Cycle"};
// Seconds, by the labels of pages 166 and 129. One array fills the rate box of page 166 and the
// ten of page 129, so a change here shows in all of them. The position is not the rate: 3 stands
// for 5 seconds.
inline constexpr const char16_t* kUpdateRates[] = {u"0", u"1", u"2", u"5", u"10"};
// Rates rise from first to last, and page 129 relies on that: it takes a prefix of this array,
// ending at 57600. A rate inserted before 57600 needs kNmeaBaudRateCount raised by one, or page
// 129 loses its highest rate.
inline constexpr const char16_t* kSirfBaudRates[] = {u"1200",  u"2400",  u"4800",  u"9600",
                                                     u"19200", u"38400", u"57600", u"115200"};
// Page 129 offers the first seven (no 115200).
constexpr size_t kNmeaBaudRateCount = 7;
// The ID has to be read from the digits at the start of the text. Up to 52 it is the position plus
// one, but then the numbers jump: position 52 is message 55, 53 is 225 and 54 is 255. The space
// after the number separates it from the name, so a new entry must keep that form.
inline constexpr const char16_t* kRateMessages[] = {
    u"1 Reference Navigation Data",
    u"2 Measured Navigation Data",
    u"3 True Tracker Data",
    u"4 Measured Tracking Data",
    u"5 Raw Track Data",
    u"6 Software Version",
    u"7 Clock Status",
    u"8 50 BPS Subframe Data",
    u"9 Throughput",
    u"10 Error ID",
    u"11 Command Acknowledgment",
    u"12 Command NAcknowledgment",
    u"13 Visible List",
    u"14 Almanac Data",
    u"15 Ephemeris Data",
    u"16 Test Mode 1 Data",
    u"17 Differential Corrections",
    u"18 OK To Send",
    u"19 Navigation Parameters",
    u"20 Test Mode 2 Data",
    u"21 Net Assist Req",
    u"22 Stop Output",
    u"23 Compact Tracker",
    u"24 DR Crit Save",
    u"25 DR Status",
    u"26 DR Hi Rate Nav",
    u"27 DGPS Status",
    u"28 Nav.Lib. Measurement Data",
    u"29 Nav.Lib. Differential GPS Data",
    u"30 Nav.Lib. Satellite State Data",
    u"31 Nav.Lib. Initialization Data",
    u"32 Measure Data",
    u"33 Nav Data",
    u"34 SBAS Data",
    u"35 Trk Complete",
    u"36 Trk Rollover",
    u"37 Trk Init",
    u"38 Trk Command",
    u"39 Trk Reset",
    u"40 Trk Ddownload",
    u"41 Geodetic Navigation Data",
    u"42 Trk PPS",
    u"43 CMD PARAM",
    u"44 LLA",
    u"45 Trk ADC Odo GPIO",
    u"46 Test Mode 3 Data",
    u"47 Nav Complete",
    u"48 SiRFDRive",
    u"49 Oem Out",
    u"50 SBAS Status",
    u"51 SiRFNav Notification",
    u"52 PPS Timing",
    u"55 Test Mode 4",
    u"225 SiRF Internal Message",
    u"255 Development Data",
};
// Messages 1 to 52 and the three after the gap make 55. The check also catches a forgotten comma,
// because two neighbouring literals would silently join into one item and leave 54.
static_assert(std::size(kRateMessages) == 55);

}  // namespace config_pages_detail

// The items of one list, in order.
struct ControlItemList {
    // Page number, or 100 for the dialog outside the sheet. Together with the control ID it finds
    // the list, which keeps a row tied to its page.
    int dialog;
    int control;
    // Points at one of the constant arrays above, which live as long as the program; nothing has
    // to be freed, and several rows may point at the same array.
    const char16_t* const* items;
    // The number of items to use, counted from the first. It can be less than the array holds: the
    // NMEA baud list uses 7 of 8.
    size_t count;
};

// Builds the pointer and the count from one name, so they cannot drift apart. It takes the whole
// array; a row that wants part of one, as the NMEA baud list does, has to be written out in full.
// The name is given without its namespace, which the macro adds. It is undefined after the table
// to keep it out of the files that include this header.
#define TRELVIX_ITEMS(dialog, control, items) \
    { dialog, control, config_pages_detail::items, std::size(config_pages_detail::items) }
// One row for each combo box in the page tables and dialog 100. A box added there without a row
// here gets no items from this table and opens empty. The lists of the "Communication" dialog are
// not among them.
inline constexpr ControlItemList kConfigListItems[] = {
    TRELVIX_ITEMS(kModeControlPage, kDegradedModeList, kDegradedModes),
    TRELVIX_ITEMS(kModeControlPage, kAltHoldModeList, kAltHoldModes),
    TRELVIX_ITEMS(kModeControlPage, kAltHoldSourceList, kAltHoldSources),
    TRELVIX_ITEMS(kDopMaskPage, kDopSelectionList, kDopSelections),
    TRELVIX_ITEMS(kDgpsSourcePage, kDgpsSourceList, kDgpsSources),
    TRELVIX_ITEMS(kDgpsModePage, kDgpsSelectionList, kDgpsSelections),
    TRELVIX_ITEMS(kSbasPage, kSbasPrnList, kSbasPrns),
    TRELVIX_ITEMS(kSbasPage, kSbasModeList, kSbasModes),
    TRELVIX_ITEMS(kSbasPage, kSbasTimeoutList, kSbasTimeouts),
    TRELVIX_ITEMS(kAdvancedPowerPage, kApmHorizontalErrorList, kApmErrors),
    TRELVIX_ITEMS(kAdvancedPowerPage, kApmVerticalErrorList, kApmErrors),
    TRELVIX_ITEMS(kAdvancedPowerPage, kApmAccuracyPriorityList, kApmAccuracyPriorities),
    TRELVIX_ITEMS(kAdvancedPowerPage, kApmTimingPriorityList, kApmTimingPriorities),
    TRELVIX_ITEMS(kMessageRatePage, kRateUpdateRateCombo, kUpdateRates),
    TRELVIX_ITEMS(kMessageRatePage, kRateMessageIdCombo, kRateMessages),
    TRELVIX_ITEMS(kSwitchToNmeaPage, 1291, kUpdateRates),
    TRELVIX_ITEMS(kSwitchToNmeaPage, 1292, kUpdateRates),
    TRELVIX_ITEMS(kSwitchToNmeaPage, 1293, kUpdateRates),
    TRELVIX_ITEMS(kSwitchToNmeaPage, 1294, kUpdateRates),
    TRELVIX_ITEMS(kSwitchToNmeaPage, 1295, kUpdateRates),
    TRELVIX_ITEMS(kSwitchToNmeaPage, 1296, kUpdateRates),
    TRELVIX_ITEMS(kSwitchToNmeaPage, 1297, kUpdateRates),
    TRELVIX_ITEMS(kSwitchToNmeaPage, 1298, kUpdateRates),
    TRELVIX_ITEMS(kSwitchToNmeaPage, 1299, kUpdateRates),
    TRELVIX_ITEMS(kSwitchToNmeaPage, 12910, kUpdateRates),
    {kSwitchToNmeaPage, kNmeaBaudList, config_pages_detail::kSirfBaudRates,
     config_pages_detail::kNmeaBaudRateCount},
    TRELVIX_ITEMS(kSwitchToSirfDialog, kSirfBaudList, kSirfBaudRates),
};
#undef TRELVIX_ITEMS

}  // namespace trelvix

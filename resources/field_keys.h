// The stable keys of the configuration pages' fields: one lower-case name
// for each control that shows a value, from what the field means, so that a
// script that reads or sets a field keeps working when its label is reworded.
// A key is unique within its page; trelvix-ctl accepts it beside the label.
#pragma once

#include <cstddef>
#include <iterator>

#include "resources/config_pages.h"

namespace trelvix {

// Maps a pair of page number and control ID to a fixed text name, using a constant table and a
// lookup over it. Each row holds the pair and its name, and FieldKeyOf walks the rows in order
// until both numbers match. Nothing here is written at run time, so there is no setup call to make
// first, and the lookup can also be evaluated at compile time. The lookup goes from control to
// name only; code that starts from a name has to search kFieldKeys itself, comparing the page as
// well as the text.
struct FieldKey {
    // Part of the lookup because a control ID alone is not enough: kUtcLabelControl has rows on
    // the TricklePower, Advanced Power Management and Switch to NMEA pages.
    int page;
    // Compared as a whole number, so on the Switch to NMEA page 1291 gives "gga_rate" and 12910
    // gives "user10_rate", although one starts with the digits of the other.
    int control;
    // Points to a string literal, which lives as long as the program, so nobody frees it. Compare
    // the text, not the pointer. The same text may stand on two pages for different controls, as
    // "debug_messages" does for kDebugCheck and kDebugMessagesCheck.
    const char* key;
};

// The array takes its size from its rows and has no end marker, so a new row needs no count
// changed elsewhere. Nothing here checks the rows against each other: a second row with the same
// page and control would compile but never be returned by FieldKeyOf, and a key repeated within a
// page would leave a search by name with two answers. Scripts hold these texts, so changing one
// breaks them even if the control stays the same. The arrival rows count from 1:
// kFirstArrivalControl + 1 is "arrival_1" and + 13 is "arrival_13".
inline constexpr FieldKey kFieldKeys[] = {
    // 132: Software Version
    {kSoftwareVersionPage, kSoftwareVersionText, "software_version"},
    // 128: Initialize Data Source
    {kInitDataSourcePage, kEcefXEdit, "ecef_x"},
    {kInitDataSourcePage, kEcefYEdit, "ecef_y"},
    {kInitDataSourcePage, kEcefZEdit, "ecef_z"},
    {kInitDataSourcePage, kClockOffsetEdit, "clock_offset"},
    {kInitDataSourcePage, kTimeOfWeekControl, "time_of_week"},
    {kInitDataSourcePage, kWeekNumberEdit, "week_number"},
    {kInitDataSourcePage, kChannelsEdit, "channels"},
    {kInitDataSourcePage, kSnapStartRadio, "reset_snap_start"},
    {kInitDataSourcePage, kHotStartRadio, "reset_hot_start"},
    {kInitDataSourcePage, kWarmStartInitRadio, "reset_warm_start_init"},
    {kInitDataSourcePage, kWarmStartNoInitRadio, "reset_warm_start"},
    {kInitDataSourcePage, kColdStartRadio, "reset_cold_start"},
    {kInitDataSourcePage, kFactoryResetRadio, "reset_factory"},
    {kInitDataSourcePage, kSystemResetRadio, "reset_system"},
    {kInitDataSourcePage, kNavLibCheck, "navlib_messages"},
    {kInitDataSourcePage, kDebugCheck, "debug_messages"},
    {kInitDataSourcePage, kClearUserRamCheck, "clear_user_ram"},
    {kInitDataSourcePage, kFirstFixText, "time_to_first_fix"},
    // 136: Mode Control
    {kModeControlPage, kAltHoldModeList, "altitude_hold_mode"},
    {kModeControlPage, kAltHoldSourceList, "altitude_hold_source"},
    {kModeControlPage, kAltitudeEdit, "altitude"},
    {kModeControlPage, kDegradedModeList, "degraded_mode"},
    {kModeControlPage, kDegradedTimeoutEdit, "degraded_timeout"},
    {kModeControlPage, kDeadReckoningTimeoutEdit, "dead_reckoning_timeout"},
    {kModeControlPage, kTrackSmoothingCheck, "track_smoothing"},
    // 143: Static Navigation
    {kStaticNavigationPage, kStaticNavigationCheck, "static_navigation"},
    // 137: DOP Mask
    {kDopMaskPage, kDopSelectionList, "dop_mask_mode"},
    {kDopMaskPage, kGdopEdit, "gdop_mask"},
    {kDopMaskPage, kPdopEdit, "pdop_mask"},
    {kDopMaskPage, kHdopEdit, "hdop_mask"},
    // 139: Elevation Mask
    {kElevationMaskPage, kTrackingElevationEdit, "tracking_elevation_mask"},
    {kElevationMaskPage, kNavigationElevationEdit, "navigation_elevation_mask"},
    // 140: Power Mask
    {kPowerMaskPage, kTrackingPowerEdit, "tracking_power_mask"},
    {kPowerMaskPage, kNavigationPowerEdit, "navigation_power_mask"},
    // 133: DGPS Source
    {kDgpsSourcePage, kDgpsSourceSpareText, "dgps_source_note"},
    {kDgpsSourcePage, kDgpsSourceList, "dgps_source"},
    {kDgpsSourcePage, kBeaconFrequencyEdit, "beacon_frequency"},
    {kDgpsSourcePage, kBeaconBitRateEdit, "beacon_bit_rate"},
    // 138: DGPS Mode
    {kDgpsModePage, kDgpsSelectionList, "dgps_selection"},
    {kDgpsModePage, kDgpsTimeoutEdit, "dgps_timeout"},
    // 170: SBAS
    {kSbasPage, kSbasPrnList, "sbas_prn"},
    {kSbasPage, kSbasModeList, "sbas_mode"},
    {kSbasPage, kSbasTimeoutList, "sbas_timeout"},
    // 151: TricklePower
    {kTricklePowerPage, kPushToFixCheck, "push_to_fix"},
    {kTricklePowerPage, kDutyCycleEdit, "duty_cycle"},
    {kTricklePowerPage, kOnTimeEdit, "on_time"},
    {kTricklePowerPage, kMeasuredOnTimeControl, "measured_on_time"},
    {kTricklePowerPage, kMeasuredOffTimeControl, "measured_off_time"},
    {kTricklePowerPage, kUtcLabelControl, "utc"},
    // 167: Low Power Acquisition
    {kLowPowerPage, kMaxOffTimeEdit, "max_off_time"},
    {kLowPowerPage, kMaxSearchTimeEdit, "max_search_time"},
    {kLowPowerPage, kPushToFixPeriodEdit, "push_to_fix_period"},
    {kLowPowerPage, kAdaptiveTricklePowerCheck, "adaptive_tricklepower"},
    // 53: Advanced Power Management
    {kAdvancedPowerPage, kApmEnabledCheck, "apm_enabled"},
    {kAdvancedPowerPage, kApmFixesEdit, "cycles_before_sleep"},
    {kAdvancedPowerPage, kApmTimeBetweenFixesEdit, "time_between_fixes"},
    {kAdvancedPowerPage, kApmDutyCycleEdit, "power_duty_cycle"},
    {kAdvancedPowerPage, kApmTimingPriorityList, "timing_priority"},
    {kAdvancedPowerPage, kApmResponseTimeEdit, "max_response_time"},
    {kAdvancedPowerPage, kApmHorizontalErrorList, "max_horizontal_error"},
    {kAdvancedPowerPage, kApmVerticalErrorList, "max_vertical_error"},
    {kAdvancedPowerPage, kApmAccuracyPriorityList, "accuracy_priority"},
    {kAdvancedPowerPage, kMeasuredOnTimeControl, "measured_on_time"},
    {kAdvancedPowerPage, kMeasuredOffTimeControl, "measured_off_time"},
    {kAdvancedPowerPage, kUtcLabelControl, "utc"},
    // 166: Message Rate
    {kMessageRatePage, kRateMessageIdCombo, "message_id"},
    {kMessageRatePage, kRateUpdateRateCombo, "update_rate"},
    {kMessageRatePage, kFirstArrivalControl + 1, "arrival_1"},
    {kMessageRatePage, kFirstArrivalControl + 2, "arrival_2"},
    {kMessageRatePage, kFirstArrivalControl + 3, "arrival_3"},
    {kMessageRatePage, kFirstArrivalControl + 4, "arrival_4"},
    {kMessageRatePage, kFirstArrivalControl + 5, "arrival_5"},
    {kMessageRatePage, kFirstArrivalControl + 6, "arrival_6"},
    {kMessageRatePage, kFirstArrivalControl + 7, "arrival_7"},
    {kMessageRatePage, kFirstArrivalControl + 8, "arrival_8"},
    {kMessageRatePage, kFirstArrivalControl + 9, "arrival_9"},
    {kMessageRatePage, kFirstArrivalControl + 10, "arrival_10"},
    {kMessageRatePage, kFirstArrivalControl + 11, "arrival_11"},
    {kMessageRatePage, kFirstArrivalControl + 12, "arrival_12"},
    {kMessageRatePage, kFirstArrivalControl + 13, "arrival_13"},
    // 129: Switch to NMEA
    {kSwitchToNmeaPage, 1291, "gga_rate"},
    {kSwitchToNmeaPage, 1292, "gll_rate"},
    {kSwitchToNmeaPage, 1293, "gsa_rate"},
    {kSwitchToNmeaPage, 1294, "gsv_rate"},
    {kSwitchToNmeaPage, 1295, "rmc_rate"},
    {kSwitchToNmeaPage, 1296, "vtg_rate"},
    {kSwitchToNmeaPage, 1297, "mss_rate"},
    {kSwitchToNmeaPage, 1298, "user8_rate"},
    {kSwitchToNmeaPage, 1299, "zda_rate"},
    {kSwitchToNmeaPage, 12910, "user10_rate"},
    {kSwitchToNmeaPage, kUseChecksumsCheck, "use_checksums"},
    {kSwitchToNmeaPage, kDebugMessagesCheck, "debug_messages"},
    {kSwitchToNmeaPage, kNmeaBaudList, "baud_rate"},
    {kSwitchToNmeaPage, kUtcLabelControl, "utc"},
};

// The key of a page's control, or nullptr when it has none.
constexpr const char* FieldKeyOf(int page, int control) {
    // A linear search in which the first matching row wins. Page and control must match in the
    // same row: kMeasuredOnTimeControl with kAdvancedPowerPage passes over the TricklePower row
    // for that control and stops at the later one.
    for (const FieldKey& k : kFieldKeys)
        if (k.page == page && k.control == control) return k.key;
    // Reached for an unknown page as well as for a control without a row, and the two look alike
    // to the caller. Test the result before using it as a string.
    return nullptr;
}

}  // namespace trelvix

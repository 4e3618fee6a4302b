// The status screen's layout: which of its 19 lines shows what, and the code
// units within a line that the logic writes at. Every line and column number
// the status lines are drawn at is named here and nowhere else.
//
// The screen has two layouts, one for each protocol the receiver speaks
// (ProtocolMode); the change of protocol clears the screen. Lines 0 to 2 mean
// the same in both and have one name; every other line has one name in each
// layout, kNmea...Line or kSirf...Line.
#pragma once

#include <cstdint>

namespace trelvix {

// --- both layouts ------------------------------------------------------------
constexpr int kUtcLine = 0;        // " UTC: yyyy-mm-dd hh:mm:ss"
constexpr int kSatelliteLine = 1;  // " Sv: ", a cell per satellite (NMEA) or channel (SiRF)
constexpr int kSignalLine = 2;     // " Cn: ", a cell per satellite or channel
// Line 0 from this code unit on is the time of day, hh:mm:ss.
constexpr int kTimeOfDayColumn = 17;
// The cells of the satellite, signal and tracking state lines: cell i starts
// at code unit kFirstCellColumn + kCellWidth * i, just after the heading.
constexpr int kFirstCellColumn = 4;
constexpr int kCellWidth = 3;

// --- NMEA --------------------------------------------------------------------
constexpr int kNmeaFixLine = 3;
constexpr int kNmeaHdopLine = 4;
constexpr int kNmeaLatitudeLine = 5;
constexpr int kNmeaLongitudeLine = 6;
constexpr int kNmeaAltitudeLine = 7;  // above mean sea level
constexpr int kNmeaGeoidLine = 8;     // geoid separation
constexpr int kNmeaSpeedLine = 9;
constexpr int kNmeaCourseLine = 10;
// The receiver's free texts take the next of these lines in turn: 11, 12, ...
// 18, then 11 again.
constexpr uint8_t kNmeaFirstTextLine = 11;
constexpr uint8_t kNmeaLastTextLine = 18;

// --- SiRF binary -------------------------------------------------------------
constexpr int kSirfStateLine = 3;  // " St: ", the tracking state per channel
constexpr int kSirfFixLine = 4;
constexpr int kSirfHdopLine = 5;
constexpr int kSirfHorizontalErrorLine = 6;  // estimated horizontal position error
constexpr int kSirfNorthingLine = 7;
constexpr int kSirfEastingLine = 8;
constexpr int kSirfEllipsoidAltitudeLine = 9;
constexpr int kSirfMslAltitudeLine = 10;
constexpr int kSirfSpeedLine = 11;
constexpr int kSirfCourseLine = 12;
constexpr int kSirfDatumLine = 13;
// Line 14 is not written in this layout.
constexpr int kSirfDgpsSourceLine = 15;
constexpr int kSirfDgpsSatelliteLine = 16;
constexpr int kSirfDgpsCorrectionLine = 17;
constexpr int kSirfDgpsAgeLine = 18;

}  // namespace trelvix

// Every dialog number, control ID and status-line index that the logic uses.
// Dialogs and controls follow one rule: the dialog of a SiRF input message has
// that message's ID as its number, and its controls are the dialog number
// followed by a running number.
#pragma once

#include <cstdint>

namespace trelvix {

// The communication dialog.
constexpr int kCommDialog = 165;
constexpr int kPortListControl = 1651;    // position N is the port "COM<N>:"
constexpr int kStatisticsControl = 1658;  // the link statistics text

// Dialog 100, Switch to SiRF Protocol: the "Received" column (the time each
// sentence last arrived), the name of the last other sentence and the
// receiver's answer to a sentence the user sent.
constexpr int kSwitchToSirfDialog = 100;
constexpr int kSentenceNameControl = 1003;
constexpr int kGgaReceivedControl = 1004;
constexpr int kGllReceivedControl = 1005;
constexpr int kGsaReceivedControl = 1006;
constexpr int kGsvReceivedControl = 1007;
constexpr int kMssReceivedControl = 1008;
constexpr int kRmcReceivedControl = 1009;
constexpr int kVtgReceivedControl = 1010;
constexpr int kZdaReceivedControl = 1011;
constexpr int kSrf150ReceivedControl = 1012;
constexpr int kSrfTextReceivedControl = 1013;
constexpr int kOtherReceivedControl = 1014;
constexpr int kSentenceReplyControl = 1017;

// Pages of the configuration sheet.
constexpr int kTimeOfWeekControl = 1285;  // page 128
constexpr int kUtcLabelControl = 1518;    // pages 129, 151 and 53
constexpr int kMessageRatePage = 166;
constexpr int kFirstArrivalControl = 16601;  // slot s shows on 16601 + s

// Status lines of the NMEA screen.
constexpr int kUtcLine = 0;
constexpr int kSatelliteLine = 1;
constexpr int kSignalLine = 2;
constexpr int kFixLine = 3;
constexpr int kHdopLine = 4;
constexpr int kLatitudeLine = 5;
constexpr int kLongitudeLine = 6;
constexpr int kAltitudeLine = 7;
constexpr int kGeoidLine = 8;
constexpr int kSpeedLine = 9;
constexpr int kCourseLine = 10;
// The receiver's free texts take the next of these lines in turn: 11, 12, ...
// 18, then 11 again.
constexpr uint8_t kFirstTextLine = 11;
constexpr uint8_t kLastTextLine = 18;

// Status lines of the SiRF binary screen: the DGPS lines.
constexpr int kSourceLine = 15;
constexpr int kSvLine = 16;
constexpr int kCorrectionLine = 17;
constexpr int kAgeLine = 18;

}  // namespace trelvix

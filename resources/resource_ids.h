// Every dialog number and control ID that the logic uses (the status screen's
// lines and columns are in status_layout.h).
// Dialogs and controls follow one rule: the dialog of a SiRF input message has
// that message's ID as its number, and its controls are the dialog number
// followed by a running number.
#pragma once

#include <cstdint>

namespace trelvix {

// The communication dialog.
constexpr int kCommDialog = 165;
constexpr int kPortListControl = 1651;  // position N is the port "COM<N>:"
constexpr int kBaudListControl = 1652;  // position N is BaudRateTable[N]
constexpr int kProtocolControl = 1653;  // "NMEA", "SiRF" or empty
constexpr int kFindPortAndBaudButton = 1654;
constexpr int kOpenPortButton = 1655;
constexpr int kClosePortButton = 1656;
constexpr int kFindBaudButton = 1657;
constexpr int kStatisticsControl = 1658;  // the link statistics text
constexpr int kOpenLogButton = 1659;
constexpr int kCloseLogButton = 16510;
constexpr int kDiagnoseButton = 16511;  // the port doctor on the chosen port (dialog 310)
constexpr int kPlayLogButton = 16512;
constexpr int kSharePortControl = 16513;  // the TCP port the receiver is shared on
constexpr int kShareCheck = 16514;        // checked while the receiver is shared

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

}  // namespace trelvix

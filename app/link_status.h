// Whether the receiver's data is live, and from where: what the window's
// status bar and title say, and whether the status screen's text still tells
// of the receiver now or only of what it said last (stale: drawn dimmed).
//
// Read on the UI thread, as often as the view likes (it does at its frames,
// and once a second when nothing else happens): the port's state comes from
// serial/ (ReadOpenPortState), the time of the last good unit from the
// framer (LinkStatistics.lastGoodUnit), the protocol from ProtocolMode. No
// thread is woken for it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace trelvix {

// No good unit for this long: the data is stale.
constexpr uint32_t kStaleAfterMs = 3000;
constexpr size_t kLinkStatusUnits = 160;
constexpr size_t kLinkTitleUnits = 64;

enum class LinkCondition : uint8_t {
    NoPort,   // no port open
    Waiting,  // open, no good unit since it opened
    Live,     // the last good unit came less than kStaleAfterMs ago
    Silent,   // good units came, but none for kStaleAfterMs
    Failed,   // the port's reader ended on a failed read
    Away,     // the port's device went away and is waited for
};

struct LinkStatus {
    LinkCondition condition;
    // The status screen does not show the receiver as it is now: the port
    // closed (after one was open), no good unit since this port opened, none for kStaleAfterMs, or
    // the port failed.
    bool stale;
    // Since the last good unit (or, when none came, since the open).
    uint32_t silentMs;
    uint32_t bytesPerSecond;
    // "COM9: /dev/pts/3   4800 baud   NMEA   480 bytes/s", with
    // "   no data for 12 s" once the last good unit is kStaleAfterMs old;
    // "No port open: press Comm" without a port.
    char16_t bar[kLinkStatusUnits];
    // "Trelvix: COM9: NMEA 4800", "Trelvix" without a port.
    char16_t title[kLinkTitleUnits];
    // "sharing on 127.0.0.1:2947, 2 clients" while the receiver is shared,
    // with or without a port; "" otherwise.
    char16_t share[kLinkStatusUnits];
};

// The link as it is now. UI thread (it keeps the byte rate's last sample).
void ReadLinkStatus(LinkStatus* status);

// Program-start state (tests).
void ResetLinkStatus();

}  // namespace trelvix

#include "app/link_status.h"

#include <cstdio>

#include "app/log_player.h"
#include "framing/link_state.h"
#include "platform/clock.h"
#include "platform/text.h"
#include "resources/shell.h"
#include "serial/port_connection.h"
#include "serial/port_reconnect.h"
#include "serial/share_setting.h"

namespace trelvix {

namespace {

using platform::FormatWide;

// The byte rate: bytes received between two samples at least a second
// apart (UI thread only).
struct ByteRateSample {
    uint32_t opens = 0;  // the port the sample is of
    uint32_t tick = 0;
    uint32_t bytes = 0;
    uint32_t perSecond = 0;
    bool taken = false;
};
ByteRateSample gByteRate;

uint32_t BytesPerSecond(const OpenPortState& port, uint32_t now) {
    ByteRateSample& s = gByteRate;
    const uint32_t bytes = Counter(LinkStatistics.bytesReceived);
    if (!s.taken || s.opens != port.opens || bytes < s.bytes) {
        // A new port, or the counters were reset (the dialog's Open).
        s = ByteRateSample{port.opens, now, bytes, 0, true};
        return 0;
    }
    const uint32_t elapsed = now - s.tick;
    if (elapsed >= 1000) {
        s.perSecond = static_cast<uint32_t>((uint64_t{bytes - s.bytes} * 1000u) / elapsed);
        s.tick = now;
        s.bytes = bytes;
    }
    return s.perSecond;
}

// The protocol as recognised; the title takes the short form ("SiRF"), and
// names no passing protocol switch.
const char* ProtocolName(bool heard, bool shortForm = false) {
    if (!heard) return "no data";
    switch (ProtocolMode.load(std::memory_order_acquire)) {
        case kProtocolNmea:
            return "NMEA";
        case kProtocolSirf:
            return shortForm ? "SiRF" : "SiRF binary";
        case kProtocolSwitchSent:
            return shortForm ? "no data" : "switching protocol";
        default:
            return "no data";
    }
}

// The share, while one runs.
void ReadShare(char16_t* text) {
    char share[kLinkStatusUnits];
    FormatShareStatus(share, sizeof share);
    platform::CodePageToUtf16(share, text, kLinkStatusUnits);
}

}  // namespace

void ReadLinkStatus(LinkStatus* status) {
    *status = LinkStatus{};
    ReadShare(status->share);
    const char16_t* program = LoadShellString(kProgramNameString);
    OpenPortState port;
    ReadOpenPortState(&port);
    ReconnectState away;
    ReadReconnectState(&away);
    if (!port.open && away.phase == ReconnectPhase::Waiting) {
        // Open for the user: its device is waited for.
        status->condition = LinkCondition::Away;
        status->stale = true;
        char name[8];
        platform::Utf16ToCodePage(away.name, name, sizeof name);
        const size_t n =
            FormatWide(status->bar, kLinkStatusUnits, "%s %s", name,
                       away.reason == AwayReason::BluetoothDown
                           ? "the Bluetooth receiver does not answer: is it on and paired?"
                           : "receiver unplugged, waiting for it to come back");
        if (away.otherDevice)
            FormatWide(status->bar + n, kLinkStatusUnits - n,
                       "   another device has %s now: not opened", name);
        char title[kLinkTitleUnits];
        platform::Utf16ToCodePage(program, title, sizeof title);
        FormatWide(status->title, kLinkTitleUnits, "%s: %s waiting", title, name);
        return;
    }
    if (!port.open && LogPlayLoaded()) {
        // A log is the source: the play bar says which and where. What it
        // feeds is as fresh as the log, whatever a port showed before.
        status->condition = LinkCondition::NoPort;
        platform::Utf16Copy(status->bar, kLinkStatusUnits, u"Playing a log in place of a port");
        platform::Utf16Copy(status->title, kLinkTitleUnits, program);
        return;
    }
    if (!port.open) {
        status->condition = LinkCondition::NoPort;
        // What a port that was open showed is no longer live; before the
        // first open there is nothing on the screen to dim.
        status->stale = port.opens > 0;
        platform::Utf16Copy(status->bar, kLinkStatusUnits, u"No port open: press Comm");
        platform::Utf16Copy(status->title, kLinkTitleUnits, program);
        return;
    }
    const uint32_t now = platform::TickCount();
    const uint64_t last = LinkStatistics.lastGoodUnit.load(std::memory_order_relaxed);
    const bool heard = (last & kGoodUnitSeen) != 0;
    status->silentMs = now - (heard ? static_cast<uint32_t>(last) : port.openedTick);
    status->bytesPerSecond = BytesPerSecond(port, now);
    if (port.readerEnded)
        status->condition = LinkCondition::Failed;
    else if (!heard)
        status->condition = LinkCondition::Waiting;
    else if (status->silentMs >= kStaleAfterMs)
        status->condition = LinkCondition::Silent;
    else
        status->condition = LinkCondition::Live;
    status->stale = status->condition != LinkCondition::Live;

    char name[8];
    platform::Utf16ToCodePage(port.name, name, sizeof name);
    char where[96];
    if (port.devicePath[0] != 0)
        std::snprintf(where, sizeof where, "%s %s", name, port.devicePath);
    else
        std::snprintf(where, sizeof where, "%s", name);
    if (port.readerEnded) {
        // Rate and flow mean nothing once the line is gone; the bar has room
        // for what to do.
        FormatWide(status->bar, kLinkStatusUnits,
                   "%s   the port failed: press Comm to open it again", where);
    } else {
        size_t n = FormatWide(status->bar, kLinkStatusUnits, "%s   %u baud   %s   %u bytes/s",
                              where, port.baudRate, ProtocolName(heard), status->bytesPerSecond);
        // The last gap: the data resumed then.
        if (away.phase == ReconnectPhase::Watching && away.reconnects > 0)
            n += FormatWide(status->bar + n, kLinkStatusUnits - n,
                            "   reconnected %02u:%02u:%02u (away %u s)", away.backHour,
                            away.backMinute, away.backSecond, away.awaySeconds);
        if (status->silentMs >= kStaleAfterMs)
            FormatWide(status->bar + n, kLinkStatusUnits - n, "   no data for %u s",
                       status->silentMs / 1000u);
    }

    char title[kLinkTitleUnits];
    platform::Utf16ToCodePage(program, title, sizeof title);
    FormatWide(status->title, kLinkTitleUnits, "%s: %s %s %u", title, name,
               ProtocolName(heard, true), port.baudRate);
}

void ResetLinkStatus() {
    gByteRate = ByteRateSample{};
}

}  // namespace trelvix

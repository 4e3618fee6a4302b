#include "config/follow_switch.h"

#include <atomic>
#include <string_view>

#include "framing/link_state.h"
#include "framing/port_handle.h"
#include "framing/transmit_queue.h"
#include "platform/text.h"
#include "platform/ui.h"
#include "serial/port_connection.h"
#include "serial/settings.h"

namespace trelvix {

namespace {

struct FollowRun {
    FollowPhase phase;
    uint8_t protocol;
    uint32_t baudRate;
    char16_t port[16];
    int polls;
};
FollowRun gFollow{};  // UI thread only

// Set by the writer thread once the switch command's last byte is written.
std::atomic<bool> gCommandSent{false};

void CommandSent() {
    gCommandSent.store(true, std::memory_order_release);
}

const char* ProtocolName(uint8_t protocol) {
    return protocol == kProtocolSirf ? "SiRF binary" : "NMEA";
}

void PollFired(int timer);

void Poll(int timer) {
    platform::StartProgramTimer(timer, kFollowPollMs, PollFired);
}

// The port's number in "COM9:", or -1.
int PortIndex(const char16_t* name) {
    return name[0] == u'C' && name[1] == u'O' && name[2] == u'M' && name[3] >= u'0' &&
                   name[3] <= u'9'
               ? name[3] - u'0'
               : -1;
}

void Reopen() {
    StopPort();
    ProtocolMode.store(kProtocolNone, std::memory_order_release);
    if (!OpenPort(gFollow.port, gFollow.baudRate)) {  // it said why
        gFollow.phase = FollowPhase::Idle;
        return;
    }
    ResetReceiveCounters();
    gFollow.phase = FollowPhase::Confirming;
    gFollow.polls = 0;
    Poll(kFollowConfirmTimer);
}

void Ask() {
    char port[16];
    platform::Utf16ToCodePage(gFollow.port, port, sizeof port);
    char16_t text[200];
    platform::FormatWide(text, 200, "The receiver now talks %s at %u baud. Reopen %s at %u?",
                         ProtocolName(gFollow.protocol), gFollow.baudRate, port, gFollow.baudRate);
    const int answer =
        platform::MessageBox(text, u"Reopen port", platform::MB_YESNO | platform::MB_ICONQUESTION);
    // The port may have been closed or changed while the box showed.
    if (answer != platform::IDYES || !PortIsOpen() ||
        std::u16string_view(OpenPortName()) != std::u16string_view(gFollow.port)) {
        gFollow.phase = FollowPhase::Idle;
        return;
    }
    Reopen();
}

// The new protocol was heard: the port and rate are remembered, as an
// "Open" that answered remembers them.
void Confirmed() {
    gFollow.phase = FollowPhase::Idle;
    const int port = PortIndex(gFollow.port);
    if (port < 0) return;
    CommPortIdx = port;
    BaudrateIdx = BaudRateToIndex(gFollow.baudRate);
    WriteSetting(u"CommPortIdx", CommPortIdx);
    WriteSetting(u"BaudrateIdx", BaudrateIdx);
}

void NotConfirmed() {
    gFollow.phase = FollowPhase::Idle;
    char port[16];
    platform::Utf16ToCodePage(gFollow.port, port, sizeof port);
    char16_t text[200];
    platform::FormatWide(text, 200,
                         "No %s came on %s at %u baud.\rOpen Comm and press Find Baud to look "
                         "for the receiver.",
                         ProtocolName(gFollow.protocol), port, gFollow.baudRate);
    platform::MessageBox(text, u"Reopen port", platform::MB_OK | platform::MB_ICONINFORMATION);
}

void PollFired(int timer) {
    ++gFollow.polls;
    if (timer == kFollowSentTimer && gFollow.phase == FollowPhase::Sending) {
        if (gCommandSent.load(std::memory_order_acquire)) return Ask();
        // A port closed meanwhile dropped the command with its mark.
        if (!PortIsOpen() || gFollow.polls >= kFollowSentPolls) {
            gFollow.phase = FollowPhase::Idle;
            return;
        }
        return Poll(timer);
    }
    if (timer == kFollowConfirmTimer && gFollow.phase == FollowPhase::Confirming) {
        if (ProtocolMode.load(std::memory_order_acquire) == gFollow.protocol) return Confirmed();
        if (!PortIsOpen()) {
            gFollow.phase = FollowPhase::Idle;
            return;
        }
        if (gFollow.polls >= kFollowConfirmPolls) return NotConfirmed();
        return Poll(timer);
    }
}

}  // namespace

void FollowSwitch(uint8_t protocol, uint32_t baudRate) {
    // At the rate the port has already, the new protocol is recognised as
    // it comes: there is nothing to follow.
    if (!PortIsOpen() || baudRate == 0 || baudRate == PortConnection.portDcb.BaudRate) return;
    gFollow = {FollowPhase::Sending, protocol, baudRate, {}, 0};
    platform::Utf16Copy(gFollow.port, 16, OpenPortName());
    platform::StopTimer(platform::kNoDialog, kFollowConfirmTimer);
    gCommandSent.store(false, std::memory_order_release);
    MarkQueueEnd(CommandSent);
    Poll(kFollowSentTimer);
}

FollowPhase CurrentFollowPhase() {
    return gFollow.phase;
}

void ResetFollowSwitch() {
    platform::StopTimer(platform::kNoDialog, kFollowSentTimer);
    platform::StopTimer(platform::kNoDialog, kFollowConfirmTimer);
    gFollow = {};
    gCommandSent.store(false, std::memory_order_release);
}

}  // namespace trelvix

// Dialog 100, "Switch to SiRF Protocol": the "Received" column (written by
// the NMEA dispatcher), a free sentence with its answer, and the PSRF100
// command that turns the receiver to SiRF binary at a chosen rate.
#include <cstring>
#include <iterator>

#include "config/config_sheet.h"
#include "config/follow_switch.h"
#include "config/protocol_switch.h"
#include "framing/link_state.h"
#include "framing/transmit_queue.h"
#include "nmea/nmea.h"
#include "platform/text.h"
#include "platform/ui.h"
#include "resources/config_pages.h"
#include "serial/port_connection.h"
#include "serial/settings.h"

namespace trelvix {

namespace {

// By the index of list 1001: protocol 0 (SiRF binary), the rate, 8 data
// bits, 1 stop bit, no parity.
constexpr const char* kSwitchCommands[] = {
    "PSRF100,0,1200,8,1,0",  "PSRF100,0,2400,8,1,0",   "PSRF100,0,4800,8,1,0",
    "PSRF100,0,9600,8,1,0",  "PSRF100,0,19200,8,1,0",  "PSRF100,0,38400,8,1,0",
    "PSRF100,0,57600,8,1,0", "PSRF100,0,115200,8,1,0",
};
constexpr int kSirfRateCount = static_cast<int>(std::size(kSwitchCommands));
constexpr int kSirfDefaultIndex = 5;   // 38400
constexpr size_t kSentenceUnits = 80;  // 79 characters

void SwitchToSirf(platform::DialogId dialog) {
    // Checked first: with no port there is no rate to ask about, and a rate
    // saved now would be what the next Open of an NMEA receiver uses.
    if (!PortOpenOrSaySo(u"Switch to SiRF")) return;
    // A saved index outside the list leaves nothing selected: no command of
    // the table is read then.
    int index = 0;
    if (!ReadSelectionField(dialog, kSirfBaudList, kSirfRateCount, u"Baudrate", &index)) return;
    int32_t rate = 0;
    ParseLeadingInteger(platform::ControlText(dialog, kSirfBaudList).c_str(), &rate);
    if (!AskUnsafeBaudRate(static_cast<uint32_t>(rate))) return;
    SirfBaudrateIdx = index;
    WriteSetting(u"SirfBaudrateIdx", index);
    const char* command = kSwitchCommands[index];
    SendNmeaSentence(command, static_cast<uint8_t>(std::strlen(command)));
    BaudrateIdx = index + 1;
    ProtocolMode.store(kProtocolSwitchSent, std::memory_order_release);
    FollowSwitch(kProtocolSirf, static_cast<uint32_t>(rate));
}

void SendSentence(platform::DialogId dialog) {
    // The dialog's button for it reads "Set".
    if (!PortOpenOrSaySo(u"Set")) return;
    platform::SetControlText(dialog, kSentenceReplyControl, u"");
    char16_t text[kSentenceUnits];
    platform::GetControlText(dialog, kSentenceEdit, text, kSentenceUnits);
    char body[kSentenceUnits];
    platform::Utf16ToCodePage(text, body, sizeof body);
    SendNmeaSentence(body, static_cast<uint8_t>(std::strlen(body)));
    SentenceReplyPending.store(1, std::memory_order_release);
}

void HandleSwitchToSirf(platform::DialogId dialog, int control, platform::UiEvent event, void*) {
    if (event == platform::UiEvent::Closing) {
        if (platform::ActiveDialog() == dialog) platform::SetActiveDialog(platform::kNoDialog);
        // An answer still awaited would otherwise be taken for the closed
        // dialog and shown nowhere.
        SentenceReplyPending.store(0, std::memory_order_release);
        platform::CloseDialog(dialog);
        return;
    }
    if (event != platform::UiEvent::Clicked) return;
    if (control == kSwitchToSirfButton) SwitchToSirf(dialog);
    if (control == kSendSentenceButton) SendSentence(dialog);
}

}  // namespace

bool AskUnsafeBaudRate(uint32_t rate) {
    if (DriverBaudRate == 9600 || rate == DriverBaudRate) return true;
    const int answer = platform::MessageBox(
        u"This baudrate might not be safe to use.\r\rTry it anyway?", u"Baudrate",
        platform::MB_YESNO | platform::MB_ICONQUESTION | platform::MB_DEFBUTTON2);
    return answer == platform::IDYES;
}

void OpenSwitchToSirfDialog() {
    const platform::DialogId dialog = kSwitchToSirfDialog;
    platform::OpenDialogFromTemplate(kSwitchToSirfTemplate);
    platform::RegisterDialogHandler(dialog, HandleSwitchToSirf, nullptr);
    FillControlLists(dialog);
    int32_t index = kSirfDefaultIndex;
    if (SirfBaudrateIdx != -1)
        index = SirfBaudrateIdx;
    else if (DriverBaudRate == 9600)
        index = kSirfDefaultIndex;
    else if (BaudrateIdx >= 1)
        index = BaudrateIdx - 1;
    SelectItemOrNone(dialog, kSirfBaudList, index);
    if (ProtocolMode.load(std::memory_order_acquire) != kProtocolSirf) {
        platform::EnableControl(dialog, kSendSentenceButton, true);
        platform::EnableControl(dialog, kSwitchToSirfButton, true);
    }
    platform::SetActiveDialog(dialog);
    platform::SetControlText(dialog, kSentenceEdit, u"PSRF105,1");
    SentenceReplyPending.store(0, std::memory_order_release);
}

}  // namespace trelvix

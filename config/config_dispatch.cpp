// The configuration sheet's part of the receive route: what a received unit
// means to the sheet, dialog 100 and the time-to-first-fix stopwatch.
#include "config/config_seams.h"
#include "config/config_sheet.h"
#include "config/protocol_switch.h"
#include "config/settings_pages.h"
#include "platform/clock.h"
#include "platform/status_lines.h"
#include "platform/status_screen.h"
#include "platform/ui.h"
#include "resources/config_pages.h"
#include "resources/resource_ids.h"
#include "resources/status_layout.h"

namespace trelvix {

std::atomic<uint8_t> SentenceReplyPending{0};

namespace {

// Answers to polls and commands, and the messages that the rate page does not
// list, are not counted as arrivals.
bool CountsArrival(uint8_t messageId) {
    switch (messageId) {
        case 6:
        case 11:
        case 12:
        case 14:
        case 15:
        case 18:
        case 19:
        case 43:
            return false;
        default:
            return true;
    }
}

// The "Received" column of dialog 100, a control per sentence.
int ReceivedControl(NmeaSentence sentence) {
    switch (sentence) {
        case NmeaSentence::Gga:
            return kGgaReceivedControl;
        case NmeaSentence::Gll:
            return kGllReceivedControl;
        case NmeaSentence::Gsa:
            return kGsaReceivedControl;
        case NmeaSentence::Gsv:
            return kGsvReceivedControl;
        case NmeaSentence::Mss:
            return kMssReceivedControl;
        case NmeaSentence::Rmc:
            return kRmcReceivedControl;
        case NmeaSentence::Vtg:
            return kVtgReceivedControl;
        case NmeaSentence::Zda:
            return kZdaReceivedControl;
        case NmeaSentence::Srf150:
            return kSrf150ReceivedControl;
        case NmeaSentence::SrfText:
            return kSrfTextReceivedControl;
        case NmeaSentence::Other:
            break;
    }
    return kOtherReceivedControl;
}

// The local time of day as "hh:mm:ss", two digits each (what
// "%02u:%02u:%02u" makes of the parts modulo 100), made by hand: it is made
// for every sentence.
void ShowReceptionTime(platform::DialogId dialog, int control) {
    const platform::TimeOfDay now = platform::LocalTimeOfDay();
    char received[9];
    const unsigned parts[3] = {now.hour % 100u, now.minute % 100u, now.second % 100u};
    for (int k = 0; k < 3; ++k) {
        received[3 * k] = static_cast<char>('0' + parts[k] / 10u);
        received[3 * k + 1] = static_cast<char>('0' + parts[k] % 10u);
        received[3 * k + 2] = k < 2 ? ':' : '\0';
    }
    platform::SetControlText8(dialog, control, received);
}

// The answer to a sentence the user sent from dialog 100 goes to its reply
// field once; true when the text was taken as that answer.
bool TakeAsReply(const char* text) {
    if (SentenceReplyPending.load(std::memory_order_acquire) == 0) return false;
    platform::SetControlText8(platform::ActiveDialog(), kSentenceReplyControl, text);
    SentenceReplyPending.store(0, std::memory_order_release);
    return true;
}

// Pages 129, 151 and 53 carry the UTC label, page 128 the time-of-week field;
// on any other page these controls do not exist and nothing changes.
void ShowNavigationTime(const ReceiverState& state) {
    const platform::DialogId page = platform::CurrentConfigPage();
    if (page == platform::kNoDialog) return;
    char16_t utc[kStatusLineUnits];
    FormatUtcLine(state.utc, utc);
    platform::SetControlText(page, kUtcLabelControl, utc + kTimeOfDayColumn);
    platform::SetControlNumber(page, kTimeOfWeekControl, state.timeOfWeekMs / 1000u, false);
}

}  // namespace

bool DeliverSentenceToSheet(const ReceiverState& state, const ReceiverUpdate& update) {
    if (!update.shown) return false;
    // The reception time goes to the active dialog; with none there is
    // nowhere to show it, and the clock is not read.
    const platform::DialogId dialog = platform::ActiveDialog();
    if (dialog != platform::kNoDialog) ShowReceptionTime(dialog, ReceivedControl(update.sentence));
    if (update.otherName != nullptr)
        platform::SetControlText8(platform::ActiveDialog(), kSentenceNameControl, update.otherName);
    if ((update.changes & kSetFix) != 0)
        NoteFixReport(state.fix.kind != FixKind::None, platform::TickCount(),
                      state.fix.kind == FixKind::ThreeD);
    return update.answer.kind == AnswerKind::SentenceReply && TakeAsReply(update.answer.text);
}

void DeliverMessageToSheet(const ReceiverState& state, const ReceiverUpdate& update) {
    // Entering SiRF binary mode starts a clean list of arrivals for the rate
    // page, also during a port and baud search.
    if ((update.changes & kEnteredSirf) != 0) ClearMidSlotTable();
    if (!update.shown) return;
    if (CountsArrival(update.messageId)) NoteMidArrival(update.messageId);

    const ReceiverAnswer& answer = update.answer;
    switch (answer.kind) {
        case AnswerKind::SoftwareVersion:
            HandleSoftwareVersion(answer.payload, answer.length);
            break;
        case AnswerKind::Acknowledgment:
            NoteAcknowledgment(answer.subject);
            break;
        case AnswerKind::Refusal:
            HandleCommandNak(answer.payload, answer.length);
            break;
        case AnswerKind::OkToSend:
            HandleOkToSend(answer.payload, answer.length);
            break;
        case AnswerKind::NavigationParameters:
            HandleNavigationParameters(answer.payload, answer.length);
            break;
        case AnswerKind::CommandParameters:
            HandleCommandParameters(answer.payload, answer.length);
            break;
        case AnswerKind::None:
        case AnswerKind::SentenceReply:
            break;
    }
    // Message 41 reports a fix when its navigation mode is not 0.
    if ((update.changes & kSetFix) != 0)
        NoteFixReport(state.fix.kind != FixKind::None, platform::TickCount(),
                      state.fix.kind == FixKind::ThreeD);
    if ((update.changes & kSetTimeOfWeek) != 0) ShowNavigationTime(state);
}

void InstallConfigSheet() {
    // The pages whose logic is built; the others show their controls only.
    UnregisterConfigPages();
    RegisterConfigPage({kSoftwareVersionPage, nullptr, nullptr, nullptr, nullptr, 0});
    RegisterMessageRatePage();
    RegisterSwitchToNmeaPage();
    RegisterInitDataSourcePage();
    RegisterNavigationPages();
    RegisterDgpsPages();
    RegisterPowerPages();
}

}  // namespace trelvix

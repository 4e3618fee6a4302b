#include "serial/comm_dialog.h"

#include <atomic>
#include <cstdio>
#include <string>

#include "framing/link_state.h"
#include "framing/port_handle.h"
#include "framing/receive_framer.h"
#include "logging/raw_log.h"
#include "logging/receiver_share.h"
#include "platform/port_hint.h"
#include "platform/text.h"
#include "platform/ui.h"
#include "resources/comm_dialog.h"
#include "resources/resource_ids.h"
#include "serial/diagnose_dialog.h"
#include "serial/port_connection.h"
#include "serial/port_discovery.h"
#include "serial/port_reconnect.h"
#include "serial/settings.h"
#include "serial/share_setting.h"

namespace trelvix {

void ShowLinkStatistics() {
    // The text is only made when the window in front has the statistics
    // field: written anywhere else it would have no effect, and formatting it
    // is the dearest thing done for the framer.
    platform::DialogId dialog = platform::ActiveDialog();
    if (dialog == platform::kNoDialog || !platform::HasControl(dialog, kStatisticsControl)) return;
    char16_t text[256];
    platform::FormatWide(
        text, 256,
        "Messages %u\rEffective Baudrate %.0f\rBytes %u Bad %u\rErrors FE=%u PE=%u OE=%u QOE=%u",
        Counter(LinkStatistics.messages),
        static_cast<double>(LinkStatistics.effectiveBaudrate.load(std::memory_order_relaxed)),
        Counter(LinkStatistics.bytes), Counter(LinkStatistics.bad),
        Counter(LinkStatistics.frameErrors), Counter(LinkStatistics.parityErrors),
        Counter(LinkStatistics.overrunErrors), Counter(LinkStatistics.queueOverflows));
    platform::SetControlText(dialog, kStatisticsControl, text);
}

namespace {

using platform::EnableControl;
using platform::SetControlSelection;
using platform::SetControlText;

constexpr int kPortCount = 10;

// What the dialog is doing between two of its events.
enum class Phase : uint8_t {
    Idle,
    OpenWait,    // "Open": waiting for the receiver to be recognised
    ClosePause,  // "Close": the pause after the port closed
    Detecting,   // "Find Baud" / "Find Port && Baud"
};

struct CommDialogRun {
    Phase phase;
    int port;       // the port opened, or tried by the detection run
    int lastPort;   // the detection run's last port
    int firstPort;  // the detection run's first port
    int rate;       // index into BaudRateTable: the rate opened or listened to
    int polls;      // polls made in the current wait
};
CommDialogRun gRun{};                      // UI thread only
PlayLogChooser gPlayLogChooser = nullptr;  // UI thread only
void* gPlayLogContext = nullptr;

// The controls that open a port, enabled exactly while no port is open.
constexpr int kPortControls[] = {kFindPortAndBaudButton, kFindBaudButton, kOpenPortButton,
                                 kPortListControl, kBaudListControl};

void EnablePortControls(bool enabled) {
    for (int control : kPortControls) EnableControl(kCommDialog, control, enabled);
}

// Open for the user: a port whose device went away is waited for, and only
// "Close" ends that.
bool OpenForUser() {
    return PortIsOpen() || ReconnectWaiting();
}

void ApplyLogEnabling() {
    const bool logging = RawLogIsOpen();
    EnableControl(kCommDialog, kOpenLogButton, !logging);
    EnableControl(kCommDialog, kCloseLogButton, logging);
    // A log plays in place of a port: offered while no port is open and no
    // command runs.
    EnableControl(kCommDialog, kPlayLogButton, !OpenForUser() && gRun.phase == Phase::Idle);
}

// --- the share ----------------------------------------------------------------------

// The port a share is offered on when none ran and none is stored: the port
// registered for NMEA over TCP.
constexpr int kSuggestedSharePort = 10110;

// The check box shows whether the receiver is shared, the port field the port
// it is shared on (or will be); the field is fixed while a share runs.
void ShowShare() {
    ShareStatus share;
    ReadShareStatus(&share);
    platform::SetControlCheck(kCommDialog, kShareCheck, share.running ? 1 : 0);
    EnableControl(kCommDialog, kSharePortControl, !share.running);
    const int32_t stored = ReadSetting(u"SharePort");
    const int port = share.running                   ? share.port
                     : stored > 0 && stored <= 65535 ? stored
                                                     : kSuggestedSharePort;
    char text[8];
    std::snprintf(text, sizeof text, "%d", port);
    platform::SetControlText8(kCommDialog, kSharePortControl, text);
}

// The user checked or cleared "Share": the share starts on the port given
// (on the address the setting ShareAddress names, else 127.0.0.1) or stops,
// and the settings keep the choice for the next start. A port that is no
// port, or one the share cannot listen on, is said in a box.
void ShareChanged() {
    if (platform::GetControlCheck(kCommDialog, kShareCheck) == 0) {
        StopShare();
        WriteSetting(u"SharePort", -1);
        ShowShare();
        return;
    }
    bool ok = false;
    const int32_t port = platform::GetControlNumber(kCommDialog, kSharePortControl, &ok);
    char error[kShareErrorUnits] = "The share port must be a number from 1 to 65535.";
    if (ok && port >= 1 && port <= 65535 &&
        StartShareOnPort(static_cast<uint16_t>(port), error, sizeof error)) {
        WriteSetting(u"SharePort", port);
    } else {
        char16_t text[kShareErrorUnits];
        platform::CodePageToUtf16(error, text, kShareErrorUnits);
        platform::MessageBox(text, u"Share", platform::MB_OK);
    }
    ShowShare();
}

void ApplyEnablingRule() {
    const bool open = OpenForUser();
    // A log playing holds the receive path as a port would.
    const bool playing = LogSourceActive.load(std::memory_order_acquire);
    EnablePortControls(!open && !playing);
    EnableControl(kCommDialog, kClosePortButton, open);
    // The doctor opens the chosen port itself: not while a log holds the
    // receive path.
    EnableControl(kCommDialog, kDiagnoseButton, !playing);
    ApplyLogEnabling();
}

void ShowProtocol() {
    const uint8_t mode = ProtocolMode.load(std::memory_order_acquire);
    SetControlText(kCommDialog, kProtocolControl,
                   mode == kProtocolNmea   ? u"NMEA"
                   : mode == kProtocolSirf ? u"SiRF"
                                           : u"");
}

// "Bad selection", and under it what to pick (the lists start empty on the
// first run, before any port has answered).
void BadSelection(const char16_t* caption) {
    const bool port = caption[0] == u'C';
    platform::MessageBox(port ? u"Bad selection\r\nPick a port in the Comm Port list first: a "
                                u"port with a receiver names its device there."
                              : u"Bad selection\r\nPick a rate in the Baudrate list first: "
                                u"Default keeps the port's own rate.",
                         caption, platform::MB_OK | platform::MB_ICONINFORMATION);
}

void PortName(int port, char16_t (&name)[8]) {
    platform::FormatWide(name, 8, "COM%d:", port);
}

// The wait is over: the dialog takes input again.
void EndRun() {
    gRun.phase = Phase::Idle;
    platform::StopTimer(kCommDialog, kCommPollTimer);
    platform::StopTimer(kCommDialog, kCommPauseTimer);
    platform::SetDialogBusy(kCommDialog, false);
}

void StartWait(Phase phase, int timer, unsigned milliseconds) {
    gRun.phase = phase;
    platform::SetDialogBusy(kCommDialog, true);
    platform::StartTimer(kCommDialog, timer, milliseconds);
}

// A receiver answered on port p at baud index b: the choice is kept in
// memory and in the store, and the dialog shows it. "Default" is kept as the
// table's entry for the rate the port had.
void RememberConnection(int p, int b) {
    CommPortIdx = p;
    if (b == 0) {
        b = BaudRateToIndex(DriverBaudRate);
        SetControlSelection(kCommDialog, kBaudListControl, b);
    }
    BaudrateIdx = b;
    // Saved together: a port with another port's rate would not answer.
    WriteSettings({{u"CommPortIdx", p}, {u"BaudrateIdx", b}});
    ShowProtocol();
}

// --- "Open" ------------------------------------------------------------------

void OpenCommand() {
    ProtocolMode.store(kProtocolNone, std::memory_order_release);
    SetControlText(kCommDialog, kProtocolControl, u"");
    SetControlText(kCommDialog, kStatisticsControl, u"");
    const int port = platform::GetControlSelection(kCommDialog, kPortListControl);
    if (port < 0 || port >= kPortCount) return BadSelection(u"Comm Port");
    const int rate = platform::GetControlSelection(kCommDialog, kBaudListControl);
    if (rate < 0 || rate >= kBaudRateCount) return BadSelection(u"Baudrate");
    char16_t name[8];
    PortName(port, name);
    if (!OpenPort(name, BaudRateTable[rate].rate)) return;  // it said why
    ArmReconnect();
    EnablePortControls(false);
    ResetReceiveCounters();
    gRun = {Phase::Idle, port, port, port, rate, 0};
    StartWait(Phase::OpenWait, kCommPollTimer, kCommPollMs);
}

void OpenPoll() {
    ++gRun.polls;
    const bool recognised = ProtocolMode.load(std::memory_order_acquire) != kProtocolNone;
    if (recognised) {
        RememberConnection(gRun.port, gRun.rate);
    } else if (gRun.polls < kOpenPolls) {
        platform::StartTimer(kCommDialog, kCommPollTimer, kCommPollMs);
        return;
    }
    EnableControl(kCommDialog, kClosePortButton, true);
    if (!recognised) {
        // Another program that reads the same line takes the bytes before we
        // see them; the open does not look for one (that would cost every
        // open), a silent one does, within the holder search's time limit.
        char port[8];
        std::snprintf(port, sizeof port, "COM%d:", gRun.port);
        std::string holders = platform::OtherHoldersOfPort(port);
        if (holders.size() > 120) holders.resize(120);
        char16_t text[platform::kControlTextUnits];
        platform::FormatWide(
            text, platform::kControlTextUnits,
            "Bytes Received %u\rErrors FE=%u PE=%u OE=%u QOE=%u%s%s",
            Counter(LinkStatistics.bytesReceived), Counter(LinkStatistics.frameErrors),
            Counter(LinkStatistics.parityErrors), Counter(LinkStatistics.overrunErrors),
            Counter(LinkStatistics.queueOverflows), holders.empty() ? "" : "\rAlso open in ",
            holders.c_str());
        SetControlText(kCommDialog, kStatisticsControl, text);
    }
    EndRun();  // the port stays open either way
}

// --- "Close" -----------------------------------------------------------------

void CloseCommand() {
    const bool waited = ReconnectWaiting();
    EndReconnect();
    if (!PortIsOpen()) {
        if (waited) ApplyEnablingRule();
        ProtocolMode.store(kProtocolNone, std::memory_order_release);
        SetControlText(kCommDialog, kProtocolControl, u"");
        return;
    }
    EnableControl(kCommDialog, kClosePortButton, false);
    // The reader thread sets ProtocolMode whenever it frames a unit: it is
    // cleared only once that thread has ended, or it could be set again.
    StopPort();
    ProtocolMode.store(kProtocolNone, std::memory_order_release);
    SetControlText(kCommDialog, kProtocolControl, u"");
    StartWait(Phase::ClosePause, kCommPauseTimer, kClosePauseMs);
}

void ClosePauseOver() {
    EnablePortControls(true);
    EndRun();
}

// --- "Find Baud" and "Find Port && Baud" ---------------------------------------

// Whether the receiver was recognised at the rate being listened to: only a
// unit framed after the reader dropped what came before the rate change
// counts.
bool Answered() {
    return ReceivedInputDiscarded() &&
           ProtocolMode.load(std::memory_order_acquire) != kProtocolNone;
}

// What the run does now, in the statistics field (empty during a run
// otherwise): the port, its place in the run and the rate listened to. It
// changes once per rate, never per byte.
void ShowSearchProgress() {
    const uint32_t rate = gRun.rate == 0 ? DriverBaudRate : BaudRateTable[gRun.rate].rate;
    char16_t text[200];
    platform::FormatWide(text, 200,
                         "Searching COM%d: (port %d of %d) at %u baud%s\rStop or Escape ends "
                         "the search.",
                         gRun.port, gRun.port - gRun.firstPort + 1,
                         gRun.lastPort - gRun.firstPort + 1, rate,
                         gRun.rate == 0 ? " (its own rate)" : "");
    SetControlText(kCommDialog, kStatisticsControl, text);
}

// Sets rate b on the open port and listens; false when the port refuses it.
bool ListenAt(int b) {
    gRun.rate = b;
    gRun.polls = 0;
    SetControlSelection(kCommDialog, kBaudListControl, b);
    ShowSearchProgress();
    if (!SetPortBaudRate(BaudRateTable[b].rate)) return false;
    DiscardReceivedInput();
    platform::StartTimer(kCommDialog, kCommPollTimer, kCommPollMs);
    return true;
}

void DetectionFound() {
    SetControlText(kCommDialog, kStatisticsControl, u"");
    RememberConnection(gRun.port, gRun.rate);
    DetectionActive.store(0, std::memory_order_release);
    EnableControl(kCommDialog, kClosePortButton, true);  // the port stays open
    ArmReconnect();
    EndRun();
}

void DetectionFailed() {
    SetControlText(kCommDialog, kStatisticsControl, u"");
    DetectionActive.store(0, std::memory_order_release);
    EnableControl(kCommDialog, kFindPortAndBaudButton, true);
    EnableControl(kCommDialog, kFindBaudButton, true);
    EnableControl(kCommDialog, kOpenPortButton, true);
    EnableControl(kCommDialog, kClosePortButton, false);
    EnableControl(kCommDialog, kPortListControl, true);
    EnableControl(kCommDialog, kBaudListControl, true);
    EndRun();  // the lists go on showing the last port and rate tried
}

// From gRun.port on: opens the next port that opens and starts listening at
// its own rate; when none is left, the run ends.
void TryNextPorts() {
    for (; gRun.port <= gRun.lastPort; ++gRun.port) {
        SetControlSelection(kCommDialog, kPortListControl, gRun.port);
        char16_t name[8];
        PortName(gRun.port, name);
        if (!OpenPort(name, 0)) continue;
        if (ListenAt(0)) return;
        StopPort();
    }
    DetectionFailed();
}

void DetectPoll() {
    ++gRun.polls;
    // The last of the polls is also the test right before the rate or port
    // changes: a unit framed after it is dropped by the discard that follows
    // the change, never taken for an answer at the next rate.
    if (Answered()) return DetectionFound();
    if (gRun.polls < kRatePolls) {
        platform::StartTimer(kCommDialog, kCommPollTimer, kCommPollMs);
        return;
    }
    if (gRun.rate + 1 < kBaudRateCount && ListenAt(gRun.rate + 1)) return;
    // Every rate tried, or one refused: this port is given up.
    StopPort();
    ProtocolMode.store(kProtocolNone, std::memory_order_release);
    ++gRun.port;
    TryNextPorts();
}

// The user stopped the run: the port being listened to closes and the
// dialog is left as a run that found nothing leaves it.
void StopDetection() {
    platform::StopTimer(kCommDialog, kCommPollTimer);
    if (PortIsOpen()) StopPort();
    ProtocolMode.store(kProtocolNone, std::memory_order_release);
    DetectionFailed();
}

void StartDetection(int first, int last) {
    for (int control : kPortControls) EnableControl(kCommDialog, control, false);
    EnableControl(kCommDialog, kClosePortButton, false);
    SetControlText(kCommDialog, kProtocolControl, u"");
    SetControlText(kCommDialog, kStatisticsControl, u"");
    DetectionActive.store(1, std::memory_order_release);
    ProtocolMode.store(kProtocolNone, std::memory_order_release);
    gRun = {Phase::Detecting, first, last, first, 0, 0};
    // The user may stop it (Stop, Escape, the close button).
    platform::SetDialogBusy(kCommDialog, true, true);
    TryNextPorts();
}

void FindBaudCommand() {
    const int port = platform::GetControlSelection(kCommDialog, kPortListControl);
    if (port < 0 || port >= kPortCount) return BadSelection(u"Comm Port");
    StartDetection(port, port);
}

// --- "Diagnose" ------------------------------------------------------------------

// The port doctor on the port and rate the lists show (an open port is the
// one they show).
void DiagnoseCommand() {
    const int port = platform::GetControlSelection(kCommDialog, kPortListControl);
    if (port < 0 || port >= kPortCount) return BadSelection(u"Comm Port");
    const int rate = platform::GetControlSelection(kCommDialog, kBaudListControl);
    OpenDiagnoseDialog(port, rate > 0 && rate < kBaudRateCount ? BaudRateTable[rate].rate : 0);
}

// --- the dialog's events -----------------------------------------------------------

void Clicked(int control) {
    // The port commands are offered only while no port is open ("Close"
    // only while one is); one sent otherwise changes nothing.
    const bool open = OpenForUser() || LogSourceActive.load(std::memory_order_acquire);
    switch (control) {
        case kOpenPortButton:
            if (!open) OpenCommand();
            break;
        case kClosePortButton:
            CloseCommand();
            break;
        case kFindBaudButton:
            if (!open) FindBaudCommand();
            break;
        case kFindPortAndBaudButton:
            if (!open) StartDetection(0, kPortCount - 1);
            break;
        case kOpenLogButton:
            OpenRawLog();
            break;
        case kCloseLogButton:
            CloseRawLog();
            break;
        case kDiagnoseButton:
            if (!LogSourceActive.load(std::memory_order_acquire)) DiagnoseCommand();
            break;
        case kPlayLogButton:
            if (!OpenForUser() && gPlayLogChooser != nullptr) gPlayLogChooser(gPlayLogContext);
            break;
        default:
            break;
    }
}

void TimerFired(int timer) {
    if (timer == kCommPollTimer && gRun.phase == Phase::OpenWait) OpenPoll();
    if (timer == kCommPollTimer && gRun.phase == Phase::Detecting) DetectPoll();
    if (timer == kCommPauseTimer && gRun.phase == Phase::ClosePause) ClosePauseOver();
}

void HandleCommDialog(platform::DialogId dialog, int control, platform::UiEvent event, void*) {
    switch (event) {
        case platform::UiEvent::Closing:
            if (gRun.phase != Phase::Idle) return;  // a busy dialog is not closed
            if (platform::ActiveDialog() == dialog) platform::SetActiveDialog(platform::kNoDialog);
            platform::CloseDialog(dialog);
            return;
        case platform::UiEvent::Clicked:
            if (gRun.phase == Phase::Idle) Clicked(control);
            break;
        case platform::UiEvent::CheckChanged:
            if (control == kShareCheck) ShareChanged();
            break;
        case platform::UiEvent::Timer:
            TimerFired(control);
            break;
        case platform::UiEvent::Stop:
            if (gRun.phase == Phase::Detecting) StopDetection();
            break;
        default:
            return;
    }
    // The log's buttons follow the log after every command and every step:
    // a failed write on the reader thread closes it.
    ApplyLogEnabling();
}

}  // namespace

void InstallCommDialog() {
    SetStatisticsConsumer(ShowLinkStatistics);
    platform::RegisterDialogHandler(kCommDialog, HandleCommDialog, nullptr);
    InstallDiagnoseDialog();
}

void OpenCommDialog() {
    // A run cut short by the dialog's end (its timers end with it) leaves
    // nothing behind.
    if (gRun.phase == Phase::Detecting) DetectionActive.store(0, std::memory_order_release);
    gRun = {};

    platform::OpenDialogFromTemplate(kCommDialogTemplate);
    for (int port = 0; port < kPortCount; ++port) {
        char16_t name[8];
        PortName(port, name);
        platform::AddControlItem(kCommDialog, kPortListControl, name);
    }
    AddRegisteredPorts(kCommDialog, u"Drivers\\RegisteredDevice");
    AddRegisteredPorts(kCommDialog, u"Drivers\\BuiltIn");
    AddRawIrPort(kCommDialog);
    for (const BaudRateEntry& entry : BaudRateTable)
        platform::AddControlItem(kCommDialog, kBaudListControl, entry.text);
    if (CommPortIdx != -1) SetControlSelection(kCommDialog, kPortListControl, CommPortIdx);
    if (BaudrateIdx != -1) SetControlSelection(kCommDialog, kBaudListControl, BaudrateIdx);
    ShowProtocol();
    ApplyEnablingRule();
    ShowShare();
    platform::SetActiveDialog(kCommDialog);
}

void SetPlayLogChooser(PlayLogChooser chooser, void* context) {
    gPlayLogChooser = chooser;
    gPlayLogContext = context;
}

void RefreshCommDialog() {
    if (!platform::DialogIsOpen(kCommDialog) || gRun.phase != Phase::Idle) return;
    ShowProtocol();
    ApplyEnablingRule();
}

void ResetCommDialog() {
    gPlayLogChooser = nullptr;
    gPlayLogContext = nullptr;
    gRun = {};
}

}  // namespace trelvix

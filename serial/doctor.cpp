/*
 * Diagnoses a serial port as a small state machine over one record, gRun, which only the UI thread
 * touches. StartDoctor runs the device, access and holder checks in order and then opens the port
 * or joins the one already open. From there the check marked Running says where the run stands:
 * each StepDoctor call polls it, and a check that passes marks the next one Running. The reader
 * thread supplies the evidence through the byte count, ProtocolMode and the receiver state. A run
 * that got as far as the port ends through Finish, which undoes what was changed there, while the
 * findings stay readable until the next start.
 */
#include "serial/doctor.h"

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "framing/link_state.h"
#include "framing/port_handle.h"
#include "framing/stream_hints.h"
#include "platform/clock.h"
#include "platform/port_hint.h"
#include "platform/registry.h"
#include "platform/serial_port_device.h"
#include "platform/system_error.h"
#include "platform/text.h"
#include "platform/ui.h"
#include "receiver/receiver_state.h"
#include "serial/port_connection.h"
#include "serial/settings.h"

namespace trelvix {

namespace {

// Indexed by DoctorCheck like the keys below, so both tables must keep the order of the enum;
// Access is shown as "Permission".
constexpr const char* kCheckNames[kDoctorCheckCount] = {
    "Device", "Permission", "Other programs", "Bytes", "Framing", "Fix",
};
constexpr const char* kCheckKeys[kDoctorCheckCount] = {
    "device", "permission", "holders", "bytes", "framing", "fix",
};
// The holder search runs on the UI thread: it stops after this long.
constexpr int kHolderSearchMs = 1500;
// A fix is believed with this many satellites above this C/N0 (dB-Hz).
constexpr int kSatellitesForFix = 4;
constexpr double kUsableCn0 = 30;

struct DoctorRun {
    DoctorRequest request;
    DoctorFinding findings[kDoctorCheckCount];
    std::string port;           // "COM5:"
    std::string device;         // "/dev/ttyUSB0"
    struct stat deviceStat {};  // the device as the first check found it
    bool running = false;
    bool openedPort = false;   // the doctor opened the port (and closes it)
    uint32_t portRate = 0;     // the rate listened to first
    uint32_t startTick = 0;    // the run's start
    uint32_t openTick = 0;     // the port listened to from
    uint32_t phaseTick = 0;    // the current wait's start
    uint32_t bytesAtOpen = 0;  // LinkStatistics.bytesReceived then
    // Reaches kBaudRateCount when the rates are used up. Any value but 0 tells Finish that the
    // port's rate may have been changed.
    int searchIndex = 0;       // the rate search: BaudRateTable index listened to; 0 none
    StreamHint hint = StreamHint::None;
};
DoctorRun gRun;  // UI thread only

DoctorFinding& F(DoctorCheck check) {
    return gRun.findings[static_cast<int>(check)];
}

void Ok(DoctorCheck check, std::string finding) {
    F(check) = {CheckResult::Ok, std::move(finding), std::string()};
}

// A failed check ends the run: the later checks stay NotRun.
void Fail(DoctorCheck check, std::string finding, std::string remedy) {
    // This only records the failure. The caller ends the run, by returning false from a start
    // check or by calling Finish.
    F(check) = {CheckResult::Failed, std::move(finding), std::move(remedy)};
}

// The unsigned difference stays right when the tick count wraps: from 0xFFFFFFF0 to 0x10 it gives
// 32 ms.
uint32_t Since(uint32_t tick) {
    return platform::TickCount() - tick;
}

// An ID without an entry in the user database is shown as its number.
std::string UserName(uid_t uid) {
    const passwd* p = getpwuid(uid);
    return p != nullptr ? p->pw_name : std::to_string(uid);
}

std::string GroupName(gid_t gid) {
    const group* g = getgrgid(gid);
    return g != nullptr ? g->gr_name : std::to_string(gid);
}

std::string RateText(uint32_t rate) {
    return std::to_string(rate) + " baud";
}

// --- the checks that need no listening ------------------------------------------------

bool CheckDevice() {
    const int saved = errno;
    std::string path;
    const bool mapped = platform::ResolveComPort(gRun.request.port, &path);
    std::string remembered;
    platform::RememberedComDevice(gRun.request.port, &remembered);
    errno = saved;
    if (!mapped) {
        std::string finding = gRun.port + " stands for no device";
        if (!remembered.empty()) finding += " (it was " + remembered + ")";
        Fail(DoctorCheck::Device, finding,
             "Plug the receiver in, or pick a port that has a device in Comm's Comm Port list.");
        return false;
    }
    // Set before the device is looked at, so the heading names the path even when this check
    // fails.
    gRun.device = path;
    struct stat st {};
    // stat follows symbolic links: a link is judged by its target, and one that leads nowhere
    // counts as a missing device.
    if (stat(path.c_str(), &st) != 0) {
        if (platform::serial_detail::IsRfcomm(path, st)) {
            // The bind command wants the device number, which is what follows the last 'm' of the
            // path: /dev/rfcomm0 gives 0.
            Fail(DoctorCheck::Device, gRun.port + " is " + path + ", which is not bound",
                 "Bind it to the receiver: `sudo rfcomm bind " + path.substr(path.rfind('m') + 1) +
                     " ADDRESS` (`bluetoothctl devices` lists the paired receivers' addresses).");
        } else {
            Fail(DoctorCheck::Device, gRun.port + " is " + path + ", which is not there",
                 "Plug the receiver in, or map " + gRun.port + " to a device that is there.");
        }
        return false;
    }
    // Serial ports are character devices. This also makes st_rdev meaningful, by which
    // CheckHolders looks for the programs that have the device open.
    if (!S_ISCHR(st.st_mode)) {
        Fail(DoctorCheck::Device, gRun.port + " is " + path + ", which is not a serial device",
             "Map " + gRun.port + " to a serial device (docs/registry.md).");
        return false;
    }
    gRun.deviceStat = st;
    Ok(DoctorCheck::Device,
       gRun.port + " is " + path +
           (platform::serial_detail::IsRfcomm(path, st) ? " (a bound Bluetooth port)" : ""));
    return true;
}

// Needs the deviceStat that CheckDevice filled in. Reading and writing are asked for together, so
// a port that may only be read fails as well.
bool CheckAccess() {
    const struct stat& st = gRun.deviceStat;
    const std::string owner = platform::ModeText(st.st_mode) + ", owner " + UserName(st.st_uid) +
                              ", group " + GroupName(st.st_gid);
    if (access(gRun.device.c_str(), R_OK | W_OK) == 0) {
        Ok(DoctorCheck::Access, owner + ": you may read and write it");
        return true;
    }
    // Nothing has been opened yet; EACCES is passed in as the error an open would meet, to get the
    // group details and the hint for it.
    const platform::PortFailure failure =
        platform::DescribePortFailure(EACCES, platform::PortStep::Open, gRun.port, 0);
    // A user added to the group after logging in is in the group database but not in the running
    // session, and is told so. Someone in neither is told the group's name, unless that group is
    // root.
    std::string finding = owner + ": you may not read and write it";
    if (failure.inGroupDatabase && !failure.inGroupNow)
        finding += " (you are in " + failure.group + ", but this login is not yet)";
    else if (!failure.group.empty() && failure.group != "root" && !failure.inGroupNow)
        finding += " (you are not in " + failure.group + ")";
    Fail(DoctorCheck::Access, finding, platform::PortFailureHint(failure));
    return false;
}

// The commands that free the device from its holders, one per program.
std::string FreeingCommands(const platform::serial_detail::DeviceHolder* holders, size_t count) {
    std::string commands;
    // Equal commands are added once: two gpsd processes give one line. A kill command contains the
    // process ID, so two processes of another program give one command each.
    auto add = [&](const std::string& command) {
        if (commands.find(command) != std::string::npos) return;
        commands += (commands.empty() ? "" : "; ") + command;
    };
    for (size_t i = 0; i < count; ++i) {
        const std::string name = holders[i].name;
        if (name == "gpsd")
            add("stop gpsd: `sudo systemctl stop gpsd.socket gpsd`");
        else if (name == "ModemManager")
            add("stop ModemManager: `sudo systemctl stop ModemManager`");
        else if (name.rfind("trelvix", 0) == 0)
            add("close the other " + name + " (`kill " + std::to_string(holders[i].pid) + "`)");
        else
            add("end " + name + ": `kill " + std::to_string(holders[i].pid) + "`");
    }
    // CheckHolders calls this only with at least one holder, so there is a first letter to raise:
    // "stop gpsd" becomes "Stop gpsd".
    commands[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(commands[0])));
    return commands + ". Then diagnose again.";
}

bool CheckHolders() {
    using platform::serial_detail::DeviceHolder;
    constexpr size_t kShown = 4;
    DeviceHolder holders[kShown];
    bool complete = true;
    // The count may be larger than the array, so only min(count, kShown) entries are read for the
    // commands: 6 holders give at most 4 commands.
    const size_t count = platform::serial_detail::ListDeviceHolders(
        gRun.deviceStat.st_rdev, holders, kShown, kHolderSearchMs, &complete);
    if (count == 0) {
        // Running out of time is no failure: the run goes on, and if the open then reports the
        // device busy, StartListening turns this result into a failure.
        Ok(DoctorCheck::Holders, complete ? "no other program has it open"
                                          : "no other program found with it open (the search "
                                            "ran out of time)");
        return true;
    }
    Fail(DoctorCheck::Holders,
         "open in " + platform::serial_detail::HolderList(holders, count, kShown, complete),
         FreeingCommands(holders, std::min(count, kShown)));
    return false;
}

// --- the checks that listen ---------------------------------------------------------------

void Finish() {
    // Comes before the port may be closed. For a port that was open before the run this is what
    // gives the user the old rate back.
    if (gRun.searchIndex != 0) {
        // The open port goes back to the rate it was listened to at first.
        SetPortBaudRate(gRun.portRate);
        // Drops what came in at the searched rate and has the reader clear ProtocolMode, so that
        // framing begins afresh at the restored rate.
        DiscardReceivedInput();
        gRun.searchIndex = 0;
    }
    DetectionActive.store(0, std::memory_order_release);
    // A port that was open before the run stays open. ProtocolMode is cleared after StopPort,
    // which waits for the reader thread to end, so that thread cannot set it again.
    if (gRun.openedPort && PortIsOpen()) {
        StopPort();
        ProtocolMode.store(kProtocolNone, std::memory_order_release);
    }
    gRun.openedPort = false;
    gRun.running = false;
}

// Returns true, StepDoctor's answer for a run that is over, so a step can return this call
// directly.
bool FailAndFinish(DoctorCheck check, std::string finding, std::string remedy) {
    Fail(check, std::move(finding), std::move(remedy));
    Finish();
    return true;
}

// Polling this also moves a pending discard along, because ReceivedInputDiscarded wakes the reader
// again while the request is unserved.
bool Framed() {
    const uint8_t mode = ProtocolMode.load(std::memory_order_acquire);
    return ReceivedInputDiscarded() && (mode == kProtocolNmea || mode == kProtocolSirf);
}

// Meaningful only once Framed has returned true: every mode other than SiRF reads as NMEA here.
const char* ProtocolName() {
    return ProtocolMode.load(std::memory_order_acquire) == kProtocolSirf ? "SiRF binary" : "NMEA";
}

// Opens the port (unless this program has it open by that name already) and
// starts listening. False when the run ended.
bool StartListening() {
    OpenPortState state{};
    ReadOpenPortState(&state);
    const std::u16string name = platform::FromUtf8(gRun.port);
    // The port is used as it is, at its current rate; the rate in the request is ignored.
    if (state.open && name == state.name) {
        gRun.portRate = state.baudRate;
    } else {
        // OpenPort refuses to open while another port is open, so that one is closed first. Finish
        // does not open it again.
        if (state.open) StopPort();
        ProtocolMode.store(kProtocolNone, std::memory_order_release);
        // No boxes: a failed open is a finding here.
        const bool opened = OpenPortQuietly(name.c_str(), gRun.request.baudRate);
        // Read straight after the open, before another call can replace the error.
        const auto error = static_cast<int>(platform::GetLastError());
        if (!opened) {
            const std::string why = std::strerror(error);
            const std::string hint = platform::PortFailureHintFor(error, platform::PortStep::Open,
                                                                  gRun.port, gRun.request.baudRate);
            // CheckHolders had passed, so its OK is overwritten; the run then reads as failed at
            // that check and Bytes stays NotRun.
            if (error == EBUSY) {
                // Held by a program the search could not see (another user's).
                F(DoctorCheck::Holders) = {};
                Fail(DoctorCheck::Holders, "the device is busy: " + why, hint);
            } else {
                Fail(DoctorCheck::Bytes, "the port does not open: " + why,
                     hint.empty() ? "Pick another rate or port in Comm." : hint);
            }
            Finish();
            return false;
        }
        gRun.openedPort = true;
        // With a requested rate of 0 the port keeps the rate its driver reported, which OpenPort
        // left in DriverBaudRate.
        gRun.portRate = gRun.request.baudRate != 0 ? gRun.request.baudRate : DriverBaudRate;
    }
    // Opening a port does not reset the count, so arrival is judged as a change from this value.
    // Bytes dropped by the discard below still count.
    gRun.bytesAtOpen = LinkStatistics.bytesReceived.load(std::memory_order_relaxed);
    DiscardReceivedInput();
    // Two clocks start together: phaseTick limits the wait for the first byte, openTick the wait
    // for a frame.
    gRun.openTick = gRun.phaseTick = platform::TickCount();
    // From here StepDoctor takes over, beginning with StepBytes.
    F(DoctorCheck::Bytes).result = CheckResult::Running;
    return true;
}

bool StepBytes() {
    if (LinkStatistics.bytesReceived.load(std::memory_order_relaxed) != gRun.bytesAtOpen) {
        Ok(DoctorCheck::Bytes, "bytes arrive at " + RateText(gRun.portRate));
        F(DoctorCheck::Framing).result = CheckResult::Running;
        return false;
    }
    if (Since(gRun.phaseTick) < gRun.request.bytesMs) return false;
    // The division drops fractions, so the default 3000 ms reads "3 s" and 2500 ms would read "2
    // s".
    return FailAndFinish(
        DoctorCheck::Bytes,
        "nothing in " + std::to_string(gRun.request.bytesMs / 1000) + " s at " +
            RateText(gRun.portRate),
        "Check that the receiver is switched on and connected: plug a USB receiver in again, "
        "switch a Bluetooth receiver on and keep it in range. A receiver in a power-saving "
        "mode may stay silent for a while.");
}

// The next rate of the search after the current one (1200 ... 115200, without
// the rate listened to first); false when none is left.
bool ListenAtNextRate() {
    // The index moves before it is tested, so entry 0 is never tried. The rate already listened to
    // and those the driver refuses are stepped over; when none is left the index stands at
    // kBaudRateCount.
    for (++gRun.searchIndex; gRun.searchIndex < kBaudRateCount; ++gRun.searchIndex) {
        const uint32_t rate = BaudRateTable[gRun.searchIndex].rate;
        if (rate == gRun.portRate || !SetPortBaudRate(rate)) continue;
        // Comes after the rate change, so that bytes received at the previous rate are not framed
        // as part of this one. Restarting phaseTick gives each rate its full rateMs.
        DiscardReceivedInput();
        gRun.phaseTick = platform::TickCount();
        return true;
    }
    return false;
}

// searchIndex selects the phase: 0 waits at the port's own rate, 1 to kBaudRateCount - 1 listens
// at another rate, and kBaudRateCount reports that nothing framed.
bool StepFraming() {
    if (gRun.searchIndex == 0) {
        if (Framed()) {
            Ok(DoctorCheck::Framing,
               std::string(ProtocolName()) + " frames at " + RateText(gRun.portRate));
            F(DoctorCheck::Fix).result = CheckResult::Running;
            gRun.phaseTick = platform::TickCount();
            return false;
        }
        // Counted from the open, not from the first byte: with the default 3000 ms, a first byte
        // after 2900 ms leaves 100 ms for a frame before the search begins.
        if (Since(gRun.openTick) < gRun.request.framingMs) return false;
        // Nothing framed at the port's rate: why, by the bytes, then a search
        // through the other rates for one that frames.
        gRun.hint = CurrentStreamHint();
        // Keeps ShowPortMessage from raising boxes while rates are tried; Finish clears it.
        DetectionActive.store(1, std::memory_order_release);
        if (!ListenAtNextRate()) {
            gRun.searchIndex = kBaudRateCount;  // the rate goes back at the end
            // Calls itself once at most: with the index at kBaudRateCount, both phases above are
            // skipped and the failure is reported.
            return StepFraming();
        }
        return false;
    }
    const std::string notHere = "no NMEA or SiRF binary at " + RateText(gRun.portRate);
    if (gRun.searchIndex < kBaudRateCount) {
        if (Framed()) {
            // A rate that frames is still a failed check, since the chosen one does not. Rate and
            // protocol go into the texts before Finish resets the index and asks for another
            // discard.
            const uint32_t found = BaudRateTable[gRun.searchIndex].rate;
            return FailAndFinish(
                DoctorCheck::Framing,
                notHere + "; the receiver talks " + ProtocolName() + " at " + RateText(found),
                "Pick " + std::to_string(found) + " in Comm's Baudrate list (trelvix-ctl: --baud " +
                    std::to_string(found) + ").");
        }
        if (Since(gRun.phaseTick) < gRun.request.rateMs) return false;
        if (ListenAtNextRate()) return false;
        gRun.searchIndex = kBaudRateCount;
    }
    const char* why = StreamHintText(gRun.hint);
    return FailAndFinish(
        DoctorCheck::Framing,
        notHere + ", nor at any other rate" + (why[0] != 0 ? std::string(": ") + why : ""),
        gRun.hint == StreamHint::LfWithoutCr
            ? "Something between the receiver and the port drops the CRs: open the receiver's "
              "own device, not a copy of its output."
            : "Check that a GPS receiver is on this port and that its line is 8 data bits, no "
              "parity, 1 stop bit.");
}

// Whether the state's group was set during this run.
bool SetThisRun(const ReceiverState& state, StateGroup group) {
    // A time of 0 means never set. The signed difference survives a wrap of the tick count: a
    // start at 0xFFFFFFF0 and a report at 0x10 give 32, so it counts, while a report 5 ms before
    // the start gives -5 and does not.
    const uint32_t at = state.setAtMs[static_cast<int>(group)];
    return at != 0 && static_cast<int32_t>(at - gRun.startTick) >= 0;
}

bool StepFix() {
    ReceiverState state;
    ReadReceiverState(&state);
    // A fix left from before the run is ignored, but one that came in while the earlier checks
    // were listening counts at once.
    if (SetThisRun(state, StateGroup::Fix) && IsPositionFix(state.fix.kind)) {
        const char* kind = state.fix.kind == FixKind::ThreeD ? "3D fix"
                           : state.fix.kind == FixKind::TwoD ? "2D fix"
                                                             : "fix";
        std::string finding = kind;
        if (state.fix.satellitesUsed > 0)
            finding += " with " + std::to_string(state.fix.satellitesUsed) + " satellites";
        Ok(DoctorCheck::Fix, finding);
        Finish();
        return true;
    }
    if (Since(gRun.phaseTick) < gRun.request.fixMs) return false;

    std::string finding = "no fix in " + std::to_string(gRun.request.fixMs / 1000) + " s";
    std::string remedy;
    // Tells a receiver that sends no satellite reports from one that reports its channels but
    // tracks nothing.
    if (!SetThisRun(state, StateGroup::Channels)) {
        finding += "; the receiver reports no satellites";
        remedy =
            "Wait for it to report its satellites, or turn its satellite reports on (NMEA GSV, "
            "SiRF message 4), then diagnose again.";
    } else {
        int tracked = 0, strong = 0;
        double low = 0, high = 0;
        for (int i = 0; i < state.channelCount && i < kChannelCount; ++i) {
            const ChannelRecord& c = state.channel[i];
            // Channels without a satellite or without a signal level are left out of the counts
            // and the range.
            if (c.prn == 0 || c.cn0DbHz <= 0) continue;
            // The first tracked channel sets both ends; starting from 0 would hold the minimum
            // there. Levels of 28, 41 and 35 give 3 tracked, 2 of them strong, and "28 to 41
            // dB-Hz".
            low = tracked == 0 ? c.cn0DbHz : std::min(low, c.cn0DbHz);
            high = tracked == 0 ? c.cn0DbHz : std::max(high, c.cn0DbHz);
            ++tracked;
            strong += c.cn0DbHz >= kUsableCn0 ? 1 : 0;
        }
        if (tracked == 0) {
            finding += "; no satellite tracked";
        } else {
            char levels[64];
            std::snprintf(levels, sizeof levels, "%.0f to %.0f dB-Hz", low, high);
            finding += "; " + std::to_string(tracked) + " satellite" + (tracked == 1 ? "" : "s") +
                       " tracked, " + levels;
        }
        // Weak signals are blamed only when enough satellites are tracked but too few are strong:
        // 6 tracked with 3 at 30 or more gets this advice. With 3 tracked, or 5 that are all
        // strong, the advice is a clear view and patience.
        remedy = tracked >= kSatellitesForFix && strong < kSatellitesForFix
                     ? "The signals are weak: put the receiver where it sees the open sky, away "
                       "from metal and coated windows."
                     : "Give the receiver a clear view of the sky and wait: a first fix after a "
                       "cold start can take several minutes.";
    }
    return FailAndFinish(DoctorCheck::Fix, finding, remedy);
}

// The words of the JSON output, separate from the checklist's in DoctorResultWord, so either set
// can change without the other.
const char* ResultKey(CheckResult result) {
    switch (result) {
        case CheckResult::Ok:
            return "ok";
        case CheckResult::Failed:
            return "failed";
        case CheckResult::Running:
            return "running";
        default:
            return "not run";
    }
}

}  // namespace

const char* DoctorResultWord(CheckResult result) {
    switch (result) {
        case CheckResult::Ok:
            return "OK";
        case CheckResult::Failed:
            return "FAILED";
        case CheckResult::Running:
            return "...";
        default:
            return "-";
    }
}

void StartDoctor(const DoctorRequest& request) {
    // Must come before the record is cleared, which would forget that the doctor opened a port or
    // changed its rate.
    if (gRun.running) StopDoctor();
    gRun = {};
    gRun.request = request;
    char port[8];
    // Has to match the form of name the port is opened by, since StartListening compares the two
    // to recognise a port that is already open.
    std::snprintf(port, sizeof port, "COM%d:", request.port);
    gRun.port = port;
    gRun.startTick = platform::TickCount();
    gRun.running = true;
    // The order matters: CheckDevice fills in the path and device data the next two checks use,
    // and the port is opened only when no holder was found.
    if (!CheckDevice() || !CheckAccess() || !CheckHolders() || !StartListening()) {
        // The first three checks change nothing on the port, so clearing the flag is enough;
        // StartListening has called Finish itself when it fails.
        gRun.running = false;
        return;
    }
}

// At most one check is Running, and each call does a single step of it, so a check that passes
// hands over on the next call.
bool StepDoctor() {
    if (!gRun.running) return true;
    if (F(DoctorCheck::Bytes).result == CheckResult::Running) return StepBytes();
    if (F(DoctorCheck::Framing).result == CheckResult::Running) return StepFraming();
    if (F(DoctorCheck::Fix).result == CheckResult::Running) return StepFix();
    // Reached only when no listening check is Running; the run ends here instead of being polled
    // forever.
    Finish();
    return true;
}

void StopDoctor() {
    if (!gRun.running) return;
    // Interrupted checks go back to NotRun and show "-" instead of staying at "..."; results
    // already reached are kept.
    for (DoctorFinding& f : gRun.findings)
        if (f.result == CheckResult::Running) f = {};
    Finish();
}

bool DoctorRunning() {
    return gRun.running;
}

// The reference points into the run's record, so what it shows changes with later steps and
// starts.
const DoctorFinding& DoctorResult(DoctorCheck check) {
    return F(check);
}

std::string DoctorHeading() {
    return gRun.port + (gRun.device.empty() ? "" : " (" + gRun.device + ")");
}

// A check still running or not run counts as not OK, so this is false during a run and after one
// that was stopped.
bool DoctorAllOk() {
    for (const DoctorFinding& f : gRun.findings)
        if (f.result != CheckResult::Ok) return false;
    return true;
}

std::string DoctorChecklist() {
    std::string text = DoctorHeading() + "\n";
    for (int i = 0; i < kDoctorCheckCount; ++i) {
        const DoctorFinding& f = gRun.findings[i];
        char head[48];
        std::snprintf(head, sizeof head, "%-7s %d. %s", DoctorResultWord(f.result), i + 1,
                      kCheckNames[i]);
        text += head;
        if (!f.finding.empty()) text += ": " + f.finding;
        text += "\n";
        // Eleven blanks put the remedy under the check's name: 7 for the padded word, 1 blank and
        // 3 for "1. ".
        if (!f.remedy.empty()) text += "           " + f.remedy + "\n";
    }
    return text;
}

// Every check is listed, with empty texts when it has not run, so the array has the same entries
// in the same order each time.
std::string DoctorJson() {
    std::string out = "{\"port\": " + platform::JsonQuoted(gRun.port) +
                      ", \"device\": " + platform::JsonQuoted(gRun.device) +
                      ", \"ok\": " + (DoctorAllOk() ? "true" : "false") + ", \"checks\": [";
    for (int i = 0; i < kDoctorCheckCount; ++i) {
        const DoctorFinding& f = gRun.findings[i];
        if (i > 0) out += ", ";
        out += std::string("{\"check\": ") + platform::JsonQuoted(kCheckKeys[i]) +
               ", \"result\": " + platform::JsonQuoted(ResultKey(f.result)) +
               ", \"finding\": " + platform::JsonQuoted(f.finding) +
               ", \"remedy\": " + platform::JsonQuoted(f.remedy) + "}";
    }
    return out + "]}";
}

void ResetDoctor() {
    // Only forgets the run. It does not call Finish, so a port the doctor opened would stay open;
    // StopDoctor has to come first if a run is active.
    gRun = {};
}

}  // namespace trelvix

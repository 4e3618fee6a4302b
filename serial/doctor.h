// The port doctor: why a port shows nothing. It checks, in order, that the
// port's device exists, that this user may open it, that no other program
// holds it, that bytes arrive, that they frame at the port's rate (if not, it
// looks for the rate they do frame at) and that the receiver reports a fix,
// and stops at the first check that fails, with what it found and what to do.
//
// `trelvix-ctl doctor` and the communication dialog's "Diagnose" run the same
// checks. The doctor never blocks: StartDoctor does the quick checks and
// StepDoctor, called every few tens of milliseconds on the UI thread, goes on
// with the ones that listen to the port, so the window stays live and shows
// each result as it comes.
#pragma once

#include <cstdint>
#include <string>

namespace trelvix {

enum class DoctorCheck : uint8_t {
    Device,   // the device exists (and which one the port stands for)
    Access,   // this user may open it
    Holders,  // no other program has it open
    Bytes,    // bytes arrive
    Framing,  // they frame at the port's rate
    Fix,      // the receiver reports a fix
};
constexpr int kDoctorCheckCount = 6;

enum class CheckResult : uint8_t {
    NotRun,   // an earlier check failed, or the doctor has not come to it yet
    Running,  // listening now
    Ok,
    Failed,
};

// A check's result as the checklist prints it: "OK", "FAILED", "..." while
// it listens, "-" when not run.
const char* DoctorResultWord(CheckResult result);

struct DoctorFinding {
    CheckResult result = CheckResult::NotRun;
    std::string finding;  // what was found (OK or not); plain ASCII, one line
    std::string remedy;   // what to do about a failed check; "" otherwise
};

struct DoctorRequest {
    int port = 0;           // COM<port>: (0-9)
    uint32_t baudRate = 0;  // the rate to listen at; 0: the port's own
    // How long each listening check waits before it gives up.
    uint32_t bytesMs = 3000;    // for the first byte
    uint32_t framingMs = 3000;  // from the open, for a unit that frames
    uint32_t rateMs = 1500;     // at each other rate of the rate search
    uint32_t fixMs = 10000;     // for a fix
};

// Starts a run on the UI thread: the checks that need no listening are done
// at once. A port of this program that is open by the same name is listened
// to as it is (and left open, at its rate); otherwise the doctor opens the
// port itself and closes it when it is done.
void StartDoctor(const DoctorRequest& request);
// Goes on with the run (UI thread); true once it is over.
bool StepDoctor();
// Ends a run early (a closed dialog): the port the doctor opened is closed.
void StopDoctor();
bool DoctorRunning();

const DoctorFinding& DoctorResult(DoctorCheck check);
// The port and the device it stands for: "COM5: (/dev/ttyUSB0)", or "COM5:"
// when it stands for none.
std::string DoctorHeading();
// Whether every check came out OK.
bool DoctorAllOk();

// The checklist as lines of text: a heading, then one line per check ("OK",
// "FAILED", "..." or "-") with its finding, and the remedy under a failed one.
std::string DoctorChecklist();
// The same as one JSON object.
std::string DoctorJson();

// Program-start state (tests).
void ResetDoctor();

}  // namespace trelvix

// trelvix-ctl: the configuration sheet's pages from a shell, for receivers
// with no window to show them in.
//
//   trelvix-ctl [OPTIONS] get PAGE              the page's values, one "Label: value" a line
//   trelvix-ctl [OPTIONS] set PAGE 'Label=value'...   those values, then "Set"
//   trelvix-ctl [OPTIONS] switch sirf [--rate R]      what dialog 100's "Switch to SiRF" does
//   trelvix-ctl [OPTIONS] switch nmea ['Label=value'...]   what page 129's "Set" does
//   trelvix-ctl [OPTIONS] version               the receiver's software version
//   trelvix-ctl [OPTIONS] fields PAGE           the page's fields: key, label, type, range, value
//   trelvix-ctl [OPTIONS] ttff --mode M --runs N     times N resets of page 128
//   trelvix-ctl [OPTIONS] watch [--seconds S]   the receiver state, one line an epoch
//   trelvix-ctl pages                           the pages, by number and caption
//   trelvix-ctl [OPTIONS] doctor                why the port shows nothing: the
//                                               checks of "Diagnose", in order
//
// It is another front end over the same page logic and control model as the
// window: it opens the port, opens the sheet and shows the page (which polls
// the receiver as it does on the screen), types into the page's controls and
// presses its buttons through the command path. Controls are found by the
// label beside them in the page's template, so a page works here as soon as
// its logic exists, with no code of its own in this program. Each control
// also has a stable key (resources/field_keys.h) that get and set accept
// beside the label.
//
// Message boxes become lines on standard error ("caption: text"). A refused
// field, a refusal by the receiver (message 12) or a question answered No
// ends with status 3; a port or receiver that does not answer with 1; a
// wrong command line with 2; a command done whose port and rate could not be
// saved with 4. doctor ends with 0 when every check is OK, else with 1.
#include <algorithm>
#include <atomic>
#include <cctype>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/hooks.h"
#include "app/link_status.h"
#include "app/receive_route.h"
#include "config/config_seams.h"
#include "config/config_sheet.h"
#include "config/page_fields.h"
#include "config/protocol_switch.h"
#include "config/settings_pages.h"
#include "framing/link_state.h"
#include "framing/receive_framer.h"
#include "framing/transmit_queue.h"
#include "logging/receiver_share.h"
#include "platform/clock.h"
#include "platform/error_report.h"
#include "platform/text.h"
#include "platform/thread.h"
#include "platform/ui.h"
#include "receiver/receiver_state.h"
#include "receiver/state_json.h"
#include "resources/config_pages.h"
#include "resources/field_keys.h"
#include "serial/doctor.h"
#include "serial/port_connection.h"
#include "serial/port_reconnect.h"
#include "serial/settings.h"
#include "serial/share_setting.h"
#include "sirf/sirf.h"
#include "tools/tool_options.h"

using namespace trelvix;

namespace {

constexpr char kUsage[] =
    "usage: trelvix-ctl [--port 0-9] [--baud RATE] [--protocol nmea|sirf] [--wait S] [--json]\n"
    "                   [--yes] COMMAND\n"
    "  get PAGE | set PAGE 'Label=value'... | switch sirf [--rate R] |\n"
    "  switch nmea ['Label=value'...] | version | fields PAGE | pages | doctor |\n"
    "  ttff --mode hot|warm|cold|factory --runs N [--timeout S] [--csv FILE] |\n"
    "  watch [--json-lines] [--seconds S] [--no-reconnect] [--share [ADDR:]PORT]\n";

constexpr char kHelp[] =
    "Reads and changes a SiRF receiver's settings through the configuration pages.\n"
    "\n"
    "  --port N      the port COM<N>: (0-9; default: the last port that answered)\n"
    "  --baud RATE   the line's rate (default: the last rate that worked, else the port's own)\n"
    "  --protocol P  the receiver talks P (nmea or sirf): no wait to hear which\n"
    "  --wait S      how long to wait for the receiver (default 10 s; doctor: for a fix)\n"
    "  --json        get, fields, doctor: one JSON object instead of lines; ttff: the\n"
    "                summary as JSON\n"
    "  --yes         answer Yes (or OK) to questions (default: No, Cancel)\n"
    "  --mode M      ttff: the reset (hot, warm, cold or factory)\n"
    "  --runs N      ttff: how many resets to time\n"
    "  --help        this text\n"
    "  --version     the version\n"
    "\n"
    "PAGE is a page's number or caption (\"137\", \"DOP Mask\"); `trelvix-ctl pages` lists them.\n"
    "A control is named by its key (\"gdop_mask=8\"), its label (\"GDOP Value=8\") or its ID\n"
    "(\"#1374=8\"); `trelvix-ctl fields PAGE` lists the keys. Check\n"
    "boxes take on, off or unknown, radio buttons on, lists the text of an item.\n"
    "\n"
    "ttff sends page 128's reset of the kind --mode names --runs times and times each\n"
    "run from the reset's last byte to the first fix and to the first 3D fix, giving\n"
    "up on a run after --timeout S (default 300); --csv FILE writes one row a run.\n"
    "Ctrl-C ends the series with the summary of the runs so far.\n"
    "watch prints the receiver state once an epoch (--json-lines: every field as one\n"
    "JSON object a line) until --seconds S have passed (default: until Ctrl-C), and a\n"
    "line when the receiver falls silent for 3 s and when it talks again. A receiver\n"
    "that goes away is waited for and opened again when the same device comes back\n"
    "(--no-reconnect: the watch ends with status 1 instead); --share serves every byte\n"
    "received to TCP clients on PORT (127.0.0.1 unless ADDR names another address).\n"
    "\n"
    "`trelvix-ctl doctor` checks, in order, that the port's device exists, that you may\n"
    "open it, that no other program holds it, that bytes arrive, that they frame at\n"
    "the rate (else which rate they frame at) and that a fix comes; it stops at the\n"
    "first check that fails and says what to do. It ends with 0 when all are OK.\n"
    "Exit status: 0 done, 1 no port or no answer, 2 usage, 3 refused or cancelled,\n"
    "4 done but the port and rate could not be saved.\n";

constexpr int kExitNoAnswer = 1;
constexpr int kExitUsage = 2;
constexpr int kExitRefused = 3;
constexpr int kExitNotSaved = 4;

struct Options {
    int port = -1;
    long baud = -1;
    long waitSeconds = 10;
    bool json = false;
    bool yes = false;
    long rate = 0;      // switch sirf --rate
    int protocol = -1;  // --protocol: kProtocolNmea or kProtocolSirf
    // ttff
    std::string mode;
    long runs = 0;
    long timeoutSeconds = 300;
    std::string csvPath;
    // watch
    bool jsonLines = false;
    long seconds = 0;       // 0: until interrupted
    bool reconnect = true;  // --no-reconnect: a receiver that goes away ends the watch
    std::string share;      // --share [ADDR:]PORT
    std::vector<std::string> words;
};
Options gOptions;

// What the receiver answered, counted on the reader thread.
std::atomic<uint32_t> gAnswers{0};  // 6, 12, 19, 43: answers to polls and refusals
std::atomic<uint32_t> gAcks{0};     // 11
std::atomic<uint32_t> gNaks{0};     // 12

// The boxes raised (UI thread).
bool gFieldRefused = false;
bool gQuestionDeclined = false;

// Ctrl-C (or SIGTERM) asked the series or the watch to end.
volatile std::sig_atomic_t gInterrupted = 0;
void OnInterrupt(int) {
    gInterrupted = 1;
}

// Ends the program: the port closed and its threads ended first.
[[noreturn]] void Exit(int status) {
    StopPort();
    StopWriterThread();
    std::exit(status);
}

[[noreturn]] void UsageError(const std::string& why = "") {
    if (!why.empty()) std::fprintf(stderr, "trelvix-ctl: %s\n", why.c_str());
    std::fputs(kUsage, stderr);
    Exit(kExitUsage);
}

// A series under way prints the summary of its runs before a failure ends
// the program (set by ttff).
void (*gBeforeFailure)() = nullptr;

[[noreturn]] void Fail(int status, const std::string& why) {
    std::fprintf(stderr, "trelvix-ctl: %s\n", why.c_str());
    if (void (*before)() = gBeforeFailure) {
        gBeforeFailure = nullptr;
        before();
    }
    Exit(status);
}

std::string OneLine(const std::u16string& text) {
    std::string line = platform::ToUtf8(text);
    for (char& c : line)
        if (c == '\r' || c == '\n') c = ' ';
    return line;
}

// The box as the window shows it: caption and text, then the line that says
// what to do, if the box has one.
void PrintBox(const char16_t* text, const char16_t* caption) {
    std::fprintf(stderr, "%s\n",
                 ErrorLines(platform::ToUtf8(caption), platform::ToUtf8(text)).c_str());
}

int OnMessageBox(const char16_t* text, const char16_t* caption, unsigned style, platform::DialogId,
                 void*) {
    PrintBox(text, caption);
    // Yes/No and OK/Cancel are questions; a box with OK alone is a refusal.
    const bool yesNo = (style & platform::MB_YESNO) == platform::MB_YESNO;
    if (!yesNo && (style & platform::MB_OKCANCEL) == 0) {
        gFieldRefused = true;
        return platform::IDOK;
    }
    if (gOptions.yes) return yesNo ? platform::IDYES : platform::IDOK;
    std::fprintf(stderr, "trelvix-ctl: answered %s (--yes answers %s)\n", yesNo ? "No" : "Cancel",
                 yesNo ? "Yes" : "OK");
    gQuestionDeclined = true;
    return yesNo ? platform::IDNO : platform::IDCANCEL;
}

void OnNotice(const char16_t* text, const char16_t* caption, unsigned, platform::DialogId, void*) {
    PrintBox(text, caption);
}

// What the reader thread last heard, for watch: the tick of the last unit
// and the epochs ended so far.
std::atomic<uint32_t> gLastUnitAt{0};
std::atomic<uint32_t> gEpochsEnded{0};

void NoteUnit(uint32_t changes) {
    gLastUnitAt.store(platform::TickCount(), std::memory_order_relaxed);
    if ((changes & kEpochEnd) != 0) gEpochsEnded.fetch_add(1, std::memory_order_release);
}

void OnNmeaSentence(char* body) {
    NoteUnit(ReceiveNmeaSentence(body));
}

// The receive route, counting what came back.
void OnSirfMessage(const uint8_t* payload, uint16_t length) {
    NoteUnit(ReceiveSirfMessage(payload, length));
    switch (payload[0]) {
        case 11:
            gAcks.fetch_add(1);
            break;
        case 12:
            gNaks.fetch_add(1);
            gAnswers.fetch_add(1);
            break;
        case 6:
        case 19:
        case 43:
            gAnswers.fetch_add(1);
            break;
        default:
            break;
    }
}

// Waits, showing the notices the reader thread posts, until done() or
// --wait seconds have passed; done()'s last answer.
template <typename Done>
bool WaitUntil(Done done, uint32_t limitMs) {
    const uint32_t start = platform::TickCount();
    for (;;) {
        platform::DrainNotices(OnNotice, nullptr);
        if (done()) return true;
        if (platform::TickCount() - start >= limitMs) return false;
        platform::Sleep(2);
    }
}
template <typename Done>
bool WaitUntil(Done done) {
    return WaitUntil(done, static_cast<uint32_t>(gOptions.waitSeconds * 1000));
}

std::string Lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

const DialogTemplate* FindPage(const std::string& name) {
    for (const DialogTemplate* page : kConfigSheetPages) {
        if (name == std::to_string(page->id) ||
            Lower(name) == Lower(platform::ToUtf8(page->caption)))
            return page;
    }
    return nullptr;
}

// --- controls by their labels --------------------------------------------------

struct NamedControl {
    const ControlSpec* spec;
    std::string label;
    std::string key;  // resources/field_keys.h; empty for a control without one
};

bool ShowsValue(const ControlSpec& c) {
    return c.id > 0 && c.kind != ControlKind::Button && c.kind != ControlKind::Group &&
           c.kind != ControlKind::Icon;
}

// A label as a shell user types it: a no-break space ("User\u00A08") is a space.
std::string Text(const char16_t* text) {
    if (text == nullptr) return std::string();
    std::u16string plain = text;
    for (char16_t& c : plain)
        if (c == u'\u00A0') c = u' ';
    return platform::ToUtf8(plain);
}

// The label of a control: a check box's or radio button's own text; else the
// static text on its row to its left (the nearest); else, for a field, the
// static text just above it.
std::string LabelOf(const DialogTemplate& page, const ControlSpec& c) {
    if (c.kind == ControlKind::CheckBox || c.kind == ControlKind::RadioButton) return Text(c.text);
    auto sameRow = [](const ControlSpec& a, const ControlSpec& b) {
        return a.y >= b.y - 3 && a.y <= b.y + 3;
    };
    const ControlSpec* best = nullptr;
    for (size_t i = 0; i < page.count; ++i) {
        const ControlSpec& l = page.controls[i];
        if (l.kind != ControlKind::Label || l.id > 0 || l.text == nullptr) continue;
        if (l.x >= c.x || !sameRow(l, c) || (best != nullptr && l.x <= best->x)) continue;
        // Not the label of another field between the two.
        bool between = false;
        for (size_t k = 0; k < page.count; ++k) {
            const ControlSpec& o = page.controls[k];
            between |= &o != &c && ShowsValue(o) && o.x > l.x && o.x < c.x && sameRow(o, c);
        }
        if (!between) best = &l;
    }
    if (best == nullptr && c.kind != ControlKind::Label) {
        for (size_t i = 0; i < page.count; ++i) {
            const ControlSpec& l = page.controls[i];
            if (l.kind != ControlKind::Label || l.id > 0 || l.text == nullptr) continue;
            if (l.x >= c.x - 4 && l.x <= c.x + 4 && l.y < c.y && l.y >= c.y - 14 &&
                (best == nullptr || l.y > best->y))
                best = &l;
        }
    }
    return best != nullptr ? Text(best->text) : "#" + std::to_string(c.id);
}

// Every control that shows a value, with a label of its own: a label that
// two controls share is told apart by the ID.
std::vector<NamedControl> NamedControls(const DialogTemplate& page) {
    std::vector<NamedControl> out;
    for (size_t i = 0; i < page.count; ++i)
        if (ShowsValue(page.controls[i])) {
            const char* key = FieldKeyOf(page.id, page.controls[i].id);
            out.push_back(
                {&page.controls[i], LabelOf(page, page.controls[i]), key != nullptr ? key : ""});
        }
    std::vector<std::string> labels;
    for (const NamedControl& n : out) labels.push_back(n.label);
    for (NamedControl& n : out) {
        size_t same = 0;
        for (const std::string& l : labels) same += l == n.label ? 1 : 0;
        if (same > 1) n.label += " #" + std::to_string(n.spec->id);
    }
    return out;
}

const ControlSpec* FindButton(const DialogTemplate& page, const char16_t* text) {
    for (size_t i = 0; i < page.count; ++i) {
        const ControlSpec& c = page.controls[i];
        if (c.kind == ControlKind::Button && c.text != nullptr && std::u16string(c.text) == text)
            return &c;
    }
    return nullptr;
}

std::string ValueOf(platform::DialogId dialog, const ControlSpec& c) {
    if (c.kind == ControlKind::CheckBox) {
        switch (platform::GetControlCheck(dialog, c.id)) {
            case platform::kChecked:
                return "on";
            case platform::kUnchecked:
                return "off";
            default:
                return "unknown";
        }
    }
    if (c.kind == ControlKind::RadioButton)
        return platform::GetControlCheck(dialog, c.id) == platform::kChecked ? "on" : "off";
    return OneLine(platform::ControlText(dialog, c.id));
}

void PrintPage(const DialogTemplate& page) {
    const std::vector<NamedControl> controls = NamedControls(page);
    if (gOptions.json) {
        std::string out = "{";
        for (size_t i = 0; i < controls.size(); ++i) {
            if (i > 0) out += ", ";
            out += platform::JsonQuoted(controls[i].label) + ": " +
                   platform::JsonQuoted(ValueOf(page.id, *controls[i].spec));
        }
        std::printf("%s}\n", out.c_str());
        return;
    }
    for (const NamedControl& n : controls)
        std::printf("%s: %s\n", n.label.c_str(), ValueOf(page.id, *n.spec).c_str());
}

// What the fields command tells of a control: its type and the values it
// takes.
std::string TypeOf(const ControlSpec& c) {
    switch (c.kind) {
        case ControlKind::CheckBox:
            return "check";
        case ControlKind::RadioButton:
            return "choice";
        case ControlKind::ComboBox:
            return (c.style & kStyleDropDownList) != 0 ? "list" : "number";
        case ControlKind::Edit:
            return (c.style & kStyleReadOnly) != 0 ? "shown" : "number";
        default:
            return "shown";
    }
}

std::string RangeOf(const DialogTemplate& page, const ControlSpec& c) {
    switch (c.kind) {
        case ControlKind::CheckBox:
            return (c.style & kStyleThreeState) != 0 ? "on|off|unknown" : "on|off";
        case ControlKind::RadioButton:
            return "on";
        case ControlKind::ComboBox:
        case ControlKind::Edit: {
            if (const PageField* field = FindPageField(page.id, c.id)) {
                if (field->kind == FieldKind::Decimal) {
                    char range[48];
                    std::snprintf(range, sizeof range, "%.1f..%.1f", field->low / 10.0,
                                  field->high / 10.0);
                    return range;
                }
                if (field->kind == FieldKind::Integer)
                    return std::to_string(field->low) + ".." + std::to_string(field->high);
            }
            if ((c.style & kStyleDropDownList) != 0 || c.kind == ControlKind::ComboBox) {
                std::string items;
                for (const auto& item : platform::ControlItems(page.id, c.id))
                    items += (items.empty() ? "" : "|") + platform::ToUtf8(item);
                return items.empty() ? "-" : items;
            }
            return "-";
        }
        default:
            return "-";
    }
}

// The page's fields, one a line: key, label, type, range and value, by tabs
// (--json: one object of objects by key).
void PrintFields(const DialogTemplate& page) {
    const std::vector<NamedControl> controls = NamedControls(page);
    if (gOptions.json) {
        std::string out = "{";
        for (size_t i = 0; i < controls.size(); ++i) {
            const NamedControl& n = controls[i];
            if (i > 0) out += ", ";
            out += platform::JsonQuoted(n.key) + ": {\"label\": " + platform::JsonQuoted(n.label) +
                   ", \"type\": " + platform::JsonQuoted(TypeOf(*n.spec)) +
                   ", \"range\": " + platform::JsonQuoted(RangeOf(page, *n.spec)) +
                   ", \"value\": " + platform::JsonQuoted(ValueOf(page.id, *n.spec)) + "}";
        }
        std::printf("%s}\n", out.c_str());
        return;
    }
    for (const NamedControl& n : controls)
        std::printf("%s\t%s\t%s\t%s\t%s\n", n.key.c_str(), n.label.c_str(), TypeOf(*n.spec).c_str(),
                    RangeOf(page, *n.spec).c_str(), ValueOf(page.id, *n.spec).c_str());
}

// Sets one control as the user would, from "key=value", "Label=value" or
// "#ID=value".
void Assign(const DialogTemplate& page, const std::string& assignment) {
    const size_t equals = assignment.find('=');
    if (equals == std::string::npos) UsageError("not key=value: " + assignment);
    const std::string name = assignment.substr(0, equals);
    const std::string value = assignment.substr(equals + 1);
    const std::vector<NamedControl> controls = NamedControls(page);
    const NamedControl* target = nullptr;
    for (const NamedControl& n : controls) {
        if (Lower(n.label) == Lower(name) || name == "#" + std::to_string(n.spec->id) ||
            (!n.key.empty() && n.key == name))
            target = &n;
    }
    if (target == nullptr) {
        std::string known;
        for (const NamedControl& n : controls) known += "\n  " + n.key + "  (" + n.label + ")";
        UsageError("page " + std::to_string(page.id) + " has no control \"" + name +
                   "\"; it has:" + known);
    }
    const ControlSpec& c = *target->spec;
    bool done = false;
    switch (c.kind) {
        case ControlKind::CheckBox: {
            const std::string v = Lower(value);
            int state = v == "on"    ? platform::kChecked
                        : v == "off" ? platform::kUnchecked
                        : v == "unknown" && (c.style & kStyleThreeState) != 0
                            ? platform::kIndeterminate
                            : -1;
            if (state < 0) UsageError(target->label + " takes on or off");
            done = platform::UserSetCheck(page.id, c.id, state);
            break;
        }
        case ControlKind::RadioButton: {
            if (Lower(value) != "on") UsageError(target->label + " takes on");
            done = platform::UserSetCheck(page.id, c.id, platform::kChecked);
            break;
        }
        case ControlKind::ComboBox:
            if ((c.style & kStyleDropDownList) != 0) {
                const auto items = platform::ControlItems(page.id, c.id);
                int index = -1;
                for (size_t i = 0; i < items.size(); ++i)
                    if (Lower(platform::ToUtf8(items[i])) == Lower(value))
                        index = static_cast<int>(i);
                if (index < 0) {
                    std::string known;
                    for (const auto& item : items) known += "\n  " + platform::ToUtf8(item);
                    UsageError(target->label + " has no item \"" + value + "\"; it has:" + known);
                }
                done = platform::UserSelect(page.id, c.id, index);
                break;
            }
            done = platform::UserEditText(page.id, c.id, platform::FromUtf8(value).c_str());
            break;
        case ControlKind::Edit:
            done = platform::UserEditText(page.id, c.id, platform::FromUtf8(value).c_str());
            break;
        default:
            UsageError(target->label + " only shows a value");
    }
    if (!done) Fail(kExitNoAnswer, target->label + " cannot be changed now");
}

// --- the port --------------------------------------------------------------------

char gPortName8[16];
char16_t gPortName[16];

// Opens the port at the rate and waits until the receiver is heard at it.
// The line keeps the rate of its last use until the port has set its own, so
// what arrived before (the receiver at its old rate, after a switch) is
// dropped: only what is framed at this rate tells that the receiver talks at
// it.
void OpenReceiver(uint32_t baud) {
    if (!OpenPort(gPortName, baud))
        Fail(kExitNoAnswer, std::string(gPortName8) + " could not be opened");
    // A protocol the user names is taken as heard: nothing to wait for.
    if (gOptions.protocol >= 0) {
        ProtocolMode.store(static_cast<uint8_t>(gOptions.protocol));
        return;
    }
    DiscardReceivedInput();
    if (!WaitUntil([] {
            if (!ReceivedInputDiscarded()) return false;
            const uint8_t mode = ProtocolMode.load();
            return mode == kProtocolNmea || mode == kProtocolSirf;
        }))
        Fail(kExitNoAnswer,
             std::string("no receiver talks on ") + gPortName8 + " at " +
                 (baud == 0 ? std::string("the port's own rate") : std::to_string(baud) + " baud"));
}

// After a switch command the receiver talks at the rate BaudrateIdx names:
// the port follows it once the command has gone out.
void FollowSwitch(uint8_t wanted, bool say = true) {
    if (!WaitUntil([] { return TransmitQueueEmpty(); }))
        Fail(kExitNoAnswer, "the command could not be sent");
    const uint32_t rate =
        BaudrateIdx >= 1 && BaudrateIdx < kBaudRateCount ? BaudRateTable[BaudrateIdx].rate : 0;
    StopPort();
    gOptions.protocol = -1;  // the new protocol is heard, not assumed
    OpenReceiver(rate);
    if (!WaitUntil([wanted] { return ProtocolMode.load() == wanted; }))
        Fail(kExitNoAnswer, "the receiver did not switch");
    if (say) std::printf("%s at %u baud\n", wanted == kProtocolSirf ? "SiRF binary" : "NMEA", rate);
}

void RequireMode(uint8_t mode, const char* what) {
    if (ProtocolMode.load() != mode) Fail(kExitNoAnswer, what);
}

// --- the commands ------------------------------------------------------------------

// Opens the sheet at the page and waits for the answer to the poll its
// showing sends: only this page is set up, so only it polls.
void ShowPage(const DialogTemplate& page) {
    if (FindConfigPageLogic(page.id) == nullptr)
        Fail(kExitNoAnswer, "page " + std::to_string(page.id) + " (" +
                                platform::ToUtf8(page.caption) + ") is not built yet");
    const uint32_t before = gAnswers.load();
    const uint32_t polls =
        ProtocolMode.load() == kProtocolSirf && FindButton(page, u"Get") != nullptr ? 1 : 0;
    ShowConfigSheetAt(page.id);
    if (!WaitUntil([&] { return gAnswers.load() - before >= polls; }))
        Fail(kExitNoAnswer, "the receiver did not answer the page's poll");
}

int Get(const DialogTemplate& page) {
    if (FindButton(page, u"Get") != nullptr)
        RequireMode(kProtocolSirf, "the receiver does not talk SiRF binary (try: switch sirf)");
    ShowPage(page);
    PrintPage(page);
    return 0;
}

// Presses the button, then waits for the receiver's acknowledgement or
// refusal (or, after a switch, for the new protocol).
int Press(platform::DialogId dialog, const ControlSpec& button) {
    const uint8_t writeBefore = TransmitQueue.writeIndex.load();
    const uint32_t acks = gAcks.load();
    const uint32_t naks = gNaks.load();
    if (!platform::UserClick(dialog, button.id))
        Fail(kExitNoAnswer, "\"" + Text(button.text) + "\" is disabled while the receiver talks " +
                                (ProtocolMode.load() == kProtocolNmea ? "NMEA" : "SiRF binary"));
    if (gFieldRefused || gQuestionDeclined) return kExitRefused;
    if (TransmitQueue.writeIndex.load() == writeBefore) return 0;  // nothing to send
    // A switch is told by its button, not by ProtocolMode's "switch sent":
    // the reader thread sets that back to the old protocol for every message
    // still on its way from before the receiver took the command.
    const bool switches = dialog == kSwitchToNmeaPage ||
                          (dialog == kSwitchToSirfDialog &&
                           &button == FindButton(kSwitchToSirfTemplate, u"Switch to SiRF"));
    if (switches) {
        const uint8_t wanted = dialog == kSwitchToSirfDialog ? kProtocolSirf : kProtocolNmea;
        FollowSwitch(wanted);
        return 0;
    }
    if (!WaitUntil([&] { return gAcks.load() != acks || gNaks.load() != naks; }))
        Fail(kExitNoAnswer, "no acknowledgement from the receiver");
    platform::DrainNotices(OnNotice, nullptr);
    return gNaks.load() != naks ? kExitRefused : 0;
}

int Set(const DialogTemplate& page, size_t firstAssignment) {
    const ControlSpec* set = FindButton(page, u"Set");
    if (set == nullptr) UsageError("page " + std::to_string(page.id) + " has no Set");
    ShowPage(page);
    for (size_t i = firstAssignment; i < gOptions.words.size(); ++i)
        Assign(page, gOptions.words[i]);
    return Press(page.id, *set);
}

int SwitchToSirf() {
    RequireMode(kProtocolNmea, "the receiver does not talk NMEA");
    OpenSwitchToSirfDialog();
    if (gOptions.rate != 0) {
        const auto items = platform::ControlItems(kSwitchToSirfDialog, kSirfBaudList);
        int index = -1;
        for (size_t i = 0; i < items.size(); ++i)
            if (platform::ToUtf8(items[i]) == std::to_string(gOptions.rate))
                index = static_cast<int>(i);
        if (index < 0) UsageError("--rate takes 1200, 2400, ... 115200");
        platform::UserSelect(kSwitchToSirfDialog, kSirfBaudList, index);
    }
    const ControlSpec* button = FindButton(kSwitchToSirfTemplate, u"Switch to SiRF");
    return Press(kSwitchToSirfDialog, *button);
}

// --- ttff: a series of resets, timed --------------------------------------------------

struct ResetMode {
    const char* name;
    int radio;  // page 128's radio button
};
constexpr ResetMode kResetModes[] = {
    {"hot", kHotStartRadio},
    {"warm", kWarmStartNoInitRadio},
    {"cold", kColdStartRadio},
    {"factory", kFactoryResetRadio},
};

struct Run {
    int number;
    bool timedOut;
    double fixSeconds;  // < 0: none
    double fix3dSeconds;
};

// The value at fraction q of the sorted times, nearest rank.
double Rank(const std::vector<double>& sorted, double q) {
    size_t rank = static_cast<size_t>(q * static_cast<double>(sorted.size()) + 0.999999);
    rank = std::clamp<size_t>(rank, 1, sorted.size());
    return sorted[rank - 1];
}

struct Figures {
    size_t count;
    double min, median, p95, max;
};

Figures FiguresOf(std::vector<double> times) {
    std::sort(times.begin(), times.end());
    if (times.empty()) return {0, 0, 0, 0, 0};
    return {times.size(), times.front(), Rank(times, 0.5), Rank(times, 0.95), times.back()};
}

std::string Seconds(double s) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", s);
    return text;
}

std::string FiguresJson(const Figures& f) {
    if (f.count == 0) return "null";
    return "{\"count\": " + std::to_string(f.count) + ", \"min\": " + Seconds(f.min) +
           ", \"median\": " + Seconds(f.median) + ", \"p95\": " + Seconds(f.p95) +
           ", \"max\": " + Seconds(f.max) + "}";
}

std::string FiguresText(const char* what, const Figures& f) {
    if (f.count == 0) return std::string(what) + ": none";
    return std::string(what) + ": " + std::to_string(f.count) + " runs, min " + Seconds(f.min) +
           " s, median " + Seconds(f.median) + " s, 95th percentile " + Seconds(f.p95) +
           " s, max " + Seconds(f.max) + " s";
}

void PrintSummary(const ResetMode& mode, const std::vector<Run>& runs) {
    std::vector<double> fixes, fixes3d;
    std::string timedOut;
    for (const Run& r : runs) {
        if (r.fixSeconds >= 0) fixes.push_back(r.fixSeconds);
        if (r.fix3dSeconds >= 0) fixes3d.push_back(r.fix3dSeconds);
        if (r.timedOut) timedOut += (timedOut.empty() ? "" : ", ") + std::to_string(r.number);
    }
    const Figures first = FiguresOf(fixes), first3d = FiguresOf(fixes3d);
    if (gOptions.json) {
        std::printf(
            "{\"mode\": \"%s\", \"runs\": %zu, \"first_fix_s\": %s, \"first_3d_fix_s\": %s, "
            "\"timed_out\": [%s]}\n",
            mode.name, runs.size(), FiguresJson(first).c_str(), FiguresJson(first3d).c_str(),
            timedOut.c_str());
    } else {
        std::printf("%s: %zu runs\n%s\n%s\ntimed out: %s\n", mode.name, runs.size(),
                    FiguresText("first fix", first).c_str(),
                    FiguresText("first 3D fix", first3d).c_str(),
                    timedOut.empty() ? "none" : timedOut.c_str());
    }
    std::fflush(stdout);
}

// Before a reset the receiver must talk SiRF binary: one that came back from
// the last reset in NMEA (a factory reset can bring it back in its default
// protocol) is switched back as `switch sirf` does, at the port's rate.
bool BackInSirf() {
    if (ProtocolMode.load() == kProtocolSirf) return true;
    if (!WaitUntil([] {
            const uint8_t mode = ProtocolMode.load();
            return gInterrupted != 0 || mode == kProtocolNmea || mode == kProtocolSirf;
        }))
        return false;
    if (ProtocolMode.load() == kProtocolNmea) {
        std::fprintf(stderr, "trelvix-ctl: the receiver came back in NMEA: switching it to SiRF\n");
        OpenSwitchToSirfDialog();
        const ControlSpec* button = FindButton(kSwitchToSirfTemplate, u"Switch to SiRF");
        if (button == nullptr || !platform::UserClick(kSwitchToSirfDialog, button->id) ||
            gQuestionDeclined || gFieldRefused)
            return false;
        FollowSwitch(kProtocolSirf, false);
    }
    return ProtocolMode.load() == kProtocolSirf;
}

// One reset through page 128, as its "Set" sends it (the boxes off), timed by
// the page's own stopwatch; false when the receiver did not take it.
bool SendReset(const ResetMode& mode) {
    const DialogTemplate& page = kInitDataSourceTemplate;
    if (platform::CurrentConfigPage() != page.id) ShowPage(page);
    platform::UserSetCheck(page.id, mode.radio, platform::kChecked);
    for (int box : {kNavLibCheck, kDebugCheck, kClearUserRamCheck})
        platform::UserSetCheck(page.id, box, platform::kUnchecked);
    const ControlSpec* set = FindButton(page, u"Set");
    const uint32_t acks = gAcks.load();
    const uint32_t naks = gNaks.load();
    if (set == nullptr || !platform::UserClick(page.id, set->id) || gFieldRefused) return false;
    // Acknowledged or refused; a receiver that does not answer ends the
    // series (with its summary), not the program at once.
    if (!WaitUntil(
            [&] { return gInterrupted != 0 || gAcks.load() != acks || gNaks.load() != naks; }))
        return false;
    platform::DrainNotices(OnNotice, nullptr);
    return gNaks.load() == naks && gAcks.load() != acks;
}

const ResetMode* gSeriesMode = nullptr;
std::vector<Run> gSeriesRuns;

int TimeToFirstFix() {
    const ResetMode* mode = nullptr;
    for (const ResetMode& m : kResetModes)
        if (gOptions.mode == m.name) mode = &m;
    FILE* csv = nullptr;
    if (!gOptions.csvPath.empty()) {
        csv = std::fopen(gOptions.csvPath.c_str(), "w");
        if (csv == nullptr) Fail(kExitNoAnswer, gOptions.csvPath + ": " + std::strerror(errno));
        std::fprintf(csv, "run,mode,first_fix_s,first_3d_fix_s,timed_out\n");
    }
    std::signal(SIGINT, OnInterrupt);
    std::signal(SIGTERM, OnInterrupt);
    std::vector<Run>& runs = gSeriesRuns;
    gSeriesMode = mode;
    gBeforeFailure = [] { PrintSummary(*gSeriesMode, gSeriesRuns); };
    int status = 0;
    const auto timeoutMs = static_cast<uint32_t>(gOptions.timeoutSeconds * 1000);
    for (int n = 1; n <= gOptions.runs && gInterrupted == 0; ++n) {
        if (!BackInSirf()) {
            if (gInterrupted != 0) break;
            std::fprintf(stderr, "trelvix-ctl: the receiver does not talk SiRF binary\n");
            status = kExitNoAnswer;
            break;
        }
        const uint32_t resetsBefore = ReadFirstFix().resets;
        if (!SendReset(*mode)) {
            if (gInterrupted != 0) break;
            std::fprintf(stderr, "trelvix-ctl: the receiver did not take the reset\n");
            status = kExitNoAnswer;
            break;
        }
        // The first fix stops the watch; the first 3D fix may come later.
        FirstFixReading reading{};
        const bool ended = WaitUntil(
            [&] {
                reading = ReadFirstFix();
                // NMEA fix reports (GGA) do not say whether a fix is 3D.
                return gInterrupted != 0 ||
                       (reading.resets != resetsBefore && reading.fixed &&
                        (reading.fixed3d || ProtocolMode.load() == kProtocolNmea));
            },
            timeoutMs);
        if (gInterrupted != 0 && !reading.fixed) break;
        Run run{n, !ended && !reading.fixed, reading.fixed ? reading.fixMs / 1000.0 : -1,
                reading.fixed3d ? reading.fix3dMs / 1000.0 : -1};
        runs.push_back(run);
        const std::string fix = run.fixSeconds >= 0 ? Seconds(run.fixSeconds) : "";
        const std::string fix3d = run.fix3dSeconds >= 0 ? Seconds(run.fix3dSeconds) : "";
        // With --json standard output holds the summary alone.
        FILE* report = gOptions.json ? stderr : stdout;
        if (run.timedOut)
            std::fprintf(report, "run %d: %s: no fix within %ld s\n", n, mode->name,
                         gOptions.timeoutSeconds);
        else
            std::fprintf(report, "run %d: %s: first fix %s s, first 3D fix %s\n", n, mode->name,
                         fix.c_str(), fix3d.empty() ? "none" : (fix3d + " s").c_str());
        std::fflush(report);
        if (csv != nullptr) {
            std::fprintf(csv, "%d,%s,%s,%s,%s\n", n, mode->name, fix.c_str(), fix3d.c_str(),
                         run.timedOut ? "yes" : "no");
            std::fflush(csv);
        }
    }
    gBeforeFailure = nullptr;
    PrintSummary(*mode, runs);
    if (csv != nullptr && std::fclose(csv) != 0) {
        std::fprintf(stderr, "trelvix-ctl: %s: %s\n", gOptions.csvPath.c_str(),
                     std::strerror(errno));
        if (status == 0) status = kExitNoAnswer;
    }
    return status;
}

// --- watch: the receiver state, once an epoch --------------------------------------------

constexpr uint32_t kSilentMs = 3000;

const char* FixName(FixKind kind) {
    switch (kind) {
        case FixKind::Unknown:
            return "unknown";
        case FixKind::None:
            return "none";
        case FixKind::Fix:
            return "fix";
        case FixKind::TwoD:
            return "2D";
        case FixKind::ThreeD:
            return "3D";
        case FixKind::DeadReckoning:
            return "DR";
    }
    return "unknown";
}

void PrintEpoch(const ReceiverState& state) {
    if (gOptions.jsonLines) {
        WriteStateJson(state, stdout);
        std::fflush(stdout);
        return;
    }
    // Used: as the fix report says; tracked and the mean C/N0 of the used
    // satellites: from the channels.
    const int used = state.fix.satellitesUsed;
    int tracked = 0, measured = 0;
    double cn0 = 0;
    for (int i = 0; i < state.channelCount && i < kChannelCount; ++i) {
        const ChannelRecord& c = state.channel[i];
        if (c.prn == 0) continue;
        if (c.cn0DbHz > 0) ++tracked;
        if (c.usedInFix && c.cn0DbHz > 0) {
            ++measured;
            cn0 += c.cn0DbHz;
        }
    }
    const bool position = state.fix.kind != FixKind::None && state.fix.kind != FixKind::Unknown;
    char meanCn0[16] = "-";
    if (measured > 0) std::snprintf(meanCn0, sizeof meanCn0, "%.1f", cn0 / measured);
    char line[256];
    if (position)
        std::snprintf(line, sizeof line,
                      "fix %s  used %d/%d  lat %.6f  lon %.6f  alt %.1f m  HDOP %.1f  C/N0 %s",
                      FixName(state.fix.kind), used, tracked, state.position.latitudeDegrees,
                      state.position.longitudeDegrees, state.position.altitudeMslMetres,
                      state.precision.hdop, meanCn0);
    else
        std::snprintf(line, sizeof line, "fix %s  used %d/%d", FixName(state.fix.kind), used,
                      tracked);
    std::printf("%s\n", line);
    std::fflush(stdout);
}

// Prints each epoch, and the receiver's silences, until --seconds have
// passed or the user interrupts; false when the port failed.
bool WatchPort(uint32_t endTick, bool forever) {
    uint32_t epochsSeen = gEpochsEnded.load(std::memory_order_acquire);
    gLastUnitAt.store(platform::TickCount(), std::memory_order_relaxed);
    bool silent = false;
    bool waiting = false;
    uint32_t reconnects = 0;
    for (;;) {
        platform::DrainNotices(OnNotice, nullptr);
        if (gInterrupted != 0) return true;
        const uint32_t now = platform::TickCount();
        if (!forever && static_cast<int32_t>(now - endTick) >= 0) return true;
        // A receiver that went away is waited for (the port stays open for
        // us) and opened again when the same device comes back.
        ServiceReconnect();
        ReconnectState away;
        ReadReconnectState(&away);
        if (away.phase == ReconnectPhase::Waiting) {
            if (!waiting) {
                waiting = true;
                LinkStatus link;
                ReadLinkStatus(&link);
                std::printf("waiting: %s\n", platform::ToUtf8(link.bar).c_str());
                std::fflush(stdout);
            }
            // Nothing to print until the device is back: a slower turn.
            platform::Sleep(100);
            continue;
        }
        if (waiting || away.reconnects != reconnects) {
            waiting = false;
            reconnects = away.reconnects;
            std::printf("reconnected: away %u s\n", away.awaySeconds);
            std::fflush(stdout);
            gLastUnitAt.store(platform::TickCount(), std::memory_order_relaxed);
        }
        OpenPortState port{};
        ReadOpenPortState(&port);
        if (!port.open || port.readerEnded) {
            // The device may have gone after the look above: its reader
            // ends once it has told the reconnect, which then takes it.
            if (ServiceReconnect()) continue;
            return false;
        }
        const uint32_t epochs = gEpochsEnded.load(std::memory_order_acquire);
        if (epochs != epochsSeen) {
            epochsSeen = epochs;
            ReceiverState state;
            ReadReceiverState(&state);
            PrintEpoch(state);
        }
        // The reader may have stamped a unit after `now` was read.
        const auto sinceUnit =
            static_cast<int32_t>(now - gLastUnitAt.load(std::memory_order_relaxed));
        const uint32_t quietMs = sinceUnit > 0 ? static_cast<uint32_t>(sinceUnit) : 0;
        if (!silent && quietMs >= kSilentMs) {
            silent = true;
            std::printf("silent: no message for %u s\n", kSilentMs / 1000);
            std::fflush(stdout);
        } else if (silent && quietMs < kSilentMs) {
            silent = false;
            std::printf("back: the receiver talks again\n");
            std::fflush(stdout);
        }
        platform::Sleep(5);
    }
}

int Watch() {
    std::signal(SIGINT, OnInterrupt);
    std::signal(SIGTERM, OnInterrupt);
    if (!gOptions.share.empty()) {
        SetShareLogFunction(
            [](const char* line, void*) { std::fprintf(stderr, "trelvix-ctl: %s\n", line); },
            nullptr);
        char error[kShareErrorUnits];
        if (!StartConfiguredShare(gOptions.share.c_str(), error, sizeof error))
            Fail(kExitNoAnswer, error);
        ShareStatus status;
        ReadShareStatus(&status);
        std::fprintf(stderr, "trelvix-ctl: sharing on %s\n", status.address);
    }
    if (gOptions.reconnect) ArmReconnect();
    const uint32_t end = platform::TickCount() + static_cast<uint32_t>(gOptions.seconds * 1000);
    const bool done = WatchPort(end, gOptions.seconds == 0);
    EndReconnect();
    StopShare();
    if (done) return 0;
    std::fprintf(stderr, "trelvix-ctl: %s failed\n", gPortName8);
    return kExitNoAnswer;
}

void ListPages() {
    for (const DialogTemplate* page : kConfigSheetPages)
        std::printf("%d %s%s\n", page->id, platform::ToUtf8(page->caption).c_str(),
                    FindConfigPageLogic(page->id) == nullptr ? " (not built yet)" : "");
}

// The doctor's checks on the port at the rate, printed when they are over.
int Doctor(int port, uint32_t baud) {
    DoctorRequest request;
    request.port = port;
    request.baudRate = baud;
    request.fixMs = static_cast<uint32_t>(gOptions.waitSeconds * 1000);
    platform::SetUiThread();
    platform::SetMessageBoxHandler(OnMessageBox, nullptr);
    StartWriterThread();
    StartDoctor(request);
    while (!StepDoctor()) {
        platform::DrainNotices(OnNotice, nullptr);
        platform::Sleep(20);
    }
    platform::DrainNotices(OnNotice, nullptr);
    if (gOptions.json)
        std::printf("%s\n", DoctorJson().c_str());
    else
        std::fputs(DoctorChecklist().c_str(), stdout);
    StopWriterThread();
    return DoctorAllOk() ? 0 : kExitNoAnswer;
}

void ParseOptions(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        auto value = [&](long low, long high) {
            long v = 0;
            if (!tools::OptionNumber(argc, argv, i, low, high, &v)) UsageError();
            return v;
        };
        if (std::strcmp(argv[i], "--help") == 0)
            tools::Answer(kUsage, kHelp);
        else if (std::strcmp(argv[i], "--version") == 0)
            tools::Answer("trelvix-ctl " TRELVIX_VERSION "\n");
        else if (std::strcmp(argv[i], "--port") == 0)
            gOptions.port = static_cast<int>(value(0, 9));
        else if (std::strcmp(argv[i], "--baud") == 0)
            gOptions.baud = value(0, 4000000);
        else if (std::strcmp(argv[i], "--wait") == 0)
            gOptions.waitSeconds = value(1, 3600);
        else if (std::strcmp(argv[i], "--rate") == 0)
            gOptions.rate = value(1, 4000000);
        else if (std::strcmp(argv[i], "--json") == 0)
            gOptions.json = true;
        else if (std::strcmp(argv[i], "--protocol") == 0 && i + 1 < argc &&
                 (std::strcmp(argv[i + 1], "nmea") == 0 || std::strcmp(argv[i + 1], "sirf") == 0))
            gOptions.protocol = std::strcmp(argv[++i], "nmea") == 0 ? kProtocolNmea : kProtocolSirf;
        else if (std::strcmp(argv[i], "--protocol") == 0)
            UsageError("--protocol takes nmea or sirf");
        else if (std::strcmp(argv[i], "--mode") == 0 && i + 1 < argc)
            gOptions.mode = argv[++i];
        else if (std::strcmp(argv[i], "--runs") == 0)
            gOptions.runs = value(1, 100000);
        else if (std::strcmp(argv[i], "--timeout") == 0)
            gOptions.timeoutSeconds = value(1, 86400);
        else if (std::strcmp(argv[i], "--csv") == 0 && i + 1 < argc)
            gOptions.csvPath = argv[++i];
        else if (std::strcmp(argv[i], "--json-lines") == 0)
            gOptions.jsonLines = true;
        else if (std::strcmp(argv[i], "--seconds") == 0)
            gOptions.seconds = value(1, 31536000);
        else if (std::strcmp(argv[i], "--no-reconnect") == 0)
            gOptions.reconnect = false;
        else if (std::strcmp(argv[i], "--share") == 0 && i + 1 < argc)
            gOptions.share = argv[++i];
        else if (std::strcmp(argv[i], "--yes") == 0)
            gOptions.yes = true;
        else if (argv[i][0] == '-' && argv[i][1] == '-')
            UsageError(std::string("unknown option ") + argv[i]);
        else
            gOptions.words.emplace_back(argv[i]);
    }
    if (gOptions.words.empty()) UsageError();
}

}  // namespace

int main(int argc, char** argv) {
    platform::UseClassicNumerics();
    InstallAllHooks();
    SetFramerConsumers(OnNmeaSentence, OnSirfMessage);
    ParseOptions(argc, argv);
    const std::vector<std::string>& words = gOptions.words;
    const std::string& command = words[0];
    if (command == "pages") {
        ListPages();
        return 0;
    }

    // Where the program's first paint reads them.
    CommPortIdx = ReadSetting(u"CommPortIdx");
    BaudrateIdx = ReadSetting(u"BaudrateIdx");
    SirfBaudrateIdx = ReadSetting(u"SirfBaudrateIdx");
    const int port = gOptions.port >= 0                     ? gOptions.port
                     : CommPortIdx >= 0 && CommPortIdx <= 9 ? CommPortIdx
                                                            : 0;
    uint32_t baud = 0;
    if (gOptions.baud >= 0)
        baud = static_cast<uint32_t>(gOptions.baud);
    else if (BaudrateIdx >= 1 && BaudrateIdx < kBaudRateCount)
        baud = BaudRateTable[BaudrateIdx].rate;
    BaudrateIdx = BaudRateToIndex(baud);
    std::snprintf(gPortName8, sizeof gPortName8, "COM%d:", port);
    platform::CodePageToUtf16(gPortName8, gPortName, 16);

    // The command line is checked whole before the port is touched.
    if (command == "doctor") {
        if (words.size() != 1) UsageError();
        return Doctor(port, baud);
    }
    enum class Command { Get, Set, Fields, SwitchSirf, SwitchNmea, Version, Ttff, Watch } what;
    const DialogTemplate* page = nullptr;
    if ((command == "get" && words.size() == 2) || (command == "set" && words.size() >= 2) ||
        (command == "fields" && words.size() == 2)) {
        page = FindPage(words[1]);
        if (page == nullptr) UsageError("no page " + words[1] + " (see: trelvix-ctl pages)");
        what = command == "get" ? Command::Get : command == "set" ? Command::Set : Command::Fields;
    } else if (command == "ttff" && words.size() == 1) {
        bool known = false;
        for (const ResetMode& m : kResetModes) known |= gOptions.mode == m.name;
        if (!known) UsageError("ttff takes --mode hot, warm, cold or factory");
        if (gOptions.runs == 0) UsageError("ttff takes --runs N");
        what = Command::Ttff;
    } else if (command == "watch" && words.size() == 1) {
        what = Command::Watch;
    } else if (command == "switch" && words.size() == 2 && words[1] == "sirf") {
        what = Command::SwitchSirf;
    } else if (command == "switch" && words.size() >= 2 && words[1] == "nmea") {
        what = Command::SwitchNmea;
    } else if (command == "version" && words.size() == 1) {
        what = Command::Version;
    } else {
        UsageError();
    }

    platform::SetUiThread();
    platform::SetMessageBoxHandler(OnMessageBox, nullptr);
    StartWriterThread();
    OpenReceiver(baud);

    int status = 0;
    switch (what) {
        case Command::Get:
            status = Get(*page);
            break;
        case Command::Fields:
            if (FindButton(*page, u"Get") != nullptr)
                RequireMode(kProtocolSirf,
                            "the receiver does not talk SiRF binary (try: switch sirf)");
            ShowPage(*page);
            PrintFields(*page);
            break;
        case Command::Ttff:
            status = TimeToFirstFix();
            break;
        case Command::Watch:
            status = Watch();
            break;
        case Command::Set:
            RequireMode(kProtocolSirf, "the receiver does not talk SiRF binary (try: switch sirf)");
            status = Set(*page, 2);
            break;
        case Command::SwitchSirf:
            status = SwitchToSirf();
            break;
        case Command::SwitchNmea:
            RequireMode(kProtocolSirf, "the receiver does not talk SiRF binary");
            status = Set(kSwitchToNmeaTemplate, 2);
            break;
        case Command::Version:
            RequireMode(kProtocolSirf, "the receiver does not talk SiRF binary (try: switch sirf)");
            ShowPage(kSoftwareVersionTemplate);
            std::printf(
                "%s\n",
                OneLine(platform::ControlText(kSoftwareVersionPage, kSoftwareVersionText)).c_str());
            break;
    }
    // A port and rate that answered are remembered, as the program does, in
    // one save. A save that fails has said why on standard error; the command
    // then ends with its own status, or with kExitNotSaved when it was done.
    const bool saved = BaudrateIdx >= 1
                           ? WriteSettings({{u"CommPortIdx", port}, {u"BaudrateIdx", BaudrateIdx}})
                           : WriteSetting(u"CommPortIdx", port);
    if (!saved && status == 0) status = kExitNotSaved;
    CloseConfigSheet();
    StopPort();
    StopWriterThread();
    platform::DrainNotices(OnNotice, nullptr);
    return status;
}

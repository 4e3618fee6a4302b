// trelvix-ctl: the configuration sheet's pages from a shell, for receivers
// with no window to show them in.
//
//   trelvix-ctl [OPTIONS] get PAGE              the page's values, one "Label: value" a line
//   trelvix-ctl [OPTIONS] set PAGE 'Label=value'...   those values, then "Set"
//   trelvix-ctl [OPTIONS] switch sirf [--rate R]      what dialog 100's "Switch to SiRF" does
//   trelvix-ctl [OPTIONS] switch nmea ['Label=value'...]   what page 129's "Set" does
//   trelvix-ctl [OPTIONS] version               the receiver's software version
//   trelvix-ctl pages                           the pages, by number and caption
//   trelvix-ctl [OPTIONS] doctor                why the port shows nothing: the
//                                               checks of "Diagnose", in order
//
// It is another front end over the same page logic and control model as the
// window: it opens the port, opens the sheet and shows the page (which polls
// the receiver as it does on the screen), types into the page's controls and
// presses its buttons through the command path. Controls are found by the
// label beside them in the page's template, so a page works here as soon as
// its logic exists, with no code of its own in this program.
//
// Message boxes become lines on standard error ("caption: text"). A refused
// field, a refusal by the receiver (message 12) or a question answered No
// ends with status 3; a port or receiver that does not answer with 1; a
// wrong command line with 2; a command done whose port and rate could not be
// saved with 4. doctor ends with 0 when every check is OK, else with 1.
#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/hooks.h"
#include "app/receive_route.h"
#include "config/config_seams.h"
#include "config/config_sheet.h"
#include "config/protocol_switch.h"
#include "config/settings_pages.h"
#include "framing/link_state.h"
#include "framing/receive_framer.h"
#include "framing/transmit_queue.h"
#include "platform/clock.h"
#include "platform/error_report.h"
#include "platform/text.h"
#include "platform/thread.h"
#include "platform/ui.h"
#include "resources/config_pages.h"
#include "serial/doctor.h"
#include "serial/port_connection.h"
#include "serial/settings.h"
#include "sirf/sirf.h"
#include "tools/tool_options.h"

using namespace trelvix;

namespace {

constexpr char kUsage[] =
    "usage: trelvix-ctl [--port 0-9] [--baud RATE] [--wait S] [--json] [--yes] COMMAND\n"
    "  get PAGE | set PAGE 'Label=value'... | switch sirf [--rate R] |\n"
    "  switch nmea ['Label=value'...] | version | pages | doctor\n";

constexpr char kHelp[] =
    "Reads and changes a SiRF receiver's settings through the configuration pages.\n"
    "\n"
    "  --port N      the port COM<N>: (0-9; default: the last port that answered)\n"
    "  --baud RATE   the line's rate (default: the last rate that worked, else the port's own)\n"
    "  --wait S      how long to wait for the receiver (default 10 s; doctor: for a fix)\n"
    "  --json        get, doctor: one JSON object instead of lines\n"
    "  --yes         answer Yes (or OK) to questions (default: No, Cancel)\n"
    "  --help        this text\n"
    "  --version     the version\n"
    "\n"
    "PAGE is a page's number or caption (\"137\", \"DOP Mask\"); `trelvix-ctl pages` lists them.\n"
    "A control is named by its label (\"GDOP Value=8\") or by its ID (\"#1374=8\"); check\n"
    "boxes take on, off or unknown, radio buttons on, lists the text of an item.\n"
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
    long rate = 0;  // switch sirf --rate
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

[[noreturn]] void Fail(int status, const std::string& why) {
    std::fprintf(stderr, "trelvix-ctl: %s\n", why.c_str());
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

// The receive route, counting what came back.
void OnSirfMessage(const uint8_t* payload, uint16_t length) {
    ReceiveSirfMessage(payload, length);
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
bool WaitUntil(Done done) {
    const uint32_t start = platform::TickCount();
    const auto limit = static_cast<uint32_t>(gOptions.waitSeconds * 1000);
    for (;;) {
        platform::DrainNotices(OnNotice, nullptr);
        if (done()) return true;
        if (platform::TickCount() - start >= limit) return false;
        platform::Sleep(20);
    }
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
        if (ShowsValue(page.controls[i]))
            out.push_back({&page.controls[i], LabelOf(page, page.controls[i])});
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

std::string JsonString(const std::string& text) {
    std::string out = "\"";
    for (char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += ch;
        } else if (c < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
            out += escaped;
        } else {
            out += ch;
        }
    }
    return out + "\"";
}

void PrintPage(const DialogTemplate& page) {
    const std::vector<NamedControl> controls = NamedControls(page);
    if (gOptions.json) {
        std::string out = "{";
        for (size_t i = 0; i < controls.size(); ++i) {
            if (i > 0) out += ", ";
            out += JsonString(controls[i].label) + ": " +
                   JsonString(ValueOf(page.id, *controls[i].spec));
        }
        std::printf("%s}\n", out.c_str());
        return;
    }
    for (const NamedControl& n : controls)
        std::printf("%s: %s\n", n.label.c_str(), ValueOf(page.id, *n.spec).c_str());
}

// Sets one control as the user would, from "Label=value" or "#ID=value".
void Assign(const DialogTemplate& page, const std::string& assignment) {
    const size_t equals = assignment.find('=');
    if (equals == std::string::npos) UsageError("not Label=value: " + assignment);
    const std::string name = assignment.substr(0, equals);
    const std::string value = assignment.substr(equals + 1);
    const std::vector<NamedControl> controls = NamedControls(page);
    const NamedControl* target = nullptr;
    for (const NamedControl& n : controls) {
        if (Lower(n.label) == Lower(name) || name == "#" + std::to_string(n.spec->id)) target = &n;
    }
    if (target == nullptr) {
        std::string known;
        for (const NamedControl& n : controls) known += "\n  " + n.label;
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
void FollowSwitch(uint8_t wanted) {
    if (!WaitUntil([] { return TransmitQueueEmpty(); }))
        Fail(kExitNoAnswer, "the command could not be sent");
    const uint32_t rate =
        BaudrateIdx >= 1 && BaudrateIdx < kBaudRateCount ? BaudRateTable[BaudrateIdx].rate : 0;
    StopPort();
    OpenReceiver(rate);
    if (!WaitUntil([wanted] { return ProtocolMode.load() == wanted; }))
        Fail(kExitNoAnswer, "the receiver did not switch");
    std::printf("%s at %u baud\n", wanted == kProtocolSirf ? "SiRF binary" : "NMEA", rate);
}

void RequireMode(uint8_t mode, const char* what) {
    if (ProtocolMode.load() != mode) Fail(kExitNoAnswer, what);
}

// --- the commands ------------------------------------------------------------------

// Opens the sheet at the page and waits for the answers to the polls that
// the pages set up so far sent at once.
void ShowPage(const DialogTemplate& page) {
    if (FindConfigPageLogic(page.id) == nullptr)
        Fail(kExitNoAnswer, "page " + std::to_string(page.id) + " (" +
                                platform::ToUtf8(page.caption) + ") is not built yet");
    const uint32_t before = gAnswers.load();
    uint32_t polls = 0;
    ShowConfigSheet();
    if (ProtocolMode.load() == kProtocolSirf &&
        FindButton(*kConfigSheetPages[0], u"Get") != nullptr)
        ++polls;
    if (page.id != kConfigSheetPages[0]->id) {
        ShowConfigPage(page.id);
        if (ProtocolMode.load() == kProtocolSirf && FindButton(page, u"Get") != nullptr) ++polls;
    }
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
    if (ProtocolMode.load() == kProtocolSwitchSent) {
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
    SetSirfConsumer(OnSirfMessage);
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
    enum class Command { Get, Set, SwitchSirf, SwitchNmea, Version } what;
    const DialogTemplate* page = nullptr;
    if ((command == "get" && words.size() == 2) || (command == "set" && words.size() >= 2)) {
        page = FindPage(words[1]);
        if (page == nullptr) UsageError("no page " + words[1] + " (see: trelvix-ctl pages)");
        what = command == "get" ? Command::Get : Command::Set;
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

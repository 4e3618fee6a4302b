#include "platform/ui.h"

#include <atomic>
#include <cstdlib>
#include <deque>
#include <mutex>

#include "platform/text.h"

namespace platform {

namespace {

struct Control {
    int id;
    ControlKind kind;
    bool enabled;
    int selection = -1;
    int check = kUnchecked;
    int x, y, w, h;
    unsigned style;
    char16_t text[kControlTextUnits] = {};
    std::vector<std::u16string> items;
};

struct Dialog {
    DialogId id = kNoDialog;
    std::u16string caption;
    std::vector<Control> controls;
};

std::mutex modelLock;
std::deque<Dialog> dialogs;  // stable addresses are not needed; looked up by id
std::atomic<DialogId> activeDialog{kNoDialog};
std::atomic<DialogId> showingPage{kNoDialog};

std::atomic<ControlObserver> controlObserver{nullptr};
std::atomic<void*> controlObserverContext{nullptr};

std::atomic<uint32_t> repaintRequests{0};
std::atomic<RepaintObserver> repaintObserver{nullptr};
std::atomic<void*> repaintObserverContext{nullptr};

std::mutex boxLock;
MessageBoxHandler boxHandler = nullptr;
void* boxHandlerContext = nullptr;
std::vector<RecordedMessageBox> recordedBoxes;
std::deque<int> scriptedAnswers;

Dialog* FindDialog(DialogId id) {
    for (auto& d : dialogs)
        if (d.id == id) return &d;
    return nullptr;
}

Control* FindControl(DialogId dialog, int control) {
    Dialog* d = FindDialog(dialog);
    if (d == nullptr) return nullptr;
    for (auto& c : d->controls)
        if (c.id == control) return &c;
    return nullptr;
}

void Notify(DialogId dialog, int control) {
    ControlObserver observer = controlObserver.load(std::memory_order_acquire);
    if (observer != nullptr)
        observer(dialog, control, controlObserverContext.load(std::memory_order_acquire));
}

// Runs fn on the control under the model lock; notifies when it existed.
template <typename Fn>
void Update(DialogId dialog, int control, Fn fn) {
    if (dialog == kNoDialog) return;
    {
        std::lock_guard<std::mutex> guard(modelLock);
        Control* c = FindControl(dialog, control);
        if (c == nullptr) return;
        fn(*c);
    }
    Notify(dialog, control);
}

template <typename T, typename Fn>
T Read(DialogId dialog, int control, T none, Fn fn) {
    std::lock_guard<std::mutex> guard(modelLock);
    const Control* c = FindControl(dialog, control);
    if (c == nullptr) return none;
    return fn(*c);
}

}  // namespace

void OpenDialog(DialogId dialog, const char16_t* caption, const ControlSpec* controls,
                size_t count) {
    {
        std::lock_guard<std::mutex> guard(modelLock);
        Dialog* d = FindDialog(dialog);
        if (d == nullptr) {
            dialogs.emplace_back();
            d = &dialogs.back();
        }
        d->id = dialog;
        d->caption = caption != nullptr ? caption : u"";
        d->controls.clear();
        d->controls.reserve(count);
        for (size_t i = 0; i < count; ++i) {
            const ControlSpec& s = controls[i];
            Control& c = d->controls.emplace_back();
            c.id = s.id;
            c.kind = s.kind;
            c.enabled = s.enabled;
            c.x = s.x;
            c.y = s.y;
            c.w = s.w;
            c.h = s.h;
            c.style = s.style;
            if (s.text != nullptr) Utf16Copy(c.text, kControlTextUnits, s.text);
        }
    }
    Notify(dialog, 0);
}

void CloseDialog(DialogId dialog) {
    {
        std::lock_guard<std::mutex> guard(modelLock);
        for (auto it = dialogs.begin(); it != dialogs.end(); ++it) {
            if (it->id == dialog) {
                dialogs.erase(it);
                break;
            }
        }
    }
    Notify(dialog, 0);
}

bool DialogIsOpen(DialogId dialog) {
    std::lock_guard<std::mutex> guard(modelLock);
    return FindDialog(dialog) != nullptr;
}

void SetActiveDialog(DialogId dialog) {
    activeDialog.store(dialog, std::memory_order_release);
    Notify(dialog, 0);
}

DialogId ActiveDialog() {
    return activeDialog.load(std::memory_order_acquire);
}

void SetShowingConfigPage(DialogId page) {
    showingPage.store(page, std::memory_order_release);
}

DialogId CurrentConfigPage() {
    if (ActiveDialog() != kConfigSheetWindow) return kNoDialog;
    DialogId page = showingPage.load(std::memory_order_acquire);
    std::lock_guard<std::mutex> guard(modelLock);
    if (FindDialog(kConfigSheetWindow) == nullptr || FindDialog(page) == nullptr) return kNoDialog;
    return page;
}

void SetControlText(DialogId dialog, int control, const char16_t* text) {
    Update(dialog, control, [&](Control& c) { Utf16Copy(c.text, kControlTextUnits, text); });
}

void SetControlText8(DialogId dialog, int control, const char* text) {
    Update(dialog, control, [&](Control& c) { CodePageToUtf16(text, c.text, kControlTextUnits); });
}

void SetControlNumber(DialogId dialog, int control, uint32_t value, bool isSigned) {
    Update(dialog, control, [&](Control& c) {
        if (isSigned)
            FormatWide(c.text, kControlTextUnits, "%d", static_cast<int32_t>(value));
        else
            FormatWide(c.text, kControlTextUnits, "%u", value);
    });
}

void SetControlSelection(DialogId dialog, int control, int index) {
    Update(dialog, control, [&](Control& c) {
        if (index < 0 || static_cast<size_t>(index) >= c.items.size()) {
            c.selection = -1;
            if (c.kind == ControlKind::ComboBox) c.text[0] = 0;
            return;
        }
        c.selection = index;
        if (c.kind == ControlKind::ComboBox)
            Utf16Copy(c.text, kControlTextUnits, c.items[static_cast<size_t>(index)].c_str());
    });
}

void SetControlCheck(DialogId dialog, int control, int state) {
    Update(dialog, control, [&](Control& c) { c.check = state; });
}

void EnableControl(DialogId dialog, int control, bool enabled) {
    Update(dialog, control, [&](Control& c) { c.enabled = enabled; });
}

void AddControlItem(DialogId dialog, int control, const char16_t* text) {
    Update(dialog, control, [&](Control& c) { c.items.emplace_back(text); });
}

void ClearControlItems(DialogId dialog, int control) {
    Update(dialog, control, [&](Control& c) {
        c.items.clear();
        c.selection = -1;
    });
}

bool InsertControlItem(DialogId dialog, int control, int position, const char16_t* text) {
    if (dialog == kNoDialog || text == nullptr) return false;
    {
        std::lock_guard<std::mutex> guard(modelLock);
        Control* c = FindControl(dialog, control);
        if (c == nullptr) return false;
        const int count = static_cast<int>(c->items.size());
        if (position == -1) position = count;
        if (position < 0 || position > count) return false;
        c->items.insert(c->items.begin() + position, std::u16string(text));
        if (c->selection >= position) ++c->selection;
    }
    Notify(dialog, control);
    return true;
}

bool DeleteControlItem(DialogId dialog, int control, int position) {
    if (dialog == kNoDialog) return false;
    {
        std::lock_guard<std::mutex> guard(modelLock);
        Control* c = FindControl(dialog, control);
        if (c == nullptr || position < 0 || static_cast<size_t>(position) >= c->items.size())
            return false;
        c->items.erase(c->items.begin() + position);
        if (c->selection == position) {
            c->selection = -1;
            if (c->kind == ControlKind::ComboBox) c->text[0] = 0;
        } else if (c->selection > position) {
            --c->selection;
        }
    }
    Notify(dialog, control);
    return true;
}

bool HasControl(DialogId dialog, int control) {
    return Read(dialog, control, false, [](const Control&) { return true; });
}

size_t GetControlText(DialogId dialog, int control, char16_t* out, size_t cap) {
    if (cap > 0) out[0] = 0;
    return Read(dialog, control, size_t{0},
                [&](const Control& c) { return Utf16Copy(out, cap, c.text); });
}

std::u16string ControlText(DialogId dialog, int control) {
    return Read(dialog, control, std::u16string(),
                [](const Control& c) { return std::u16string(c.text); });
}

int32_t GetControlNumber(DialogId dialog, int control, bool* ok) {
    char narrow[kControlTextUnits];
    {
        std::lock_guard<std::mutex> guard(modelLock);
        const Control* c = FindControl(dialog, control);
        if (c == nullptr) {
            if (ok != nullptr) *ok = false;
            return 0;
        }
        Utf16ToCodePage(c->text, narrow, sizeof narrow);
    }
    char* end = nullptr;
    long value = std::strtol(narrow, &end, 10);
    bool parsed = end != narrow;
    if (ok != nullptr) *ok = parsed;
    return parsed ? static_cast<int32_t>(value) : 0;
}

int GetControlSelection(DialogId dialog, int control) {
    return Read(dialog, control, -1, [](const Control& c) { return c.selection; });
}

int GetControlCheck(DialogId dialog, int control) {
    return Read(dialog, control, kUnchecked, [](const Control& c) { return c.check; });
}

bool ControlEnabled(DialogId dialog, int control) {
    return Read(dialog, control, false, [](const Control& c) { return c.enabled; });
}

std::vector<std::u16string> ControlItems(DialogId dialog, int control) {
    return Read(dialog, control, std::vector<std::u16string>(),
                [](const Control& c) { return c.items; });
}

int ControlItemLength(DialogId dialog, int control, int position) {
    return Read(dialog, control, -1, [&](const Control& c) {
        if (position < 0 || static_cast<size_t>(position) >= c.items.size()) return -1;
        return static_cast<int>(c.items[static_cast<size_t>(position)].size());
    });
}

std::u16string DialogCaption(DialogId dialog) {
    std::lock_guard<std::mutex> guard(modelLock);
    const Dialog* d = FindDialog(dialog);
    return d != nullptr ? d->caption : std::u16string();
}

std::vector<ControlSpec> DialogControls(DialogId dialog) {
    std::vector<ControlSpec> out;
    std::lock_guard<std::mutex> guard(modelLock);
    const Dialog* d = FindDialog(dialog);
    if (d == nullptr) return out;
    for (const auto& c : d->controls)
        out.push_back({c.id, c.kind, nullptr, c.enabled, c.x, c.y, c.w, c.h, c.style});
    return out;
}

void SetControlObserver(ControlObserver observer, void* context) {
    controlObserverContext.store(context, std::memory_order_release);
    controlObserver.store(observer, std::memory_order_release);
}

void RequestRepaint() {
    repaintRequests.fetch_add(1, std::memory_order_relaxed);
    RepaintObserver observer = repaintObserver.load(std::memory_order_acquire);
    if (observer != nullptr) observer(repaintObserverContext.load(std::memory_order_acquire));
}

uint32_t RepaintRequests() {
    return repaintRequests.load(std::memory_order_relaxed);
}

void SetRepaintObserver(RepaintObserver observer, void* context) {
    repaintObserverContext.store(context, std::memory_order_release);
    repaintObserver.store(observer, std::memory_order_release);
}

int MessageBox(const char16_t* text, const char16_t* caption, unsigned style) {
    MessageBoxHandler handler;
    void* context;
    {
        std::lock_guard<std::mutex> guard(boxLock);
        handler = boxHandler;
        context = boxHandlerContext;
        if (handler == nullptr) {
            recordedBoxes.push_back({text, caption, style});
            if (!scriptedAnswers.empty()) {
                int answer = scriptedAnswers.front();
                scriptedAnswers.pop_front();
                return answer;
            }
            return (style & MB_YESNO) != 0 ? IDYES : IDOK;
        }
    }
    return handler(text, caption, style, context);
}

int MessageBox8(const char* text, const char* caption, unsigned style) {
    char16_t wideText[1024];
    char16_t wideCaption[256];
    CodePageToUtf16(text, wideText, 1024);
    CodePageToUtf16(caption, wideCaption, 256);
    return MessageBox(wideText, wideCaption, style);
}

void SetMessageBoxHandler(MessageBoxHandler handler, void* context) {
    std::lock_guard<std::mutex> guard(boxLock);
    boxHandler = handler;
    boxHandlerContext = context;
}

void ScriptMessageBoxAnswer(int answer) {
    std::lock_guard<std::mutex> guard(boxLock);
    scriptedAnswers.push_back(answer);
}

std::vector<RecordedMessageBox> TakeMessageBoxes() {
    std::lock_guard<std::mutex> guard(boxLock);
    std::vector<RecordedMessageBox> out;
    out.swap(recordedBoxes);
    return out;
}

namespace {
std::atomic<UiPump> uiPump{nullptr};
std::atomic<void*> uiPumpContext{nullptr};
}  // namespace

void SetUiPump(UiPump pump, void* context) {
    uiPumpContext.store(context, std::memory_order_release);
    uiPump.store(pump, std::memory_order_release);
}

void PumpUi() {
    UiPump pump = uiPump.load(std::memory_order_acquire);
    if (pump != nullptr) pump(uiPumpContext.load(std::memory_order_acquire));
}

void ResetUi() {
    SetUiPump(nullptr, nullptr);
    {
        std::lock_guard<std::mutex> guard(modelLock);
        dialogs.clear();
    }
    activeDialog.store(kNoDialog);
    showingPage.store(kNoDialog);
    SetControlObserver(nullptr, nullptr);
    SetRepaintObserver(nullptr, nullptr);
    repaintRequests.store(0);
    std::lock_guard<std::mutex> guard(boxLock);
    boxHandler = nullptr;
    boxHandlerContext = nullptr;
    recordedBoxes.clear();
    scriptedAnswers.clear();
}

std::string ToUtf8(const std::u16string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        uint32_t cp = text[i];
        if (cp >= 0xD800 && cp < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] < 0xE000) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        }
        if (cp < 0x80) {
            out += static_cast<char>(cp);
        } else if (cp < 0x800) {
            out += static_cast<char>(0xC0 | (cp >> 6));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            out += static_cast<char>(0xE0 | (cp >> 12));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (cp >> 18));
            out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        }
    }
    return out;
}

std::u16string FromUtf8(const std::string& text) {
    std::u16string out;
    for (size_t i = 0; i < text.size();) {
        unsigned char b = static_cast<unsigned char>(text[i]);
        uint32_t cp;
        size_t n;
        if (b < 0x80) {
            cp = b;
            n = 1;
        } else if ((b & 0xE0) == 0xC0) {
            cp = b & 0x1Fu;
            n = 2;
        } else if ((b & 0xF0) == 0xE0) {
            cp = b & 0x0Fu;
            n = 3;
        } else if ((b & 0xF8) == 0xF0) {
            cp = b & 0x07u;
            n = 4;
        } else {
            out += u'\uFFFD';
            ++i;
            continue;
        }
        if (i + n > text.size()) {
            out += u'\uFFFD';
            break;
        }
        for (size_t k = 1; k < n; ++k)
            cp = (cp << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3Fu);
        i += n;
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (cp >> 10));
            out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
        } else {
            out += static_cast<char16_t>(cp);
        }
    }
    return out;
}

}  // namespace platform

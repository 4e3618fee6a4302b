#include "platform/ui.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "platform/text.h"

namespace trelvix::platform {

namespace {

// --- hooks --------------------------------------------------------------------
// A (function, context) pair that is replaced as one, and whose replacement
// waits until no call into the old pair is running. Calls count themselves
// per generation parity: a replacement (one at a time) starts a generation
// and waits for the calls of the one before to finish.
template <typename Fn>
struct Hook {
    std::mutex replaceLock;  // one replacement at a time
    std::mutex lock;
    std::condition_variable idle;
    Fn fn = nullptr;
    void* context = nullptr;
    uint32_t generation = 0;
    uint32_t running[2] = {0, 0};
};

// The hook calls the calling thread is inside, innermost last, so that a
// replacement made from inside a call does not wait for that call.
struct RunningCall {
    const void* hook;
    uint32_t parity;
};
constexpr int kMaxNestedCalls = 16;
thread_local RunningCall gRunningCalls[kMaxNestedCalls];
thread_local int gRunningCallDepth = 0;

uint32_t CallsOnThisThread(const void* hook, uint32_t parity) {
    uint32_t n = 0;
    for (int i = 0; i < std::min(gRunningCallDepth, kMaxNestedCalls); ++i)
        if (gRunningCalls[i].hook == hook && gRunningCalls[i].parity == parity) ++n;
    return n;
}

template <typename Fn>
void InstallHook(Hook<Fn>& hook, Fn fn, void* context) {
    std::lock_guard<std::mutex> one(hook.replaceLock);
    std::unique_lock<std::mutex> guard(hook.lock);
    const uint32_t old = hook.generation & 1u;
    hook.fn = fn;
    hook.context = fn != nullptr ? context : nullptr;
    ++hook.generation;
    const uint32_t own = CallsOnThisThread(&hook, old);
    hook.idle.wait(guard, [&] { return hook.running[old] <= own; });
}

// Calls invoke(fn, context) with the installed pair; false when none is.
template <typename Fn, typename Invoke>
bool CallHook(Hook<Fn>& hook, Invoke invoke) {
    Fn fn;
    void* context;
    uint32_t parity;
    {
        std::lock_guard<std::mutex> guard(hook.lock);
        fn = hook.fn;
        if (fn == nullptr) return false;
        context = hook.context;
        parity = hook.generation & 1u;
        ++hook.running[parity];
    }
    struct Leave {
        Hook<Fn>& hook;
        uint32_t parity;
        ~Leave() {
            --gRunningCallDepth;
            std::lock_guard<std::mutex> guard(hook.lock);
            if (--hook.running[parity] == 0) hook.idle.notify_all();
        }
    } leave{hook, parity};
    if (gRunningCallDepth < kMaxNestedCalls) gRunningCalls[gRunningCallDepth] = {&hook, parity};
    ++gRunningCallDepth;
    invoke(fn, context);
    return true;
}

// --- the UI thread ------------------------------------------------------------
std::atomic<std::thread::id> gUiThread{std::thread::id()};

// Start-up's default: the first thread that opens a dialog or installs a view
// handler, unless one was named.
void ClaimUiThread() {
    std::thread::id none;
    gUiThread.compare_exchange_strong(none, std::this_thread::get_id(), std::memory_order_acq_rel);
}

// --- the model ----------------------------------------------------------------
enum class Origin : uint8_t { Logic, View };

struct Control {
    int id;
    ControlKind kind;
    bool enabled;
    int selection = -1;
    int check = kUnchecked;
    int x, y, w, h;
    unsigned style;
    uint32_t version = 0;
    uint8_t dirty = 0;  // kChanged* bits the view has not drained
    char16_t text[kControlTextUnits] = {};
    std::vector<std::u16string> items;
};

// A dialog's record stays after it closes, so that the view learns of the
// close and a reopened dialog keeps counting its versions.
struct Dialog {
    DialogId id = kNoDialog;
    bool open = false;
    bool busy = false;
    bool stoppable = false;     // while busy: takes UiEvent::Stop
    int width = 0, height = 0;  // dialog units, from the template
    uint32_t version = 0;
    uint8_t dirty = 0;
    std::u16string caption;
    std::vector<Control> controls;
};

std::mutex gModelLock;
std::deque<Dialog> gDialogs;    // under gModelLock
bool gControlsPending = false;  // under gModelLock: something dirty since the last drain
std::atomic<DialogId> gActiveDialog{kNoDialog};
std::atomic<DialogId> gShowingPage{kNoDialog};

Hook<WakeHandler> gWakeHook;
Hook<ControlObserver> gObserverHook;

std::atomic<uint32_t> gRepaintRequests{0};
std::atomic<bool> gRepaintPending{false};

// Armed timers and the armings the view has not taken yet, under gModelLock.
struct ArmedTimer {
    DialogId dialog;
    int timer;
    uint32_t serial;
    void (*fired)(int timer) = nullptr;  // a program timer's (dialog kNoDialog)
};
std::vector<ArmedTimer> gArmedTimers;
std::vector<TimerRequest> gTimerRequests;
uint32_t gTimerSerial = 0;

// Under gModelLock; timer 0: all of the dialog's timers.
void DisarmTimer(DialogId dialog, int timer) {
    std::erase_if(gArmedTimers, [&](const ArmedTimer& t) {
        return t.dialog == dialog && (timer == 0 || t.timer == timer);
    });
}

Dialog* FindRecord(DialogId id) {
    for (auto& d : gDialogs)
        if (d.id == id) return &d;
    return nullptr;
}

Dialog* FindDialog(DialogId id) {
    Dialog* d = FindRecord(id);
    return d != nullptr && d->open ? d : nullptr;
}

Control* FindControl(DialogId dialog, int control) {
    Dialog* d = FindDialog(dialog);
    if (d == nullptr) return nullptr;
    for (auto& c : d->controls)
        if (c.id == control) return &c;
    return nullptr;
}

void Wake(unsigned reasons) {
    CallHook(gWakeHook, [&](WakeHandler fn, void* context) { fn(reasons, context); });
}

void Observe(DialogId dialog, int control) {
    CallHook(gObserverHook,
             [&](ControlObserver fn, void* context) { fn(dialog, control, context); });
}

// Under gModelLock: the dirty set gained an entry. True when it was clean, so
// the view must be woken.
bool MarkPending() {
    if (gControlsPending) return false;
    gControlsPending = true;
    return true;
}

// Under gModelLock: counts a change of c. A change the view made itself is
// already on its screen: the view is not told of it (whatever the logic
// changed of the same kind before is overwritten by it).
bool MarkChanged(Control& c, unsigned changes, Origin origin) {
    ++c.version;
    if (origin == Origin::View) {
        c.dirty = static_cast<uint8_t>(c.dirty & ~changes);
        return false;
    }
    c.dirty = static_cast<uint8_t>(c.dirty | changes);
    return MarkPending();
}

// Under gModelLock: a dialog-level change (control 0).
bool MarkDialogChanged(Dialog& d) {
    ++d.version;
    d.dirty = static_cast<uint8_t>(d.dirty | kChangedDialog);
    return MarkPending();
}

// Runs fn on the control under the model lock; fn returns the kChanged* bits
// of what it changed. Then wakes the view and tells the observer when
// something changed. False when there is no such control, or the view acts
// on a disabled one.
template <typename Fn>
bool Update(DialogId dialog, int control, Origin origin, Fn fn) {
    if (dialog == kNoDialog) return false;
    unsigned changes = 0;
    bool wake = false;
    {
        std::lock_guard<std::mutex> guard(gModelLock);
        Control* c = FindControl(dialog, control);
        if (c == nullptr) return false;
        if (origin == Origin::View && (!c->enabled || FindDialog(dialog)->busy)) return false;
        changes = fn(*c);
        if (changes != 0) wake = MarkChanged(*c, changes, origin);
    }
    if (wake) Wake(kWakeControls);
    if (changes != 0) Observe(dialog, control);
    return true;
}

template <typename T, typename Fn>
T Read(DialogId dialog, int control, T none, Fn fn) {
    std::lock_guard<std::mutex> guard(gModelLock);
    const Control* c = FindControl(dialog, control);
    if (c == nullptr) return none;
    return fn(*c);
}

bool SameText(const char16_t* a, const char16_t* b) {
    for (;; ++a, ++b) {
        if (*a != *b) return false;
        if (*a == 0) return true;
    }
}

// text already fits the control (cut to kControlTextUnits - 1).
unsigned ReplaceText(Control& c, const char16_t* text) {
    if (SameText(c.text, text)) return 0;
    Utf16Copy(c.text, kControlTextUnits, text);
    return kChangedText;
}

bool SetText(DialogId dialog, int control, Origin origin, const char16_t* text) {
    char16_t fitted[kControlTextUnits];
    Utf16Copy(fitted, kControlTextUnits, text != nullptr ? text : u"");
    return Update(dialog, control, origin, [&](Control& c) { return ReplaceText(c, fitted); });
}

unsigned Select(Control& c, int index) {
    if (index < 0 || static_cast<size_t>(index) >= c.items.size()) index = -1;
    unsigned changes = 0;
    if (c.selection != index) {
        c.selection = index;
        changes |= kChangedSelection;
    }
    if (c.kind == ControlKind::ComboBox)
        changes |= ReplaceText(c, index < 0 ? u"" : c.items[static_cast<size_t>(index)].c_str());
    return changes;
}

unsigned SetCheck(Control& c, int state) {
    if (c.check == state) return 0;
    c.check = state;
    return kChangedCheck;
}

// --- the logic's dialog handlers -------------------------------------------------
constexpr size_t kMaxDialogHandlers = 32;
struct HandlerSlot {
    DialogId dialog = kNoDialog;  // under gHandlersLock; kept once given
    Hook<DialogHandler> hook;
};
std::mutex gHandlersLock;
HandlerSlot gHandlerSlots[kMaxDialogHandlers];

HandlerSlot* FindHandlerSlot(DialogId dialog, bool give) {
    std::lock_guard<std::mutex> guard(gHandlersLock);
    for (HandlerSlot& s : gHandlerSlots)
        if (s.dialog == dialog) return &s;
    if (!give) return nullptr;
    for (HandlerSlot& s : gHandlerSlots) {
        if (s.dialog == kNoDialog) {
            s.dialog = dialog;
            return &s;
        }
    }
    return nullptr;
}

// --- message boxes ------------------------------------------------------------
struct Notice {
    char16_t text[kNoticeTextUnits];
    char16_t caption[kNoticeCaptionUnits];
    unsigned style;
    DialogId owner;
    uint32_t sequence;
};

struct RecordedBox {
    RecordedMessageBox box;
    uint32_t sequence;
};

std::mutex gBoxLock;
uint32_t gBoxSequence = 0;                 // under gBoxLock
Notice gNotices[kNoticeCapacity];          // under gBoxLock, a ring
size_t gNoticeHead = 0, gNoticeCount = 0;  // under gBoxLock
bool gNoticesPending = false;              // under gBoxLock
std::vector<RecordedBox> gRecordedBoxes;   // under gBoxLock
std::deque<int> gScriptedAnswers;          // under gBoxLock
std::atomic<uint32_t> gDroppedNotices{0};
Hook<MessageBoxHandler> gBoxHook;

void PostNotice(DialogId owner, const char16_t* text, const char16_t* caption, unsigned style) {
    bool wake = false;
    {
        std::lock_guard<std::mutex> guard(gBoxLock);
        const uint32_t sequence = ++gBoxSequence;
        if (gNoticeCount == kNoticeCapacity) {
            gDroppedNotices.fetch_add(1, std::memory_order_relaxed);
            return;
        }
        Notice& n = gNotices[(gNoticeHead + gNoticeCount) % kNoticeCapacity];
        Utf16Copy(n.text, kNoticeTextUnits, text);
        Utf16Copy(n.caption, kNoticeCaptionUnits, caption);
        n.style = style;
        n.owner = owner;
        n.sequence = sequence;
        ++gNoticeCount;
        wake = !gNoticesPending;
        gNoticesPending = true;
    }
    if (wake) Wake(kWakeNotices);
}

// Under gBoxLock: takes the oldest notice.
bool PopNotice(Notice* out) {
    if (gNoticeCount == 0) {
        gNoticesPending = false;
        return false;
    }
    *out = gNotices[gNoticeHead];
    gNoticeHead = (gNoticeHead + 1) % kNoticeCapacity;
    --gNoticeCount;
    return true;
}

}  // namespace

// --- the UI thread ----------------------------------------------------------------

void SetUiThread() {
    gUiThread.store(std::this_thread::get_id(), std::memory_order_release);
}

bool OnUiThread() {
    const std::thread::id ui = gUiThread.load(std::memory_order_acquire);
    return ui == std::thread::id() || ui == std::this_thread::get_id();
}

// --- gDialogs ----------------------------------------------------------------------

void OpenDialog(DialogId dialog, const char16_t* caption, const ControlSpec* controls,
                size_t count) {
    if (dialog == kNoDialog) return;
    ClaimUiThread();
    bool wake;
    {
        std::lock_guard<std::mutex> guard(gModelLock);
        Dialog* d = FindRecord(dialog);
        if (d == nullptr) {
            gDialogs.emplace_back();
            d = &gDialogs.back();
            d->id = dialog;
        }
        d->open = true;
        d->width = 0;
        d->height = 0;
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
        wake = MarkDialogChanged(*d);
    }
    if (wake) Wake(kWakeControls);
    Observe(dialog, 0);
}

void OpenDialogFromTemplate(const DialogTemplate& dialog) {
    OpenDialog(dialog.id, dialog.caption, dialog.controls, dialog.count);
    std::lock_guard<std::mutex> guard(gModelLock);
    if (Dialog* d = FindDialog(dialog.id)) {
        d->width = dialog.width;
        d->height = dialog.height;
    }
}

void DialogSize(DialogId dialog, int* width, int* height) {
    std::lock_guard<std::mutex> guard(gModelLock);
    const Dialog* d = FindDialog(dialog);
    if (width != nullptr) *width = d != nullptr ? d->width : 0;
    if (height != nullptr) *height = d != nullptr ? d->height : 0;
}

void CloseDialog(DialogId dialog) {
    bool wake;
    {
        std::lock_guard<std::mutex> guard(gModelLock);
        Dialog* d = FindDialog(dialog);
        if (d == nullptr) return;
        d->open = false;
        d->busy = false;
        d->stoppable = false;
        d->caption.clear();
        d->controls.clear();
        DisarmTimer(dialog, 0);
        wake = MarkDialogChanged(*d);
    }
    if (wake) Wake(kWakeControls);
    Observe(dialog, 0);
}

bool DialogIsOpen(DialogId dialog) {
    std::lock_guard<std::mutex> guard(gModelLock);
    return FindDialog(dialog) != nullptr;
}

void SetActiveDialog(DialogId dialog) {
    DialogId before;
    bool wake = false;
    {
        std::lock_guard<std::mutex> guard(gModelLock);
        before = gActiveDialog.exchange(dialog, std::memory_order_acq_rel);
        if (before == dialog) return;
        for (DialogId id : {before, dialog})
            if (Dialog* d = FindRecord(id)) wake |= MarkDialogChanged(*d);
    }
    if (wake) Wake(kWakeControls);
    for (DialogId id : {before, dialog})
        if (id != kNoDialog) Observe(id, 0);
}

DialogId ActiveDialog() {
    return gActiveDialog.load(std::memory_order_acquire);
}

void SetShowingConfigPage(DialogId page) {
    gShowingPage.store(page, std::memory_order_release);
}

DialogId CurrentConfigPage() {
    if (ActiveDialog() != kConfigSheetWindow) return kNoDialog;
    DialogId page = gShowingPage.load(std::memory_order_acquire);
    std::lock_guard<std::mutex> guard(gModelLock);
    if (FindDialog(kConfigSheetWindow) == nullptr || FindDialog(page) == nullptr) return kNoDialog;
    return page;
}

// --- control writes ---------------------------------------------------------------

void SetControlText(DialogId dialog, int control, const char16_t* text) {
    SetText(dialog, control, Origin::Logic, text);
}

void SetControlText8(DialogId dialog, int control, const char* text) {
    char16_t wide[kControlTextUnits];
    CodePageToUtf16(text, wide, kControlTextUnits);
    SetText(dialog, control, Origin::Logic, wide);
}

void SetControlNumber(DialogId dialog, int control, uint32_t value, bool isSigned) {
    char16_t wide[kControlTextUnits];
    if (isSigned)
        FormatWide(wide, kControlTextUnits, "%d", static_cast<int32_t>(value));
    else
        FormatWide(wide, kControlTextUnits, "%u", value);
    SetText(dialog, control, Origin::Logic, wide);
}

void SetControlSelection(DialogId dialog, int control, int index) {
    Update(dialog, control, Origin::Logic, [&](Control& c) { return Select(c, index); });
}

void SetControlCheck(DialogId dialog, int control, int state) {
    Update(dialog, control, Origin::Logic, [&](Control& c) { return SetCheck(c, state); });
}

void EnableControl(DialogId dialog, int control, bool enabled) {
    Update(dialog, control, Origin::Logic, [&](Control& c) {
        if (c.enabled == enabled) return 0u;
        c.enabled = enabled;
        return kChangedEnabled;
    });
}

void AddControlItem(DialogId dialog, int control, const char16_t* text) {
    if (text == nullptr) return;
    Update(dialog, control, Origin::Logic, [&](Control& c) {
        c.items.emplace_back(text);
        return kChangedItems;
    });
}

void ClearControlItems(DialogId dialog, int control) {
    Update(dialog, control, Origin::Logic, [&](Control& c) {
        unsigned changes = c.items.empty() ? 0u : kChangedItems;
        if (c.selection != -1) changes |= kChangedSelection;
        c.items.clear();
        c.selection = -1;
        return changes;
    });
}

bool InsertControlItem(DialogId dialog, int control, int position, const char16_t* text) {
    if (text == nullptr) return false;
    bool inserted = false;
    Update(dialog, control, Origin::Logic, [&](Control& c) {
        const int count = static_cast<int>(c.items.size());
        if (position == -1) position = count;
        if (position < 0 || position > count) return 0u;
        c.items.insert(c.items.begin() + position, std::u16string(text));
        inserted = true;
        if (c.selection < position) return kChangedItems;
        ++c.selection;
        return kChangedItems | kChangedSelection;
    });
    return inserted;
}

bool DeleteControlItem(DialogId dialog, int control, int position) {
    bool deleted = false;
    Update(dialog, control, Origin::Logic, [&](Control& c) {
        if (position < 0 || static_cast<size_t>(position) >= c.items.size()) return 0u;
        c.items.erase(c.items.begin() + position);
        deleted = true;
        unsigned changes = kChangedItems;
        if (c.selection == position) {
            c.selection = -1;
            changes |= kChangedSelection;
            if (c.kind == ControlKind::ComboBox) changes |= ReplaceText(c, u"");
        } else if (c.selection > position) {
            --c.selection;
            changes |= kChangedSelection;
        }
        return changes;
    });
    return deleted;
}

// --- control reads ----------------------------------------------------------------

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
    int32_t value = 0;
    const bool parsed = Read(dialog, control, false,
                             [&](const Control& c) { return ReadWholeInteger(c.text, &value); });
    if (ok != nullptr) *ok = parsed;
    return parsed ? value : 0;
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
    std::lock_guard<std::mutex> guard(gModelLock);
    const Dialog* d = FindDialog(dialog);
    return d != nullptr ? d->caption : std::u16string();
}

std::vector<ControlSpec> DialogControls(DialogId dialog) {
    std::vector<ControlSpec> out;
    std::lock_guard<std::mutex> guard(gModelLock);
    const Dialog* d = FindDialog(dialog);
    if (d == nullptr) return out;
    for (const auto& c : d->controls)
        out.push_back({c.id, c.kind, nullptr, c.enabled, c.x, c.y, c.w, c.h, c.style});
    return out;
}

uint32_t ControlVersion(DialogId dialog, int control) {
    if (control == 0) {
        std::lock_guard<std::mutex> guard(gModelLock);
        const Dialog* d = FindRecord(dialog);
        return d != nullptr ? d->version : 0;
    }
    return Read(dialog, control, uint32_t{0}, [](const Control& c) { return c.version; });
}

// --- logic -> view ------------------------------------------------------------------

size_t DrainDirtyControls(DirtyVisitor visit, void* context) {
    std::vector<DirtyControl> dirty;
    {
        std::lock_guard<std::mutex> guard(gModelLock);
        gControlsPending = false;
        for (Dialog& d : gDialogs) {
            if (d.dirty != 0) dirty.push_back({d.id, 0, d.version, d.dirty});
            d.dirty = 0;
            for (Control& c : d.controls) {
                if (c.dirty != 0) dirty.push_back({d.id, c.id, c.version, c.dirty});
                c.dirty = 0;
            }
        }
    }
    if (visit != nullptr)
        for (const DirtyControl& entry : dirty) visit(entry, context);
    return dirty.size();
}

void SetWakeHandler(WakeHandler handler, void* context) {
    if (handler != nullptr) ClaimUiThread();
    InstallHook(gWakeHook, handler, context);
}

void SetControlObserver(ControlObserver observer, void* context) {
    InstallHook(gObserverHook, observer, context);
}

// --- view -> logic ------------------------------------------------------------------

bool RegisterDialogHandler(DialogId dialog, DialogHandler handler, void* context) {
    if (dialog == kNoDialog) return false;
    HandlerSlot* slot = FindHandlerSlot(dialog, handler != nullptr);
    if (slot == nullptr) return handler == nullptr;
    InstallHook(slot->hook, handler, context);
    return true;
}

namespace {

bool Deliver(DialogId dialog, int control, UiEvent event) {
    HandlerSlot* slot = FindHandlerSlot(dialog, false);
    if (slot == nullptr) return false;
    return CallHook(slot->hook, [&](DialogHandler fn, void* handlerContext) {
        fn(dialog, control, event, handlerContext);
    });
}

}  // namespace

bool SendCommand(DialogId dialog, int control, UiEvent event) {
    if (!OnUiThread() || event == UiEvent::Timer) return false;
    {
        std::lock_guard<std::mutex> guard(gModelLock);
        const Dialog* d = FindDialog(dialog);
        if (d == nullptr) return false;
        if (event == UiEvent::Stop ? !(control == 0 && d->busy && d->stoppable) : d->busy)
            return false;
        if (control != 0 && FindControl(dialog, control) == nullptr) return false;
    }
    return Deliver(dialog, control, event);
}

// --- timers and busy dialogs --------------------------------------------------------

namespace {

bool ArmTimer(DialogId dialog, int timer, unsigned milliseconds, void (*fired)(int)) {
    if (!OnUiThread() || timer == 0) return false;
    bool wake = false;
    {
        std::lock_guard<std::mutex> guard(gModelLock);
        if (dialog != kNoDialog && FindDialog(dialog) == nullptr) return false;
        DisarmTimer(dialog, timer);
        const uint32_t serial = ++gTimerSerial == 0 ? ++gTimerSerial : gTimerSerial;
        gArmedTimers.push_back({dialog, timer, serial, fired});
        wake = gTimerRequests.empty();
        gTimerRequests.push_back({dialog, timer, milliseconds, serial});
    }
    if (wake) Wake(kWakeTimers);
    return true;
}

}  // namespace

bool StartTimer(DialogId dialog, int timer, unsigned milliseconds) {
    return dialog != kNoDialog && ArmTimer(dialog, timer, milliseconds, nullptr);
}

bool StartProgramTimer(int timer, unsigned milliseconds, void (*fired)(int timer)) {
    return fired != nullptr && ArmTimer(kNoDialog, timer, milliseconds, fired);
}

void StopTimer(DialogId dialog, int timer) {
    if (timer == 0) return;
    std::lock_guard<std::mutex> guard(gModelLock);
    DisarmTimer(dialog, timer);
}

bool TimerArmed(DialogId dialog, int timer) {
    std::lock_guard<std::mutex> guard(gModelLock);
    for (const ArmedTimer& t : gArmedTimers)
        if (t.dialog == dialog && t.timer == timer) return true;
    return false;
}

size_t TakeTimerRequests(TimerVisitor visit, void* context) {
    std::vector<TimerRequest> requests;
    {
        std::lock_guard<std::mutex> guard(gModelLock);
        requests.swap(gTimerRequests);
    }
    if (visit != nullptr)
        for (const TimerRequest& r : requests) visit(r, context);
    return requests.size();
}

bool FireTimer(DialogId dialog, int timer, uint32_t serial) {
    if (!OnUiThread()) return false;
    void (*fired)(int) = nullptr;
    {
        std::lock_guard<std::mutex> guard(gModelLock);
        auto it = std::find_if(gArmedTimers.begin(), gArmedTimers.end(), [&](const ArmedTimer& t) {
            return t.dialog == dialog && t.timer == timer && (serial == 0 || t.serial == serial);
        });
        if (it == gArmedTimers.end()) return false;
        fired = it->fired;
        gArmedTimers.erase(it);
    }
    if (dialog == kNoDialog) {
        fired(timer);
        return true;
    }
    return Deliver(dialog, timer, UiEvent::Timer);
}

void SetDialogBusy(DialogId dialog, bool busy, bool stoppable) {
    bool wake;
    {
        std::lock_guard<std::mutex> guard(gModelLock);
        Dialog* d = FindDialog(dialog);
        stoppable = busy && stoppable;
        if (d == nullptr || (d->busy == busy && d->stoppable == stoppable)) return;
        d->busy = busy;
        d->stoppable = stoppable;
        wake = MarkDialogChanged(*d);
    }
    if (wake) Wake(kWakeControls);
    Observe(dialog, 0);
}

bool DialogBusy(DialogId dialog) {
    std::lock_guard<std::mutex> guard(gModelLock);
    const Dialog* d = FindDialog(dialog);
    return d != nullptr && d->busy;
}

bool DialogStoppable(DialogId dialog) {
    std::lock_guard<std::mutex> guard(gModelLock);
    const Dialog* d = FindDialog(dialog);
    return d != nullptr && d->busy && d->stoppable;
}

namespace {

// The user's change of a control, then the event it makes.
template <typename Fn>
bool ActAsUser(DialogId dialog, int control, UiEvent event, Fn change) {
    if (!OnUiThread()) return false;
    if (!Update(dialog, control, Origin::View, change)) return false;
    SendCommand(dialog, control, event);
    return true;
}

}  // namespace

bool UserClick(DialogId dialog, int control) {
    return ActAsUser(dialog, control, UiEvent::Clicked, [](Control&) { return 0u; });
}

bool UserEditText(DialogId dialog, int control, const char16_t* text) {
    char16_t fitted[kControlTextUnits];
    Utf16Copy(fitted, kControlTextUnits, text != nullptr ? text : u"");
    return ActAsUser(dialog, control, UiEvent::TextEdited,
                     [&](Control& c) { return ReplaceText(c, fitted); });
}

bool UserSelect(DialogId dialog, int control, int index) {
    return ActAsUser(dialog, control, UiEvent::SelectionChanged,
                     [&](Control& c) { return Select(c, index); });
}

bool UserSetCheck(DialogId dialog, int control, int state) {
    return ActAsUser(dialog, control, UiEvent::CheckChanged,
                     [&](Control& c) { return SetCheck(c, state); });
}

// --- main window ----------------------------------------------------------------------

void RequestRepaint() {
    gRepaintRequests.fetch_add(1, std::memory_order_relaxed);
    // A request still pending merges with this one without a read-modify-write.
    // A stale "pending" cannot lose a paint: what is painted (the status
    // screen) is written under a lock that the view takes after its
    // TakeRepaintRequest, so a view that took the request before this load
    // would have made the load see it taken, and one that takes it later
    // paints what was written.
    if (gRepaintPending.load(std::memory_order_relaxed)) return;
    if (!gRepaintPending.exchange(true, std::memory_order_acq_rel)) Wake(kWakeRepaint);
}

bool TakeRepaintRequest() {
    return gRepaintPending.exchange(false, std::memory_order_acq_rel);
}

uint32_t RepaintRequests() {
    return gRepaintRequests.load(std::memory_order_relaxed);
}

// --- message boxes --------------------------------------------------------------------

int MessageBoxOwned(DialogId owner, const char16_t* text, const char16_t* caption, unsigned style) {
    if (text == nullptr) text = u"";
    if (caption == nullptr) caption = u"";
    if (!OnUiThread()) {
        PostNotice(owner, text, caption, style);
        return IDOK;
    }
    int answer = IDOK;
    if (CallHook(gBoxHook, [&](MessageBoxHandler fn, void* context) {
            answer = fn(text, caption, style, owner, context);
        }))
        return answer;
    std::lock_guard<std::mutex> guard(gBoxLock);
    gRecordedBoxes.push_back({{text, caption, style, owner, false}, ++gBoxSequence});
    if (!gScriptedAnswers.empty()) {
        answer = gScriptedAnswers.front();
        gScriptedAnswers.pop_front();
        return answer;
    }
    return (style & MB_YESNO) != 0 ? IDYES : IDOK;
}

int MessageBox(const char16_t* text, const char16_t* caption, unsigned style) {
    return MessageBoxOwned(ActiveDialog(), text, caption, style);
}

int MessageBox8(const char* text, const char* caption, unsigned style) {
    char16_t wideText[1024];
    char16_t wideCaption[256];
    CodePageToUtf16(text, wideText, 1024);
    CodePageToUtf16(caption, wideCaption, 256);
    return MessageBox(wideText, wideCaption, style);
}

void SetMessageBoxHandler(MessageBoxHandler handler, void* context) {
    if (handler != nullptr) ClaimUiThread();
    InstallHook(gBoxHook, handler, context);
}

size_t DrainNotices(NoticeHandler show, void* context) {
    size_t shown = 0;
    for (;;) {
        Notice n;
        {
            std::lock_guard<std::mutex> guard(gBoxLock);
            if (!PopNotice(&n)) return shown;
        }
        if (show != nullptr) show(n.text, n.caption, n.style, n.owner, context);
        ++shown;
    }
}

uint32_t DroppedNotices() {
    return gDroppedNotices.load(std::memory_order_relaxed);
}

void PostNoticeBox(const char16_t* text, const char16_t* caption, unsigned style) {
    PostNotice(ActiveDialog(), text != nullptr ? text : u"", caption != nullptr ? caption : u"",
               style);
}

bool ViewAttached() {
    std::lock_guard<std::mutex> guard(gWakeHook.lock);
    return gWakeHook.fn != nullptr;
}

void ScriptMessageBoxAnswer(int answer) {
    std::lock_guard<std::mutex> guard(gBoxLock);
    gScriptedAnswers.push_back(answer);
}

std::vector<RecordedMessageBox> TakeMessageBoxes() {
    std::vector<RecordedBox> all;
    {
        std::lock_guard<std::mutex> guard(gBoxLock);
        all.swap(gRecordedBoxes);
        Notice n;
        while (PopNotice(&n))
            all.push_back({{n.text, n.caption, n.style, n.owner, true}, n.sequence});
    }
    std::stable_sort(all.begin(), all.end(), [](const RecordedBox& a, const RecordedBox& b) {
        return a.sequence < b.sequence;
    });
    std::vector<RecordedMessageBox> out;
    out.reserve(all.size());
    for (RecordedBox& r : all) out.push_back(std::move(r.box));
    return out;
}

// --- the save-file dialog ------------------------------------------------------------

namespace {

Hook<SaveFileHandler> gSaveFileHook;
std::mutex gSaveFileLock;
std::deque<std::u16string> gScriptedSaveFiles;     // under gSaveFileLock; "\0" first: cancel
std::vector<RecordedSaveFile> gRecordedSaveFiles;  // under gSaveFileLock
const std::u16string kCancelAnswer(1, u'\0');

// Adds "." and the extension when the name's last part has none (and it fits).
void AddDefaultExtension(SaveFileRequest& request) {
    if (request.defaultExtension == nullptr || request.defaultExtension[0] == 0) return;
    size_t length = Utf16Length(request.fileName);
    size_t lastPart = 0;
    for (size_t i = 0; i < length; ++i)
        if (request.fileName[i] == u'/') lastPart = i + 1;
    for (size_t i = lastPart; i < length; ++i)
        if (request.fileName[i] == u'.') return;
    if (lastPart == length) return;  // a folder, not a name
    const size_t extension = Utf16Length(request.defaultExtension);
    if (length + 1 + extension >= kFileNameUnits) return;
    request.fileName[length] = u'.';
    Utf16Copy(request.fileName + length + 1, kFileNameUnits - length - 1, request.defaultExtension);
}

}  // namespace

void SetSaveFileHandler(SaveFileHandler handler, void* context) {
    if (handler != nullptr) ClaimUiThread();
    InstallHook(gSaveFileHook, handler, context);
}

bool ShowSaveFileDialog(SaveFileRequest& request) {
    if (!OnUiThread()) return false;
    request.owner = ActiveDialog();
    request.fileName[kFileNameUnits - 1] = 0;
    bool chosen = false;
    if (!CallHook(gSaveFileHook,
                  [&](SaveFileHandler fn, void* context) { chosen = fn(request, context); })) {
        RecordedSaveFile record{
            request.owner,
            {},
            {},
            request.selectedType,
            request.defaultExtension != nullptr ? request.defaultExtension : u"",
            request.fileName};
        for (size_t i = 0; i < request.typeCount; ++i) {
            record.descriptions.emplace_back(request.types[i].description);
            record.patterns.emplace_back(request.types[i].pattern);
        }
        std::lock_guard<std::mutex> guard(gSaveFileLock);
        gRecordedSaveFiles.push_back(std::move(record));
        if (!gScriptedSaveFiles.empty()) {
            const std::u16string answer = std::move(gScriptedSaveFiles.front());
            gScriptedSaveFiles.pop_front();
            if (answer != kCancelAnswer) {
                Utf16Copy(request.fileName, kFileNameUnits, answer.c_str());
                chosen = true;
            }
        }
    }
    request.fileName[kFileNameUnits - 1] = 0;
    if (chosen) {
        if (request.fileName[0] == 0) return false;  // no name is no choice
        AddDefaultExtension(request);
    }
    return chosen;
}

void ScriptSaveFileAnswer(const char16_t* path) {
    std::lock_guard<std::mutex> guard(gSaveFileLock);
    gScriptedSaveFiles.push_back(path != nullptr ? std::u16string(path) : kCancelAnswer);
}

std::vector<RecordedSaveFile> TakeSaveFileRequests() {
    std::lock_guard<std::mutex> guard(gSaveFileLock);
    std::vector<RecordedSaveFile> out;
    out.swap(gRecordedSaveFiles);
    return out;
}

void ResetUi() {
    InstallHook(gWakeHook, WakeHandler{nullptr}, nullptr);
    InstallHook(gObserverHook, ControlObserver{nullptr}, nullptr);
    InstallHook(gBoxHook, MessageBoxHandler{nullptr}, nullptr);
    InstallHook(gSaveFileHook, SaveFileHandler{nullptr}, nullptr);
    for (HandlerSlot& s : gHandlerSlots) InstallHook(s.hook, DialogHandler{nullptr}, nullptr);
    {
        std::lock_guard<std::mutex> guard(gHandlersLock);
        for (HandlerSlot& s : gHandlerSlots) s.dialog = kNoDialog;
    }
    {
        std::lock_guard<std::mutex> guard(gModelLock);
        gDialogs.clear();
        gControlsPending = false;
        gArmedTimers.clear();
        gTimerRequests.clear();
        gTimerSerial = 0;
    }
    gActiveDialog.store(kNoDialog);
    gShowingPage.store(kNoDialog);
    gRepaintRequests.store(0);
    gRepaintPending.store(false);
    {
        std::lock_guard<std::mutex> guard(gBoxLock);
        gBoxSequence = 0;
        gNoticeHead = 0;
        gNoticeCount = 0;
        gNoticesPending = false;
        gRecordedBoxes.clear();
        gScriptedAnswers.clear();
    }
    {
        std::lock_guard<std::mutex> guard(gSaveFileLock);
        gScriptedSaveFiles.clear();
        gRecordedSaveFiles.clear();
    }
    gDroppedNotices.store(0);
    gUiThread.store(std::thread::id(), std::memory_order_release);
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

}  // namespace trelvix::platform

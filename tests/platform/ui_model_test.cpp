// The control model as a two-way binding, against the model alone: writes
// that change nothing tell nobody, many changes before a drain wake the view
// once, hooks are replaced as pairs and their removal waits for calls in
// progress, the view drives the logic through commands without echo, and
// boxes raised off the UI thread are posted instead of waited on.
#include <atomic>
#include <functional>
#include <iterator>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "platform/text.h"
#include "platform/ui.h"
#include "support/allocation_counter.h"
#include "support/reset.h"
#include "support/wait.h"

namespace {

using namespace trelvix;
using namespace platform;

// Two dialogs serve nearly all the tests. Elsewhere 100 stands for a dialog that starts closed,
// with 1003 as its one control, and 4242 for a control that no dialog here has.
constexpr DialogId kComm = 165;
constexpr int kPortList = 1651;    // combo box with three items
constexpr int kProtocol = 1653;    // label
constexpr int kOpen = 1655;        // button
constexpr int kClose = 1656;       // button, disabled
constexpr int kStatistics = 1658;  // edit field
constexpr int kList = 1657;        // list box with three items

constexpr DialogId kPage = 138;
constexpr int kTimeOut = 1381;  // edit field
constexpr int kEnable = 1382;   // three-state check box

// Both fields are atomic because the wake handler runs on whatever thread made the change, while
// the test thread reads them. The reasons pile up bit by bit until a test sets them back to 0, so
// a comparison with one exact reason covers everything since the last reset.
struct WakeLog {
    std::atomic<int> calls{0};
    std::atomic<unsigned> reasons{0};
};

// The reasons are stored before the count goes up, so a thread that sees the new count also sees
// the reasons that belong to it.
void LogWake(unsigned reasons, void* context) {
    auto* log = static_cast<WakeLog*>(context);
    log->reasons |= reasons;
    ++log->calls;
}

// The observer is told which control changed but not what changed in it. The kind of change comes
// from the drain, as the bits in DirtyControl.
struct Change {
    DialogId dialog;
    int control;
};

// The vector has no lock. A test whose writes come from another thread while this observer is
// installed would race with its own reads, so such a test takes the observer out or replaces it.
void LogChange(DialogId dialog, int control, void* context) {
    static_cast<std::vector<Change>*>(context)->push_back({dialog, control});
}

// Draining takes the entries away as it lists them: a second call straight after gives an empty
// vector, and the next change wakes the view again. The model calls back through a plain function
// pointer, so the lambda captures nothing and gets the vector through the context argument.
std::vector<DirtyControl> Drain() {
    std::vector<DirtyControl> out;
    DrainDirtyControls(
        [](const DirtyControl& d, void* context) {
            static_cast<std::vector<DirtyControl>*>(context)->push_back(d);
        },
        &out);
    return out;
}

// Runs fn on a thread of its own and waits for it.
void OnOtherThread(const std::function<void()>& fn) {
    std::thread(fn).join();
}

// Starts each test with two open dialogs, kComm active, nothing selected in the lists, nothing
// waiting to be drained and both hooks logging into the members below.
class UiModelTest : public TrelvixTest {
  protected:
    void SetUp() override {
        TrelvixTest::SetUp();
        // The test thread plays the view. The User... calls, SendCommand and StartTimer are
        // refused on other threads, so without this role the command tests could not act.
        SetUiThread();
        // The trailing false makes kClose start disabled. Later tests rely on that: enabling it
        // must count as a change, and a click on it must be refused until then.
        const ControlSpec comm[] = {
            {kPortList, ControlKind::ComboBox, nullptr},
            {kProtocol, ControlKind::Label, u""},
            {kOpen, ControlKind::Button, u"Open"},
            {kClose, ControlKind::Button, u"Close", false},
            {kStatistics, ControlKind::Edit, u""},
            {kList, ControlKind::ListBox, nullptr},
        };
        OpenDialog(kComm, u"Communication", comm, std::size(comm));
        // The combo box and the list box get the same items, so the tests can show where they
        // differ: a selection changes the text of the combo box but not that of the list box.
        for (const char16_t* item : {u"COM0:", u"COM1:", u"COM2:"}) {
            AddControlItem(kComm, kPortList, item);
            AddControlItem(kComm, kList, item);
        }
        const ControlSpec page[] = {
            {kTimeOut, ControlKind::Edit, u"30"},
            {kEnable, ControlKind::CheckBox, nullptr},
        };
        OpenDialog(kPage, u"DGPS Source", page, std::size(page));
        // The active dialog becomes the owner of boxes raised without naming one, and later tests
        // expect kComm there.
        SetActiveDialog(kComm);
        Drain();  // the set-up itself is not what the tests look at
        // A repaint request left over from the set-up would swallow the wake-up of the first
        // request in a test. The hooks go in after this, so their logs start empty.
        TakeRepaintRequest();
        SetWakeHandler(LogWake, &wake);
        SetControlObserver(LogChange, &changes);
    }
    // The hooks hold pointers to members of this fixture, so they are removed while those members
    // still exist.
    void TearDown() override {
        SetControlObserver(nullptr, nullptr);
        SetWakeHandler(nullptr, nullptr);
        TrelvixTest::TearDown();
    }

    WakeLog wake;
    std::vector<Change> changes;  // written by the observer (this thread only, unless said)
};

// --- change only, once ------------------------------------------------------

TEST_F(UiModelTest, AWriteThatChangesNothingTellsNobody) {
    // These writes bring the controls to known values, which the cases below then write again. The
    // list box has no selection yet, so selecting -1 is already a write without effect.
    SetControlText(kComm, kStatistics, u"Messages 12");
    SetControlSelection(kComm, kPortList, 1);
    SetControlSelection(kComm, kList, -1);
    SetControlCheck(kPage, kEnable, kIndeterminate);
    // The 300 units are more than the label keeps. Writing the same long text again must be
    // compared in its cut form; compared at full length it would differ from the stored text each
    // time and count as a change.
    const std::u16string tooLong(300, u'x');
    SetControlText(kComm, kProtocol, tooLong.c_str());
    Drain();
    wake.calls = 0;
    changes.clear();
    const uint32_t statisticsVersion = ControlVersion(kComm, kStatistics);
    const uint32_t dialogVersion = ControlVersion(kComm, 0);

    // Two cases are less plain than the rest. Selecting item 7 in a list of three means no
    // selection, which is what the list box already has. Dialog 100 was not opened, so closing it
    // changes nothing.
    struct Case {
        const char* what;
        std::function<void()> write;
    } cases[] = {
        {"same text", [] { SetControlText(kComm, kStatistics, u"Messages 12"); }},
        {"same text, code page", [] { SetControlText8(kComm, kStatistics, "Messages 12"); }},
        {"same text, cut the same way", [&] { SetControlText(kComm, kProtocol, tooLong.c_str()); }},
        {"same selection", [] { SetControlSelection(kComm, kPortList, 1); }},
        {"nothing selected, again", [] { SetControlSelection(kComm, kList, 7); }},
        {"same check", [] { SetControlCheck(kPage, kEnable, kIndeterminate); }},
        {"same enabled flag", [] { EnableControl(kComm, kClose, false); }},
        {"same active dialog", [] { SetActiveDialog(kComm); }},
        {"closing a closed dialog", [] { CloseDialog(100); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.write();
        EXPECT_EQ(wake.calls.load(), 0);
        EXPECT_TRUE(changes.empty());
        EXPECT_TRUE(Drain().empty());
    }
    // The text goes from "Messages 12" to "12" with the first write. The next two arrive at the
    // same "12" by other routes, as text and with the other value of the last argument, so the
    // version rises by 1 and not by 3.
    SetControlNumber(kComm, kStatistics, 12u, false);
    SetControlText(kComm, kStatistics, u"12");
    SetControlNumber(kComm, kStatistics, 12u, true);
    EXPECT_EQ(changes.size(), 1u);  // only the first of the three changed it
    EXPECT_EQ(ControlVersion(kComm, kStatistics), statisticsVersion + 1);
    // A change inside a control leaves the version of its dialog, kept under control 0, as it was.
    EXPECT_EQ(ControlVersion(kComm, 0), dialogVersion);
}

TEST_F(UiModelTest, EachChangeIsListedWithWhatChanged) {
    // The order of the cases matters, since each starts from what the earlier ones left. Item 2 of
    // the combo box is selected; inserting at 0 moves that selection to 3 while its text stays
    // "COM2:", so no text bit is expected; deleting item 3 then removes the selected item, and
    // index, items and text all change. Clearing the list box also loses the selection of item 0
    // made further up.
    struct Case {
        const char* what;
        std::function<void()> write;
        DialogId dialog;
        int control;
        unsigned changed;
    } cases[] = {
        {"text", [] { SetControlText(kComm, kStatistics, u"Bytes 5"); }, kComm, kStatistics,
         kChangedText},
        {"combo selection, its text follows", [] { SetControlSelection(kComm, kPortList, 2); },
         kComm, kPortList, kChangedSelection | kChangedText},
        {"list selection", [] { SetControlSelection(kComm, kList, 0); }, kComm, kList,
         kChangedSelection},
        {"check", [] { SetControlCheck(kPage, kEnable, kChecked); }, kPage, kEnable, kChangedCheck},
        {"enabled", [] { EnableControl(kComm, kClose, true); }, kComm, kClose, kChangedEnabled},
        {"item added", [] { AddControlItem(kComm, kList, u"COM3:"); }, kComm, kList, kChangedItems},
        {"item inserted before the selection",
         [] { InsertControlItem(kComm, kPortList, 0, u"IR:"); }, kComm, kPortList,
         kChangedItems | kChangedSelection},
        {"selected combo item deleted", [] { DeleteControlItem(kComm, kPortList, 3); }, kComm,
         kPortList, kChangedItems | kChangedSelection | kChangedText},
        {"items cleared", [] { ClearControlItems(kComm, kList); }, kComm, kList,
         kChangedItems | kChangedSelection},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // One write is one change even when it sets several bits: deleting the selected combo item
        // reports three bits, but the version goes up by 1 and the observer is called once.
        const uint32_t before = ControlVersion(c.dialog, c.control);
        changes.clear();
        c.write();
        const std::vector<DirtyControl> dirty = Drain();
        ASSERT_EQ(dirty.size(), 1u);
        EXPECT_EQ(dirty[0].dialog, c.dialog);
        EXPECT_EQ(dirty[0].control, c.control);
        EXPECT_EQ(dirty[0].changes, c.changed);
        EXPECT_EQ(dirty[0].version, before + 1);
        ASSERT_EQ(changes.size(), 1u);
        EXPECT_EQ(changes[0].control, c.control);
    }
    EXPECT_EQ(ControlText(kComm, kPortList), u"");  // its selected item went
}

TEST_F(UiModelTest, ManyWritesFromTheReaderBeforeTheViewLooksWakeItOnce) {
    // The writes below come from another thread, and the observer of the fixture appends to a
    // vector without a lock.
    SetControlObserver(nullptr, nullptr);
    OnOtherThread([] {
        char16_t text[32];
        for (uint32_t i = 1; i <= 1000; ++i) {
            FormatWide(text, 32, "Messages %u", i);
            SetControlText(kComm, kStatistics, text);
        }
    });
    // The first of the 1000 writes finds nothing pending and wakes the view. The other 999 find
    // the control already waiting for a drain and stay silent.
    EXPECT_EQ(wake.calls.load(), 1);
    EXPECT_EQ(wake.reasons.load(), kWakeControls);
    const std::vector<DirtyControl> dirty = Drain();
    ASSERT_EQ(dirty.size(), 1u);
    EXPECT_EQ(dirty[0].control, kStatistics);
    // The entry carries the version at the time of the drain and not that of the write that caused
    // the wake-up, so the view can match it with the text it reads next.
    EXPECT_EQ(dirty[0].version, ControlVersion(kComm, kStatistics));
    EXPECT_EQ(ControlText(kComm, kStatistics), u"Messages 1000");

    // Drained: the next change wakes the view again.
    OnOtherThread([] { SetControlText(kComm, kStatistics, u"Messages 1001"); });
    EXPECT_EQ(wake.calls.load(), 2);
}

TEST_F(UiModelTest, ADrainListsEachDirtyControlOnceDialogsBeforeTheirControls) {
    SetControlText(kPage, kTimeOut, u"60");
    SetControlText(kComm, kProtocol, u"NMEA");
    SetControlText(kComm, kProtocol, u"SiRF");
    EnableControl(kComm, kOpen, false);
    // Making kPage active also takes that state from kComm, so both dialogs get an entry under
    // control 0.
    SetActiveDialog(kPage);  // a dialog-level change of both
    EXPECT_EQ(wake.calls.load(), 1);

    const std::vector<DirtyControl> dirty = Drain();
    std::vector<std::pair<DialogId, int>> listed;
    // The write to kPage came first, yet kComm is listed first. The order follows the opening of
    // the dialogs in the set-up, neither the order of the writes nor the size of the ids (165
    // comes before 138).
    for (const DirtyControl& d : dirty) listed.push_back({d.dialog, d.control});
    EXPECT_EQ(listed,
              (std::vector<std::pair<DialogId, int>>{
                  {kComm, 0}, {kComm, kProtocol}, {kComm, kOpen}, {kPage, 0}, {kPage, kTimeOut}}));
    EXPECT_EQ(dirty[0].changes, kChangedDialog);
    EXPECT_EQ(dirty[1].changes, kChangedText);
    EXPECT_TRUE(Drain().empty());
}

TEST_F(UiModelTest, OpeningAndClosingADialogIsListedAsTheDialogItself) {
    // A single control is enough here: it gives the closing step below something dirty that has to
    // disappear.
    const ControlSpec controls[] = {{1003, ControlKind::Label, nullptr}};
    OpenDialog(100, u"Switch to SiRF Protocol", controls, 1);
    std::vector<DirtyControl> dirty = Drain();
    ASSERT_EQ(dirty.size(), 1u);
    EXPECT_EQ(dirty[0].dialog, 100);
    EXPECT_EQ(dirty[0].control, 0);
    EXPECT_EQ(dirty[0].changes, kChangedDialog);

    // The label is dirty when its dialog closes. An entry for it would send the view to a control
    // that no longer exists, so the drain gives just the dialog.
    SetControlText(100, 1003, u"12:00:01");
    CloseDialog(100);  // what was dirty in it goes with it
    dirty = Drain();
    ASSERT_EQ(dirty.size(), 1u);
    EXPECT_EQ(dirty[0].dialog, 100);
    EXPECT_EQ(dirty[0].control, 0);
    // The version under control 0 can still be read after closing, so a view can tell that the
    // dialog changed even though it is gone.
    EXPECT_EQ(dirty[0].version, ControlVersion(100, 0));
    EXPECT_FALSE(DialogIsOpen(100));
    EXPECT_EQ(changes.back().control, 0);
}

TEST_F(UiModelTest, RepaintRequestsBeforeAPaintWakeTheViewOnce) {
    // The counter goes on from earlier requests, so the test compares with a starting value. It
    // counts all 100 requests, while the wake-up is sent for the first one alone.
    const uint32_t before = RepaintRequests();
    OnOtherThread([] {
        for (int i = 0; i < 100; ++i) RequestRepaint();
    });
    EXPECT_EQ(wake.calls.load(), 1);
    EXPECT_EQ(wake.reasons.load(), kWakeRepaint);
    EXPECT_EQ(RepaintRequests(), before + 100);
    EXPECT_TRUE(TakeRepaintRequest());
    // Taking the request clears it. That is also what lets the next request wake the view again;
    // without a take in between it would stay silent.
    EXPECT_FALSE(TakeRepaintRequest());
    RequestRepaint();
    EXPECT_EQ(wake.calls.load(), 2);
}

// The hooks of the fixture would spoil the count, because appending to a vector allocates. This
// test sets up its own dialog, with hooks that do no more than update atomics.
TEST(UiModelAllocation, ReaderThreadWritesWakesAndNoticesAllocateNothing) {
    ResetAllModules();
    SetUiThread();
    const ControlSpec controls[] = {{kStatistics, ControlKind::Edit, nullptr},
                                    {kPortList, ControlKind::ComboBox, nullptr}};
    OpenDialog(kComm, u"Communication", controls, 2);
    AddControlItem(kComm, kPortList, u"COM0:");
    AddControlItem(kComm, kPortList, u"COM1:");
    SetActiveDialog(kComm);
    WakeLog wake;
    std::atomic<int> observed{0};
    SetWakeHandler(LogWake, &wake);
    SetControlObserver([](DialogId, int, void* c) { ++*static_cast<std::atomic<int>*>(c); },
                       &observed);
    // Without a callback the entries are simply discarded, so the first write of the reader counts
    // as a fresh change and wakes the view.
    DrainDirtyControls(nullptr, nullptr);  // the set-up's changes

    // Creating a thread allocates too. The reader is therefore started before the counting and
    // held at this flag, and it is joined after the counting has stopped.
    std::atomic<bool> go{false}, done{false};
    const Deadline deadline;  // only against a hang
    std::thread reader([&] {
        while (!go && !deadline.Passed()) std::this_thread::yield();
        // Each round makes three real changes: the text becomes the number, then "Bytes 0", and
        // the selection moves between 0 and 1. Fifty rounds give 150 observer calls, which is why
        // more than 100 are expected below.
        for (uint32_t i = 0; i < 50; ++i) {
            SetControlNumber(kComm, kStatistics, i, false);
            SetControlText8(kComm, kStatistics, "Bytes 0");
            SetControlSelection(kComm, kPortList, static_cast<int>(i % 2));
            RequestRepaint();
        }
        // Nobody drains the notices meanwhile, so the queue fills up and exactly two are dropped.
        // The path for a full queue is thus covered by the allocation count as well.
        for (size_t i = 0; i < kNoticeCapacity + 2; ++i)  // the last ones are dropped
            MessageBox8("Input/output error", "ReadFile", MB_OK | MB_ICONINFORMATION);
        done = true;
    });
    StartCountingAllocations();
    go = true;
    while (!done && !deadline.Passed()) std::this_thread::yield();
    StopCountingAllocations();
    reader.join();
    EXPECT_TRUE(done.load());
    EXPECT_EQ(CountedNewCalls(), 0u);
    EXPECT_EQ(CountedMallocCalls(), 0u);
    PrintFirstCountedAllocation();
    EXPECT_GT(observed.load(), 100);
    EXPECT_EQ(wake.reasons.load(), kWakeControls | kWakeRepaint | kWakeNotices);
    EXPECT_EQ(DroppedNotices(), 2u);
    ResetAllModules();
}

// --- hooks are pairs; removal waits ----------------------------------------

// A hook whose first call stays inside until released; later calls return
// at once.
struct Blocker {
    // Counts the calls that got in, including the one still waiting. A test may set it to 1
    // beforehand, and then no call blocks.
    std::atomic<int> entered{0};
    std::atomic<bool> release{false};
};

void Block(void* context) {
    auto* b = static_cast<Blocker*>(context);
    // The increment is atomic, so exactly one caller sees 1 and waits, even if several threads
    // enter together.
    if (++b->entered == 1) WaitFor([b] { return b->release.load(); });
}

// Lets one test run the same steps against both hooks. The trigger has to cause a real call each
// time, because writes without effect and repeated requests are silent.
struct HookCase {
    const char* name;
    void (*install)(Blocker* blocker);  // nullptr: removes
    void (*trigger)(int n);             // one call into the hook, from any thread
};

const HookCase kHookCases[] = {
    {"control observer",
     [](Blocker* b) {
         // The plus sign turns the lambda into a plain function pointer, so that both branches of
         // the conditional have a common type.
         SetControlObserver(
             b == nullptr ? ControlObserver{nullptr} : +[](DialogId, int, void* c) { Block(c); },
             b);
     },
     [](int n) { SetControlNumber(kComm, kStatistics, static_cast<uint32_t>(n), false); }},
    {"wake handler",
     [](Blocker* b) {
         SetWakeHandler(
             b == nullptr ? WakeHandler{nullptr} : +[](unsigned, void* c) { Block(c); }, b);
     },
     [](int) {
         // A request that is still pending would keep the next one from waking anybody, so it is
         // taken first. The observer case gets the same effect by writing a new number each time.
         TakeRepaintRequest();
         RequestRepaint();
     }},
};

TEST_F(UiModelTest, ReplacingAHookWaitsForTheCallInProgressAndUsesTheNewPair) {
    for (const HookCase& hook : kHookCases) {
        SCOPED_TRACE(hook.name);
        // The hooks of the fixture would otherwise run on the threads started below, and the
        // vector behind the observer is not made for that.
        SetControlObserver(nullptr, nullptr);
        SetWakeHandler(nullptr, nullptr);
        Blocker first, second;
        hook.install(&first);
        // This call stays inside the first hook until it is released, so it needs a thread of its
        // own.
        std::thread caller([&] { hook.trigger(1); });
        ASSERT_TRUE(WaitFor([&] { return first.entered.load() == 1; }));

        // Replaced while that call runs: new calls get the new pair at once,
        // the replacement returns only when the old call is over.
        std::atomic<bool> replaced{false};
        // Installing the second hook blocks until the first call is over. On the test thread this
        // would hang, since the release comes from there.
        std::thread replacer([&] {
            hook.install(&second);
            replaced = true;
        });
        // Set before the loop makes its first call. It also gives the condition below its meaning:
        // above 1, a call has really reached the new pair.
        second.entered = 1;  // so that no call into it waits
        int n = 2;
        // Calls made before the swap still land in the first hook, where they are the second or
        // later and return at once. The loop goes on until one arrives at the new hook.
        ASSERT_TRUE(WaitFor([&] {
            hook.trigger(n++);
            return second.entered.load() > 1;
        }));
        // The new hook has been called already, but the first call is still inside the old one, so
        // the replacement cannot have returned.
        EXPECT_FALSE(replaced.load());
        // The release has to come before the joins, because both threads wait for it.
        first.release = true;
        replacer.join();
        caller.join();
        EXPECT_TRUE(replaced.load());
        // The blockers end with this round of the loop, so the hook must let go of them first.
        hook.install(nullptr);
    }
}

// The old observer never runs with the new context, however the two race.
TEST_F(UiModelTest, AnObserverAlwaysGetsItsOwnContext) {
    // The tag says which observer the context belongs to. If function and context were swapped in
    // two separate steps, a call in between would see the other tag and be counted as wrong.
    struct Tagged {
        int tag;
        std::atomic<int> wrong{0};
        std::atomic<int> calls{0};
    } a{1}, b{2};
    auto seesA = [](DialogId, int, void* c) {
        auto* t = static_cast<Tagged*>(c);
        if (t->tag != 1) ++t->wrong;
        ++t->calls;
    };
    auto seesB = [](DialogId, int, void* c) {
        auto* t = static_cast<Tagged*>(c);
        if (t->tag != 2) ++t->wrong;
        ++t->calls;
    };
    std::atomic<bool> stop{false};
    std::thread writer([&] {
        // The number differs each time, so each write changes the text and calls the observer.
        for (uint32_t i = 0; !stop; ++i) SetControlNumber(kComm, kStatistics, i, false);
    });
    // Swapped back and forth until each pair has had many calls.
    EXPECT_TRUE(WaitFor([&] {
        SetControlObserver(seesA, &a);
        SetControlObserver(seesB, &b);
        return a.calls.load() > 2000 && b.calls.load() > 2000;
    }));
    stop = true;
    writer.join();
    // The context objects live on this stack frame, so the last pair is removed before the
    // function ends.
    SetControlObserver(nullptr, nullptr);
    EXPECT_EQ(a.wrong.load(), 0);
    EXPECT_EQ(b.wrong.load(), 0);
}

TEST_F(UiModelTest, AnObserverMayRemoveItselfWhileItRuns) {
    struct Self {
        int calls = 0;
    } self;
    SetControlObserver(
        [](DialogId, int, void* c) {
            ++static_cast<Self*>(c)->calls;
            // Removal normally waits for a call in progress. Here that call is the caller itself,
            // so waiting would hang; the removal has to return, and the second write below then
            // goes unobserved.
            SetControlObserver(nullptr, nullptr);
        },
        &self);
    SetControlText(kComm, kProtocol, u"NMEA");
    SetControlText(kComm, kProtocol, u"SiRF");
    EXPECT_EQ(self.calls, 1);
}

// --- from the view to the logic -------------------------------------------------

struct Command {
    DialogId dialog;
    int control;
    UiEvent event;
    // Reading it inside the handler shows the order of events: a text edited by the user must
    // already be in the model when the logic hears of the edit.
    std::u16string text;  // the control's text as the handler saw it
    bool operator==(const Command&) const = default;
};

// A global, because the handlers are registered with a null context. It outlives a single test, so
// the fixture empties it before each one.
std::vector<Command> commands;

void RecordCommand(DialogId dialog, int control, UiEvent event, void*) {
    commands.push_back({dialog, control, event, ControlText(dialog, control)});
}

class CommandTest : public UiModelTest {
  protected:
    void SetUp() override {
        UiModelTest::SetUp();
        commands.clear();
        ASSERT_TRUE(RegisterDialogHandler(kComm, RecordCommand, nullptr));
        ASSERT_TRUE(RegisterDialogHandler(kPage, RecordCommand, nullptr));
    }
};

TEST_F(CommandTest, CommandsReachTheDialogsHandlerOnTheUiThreadOnly) {
    // Control 0 addresses the dialog as a whole. Events sent to it record an empty text, while the
    // button records its label.
    EXPECT_TRUE(SendCommand(kComm, kOpen, UiEvent::Clicked));
    EXPECT_TRUE(SendCommand(kPage, 0, UiEvent::PageActivated));
    EXPECT_TRUE(SendCommand(kPage, 0, UiEvent::Apply));
    EXPECT_TRUE(SendCommand(kComm, 0, UiEvent::Closing));
    EXPECT_EQ(commands, (std::vector<Command>{{kComm, kOpen, UiEvent::Clicked, u"Open"},
                                              {kPage, 0, UiEvent::PageActivated, u""},
                                              {kPage, 0, UiEvent::Apply, u""},
                                              {kComm, 0, UiEvent::Closing, u""}}));
    commands.clear();

    // The order matters here as well: the second case needs dialog 100 closed, and the third then
    // opens it without registering a handler. The fourth takes the handler of kPage away for the
    // rest of the test.
    struct Refused {
        const char* why;
        std::function<bool()> send;
    } refused[] = {
        {"no such control", [] { return SendCommand(kComm, 4242, UiEvent::Clicked); }},
        {"dialog not open", [] { return SendCommand(100, 0, UiEvent::Closing); }},
        {"no handler",
         [] {
             const ControlSpec c[] = {{1003, ControlKind::Label, nullptr}};
             OpenDialog(100, u"Switch to SiRF Protocol", c, 1);
             return SendCommand(100, 1003, UiEvent::Clicked);
         }},
        {"handler removed",
         [] {
             RegisterDialogHandler(kPage, nullptr, nullptr);
             return SendCommand(kPage, 0, UiEvent::Apply);
         }},
        {"not the UI thread",
         [] {
             // Starts as true, so the expected false can come only from the refused call.
             bool sent = true;
             OnOtherThread([&] { sent = SendCommand(kComm, kOpen, UiEvent::Clicked); });
             return sent;
         }},
    };
    for (const Refused& r : refused) {
        SCOPED_TRACE(r.why);
        EXPECT_FALSE(r.send());
    }
    EXPECT_TRUE(commands.empty());
}

TEST_F(CommandTest, ActingAsTheUserChangesTheControlThenTellsTheLogic) {
    EXPECT_TRUE(UserEditText(kPage, kTimeOut, u"45"));
    EXPECT_TRUE(UserSetCheck(kPage, kEnable, kChecked));
    EXPECT_TRUE(UserSelect(kComm, kPortList, 2));
    EXPECT_TRUE(UserClick(kComm, kOpen));
    // The check box has no text of its own, so its entry is empty. The combo box reports the text
    // of the newly selected item, which shows that the selection was stored before the handler
    // ran.
    EXPECT_EQ(commands,
              (std::vector<Command>{{kPage, kTimeOut, UiEvent::TextEdited, u"45"},
                                    {kPage, kEnable, UiEvent::CheckChanged, u""},
                                    {kComm, kPortList, UiEvent::SelectionChanged, u"COM2:"},
                                    {kComm, kOpen, UiEvent::Clicked, u"Open"}}));
    EXPECT_EQ(GetControlCheck(kPage, kEnable), kChecked);
    EXPECT_EQ(GetControlSelection(kComm, kPortList), 2);
    commands.clear();

    // What a user cannot do: nothing changes, the logic hears nothing.
    const uint32_t version = ControlVersion(kPage, kTimeOut);
    EXPECT_FALSE(UserClick(kComm, kClose));  // disabled
    EXPECT_FALSE(UserEditText(kPage, 4242, u"1"));
    bool acted = true;
    OnOtherThread([&] { acted = UserEditText(kPage, kTimeOut, u"99"); });
    EXPECT_FALSE(acted);
    EXPECT_EQ(ControlText(kPage, kTimeOut), u"45");
    EXPECT_EQ(ControlVersion(kPage, kTimeOut), version);
    EXPECT_TRUE(commands.empty());
}

// A wait on the UI thread is a timer the view runs: each arming is handed to
// the view once, only the latest arming of a timer fires, firing disarms it,
// and closing the dialog disarms all of its timers.
TEST_F(CommandTest, TimersReachTheHandlerOnceWhenFiredAndDieWithTheirDialog) {
    constexpr int kPoll = 1;
    constexpr int kPause = 2;
    EXPECT_FALSE(StartTimer(kComm, 0, 50));    // 0 is no timer
    EXPECT_FALSE(StartTimer(100, kPoll, 50));  // dialog not open
    bool armed = true;
    OnOtherThread([&] { armed = StartTimer(kComm, kPoll, 50); });
    EXPECT_FALSE(armed);

    ASSERT_TRUE(StartTimer(kComm, kPoll, 50));
    ASSERT_TRUE(StartTimer(kComm, kPoll, 60));  // re-armed: the first arming is void
    ASSERT_TRUE(StartTimer(kComm, kPause, 500));
    EXPECT_NE(wake.reasons.load() & kWakeTimers, 0u);
    EXPECT_EQ(wake.calls.load(), 1);  // three armings, one wake-up
    std::vector<TimerRequest> requests;
    // All three armings are handed over, including the one already replaced. The view may start a
    // timer for each; the serial number decides later which of them still counts.
    EXPECT_EQ(TakeTimerRequests(
                  [](const TimerRequest& r, void* context) {
                      static_cast<std::vector<TimerRequest>*>(context)->push_back(r);
                  },
                  &requests),
              3u);
    EXPECT_EQ(TakeTimerRequests(nullptr, nullptr), 0u);
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[1].milliseconds, 60u);
    EXPECT_EQ(requests[2].timer, kPause);

    // The first arming of kPoll was replaced by the second, so its serial is refused, and the
    // refusal leaves the valid arming in place.
    EXPECT_FALSE(FireTimer(kComm, kPoll, requests[0].serial));  // the void arming
    EXPECT_TRUE(TimerArmed(kComm, kPoll));
    EXPECT_TRUE(FireTimer(kComm, kPoll, requests[1].serial));
    // Without a serial the call means whatever arming is current. There is none left after the
    // firing.
    EXPECT_FALSE(FireTimer(kComm, kPoll));                    // fired once, now disarmed
    EXPECT_FALSE(SendCommand(kComm, kPoll, UiEvent::Timer));  // only FireTimer delivers them
    EXPECT_EQ(commands, (std::vector<Command>{{kComm, kPoll, UiEvent::Timer, u""}}));

    // kPause is still armed at this point and has not fired. Closing must disarm it, and the
    // number of commands stays at 1.
    CloseDialog(kComm);
    EXPECT_FALSE(TimerArmed(kComm, kPause));
    EXPECT_FALSE(FireTimer(kComm, kPause));
    EXPECT_EQ(commands.size(), 1u);
}

// A busy dialog shows every change but takes no input until it is free
// again; its timers still run, and it cannot be asked to close.
TEST_F(CommandTest, ABusyDialogTakesNoInputButShowsChangesAndRunsTimers) {
    SetDialogBusy(kComm, true);
    EXPECT_TRUE(DialogBusy(kComm));
    EXPECT_FALSE(DialogBusy(kPage));
    const std::vector<DirtyControl> dirty = Drain();
    ASSERT_EQ(dirty.size(), 1u);
    EXPECT_EQ(dirty[0].control, 0);  // the view learns of it as a dialog change

    EXPECT_FALSE(UserClick(kComm, kOpen));
    EXPECT_FALSE(UserSelect(kComm, kPortList, 1));
    EXPECT_FALSE(SendCommand(kComm, 0, UiEvent::Closing));
    // The refused selection must leave no trace in the model, not merely keep the handler quiet.
    EXPECT_EQ(GetControlSelection(kComm, kPortList), -1);
    SetControlSelection(kComm, kPortList, 2);  // the logic still writes
    EXPECT_EQ(Drain().size(), 1u);
    ASSERT_TRUE(StartTimer(kComm, 1, 50));
    EXPECT_TRUE(FireTimer(kComm, 1));
    EXPECT_TRUE(UserEditText(kPage, kTimeOut, u"45"));  // other dialogs are not busy

    SetDialogBusy(kComm, false);
    EXPECT_TRUE(UserClick(kComm, kOpen));
    EXPECT_EQ(commands, (std::vector<Command>{{kComm, 1, UiEvent::Timer, u""},
                                              {kPage, kTimeOut, UiEvent::TextEdited, u"45"},
                                              {kComm, kOpen, UiEvent::Clicked, u"Open"}}));
    // The flag is set again so that the dialog is closed while busy. If it survived the closing,
    // the reopened dialog would refuse input from the start.
    SetDialogBusy(kComm, true);
    CloseDialog(kComm);  // the logic may still close it
    const ControlSpec none[] = {{kOpen, ControlKind::Button, u"Open"}};
    OpenDialog(kComm, u"Communication", none, 1);
    EXPECT_FALSE(DialogBusy(kComm));  // a new run of the dialog starts free
}

// The logic written once against the model, driven by a test as a view
// would drive it: pressing "Open" disables it, enables "Close" and names the
// protocol; the view learns of exactly that.
TEST_F(CommandTest, TheLogicsAnswerComesBackToTheViewAsDirtyControls) {
    // Replaces the recording handler of the fixture for kComm. It returns early for events other
    // than the click on kOpen, so the later click on kClose changes nothing.
    ASSERT_TRUE(RegisterDialogHandler(
        kComm,
        [](DialogId dialog, int control, UiEvent event, void*) {
            if (control != kOpen || event != UiEvent::Clicked) return;
            EnableControl(dialog, kOpen, false);
            EnableControl(dialog, kClose, true);
            SetControlText(dialog, kProtocol, u"NMEA");
        },
        nullptr));
    ASSERT_TRUE(UserClick(kComm, kOpen));
    EXPECT_EQ(wake.calls.load(), 1);
    std::vector<std::pair<int, unsigned>> dirty;
    // The handler wrote to kOpen, kClose and then kProtocol, but the list follows the order of the
    // controls in the dialog. The click itself adds no entry.
    for (const DirtyControl& d : Drain()) dirty.push_back({d.control, d.changes});
    EXPECT_EQ(dirty,
              (std::vector<std::pair<int, unsigned>>{
                  {kProtocol, kChangedText}, {kOpen, kChangedEnabled}, {kClose, kChangedEnabled}}));
    // Works only because the handler enabled this button; the set-up leaves it disabled.
    EXPECT_TRUE(UserClick(kComm, kClose));
}

// --- no echo ---------------------------------------------------------------------

TEST_F(CommandTest, TheViewsOwnChangeIsNotEchoedButReachesTheObserverAndTheLogic) {
    // The view already shows what its user did, so the model leaves it out of the dirty list and
    // sends no wake-up. The version still rises and the observer is still called, for those who
    // follow the model by other means.
    const uint32_t version = ControlVersion(kPage, kTimeOut);
    ASSERT_TRUE(UserEditText(kPage, kTimeOut, u"45"));
    EXPECT_TRUE(Drain().empty());
    EXPECT_EQ(wake.calls.load(), 0);
    EXPECT_EQ(ControlVersion(kPage, kTimeOut), version + 1);
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0].control, kTimeOut);
    ASSERT_EQ(commands.size(), 1u);
    EXPECT_EQ(commands[0].text, u"45");

    // The user overwrites a change of the logic not yet drained: the view
    // already shows the result.
    SetControlText(kPage, kTimeOut, u"30");
    SetControlCheck(kPage, kEnable, kChecked);
    // The pending "30" would overwrite what the user sees if it were listed, so the edit removes
    // that entry. The check box below goes the same way.
    ASSERT_TRUE(UserEditText(kPage, kTimeOut, u"50"));
    ASSERT_TRUE(UserSetCheck(kPage, kEnable, kUnchecked));
    ASSERT_TRUE(UserSelect(kComm, kPortList, 1));
    EXPECT_TRUE(Drain().empty());

    // A pending change the user did not overwrite is still listed.
    SetControlCheck(kPage, kEnable, kIndeterminate);
    // An edit clears the entry of its own control and leaves those of the others alone.
    ASSERT_TRUE(UserEditText(kPage, kTimeOut, u"55"));
    const std::vector<DirtyControl> dirty = Drain();
    ASSERT_EQ(dirty.size(), 1u);
    EXPECT_EQ(dirty[0].control, kEnable);
    EXPECT_EQ(dirty[0].changes, kChangedCheck);
}

// The correction is written while the edit is still being handled. The view shows "999" and the
// model holds "255", so this change must be listed although it began with the user.
TEST_F(CommandTest, WhatTheLogicMakesOfTheUsersTextGoesBackToTheView) {
    ASSERT_TRUE(RegisterDialogHandler(
        kPage,
        [](DialogId dialog, int control, UiEvent event, void*) {
            if (event == UiEvent::TextEdited && ControlText(dialog, control) == u"999")
                SetControlText(dialog, control, u"255");
        },
        nullptr));
    ASSERT_TRUE(UserEditText(kPage, kTimeOut, u"999"));
    const std::vector<DirtyControl> dirty = Drain();
    ASSERT_EQ(dirty.size(), 1u);
    EXPECT_EQ(dirty[0].control, kTimeOut);
    EXPECT_EQ(dirty[0].changes, kChangedText);
    EXPECT_EQ(ControlText(kPage, kTimeOut), u"255");
}

// --- message boxes ---------------------------------------------------------------

struct Shown {
    std::string text, caption;
    unsigned style;
    DialogId owner;
    bool operator==(const Shown&) const = default;
};

// Lets a failed comparison print the boxes in readable form.
std::ostream& operator<<(std::ostream& out, const Shown& s) {
    return out << "[" << s.caption << "] " << s.text << " style " << s.style << " owner "
               << s.owner;
}

// The strings are copied during the callback, as UTF-8, so the result can be compared and printed
// after the drain is over.
std::vector<Shown> DrainShown() {
    std::vector<Shown> out;
    DrainNotices(
        [](const char16_t* text, const char16_t* caption, unsigned style, DialogId owner,
           void* context) {
            static_cast<std::vector<Shown>*>(context)->push_back(
                {ToUtf8(text), ToUtf8(caption), style, owner});
        },
        &out);
    return out;
}

int FailIfCalledOffTheUiThread(const char16_t*, const char16_t*, unsigned, DialogId, void*) {
    EXPECT_TRUE(OnUiThread()) << "a modal box on another thread";
    // The answer differs from the IDOK that posted boxes return, so a box that reached this
    // handler by mistake would also show in the answers.
    return IDNO;
}

TEST_F(UiModelTest, ABoxOffTheUiThreadIsPostedAndReturnsAtOnce) {
    SetMessageBoxHandler(FailIfCalledOffTheUiThread, nullptr);
    // Changing the active dialog causes a wake-up of its own. It is drained and the log set to 0,
    // so that what follows comes from the boxes alone.
    SetActiveDialog(kPage);
    Drain();
    wake.calls = 0;
    wake.reasons = 0;
    int answers[3] = {};
    OnOtherThread([&] {
        answers[0] = MessageBox(u"Input/output error", u"ReadFile", MB_OK | MB_ICONINFORMATION);
        answers[1] =
            MessageBoxOwned(kNoDialog, u"Command 166\r\rCommand or parameter not accepted.",
                            u"NAcknowledgment", MB_OK | MB_ICONINFORMATION);
        // The byte E9 is an e with an acute accent in the code page. It comes out of the queue as
        // the two UTF-8 bytes C3 A9, so the text was converted on its way.
        answers[2] = MessageBox8("Caf\xe9", "WriteFile File", MB_OK | MB_ICONINFORMATION);
    });
    EXPECT_EQ(answers[0], IDOK);
    EXPECT_EQ(answers[1], IDOK);
    EXPECT_EQ(answers[2], IDOK);
    EXPECT_EQ(wake.calls.load(), 1);
    EXPECT_EQ(wake.reasons.load(), kWakeNotices);
    const unsigned info = MB_OK | MB_ICONINFORMATION;
    // The owner is kPage where none was named, since that dialog was active, and kNoDialog where
    // the caller asked for no owner.
    EXPECT_EQ(DrainShown(),
              (std::vector<Shown>{{"Input/output error", "ReadFile", info, kPage},
                                  {"Command 166\r\rCommand or parameter not accepted.",
                                   "NAcknowledgment", info, kNoDialog},
                                  {"Caf\xc3\xa9", "WriteFile File", info, kPage}}));
    EXPECT_TRUE(DrainShown().empty());
    EXPECT_TRUE(TakeMessageBoxes().empty());  // the view showed them
}

TEST_F(UiModelTest, TheNoticeQueueKeepsTheOldestAndCountsWhatItDrops) {
    const std::u16string longText(600, u'e');
    OnOtherThread([&] {
        MessageBox(longText.c_str(), u"Long", MB_OK);
        // With the long text this makes kNoticeCapacity + 3 boxes. The long one and the numbers 1
        // to kNoticeCapacity - 1 fill the queue, and the last three are dropped.
        for (size_t i = 1; i < kNoticeCapacity + 3; ++i) {
            const std::u16string n = FromUtf8(std::to_string(i));
            MessageBox(n.c_str(), u"WriteFile 1", MB_OK | MB_ICONINFORMATION);
        }
    });
    EXPECT_EQ(DroppedNotices(), 3u);
    const std::vector<Shown> shown = DrainShown();
    ASSERT_EQ(shown.size(), kNoticeCapacity);
    // The text of 600 units is cut to one less than kNoticeTextUnits, but the box itself is kept.
    EXPECT_EQ(shown[0].text, std::string(kNoticeTextUnits - 1, 'e'));
    EXPECT_EQ(shown[1].text, "1");
    EXPECT_EQ(shown.back().text, std::to_string(kNoticeCapacity - 1));

    // Room again, and a new wake-up for it.
    const int wakes = wake.calls.load();
    OnOtherThread([] { MessageBox(u"again", u"ReadFile", MB_OK); });
    EXPECT_EQ(wake.calls.load(), wakes + 1);
    EXPECT_EQ(DrainShown().size(), 1u);
    // The count of dropped notices is a running total: neither the drain nor the new notice sets
    // it back.
    EXPECT_EQ(DroppedNotices(), 3u);
}

TEST_F(UiModelTest, ABoxOnTheUiThreadIsModalAndAnswers) {
    struct Asked {
        int calls = 0;
        // Starts at a value that differs from kComm, so the check below proves that the handler
        // was given the owner.
        DialogId owner = -1;
    } asked;
    SetMessageBoxHandler(
        [](const char16_t*, const char16_t* caption, unsigned, DialogId owner, void* c) {
            auto* a = static_cast<Asked*>(c);
            ++a->calls;
            a->owner = owner;
            return std::u16string(caption) == u"Baudrate" ? IDNO : IDOK;
        },
        &asked);
    EXPECT_EQ(MessageBox(u"Open the port anyway?", u"Baudrate", MB_YESNO | MB_ICONQUESTION), IDNO);
    EXPECT_EQ(asked.calls, 1);
    EXPECT_EQ(asked.owner, kComm);
    EXPECT_TRUE(DrainShown().empty());

    // Without a view: the script answers the UI thread's boxes, in order
    // with the notices of other threads.
    SetMessageBoxHandler(nullptr, nullptr);
    ScriptMessageBoxAnswer(IDNO);
    EXPECT_EQ(MessageBox(u"Open the port anyway?", u"Baudrate", MB_YESNO | MB_ICONQUESTION), IDNO);
    OnOtherThread([] { MessageBox(u"Input/output error", u"ReadFile", MB_OK); });
    EXPECT_EQ(MessageBoxOwned(kPage, u"Range 0-255 s", u"DGPS TimeOut", MB_OK), IDOK);
    // The box answered by the handler is missing from the record, which holds the three raised
    // after the handler was removed. The posted flag tells the one from the other thread apart.
    const std::vector<RecordedMessageBox> boxes = TakeMessageBoxes();
    ASSERT_EQ(boxes.size(), 3u);
    EXPECT_EQ(boxes[0].caption, u"Baudrate");
    EXPECT_FALSE(boxes[0].posted);
    EXPECT_EQ(boxes[0].owner, kComm);
    EXPECT_EQ(boxes[1].caption, u"ReadFile");
    EXPECT_TRUE(boxes[1].posted);
    EXPECT_EQ(boxes[2].caption, u"DGPS TimeOut");
    EXPECT_FALSE(boxes[2].posted);
    EXPECT_EQ(boxes[2].owner, kPage);
    EXPECT_EQ(asked.calls, 1);
}

// Does without the fixture, whose set-up would name the UI thread before the first check.
TEST(UiThread, NamedAtStartUpElseTakenByTheFirstDialogOrView) {
    ResetAllModules();
    // No UI thread yet: no view can be waiting, every thread answers as one.
    bool onUi = false;
    OnOtherThread([&] { onUi = OnUiThread(); });
    EXPECT_TRUE(onUi);
    OnOtherThread([] { MessageBox(u"x", u"ReadFile", MB_OK); });
    EXPECT_FALSE(TakeMessageBoxes().at(0).posted);

    // The first thread that opens a dialog takes the role; others do not.
    OnOtherThread([] { OpenDialog(kComm, u"Communication", nullptr, 0); });
    EXPECT_FALSE(OnUiThread());
    OpenDialog(kPage, u"DGPS Source", nullptr, 0);
    EXPECT_FALSE(OnUiThread());
    MessageBox(u"x", u"ReadFile", MB_OK);
    EXPECT_TRUE(TakeMessageBoxes().at(0).posted);

    // Named explicitly, it moves.
    SetUiThread();
    EXPECT_TRUE(OnUiThread());
    OnOtherThread([&] { onUi = OnUiThread(); });
    EXPECT_FALSE(onUi);

    // Installing a view's handler takes it too, when nobody has it.
    ResetAllModules();
    OnOtherThread([] { SetMessageBoxHandler(FailIfCalledOffTheUiThread, nullptr); });
    EXPECT_FALSE(OnUiThread());
    ResetAllModules();
}

}  // namespace

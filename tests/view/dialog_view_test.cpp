// The generic dialog view against dialog 165's template and a template with
// every kind and style: widgets from the model's controls, the model into the
// widgets and the user's acts into the model (each without an echo), busy
// dialogs, timers, notices, modal boxes and the save-file dialog.
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QtTest/QTest>
#include <atomic>
#include <cmath>
#include <thread>
#include <utility>
#include <vector>

#include "platform/text.h"
#include "platform/ui.h"
#include "resources/comm_dialog.h"
#include "resources/resource_ids.h"
#include "serial/comm_dialog.h"
#include "view_test_support.h"

using namespace trelvix;
using namespace platform;
using viewtest::Spin;

namespace {

// --- a dialog with every kind and style ------------------------------------------

constexpr int kTestDialog = 9000;
// The ids must stay distinct, because the events and the widget lookup tell controls apart by id
// alone. Labels that no test addresses carry -1 in the table instead. The timer tests use 77 and
// 78, which lie outside this range, since a timer's number arrives in the same field as a control
// id.
constexpr int kCentredLabel = 9001, kRightLabel = 9002, kEdit = 9003, kMultiEdit = 9004,
              kStatistics = 9005, kDefaultButton = 9006, kButton = 9007, kThreeState = 9008,
              kTextLeftCheck = 9009, kRadioA = 9010, kRadioB = 9011, kRadioC = 9012, kRadioD = 9013,
              kRadioE = 9014, kDropDown = 9015, kComboEdit = 9016, kList = 9017, kGroup = 9018,
              kIcon = 9019, kDisabledEdit = 9020;

// Each row gives id, kind, text, enabled, x, y, width and height in dialog units, then style flags
// if there are some. The order of the rows matters: the two labels with id -1 can be reached only
// as rows 1 and 2, and kStyleGroupStart on A and D splits the radio buttons into A, B, C and D, E.
const ControlSpec kTestControls[] = {
    {kGroup, ControlKind::Group, u"Frame", true, 2, 2, 196, 150},
    {-1, ControlKind::Label, u"First", true, 6, 10, 40, 10},
    {-1, ControlKind::Label, u"Second && more", true, 50, 10, 60, 10},
    {kCentredLabel, ControlKind::Label, u"Centred", true, 6, 22, 90, 10, kStyleCentered},
    {kRightLabel, ControlKind::Label, u"Right", true, 100, 22, 66, 10, kStyleRightAligned},
    {kEdit, ControlKind::Edit, nullptr, true, 6, 34, 90, 12},
    {kDisabledEdit, ControlKind::Edit, u"off", false, 100, 34, 90, 12},
    {kMultiEdit, ControlKind::Edit, nullptr, true, 6, 48, 90, 30, kStyleMultiLine},
    {kStatistics, ControlKind::Edit, nullptr, true, 100, 48, 90, 30,
     kStyleMultiLine | kStyleReadOnly},
    {kDefaultButton, ControlKind::Button, u"Go", true, 6, 80, 40, 14, kStyleDefaultButton},
    {kButton, ControlKind::Button, u"Arm", true, 50, 80, 40, 14},
    {kThreeState, ControlKind::CheckBox, u"Three", true, 100, 80, 60, 10, kStyleThreeState},
    {kTextLeftCheck, ControlKind::CheckBox, u"Left", true, 100, 92, 60, 10, kStyleTextLeft},
    {kRadioA, ControlKind::RadioButton, u"A", true, 6, 96, 30, 10, kStyleGroupStart},
    {kRadioB, ControlKind::RadioButton, u"B", true, 36, 96, 30, 10},
    {kRadioC, ControlKind::RadioButton, u"C", true, 66, 96, 30, 10},
    {kRadioD, ControlKind::RadioButton, u"D", true, 6, 108, 30, 10, kStyleGroupStart},
    {kRadioE, ControlKind::RadioButton, u"E", true, 36, 108, 30, 10},
    {kDropDown, ControlKind::ComboBox, nullptr, true, 6, 120, 60, 60, kStyleDropDownList},
    {kComboEdit, ControlKind::ComboBox, nullptr, true, 70, 120, 60, 60, kStyleComboEdit},
    {kList, ControlKind::ListBox, nullptr, true, 134, 104, 60, 40},
    {kIcon, ControlKind::Icon, nullptr, true, 170, 6, 21, 20},
};
// 200 by 156 dialog units. The template holds the table and its length, so a row added to the
// table is counted without a change here.
const DialogTemplate kTestTemplate{kTestDialog, u"Every Kind", 200,
                                   156,         kTestControls, std::size(kTestControls)};

// One call of the logic's handler. For a Timer event the control field holds the timer's number,
// and for Closing it holds 0. The equality lets whole sequences be compared, so that an extra or
// misplaced event fails a test.
struct Event {
    int control;
    UiEvent event;
    bool operator==(const Event&) const = default;
};

// Global because the handler is a plain function and is registered without a context pointer.
// SetUp empties it, and a test that looks at one phase only clears it again first.
std::vector<Event> gEvents;
// While true, the handler records Closing but leaves the dialog open, as a logic does that turns
// the user down.
bool gRefuseClose = false;

// The test dialog's logic: records every event; "Arm" arms timer 77, Closing
// closes unless refused.
void HandleTestDialog(DialogId dialog, int control, UiEvent event, void*) {
    // Recorded before anything is decided, so a refused Closing is seen in the list as well.
    gEvents.push_back({control, event});
    if (event == UiEvent::Clicked && control == kButton) StartTimer(dialog, 77, 5);
    if (event == UiEvent::Closing && !gRefuseClose) {
        // The active dialog is given up before the close, so the model is not left naming a dialog
        // that is no longer open. Another dialog that is active is left alone.
        if (ActiveDialog() == dialog) SetActiveDialog(kNoDialog);
        CloseDialog(dialog);
    }
}

// Joins the two sides under test: the model, driven by the platform functions with kTestDialog,
// and the view, whose widgets are found through the base fixture. Tests change one side and look
// at the other.
class DialogViewTest : public viewtest::ViewTest {
  protected:
    // The base class sets up first. The template is then given to the view, which builds a dialog
    // from its id alone, and the handler is registered before a test can open the dialog and cause
    // events.
    void SetUp() override {
        viewtest::ViewTest::SetUp();
        gEvents.clear();
        gRefuseClose = false;
        view::DialogView::AddTemplate(kTestTemplate);
        RegisterDialogHandler(kTestDialog, HandleTestDialog, nullptr);
    }

    // Opens the dialog in the model and runs the event loop until the view has built its window. A
    // timeout is reported by EXPECT, since ASSERT cannot leave a function that returns a value,
    // and the result is then null; callers that use the pointer need to allow for that.
    view::DialogView* OpenTestDialog() {
        OpenDialogFromTemplate(kTestTemplate);
        SetActiveDialog(kTestDialog);
        EXPECT_TRUE(Spin([&] { return dialog(kTestDialog) != nullptr; }));
        return dialog(kTestDialog);
    }

    // Finds the widget by control id and gives null if it is of another class, which is how the
    // tests check kind against widget. The dialog must be on the screen, because the lookup goes
    // through the view's current window on each call.
    template <typename T>
    T* Widget(int control) const {
        return qobject_cast<T*>(dialog(kTestDialog)->controlWidget(control));
    }
};

// --- building ------------------------------------------------------------------------

TEST_F(DialogViewTest, EachControlBecomesItsWidgetAtItsPlace) {
    view::DialogView* d = OpenTestDialog();
    // The rest reads through this pointer, so a dialog that never appeared has to end the test
    // here.
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->windowTitle(), "Every Kind");
    EXPECT_EQ(d->parentWidget(), main());
    // Window modality blocks the main window, which is the parent, while the dialog itself takes
    // input.
    EXPECT_EQ(d->windowModality(), Qt::WindowModal);
    EXPECT_TRUE(d->isVisible());
    ASSERT_EQ(d->controlCount(), std::size(kTestControls));

    // Kind and style -> widget.
    EXPECT_NE(Widget<QGroupBox>(kGroup), nullptr);
    EXPECT_EQ(Widget<QGroupBox>(kGroup)->title(), "Frame");
    // A label's alignment also carries a vertical flag, so only the horizontal part is compared.
    EXPECT_EQ(Widget<QLabel>(kCentredLabel)->alignment() & Qt::AlignHorizontal_Mask,
              Qt::AlignHCenter);
    EXPECT_EQ(Widget<QLabel>(kRightLabel)->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignRight);
    ASSERT_NE(Widget<QLineEdit>(kEdit), nullptr);
    EXPECT_FALSE(Widget<QLineEdit>(kEdit)->isReadOnly());
    EXPECT_FALSE(Widget<QLineEdit>(kDisabledEdit)->isEnabled());
    EXPECT_EQ(Widget<QLineEdit>(kDisabledEdit)->text(), "off");
    ASSERT_NE(Widget<QPlainTextEdit>(kMultiEdit), nullptr);
    EXPECT_FALSE(Widget<QPlainTextEdit>(kMultiEdit)->isReadOnly());
    EXPECT_TRUE(Widget<QPlainTextEdit>(kStatistics)->isReadOnly());
    EXPECT_TRUE(Widget<QPushButton>(kDefaultButton)->isDefault());
    EXPECT_FALSE(Widget<QPushButton>(kButton)->isDefault());
    EXPECT_FALSE(d->okButton()->isDefault());  // Enter presses "Go"
    EXPECT_TRUE(Widget<QCheckBox>(kThreeState)->isTristate());
    EXPECT_FALSE(Widget<QCheckBox>(kTextLeftCheck)->isTristate());
    EXPECT_EQ(Widget<QCheckBox>(kTextLeftCheck)->layoutDirection(), Qt::RightToLeft);
    EXPECT_NE(Widget<QRadioButton>(kRadioA), nullptr);
    // The drop-down list and the combo box with an edit field are the same Qt class; the style
    // decides only whether text can be typed.
    EXPECT_FALSE(Widget<QComboBox>(kDropDown)->isEditable());
    EXPECT_TRUE(Widget<QComboBox>(kComboEdit)->isEditable());
    EXPECT_NE(Widget<QListWidget>(kList), nullptr);
    ASSERT_NE(Widget<QLabel>(kIcon), nullptr);
    EXPECT_FALSE(Widget<QLabel>(kIcon)->pixmap().isNull());

    // Texts nobody addresses come from the template, each its own.
    EXPECT_EQ(qobject_cast<QLabel*>(d->controlWidgetAt(1))->text(), "First");
    // The template writes "&&" for one visible ampersand, and the label holds the text already
    // reduced. It is reached by its row, because it shares the id -1 with the row before.
    EXPECT_EQ(qobject_cast<QLabel*>(d->controlWidgetAt(2))->text(), "Second & more");

    // Places in dialog units: x * average character width / 4, y * height / 8.
    const QFontMetrics metrics(d->font());
    const double average = d->averageCharWidth();
    // The average is the width of the 52 letters divided by 52 and rounded up. If they take 365
    // pixels, 365 / 52.0 is 7.02 and the average becomes 8. Dividing by 52.0 keeps the fraction,
    // which integer division would drop before the rounding.
    EXPECT_EQ(average, std::ceil(metrics.horizontalAdvance(QStringLiteral(
                                     "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz")) /
                                 52.0));
    for (size_t i = 0; i < d->controlCount(); ++i) {
        const ControlSpec& spec = kTestControls[i];
        SCOPED_TRACE(spec.id);
        const QRect place = d->controlWidgetAt(i)->geometry();
        // One pixel of tolerance leaves room for rounding. With an average width of 8 and a font
        // height of 16, the list at 134, 104 belongs at x = 134 * 8 / 4 = 268 and y = 104 * 16 / 8
        // = 208.
        EXPECT_NEAR(place.x(), spec.x * average / 4.0, 1.0);
        EXPECT_NEAR(place.y(), spec.y * metrics.height() / 8.0, 1.0);
        EXPECT_NEAR(place.width(), spec.w * average / 4.0, 1.0);
        // A combo box's template height does not describe the closed box, as it makes room for the
        // opened list. The two here start at y 120 and are 60 high, which would end at 180 in a
        // dialog only 156 high.
        if (spec.kind != ControlKind::ComboBox) {
            EXPECT_NEAR(place.height(), spec.h * metrics.height() / 8.0, 1.0);
        }
    }
}

TEST_F(DialogViewTest, DialogUnitsGrowWithTheFont) {
    OpenTestDialog();
    // The list stands at x 134, far to the right, so that a pixel lost to rounding hardly changes
    // the ratio.
    const int small = dialog(kTestDialog)->controlWidget(kList)->x();
    ASSERT_GT(small, 0);
    const QFont before = QApplication::font();
    QFont big = before;
    big.setPointSizeF(before.pointSizeF() * 2);
    // The doubled font is in force only while the second view is built. It is put back before the
    // checks, so a failing check cannot leave it set for the tests that follow.
    QApplication::setFont(big);
    // Built directly from the dialog's id, beside the window that the fixture opened, so both
    // sizes exist at once. It is a local object and leaves its parent when the test ends.
    view::DialogView bigger(kTestDialog, main());
    QApplication::setFont(before);
    // Asks for more than one and a half times, not exactly twice, because glyph widths and line
    // heights are rounded and need not double. From 268 pixels the list has to move past 402,
    // where an exact doubling would give 536.
    EXPECT_GT(bigger.controlWidget(kList)->x(), small * 3 / 2);
    EXPECT_GT(bigger.unitsToY(100), dialog(kTestDialog)->unitsToY(100) * 3 / 2);
}

// --- model -> widget -------------------------------------------------------------------

TEST_F(DialogViewTest, TheModelsChangesReachTheWidgetsAndNothingComesBack) {
    OpenTestDialog();
    SetControlText(kTestDialog, kEdit, u"abc");
    // Mixes a lone "\r" with "\r\n" on purpose: each of them must become one line break, so the
    // widget shows three lines with no empty one between.
    SetControlText(kTestDialog, kStatistics, u"Messages 1\rBytes 2\r\nBad 3");
    for (const char16_t* item : {u"one", u"two", u"three"}) {
        AddControlItem(kTestDialog, kDropDown, item);
        AddControlItem(kTestDialog, kComboEdit, item);
        AddControlItem(kTestDialog, kList, item);
    }
    SetControlSelection(kTestDialog, kDropDown, 1);
    // The text is none of the three items, so the box can show it only if the edit field is filled
    // from the text and not from a selection.
    SetControlText(kTestDialog, kComboEdit, u"typed");
    SetControlSelection(kTestDialog, kList, 2);
    SetControlCheck(kTestDialog, kThreeState, kIndeterminate);
    SetControlCheck(kTestDialog, kTextLeftCheck, kChecked);
    SetControlCheck(kTestDialog, kRadioB, kChecked);
    EnableControl(kTestDialog, kButton, false);
    SetControlText(kTestDialog, kRightLabel, u"Now && then");
    // Taken after the last write and before the widgets are filled. If filling a widget made its
    // change signal write to the model, a version would differ from this list later on.
    std::vector<uint32_t> versions;
    for (const ControlSpec& c : kTestControls)
        versions.push_back(ControlVersion(kTestDialog, c.id));

    ASSERT_TRUE(Spin([&] { return Widget<QLineEdit>(kEdit)->text() == "abc"; }));
    // Waiting for the edit's text shows only that this one change has arrived; the explicit pump
    // has the others taken in before they are checked.
    view->pumpModel();
    EXPECT_EQ(Widget<QPlainTextEdit>(kStatistics)->toPlainText(), "Messages 1\nBytes 2\nBad 3");
    EXPECT_EQ(Widget<QComboBox>(kDropDown)->count(), 3);
    EXPECT_EQ(Widget<QComboBox>(kDropDown)->currentIndex(), 1);
    EXPECT_EQ(Widget<QComboBox>(kDropDown)->currentText(), "two");
    EXPECT_EQ(Widget<QComboBox>(kComboEdit)->currentText(), "typed");
    EXPECT_EQ(Widget<QListWidget>(kList)->count(), 3);
    EXPECT_EQ(Widget<QListWidget>(kList)->currentRow(), 2);
    EXPECT_EQ(Widget<QCheckBox>(kThreeState)->checkState(), Qt::PartiallyChecked);
    EXPECT_EQ(Widget<QCheckBox>(kTextLeftCheck)->checkState(), Qt::Checked);
    // Only B was written, so A being off shows that the view did not fall back on the first button
    // of the group.
    EXPECT_TRUE(Widget<QRadioButton>(kRadioB)->isChecked());
    EXPECT_FALSE(Widget<QRadioButton>(kRadioA)->isChecked());
    EXPECT_FALSE(Widget<QPushButton>(kButton)->isEnabled());
    EXPECT_EQ(Widget<QLabel>(kRightLabel)->text(), "Now & then");

    // Nothing went back: no event reached the logic and no control changed
    // again.
    EXPECT_TRUE(gEvents.empty());
    for (size_t i = 0; i < std::size(kTestControls); ++i)
        EXPECT_EQ(ControlVersion(kTestDialog, kTestControls[i].id), versions[i]) << i;

    // A selection taken away empties the box.
    SetControlSelection(kTestDialog, kDropDown, -1);
    // An index of -1 means no selection, in the model as in Qt's combo box.
    ASSERT_TRUE(Spin([&] { return Widget<QComboBox>(kDropDown)->currentIndex() == -1; }));
    EXPECT_EQ(Widget<QComboBox>(kDropDown)->currentText(), "");
}

// --- widget -> model -----------------------------------------------------------------------

TEST_F(DialogViewTest, TheUsersActsReachTheModelAndTheLogicWithoutAnEcho) {
    OpenTestDialog();
    for (const char16_t* item : {u"one", u"two", u"three"}) {
        AddControlItem(kTestDialog, kDropDown, item);
        AddControlItem(kTestDialog, kList, item);
    }
    // Both lists start on row 0, so that one press of the Down key later has a definite result,
    // row 1.
    SetControlSelection(kTestDialog, kDropDown, 0);
    SetControlSelection(kTestDialog, kList, 0);
    // Puts the items into the widgets before keys are sent to them. It also takes in the changes
    // made so far, so the count at the end of the test concerns only what the user did.
    view->pumpModel();

    QTest::keyClicks(Widget<QLineEdit>(kEdit), "xy");
    EXPECT_EQ(ToUtf8(ControlText(kTestDialog, kEdit)), "xy");
    QTest::keyClick(Widget<QPlainTextEdit>(kMultiEdit), Qt::Key_A);
    QTest::keyClick(Widget<QPlainTextEdit>(kMultiEdit), Qt::Key_Return);
    QTest::keyClick(Widget<QPlainTextEdit>(kMultiEdit), Qt::Key_B);
    // The logic sees the Return key as "\r\n", although the text widget itself keeps a plain line
    // break.
    EXPECT_EQ(ToUtf8(ControlText(kTestDialog, kMultiEdit)), "a\r\nb");
    QTest::mouseClick(Widget<QPushButton>(kDefaultButton), Qt::LeftButton);
    // On the box itself (a click right of the text misses it).
    QTest::mouseClick(Widget<QCheckBox>(kThreeState), Qt::LeftButton, {},
                      QPoint(4, Widget<QCheckBox>(kThreeState)->height() / 2));
    // The expected value follows the state the widget shows after the click, so the test does not
    // depend on the order in which Qt steps through three states. An unchanged box would still
    // fail, since only the two checked states are accepted.
    EXPECT_EQ(GetControlCheck(kTestDialog, kThreeState),
              Widget<QCheckBox>(kThreeState)->checkState() == Qt::PartiallyChecked ? kIndeterminate
                                                                                   : kChecked);
    QTest::keyClick(Widget<QComboBox>(kDropDown), Qt::Key_Down);
    EXPECT_EQ(GetControlSelection(kTestDialog, kDropDown), 1);
    EXPECT_EQ(ToUtf8(ControlText(kTestDialog, kDropDown)), "two");
    QTest::keyClick(Widget<QListWidget>(kList), Qt::Key_Down);
    EXPECT_EQ(GetControlSelection(kTestDialog, kList), 1);

    // One event for each key: two for "xy", three for A, Return and B, then one for each of the
    // four remaining acts, nine in all and in the order of the acts. Comparing the whole list also
    // catches a widget that reports one act twice.
    std::vector<Event> expected{{kEdit, UiEvent::TextEdited}, {kEdit, UiEvent::TextEdited}};
    for (int i = 0; i < 3; ++i) expected.push_back({kMultiEdit, UiEvent::TextEdited});
    expected.push_back({kDefaultButton, UiEvent::Clicked});
    expected.push_back({kThreeState, UiEvent::CheckChanged});
    expected.push_back({kDropDown, UiEvent::SelectionChanged});
    expected.push_back({kList, UiEvent::SelectionChanged});
    EXPECT_EQ(gEvents, expected);

    // The model does not hand the user's own changes back to the view.
    size_t listed = 0;
    // The callback has no captures and counts through the pointer handed over with it. A change
    // listed here would be written into the widget again, which could disturb the cursor or the
    // text while the user is typing.
    DrainDirtyControls([](const DirtyControl&, void* n) { ++*static_cast<size_t*>(n); }, &listed);
    EXPECT_EQ(listed, 0u);
}

TEST_F(DialogViewTest, ARadioButtonClickedIsTheOnlyOneOnInItsGroup) {
    OpenTestDialog();
    // Each group gets a button that is on, A in the first and D in the second. The click on C must
    // then turn off A and leave D as it was.
    SetControlCheck(kTestDialog, kRadioA, kChecked);
    SetControlCheck(kTestDialog, kRadioD, kChecked);
    view->pumpModel();
    QTest::mouseClick(Widget<QRadioButton>(kRadioC), Qt::LeftButton, {},
                      QPoint(4, Widget<QRadioButton>(kRadioC)->height() / 2));

    EXPECT_EQ(GetControlCheck(kTestDialog, kRadioA), kUnchecked);
    EXPECT_EQ(GetControlCheck(kTestDialog, kRadioB), kUnchecked);
    EXPECT_EQ(GetControlCheck(kTestDialog, kRadioC), kChecked);
    EXPECT_EQ(GetControlCheck(kTestDialog, kRadioD), kChecked);  // another group
    EXPECT_FALSE(Widget<QRadioButton>(kRadioA)->isChecked());
    EXPECT_TRUE(Widget<QRadioButton>(kRadioC)->isChecked());
    EXPECT_TRUE(Widget<QRadioButton>(kRadioD)->isChecked());
    // The clicked one is heard of last.
    ASSERT_FALSE(gEvents.empty());
    // Hearing of C last means that the turning off of A has been reported by then, so logic that
    // acts on the newly chosen button is not called for the old one afterwards.
    EXPECT_EQ(gEvents.back(), (Event{kRadioC, UiEvent::CheckChanged}));
    // A goes off once and is reported once. B was off before and stays off, so it has nothing to
    // report.
    EXPECT_EQ(std::count(gEvents.begin(), gEvents.end(), Event{kRadioA, UiEvent::CheckChanged}), 1);

    // Clicked again, it stays on.
    QTest::mouseClick(Widget<QRadioButton>(kRadioC), Qt::LeftButton, {},
                      QPoint(4, Widget<QRadioButton>(kRadioC)->height() / 2));
    EXPECT_EQ(GetControlCheck(kTestDialog, kRadioC), kChecked);
    EXPECT_TRUE(Widget<QRadioButton>(kRadioC)->isChecked());
}

// --- closing and busy dialogs ------------------------------------------------------------

TEST_F(DialogViewTest, OkEscapeAndTheCloseButtonAskTheLogicWhichDecides) {
    enum class How { Ok, Escape, CloseButton };
    // Each round opens the dialog afresh, because the round before ended with the model closing
    // it.
    for (How how : {How::Ok, How::Escape, How::CloseButton}) {
        SCOPED_TRACE(static_cast<int>(how));
        gEvents.clear();
        view::DialogView* d = OpenTestDialog();
        ASSERT_NE(d, nullptr);
        auto ask = [&] {
            if (how == How::Ok) QTest::mouseClick(d->okButton(), Qt::LeftButton);
            if (how == How::Escape) QTest::keyClick(d, Qt::Key_Escape);
            // Stands for the title bar's button: Qt turns close() into the same close event.
            if (how == How::CloseButton) d->close();
        };
        // Refused: the dialog stays, on the screen as in the model.
        gRefuseClose = true;
        ask();
        // Whichever way the user asks, the logic hears one Closing with control 0 and cannot tell
        // the ways apart.
        EXPECT_EQ(gEvents, (std::vector<Event>{{0, UiEvent::Closing}}));
        // Gives the view its chance to take the window down, so that finding the same pointer and
        // a visible window afterwards means something.
        view->pumpModel();
        EXPECT_TRUE(DialogIsOpen(kTestDialog));
        EXPECT_EQ(dialog(kTestDialog), d);
        EXPECT_TRUE(d->isVisible());
        // Agreed: the model closes it, and then the window goes.
        gRefuseClose = false;
        ask();
        // Checked without waiting, because the handler closes the dialog in the model during the
        // act itself. The window follows through the event loop, and after that the pointer d must
        // not be used.
        EXPECT_FALSE(DialogIsOpen(kTestDialog));
        ASSERT_TRUE(Spin([&] { return dialog(kTestDialog) == nullptr; }));
    }
}

TEST_F(DialogViewTest, ABusyDialogShowsChangesButTakesNoInputAndStaysOpen) {
    view::DialogView* d = OpenTestDialog();
    SetDialogBusy(kTestDialog, true);
    // The busy state is set in the model and reaches the widgets through the event loop, so the
    // test waits for the OK button before it tries any input.
    ASSERT_TRUE(Spin([&] { return !d->okButton()->isEnabled(); }));
    EXPECT_FALSE(Widget<QLineEdit>(kEdit)->isEnabled());
    EXPECT_FALSE(Widget<QPushButton>(kDefaultButton)->isEnabled());
    QTest::mouseClick(Widget<QPushButton>(kDefaultButton), Qt::LeftButton);
    QTest::keyClick(d, Qt::Key_Escape);
    d->close();
    view->pumpModel();
    // Neither the click, nor Escape, nor the close request came as far as the logic. The view
    // holds them back itself, so the logic is not even asked while the dialog is busy.
    EXPECT_TRUE(gEvents.empty());
    EXPECT_TRUE(DialogIsOpen(kTestDialog));
    EXPECT_TRUE(d->isVisible());
    // It goes on showing what the logic writes.
    SetControlText(kTestDialog, kStatistics, u"Searching");
    ASSERT_TRUE(
        Spin([&] { return Widget<QPlainTextEdit>(kStatistics)->toPlainText() == "Searching"; }));

    // Not busy: input again, a control disabled before stays disabled.
    SetDialogBusy(kTestDialog, false);
    ASSERT_TRUE(Spin([&] { return d->okButton()->isEnabled(); }));
    EXPECT_TRUE(Widget<QLineEdit>(kEdit)->isEnabled());
    // This edit is off in the template. Coming out of the busy state has to restore each control's
    // own enabled state and not simply turn everything on.
    EXPECT_FALSE(Widget<QLineEdit>(kDisabledEdit)->isEnabled());
    QTest::keyClick(d, Qt::Key_Escape);
    ASSERT_TRUE(Spin([&] { return dialog(kTestDialog) == nullptr; }));
}

// --- timers --------------------------------------------------------------------------------

TEST_F(DialogViewTest, TimersTheLogicArmsFireThroughTheEventLoop) {
    OpenTestDialog();
    // The click goes through the handler, which arms timer 77 for 5 milliseconds, so the timer
    // starts from inside an event as it would in real logic.
    QTest::mouseClick(Widget<QPushButton>(kButton), Qt::LeftButton);
    EXPECT_TRUE(TimerArmed(kTestDialog, 77));
    // The click is already in the list, so the condition looks at the last event and not merely
    // for a list that is not empty.
    ASSERT_TRUE(Spin([&] { return !gEvents.empty() && gEvents.back().event == UiEvent::Timer; }));
    EXPECT_EQ(gEvents.back().control, 77);
    // A timer fires once. It is no longer armed after its event, and logic that wants another has
    // to start it again.
    EXPECT_FALSE(TimerArmed(kTestDialog, 77));

    // A busy dialog still gets its timers.
    SetDialogBusy(kTestDialog, true);
    // Without this the earlier events would satisfy the wait below at once.
    gEvents.clear();
    ASSERT_TRUE(StartTimer(kTestDialog, 78, 1));
    ASSERT_TRUE(Spin([&] { return !gEvents.empty(); }));
    EXPECT_EQ(gEvents, (std::vector<Event>{{78, UiEvent::Timer}}));
}

// --- notices and modal boxes ------------------------------------------------------------

TEST_F(DialogViewTest, NoticesFromAnotherThreadShowOneAfterAnotherOverTheirOwner) {
    view::DialogView* d = OpenTestDialog();
    // The reader thread raises three boxes and goes on at once.
    std::thread reader([] {
        MessageBoxOwned(kTestDialog, u"First\rline two", u"ReadFile", MB_OK | MB_ICONINFORMATION);
        MessageBoxOwned(kTestDialog, u"Second", u"WriteFile File", MB_OK | MB_ICONEXCLAMATION);
        MessageBoxOwned(kNoDialog, u"Third", u"PortWrite", MB_OK);
    });
    // The UI thread is held here and cannot show or answer a box. The join therefore returns only
    // because raising a notice does not wait for the answer.
    reader.join();

    // The properties are copied while a box is up, since it is replaced once it has been answered
    // and its pointer cannot be relied on after that.
    struct Shown {
        QString text, caption;
        QMessageBox::Icon icon;
        QWidget* owner;
    };
    std::vector<Shown> shown;
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(Spin([&] { return view->currentNotice() != nullptr; })) << i;
        QMessageBox* box = view->currentNotice();
        shown.push_back({box->text(), box->windowTitle(), box->icon(), box->parentWidget()});
        // One at a time.
        int visible = 0;
        // Counts message boxes among the visible top-level windows, so a second box opened behind
        // the current one would be noticed too.
        for (QWidget* w : QApplication::topLevelWidgets())
            visible += qobject_cast<QMessageBox*>(w) != nullptr && w->isVisible() ? 1 : 0;
        EXPECT_EQ(visible, 1);
        box->button(QMessageBox::Ok)->click();
        // Ends when the next notice takes over or, after the third, when there is none.
        ASSERT_TRUE(Spin([&] { return view->currentNotice() != box; }));
    }
    ASSERT_EQ(shown.size(), 3u);
    // The carriage return in the notice's text becomes a line break, as it does in the text
    // controls.
    EXPECT_EQ(shown[0].text, "First\nline two");
    EXPECT_EQ(shown[0].caption, "ReadFile");
    EXPECT_EQ(shown[0].icon, QMessageBox::Information);
    EXPECT_EQ(shown[0].owner, d);
    EXPECT_EQ(shown[1].text, "Second");
    EXPECT_EQ(shown[1].icon, QMessageBox::Warning);
    EXPECT_EQ(shown[2].caption, "PortWrite");
    // A notice raised without a dialog belongs to the main window.
    EXPECT_EQ(shown[2].owner, main());
    EXPECT_EQ(view->noticesShown(), 3u);
    view->pumpModel();
    EXPECT_EQ(view->currentNotice(), nullptr);
}

TEST_F(DialogViewTest, ANoticeWhoseOwnerClosesMakesWayForTheNext) {
    OpenTestDialog();
    std::thread reader([] {
        MessageBoxOwned(kTestDialog, u"First", u"ReadFile", MB_OK);
        MessageBoxOwned(kTestDialog, u"Second", u"ReadFile", MB_OK);
    });
    reader.join();
    ASSERT_TRUE(Spin([&] { return view->currentNotice() != nullptr; }));
    EXPECT_EQ(view->currentNotice()->text(), "First");
    // The dialog closes under its notice: the box goes with it, unanswered.
    SendCommand(kTestDialog, 0, UiEvent::Closing);
    ASSERT_TRUE(Spin([&] {
        // Tests the pointer again on each turn, because there may be no current notice for a
        // moment between the two.
        return view->currentNotice() != nullptr && view->currentNotice()->text() == "Second";
    }));
    EXPECT_EQ(view->currentNotice()->parentWidget(), main());  // its owner is gone
}

TEST_F(DialogViewTest, ABoxOnTheUiThreadIsModalAndReturnsTheAnswer) {
    // The user clicks a button (press) or answers with a key (Enter presses
    // the default button, Escape the second one).
    struct Case {
        // One way of answering a box. With press set to NoButton the key is sent instead;
        // otherwise the key is not used.
        unsigned style;
        QMessageBox::StandardButton press;
        Qt::Key key;
        int answer;
        QMessageBox::Icon icon;
        QMessageBox::StandardButtons buttons;
    };
    const auto yesNo = QMessageBox::Yes | QMessageBox::No;
    const auto okCancel = QMessageBox::Ok | QMessageBox::Cancel;
    const auto ok = QMessageBox::StandardButtons(QMessageBox::Ok);
    // The second button, Cancel, is the default here, so Enter must give IDCANCEL and not IDOK.
    const unsigned warning = MB_OKCANCEL | MB_ICONEXCLAMATION | MB_DEFBUTTON2;
    // The Enter rows differ only in the default button: with MB_YESNO it gives IDYES, and with
    // MB_DEFBUTTON2 added it gives IDNO. Escape on a box with nothing but OK still returns IDOK,
    // since there is no other answer to give.
    const Case cases[] = {
        {MB_YESNO | MB_ICONQUESTION, QMessageBox::No, Qt::Key_unknown, IDNO, QMessageBox::Question,
         yesNo},
        {MB_YESNO | MB_ICONQUESTION, QMessageBox::Yes, Qt::Key_unknown, IDYES,
         QMessageBox::Question, yesNo},
        {MB_YESNO | MB_ICONQUESTION, QMessageBox::NoButton, Qt::Key_Return, IDYES,
         QMessageBox::Question, yesNo},
        {MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2, QMessageBox::NoButton, Qt::Key_Return, IDNO,
         QMessageBox::Question, yesNo},
        {MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2, QMessageBox::Yes, Qt::Key_unknown, IDYES,
         QMessageBox::Question, yesNo},
        {MB_OK | MB_ICONINFORMATION, QMessageBox::Ok, Qt::Key_unknown, IDOK,
         QMessageBox::Information, ok},
        {MB_OK | MB_ICONINFORMATION, QMessageBox::NoButton, Qt::Key_Escape, IDOK,
         QMessageBox::Information, ok},
        {warning, QMessageBox::NoButton, Qt::Key_Return, IDCANCEL, QMessageBox::Warning, okCancel},
        {warning, QMessageBox::NoButton, Qt::Key_Escape, IDCANCEL, QMessageBox::Warning, okCancel},
        {warning, QMessageBox::Cancel, Qt::Key_unknown, IDCANCEL, QMessageBox::Warning, okCancel},
        {warning, QMessageBox::Ok, Qt::Key_unknown, IDOK, QMessageBox::Warning, okCancel},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "style " << c.style << " press " << c.press << " key " << c.key);
        QString text, caption;
        // Starts as an icon that no case expects, so a callback that did not run cannot pass for a
        // match.
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        QMessageBox::StandardButtons buttons;
        // Has to be set up before the call, which does not return until the box is answered. The
        // callback runs inside that call, reads the box while it exists and then answers it.
        viewtest::WhenShown<QMessageBox>([&](QMessageBox* box) {
            text = box->text();
            caption = box->windowTitle();
            icon = box->icon();
            buttons = box->standardButtons();
            if (c.press != QMessageBox::NoButton)
                box->button(c.press)->click();
            else
                QTest::keyClick(box, c.key);
        });
        EXPECT_EQ(MessageBox(u"Replace the file?", u"Raw Log", c.style), c.answer);
        EXPECT_EQ(text, "Replace the file?");
        EXPECT_EQ(caption, "Raw Log");
        EXPECT_EQ(icon, c.icon);
        EXPECT_EQ(buttons, c.buttons);
    }
}

// --- the save-file dialog -------------------------------------------------------------------

TEST_F(DialogViewTest, TheSaveFileDialogOffersTheTypesAndNeverAsksBeforeReplacing) {
    const std::string dir = std::filesystem::temp_directory_path().string();
    const FileType types[] = {{u"NMEA Text (*.txt)", u"*.txt"},
                              {u"SiRF Binary (*.srf)", u"*.srf"},
                              {u"Any (*.*)", u"*.*"}};
    SaveFileRequest request{};
    request.types = types;
    request.typeCount = 3;
    // Counts from 0, so 1 is the second type, the SiRF one, and the dialog must open with that
    // filter instead of the first.
    request.selectedType = 1;
    request.defaultExtension = u"log";
    // The proposed name has no extension, and the dialog has to show it as it is.
    Utf16Copy(request.fileName, kFileNameUnits, u"070201090503");

    QStringList filters;
    QString selected, suffix, proposed;
    bool confirms = true, saves = false;
    // As with the message box, the dialog blocks its caller, so the act that reads and accepts it
    // is prepared first.
    viewtest::WhenShown<QFileDialog>([&](QFileDialog* d) {
        filters = d->nameFilters();
        selected = d->selectedNameFilter();
        suffix = d->defaultSuffix();
        confirms = !d->testOption(QFileDialog::DontConfirmOverwrite);
        saves = d->acceptMode() == QFileDialog::AcceptSave;
        // Reaches into Qt's own file dialog by the name of its edit field. If the field is not
        // found, the proposed name stays empty and the comparison below fails.
        if (auto* name = d->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
            proposed = name->text();
        d->selectFile(QString::fromStdString(dir + "/chosen"));
        // Called through the meta-object, because accept() is not public in QFileDialog.
        QMetaObject::invokeMethod(d, "accept");
    });
    ASSERT_TRUE(ShowSaveFileDialog(request));
    EXPECT_EQ(filters, (QStringList{"NMEA Text (*.txt)", "SiRF Binary (*.srf)", "Any (*.*)"}));
    EXPECT_EQ(selected, "SiRF Binary (*.srf)");
    EXPECT_EQ(suffix, "log");
    EXPECT_FALSE(confirms);
    EXPECT_TRUE(saves);
    EXPECT_EQ(proposed, "070201090503");
    // The file was chosen without an extension, so the default one is added: "chosen" comes back
    // as "chosen.log", with its folder, in the same buffer that held the proposal.
    EXPECT_EQ(ToUtf8(request.fileName), dir + "/chosen.log");

    // Cancelled: no file.
    viewtest::WhenShown<QFileDialog>([](QFileDialog* d) { d->reject(); });
    EXPECT_FALSE(ShowSaveFileDialog(request));

    // A path too long for the request is not cut to another file's name: the
    // user is told, and no file is chosen.
    std::string longPath = dir;
    while (longPath.size() < kFileNameUnits) longPath += "/folder";
    // The loop has already made the folder part at least as long as the request's whole buffer, so
    // with this name the path cannot fit, whatever the temporary folder is called.
    longPath += "/chosen.log";
    QString told;
    viewtest::WhenShown<QFileDialog>([&](QFileDialog* d) {
        // Prepared inside the first callback, before accept, so that the message raised by the
        // overlong path finds its answer waiting. Unanswered, it would hold up the test.
        viewtest::WhenShown<QMessageBox>([&](QMessageBox* box) {
            told = box->text();
            box->accept();
        });
        d->selectFile(QString::fromStdString(longPath));
        QMetaObject::invokeMethod(d, "accept");
    });
    EXPECT_FALSE(ShowSaveFileDialog(request));
    EXPECT_TRUE(told.contains(QStringLiteral("longer than 259"))) << told.toStdString();
}

// --- dialog 165 -----------------------------------------------------------------------------

TEST_F(DialogViewTest, TheCommunicationDialogFromItsTemplate) {
    // Opens the dialog as the user does, through the main window's button, so the program's own
    // logic fills it and not this file's handler.
    QTest::mouseClick(main()->menuButton(103), Qt::LeftButton);
    ASSERT_TRUE(Spin([&] { return dialog(kCommDialog) != nullptr; }));
    view::DialogView* d = dialog(kCommDialog);
    EXPECT_EQ(d->windowTitle(), "Communication");
    ASSERT_EQ(d->controlCount(), std::size(kCommDialogControls));
    // The row captions nobody addresses, each with its own text.
    std::vector<QString> captions;
    // Rows of the template and widgets share one index, which is how a label without an id of its
    // own can be picked out. The list keeps the template's order, so a swapped caption shows as
    // well.
    for (size_t i = 0; i < d->controlCount(); ++i)
        if (auto* label = qobject_cast<QLabel*>(d->controlWidgetAt(i));
            label && kCommDialogControls[i].id < 0)
            captions.push_back(label->text());
    EXPECT_EQ(captions, (std::vector<QString>{"Comm Port", "Baudrate", "Protocol", "Log File",
                                              "Share port"}));
    // The share: off, offering the port for NMEA over TCP.
    auto* share = qobject_cast<QCheckBox*>(d->controlWidget(kShareCheck));
    ASSERT_NE(share, nullptr);
    EXPECT_EQ(share->text(), "Share");
    EXPECT_FALSE(share->isChecked());
    auto* sharePort = qobject_cast<QLineEdit*>(d->controlWidget(kSharePortControl));
    ASSERT_NE(sharePort, nullptr);
    EXPECT_EQ(sharePort->text(), "10110");
    auto button = [&](int id) { return qobject_cast<QPushButton*>(d->controlWidget(id)); };
    ASSERT_NE(button(kFindPortAndBaudButton), nullptr);
    // A push button keeps the doubled "&" in its text and reduces it only when drawing, unlike the
    // labels, whose text is already reduced.
    EXPECT_EQ(button(kFindPortAndBaudButton)->text(), "Find Port && Baud");  // shows one "&"
    EXPECT_TRUE(button(kOpenPortButton)->isDefault());
    // With no port and no log open there is nothing to close, so both buttons begin disabled.
    EXPECT_FALSE(button(kClosePortButton)->isEnabled());
    EXPECT_FALSE(button(kCloseLogButton)->isEnabled());
    auto* ports = qobject_cast<QComboBox*>(d->controlWidget(kPortListControl));
    ASSERT_NE(ports, nullptr);
    EXPECT_FALSE(ports->isEditable());
    auto* statistics = qobject_cast<QPlainTextEdit*>(d->controlWidget(kStatisticsControl));
    ASSERT_NE(statistics, nullptr);
    EXPECT_TRUE(statistics->isReadOnly());

    // The framer's statistics text, one line per "\r".
    ShowLinkStatistics();
    // The line break in the expected text already stands for a converted "\r". Waiting for it
    // shows that the statistics came through the model into the widget.
    ASSERT_TRUE(Spin([&] { return statistics->toPlainText().startsWith("Messages 0\n"); }));
    EXPECT_EQ(statistics->toPlainText().count(u'\n'), 3);
    for (const char16_t* item : {u"COM0:", u"COM1:", u"COM9: Simulated SiRF receiver"})
        AddControlItem(kCommDialog, kPortListControl, item);
    SetControlSelection(kCommDialog, kPortListControl, 2);
    ASSERT_TRUE(Spin([&] { return ports->currentIndex() == 2; }));
    const std::string shot = viewtest::SaveScreenshot(d, "dialog165");
    // Loading the picture back shows that it was written and can be read; an image that cannot be
    // loaded is null.
    EXPECT_FALSE(QImage(QString::fromStdString(shot)).isNull());

    // Escape ends it: the model closes it and no dialog is in front.
    QTest::keyClick(d, Qt::Key_Escape);
    ASSERT_TRUE(Spin([&] { return dialog(kCommDialog) == nullptr; }));
    EXPECT_FALSE(DialogIsOpen(kCommDialog));
    EXPECT_EQ(ActiveDialog(), kNoDialog);
}

}  // namespace

namespace {

// A live text the logic rewrites as fast as it can (the statistics text at
// 115200 baud: every 500 bytes) reaches the window at most once per frame of
// the main window, as the status screen does: however many writes, the
// dialog brings such texts up to date no more often than every 66 ms.
TEST_F(DialogViewTest, LiveTextsAreTakenInAtMostOncePerFrame) {
    view::DialogView* d = OpenTestDialog();
    ASSERT_NE(d, nullptr);
    auto* text = Widget<QPlainTextEdit>(kStatistics);
    ASSERT_NE(text, nullptr);
    // The flag and the counter are shared by the writer thread and this one, hence atomic.
    std::atomic<bool> stop{false};
    std::atomic<int> written{0};
    std::thread writer([&] {
        char16_t line[32];
        // The number rises with each write, so no two texts are alike and a change seen in the
        // widget is a later write.
        for (int n = 1; !stop.load(); ++n) {
            FormatWide(line, 32, "Bytes %d", n);
            SetControlText(kTestDialog, kStatistics, line);
            // Stored after the text is set, so a count above 0 means that the model holds at least
            // one of the writer's texts.
            written.store(n);
            PauseBriefly();
        }
    });
    ASSERT_TRUE(Spin([&] { return written.load() > 0; }));
    QElapsedTimer clock;
    clock.start();
    // The view's counter also includes the flushes from before the measurement, so only the
    // difference from this value is judged.
    const uint32_t flushes = d->textFlushes();
    // Six new texts shown in the widget, each a later one.
    QString shown = text->toPlainText();
    int changes = 0;
    // Spin evaluates this again and again while it runs the event loop. Texts overwritten between
    // two looks are not counted, and six changes are enough to span several frames.
    const bool seen = Spin([&] {
        if (text->toPlainText() != shown) {
            shown = text->toPlainText();
            ++changes;
        }
        return changes >= 6;
    });
    // Time and counter are read together, before the writer is stopped, so that the joining does
    // not lengthen the period being measured.
    const qint64 elapsed = clock.elapsed();
    const uint32_t taken = d->textFlushes() - flushes;
    // The writer is stopped and joined before the check below, which may leave the test:
    // destroying a thread that is still joinable ends the whole program.
    stop.store(true);
    writer.join();
    ASSERT_TRUE(seen);
    RecordProperty("flushes", static_cast<int>(taken));
    RecordProperty("elapsed_ms", static_cast<int>(elapsed));
    // The number of whole frames plus two, for a flush at either end of the period. At 66 ms a
    // frame, 400 ms gives 400 / 66 = 6, so up to 8 flushes pass, however many texts were written
    // in that time.
    EXPECT_LE(taken, static_cast<uint32_t>(elapsed / view::kFrameMilliseconds + 2))
        << taken << " flushes in " << elapsed << " ms";
}

}  // namespace

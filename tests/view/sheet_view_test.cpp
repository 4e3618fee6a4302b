// The configuration sheet's window and dialog 100 in the Qt view, over the
// real page logic with no port open: one window with the tabs at the bottom,
// the pages inside it and never as windows of their own, the tab the user
// chooses shown in the model, closing through the model, the pages' styles
// on their widgets, and the focus of dialog 100.
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabBar>
#include <QTabWidget>
#include <QtTest/QTest>
#include <thread>

#include "config/config_sheet.h"
#include "framing/link_state.h"
#include "platform/text.h"
#include "platform/ui.h"
#include "resources/config_pages.h"
#include "resources/shell.h"
#include "view_test_support.h"

using namespace trelvix;
using namespace trelvix::platform;
using viewtest::Spin;

namespace {

class SheetViewTest : public viewtest::ViewTest {
  protected:
    view::SheetView* OpenSheet() {
        view->runMenuCommand(kSirfCommand);
        EXPECT_TRUE(Spin([&] { return view->sheetView() != nullptr; }));
        return view->sheetView();
    }

    // Clicks the page's tab on the tab bar, as the user does.
    void ClickTab(view::SheetView* sheet, DialogId page) {
        QTabBar* bar = sheet->tabs()->tabBar();
        for (int i = 0; i < bar->count(); ++i) {
            if (sheet->tabs()->widget(i)->findChild<view::DialogView*>() != dialog(page)) continue;
            // A tab scrolled out of the bar's sight is brought into it first.
            bar->setCurrentIndex(i == 0 ? 1 : i - 1);
            QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(i).center());
            return;
        }
        ADD_FAILURE() << "no tab for page " << page;
    }

    template <typename T>
    T* Widget(DialogId page, int control) const {
        return qobject_cast<T*>(dialog(page)->controlWidget(control));
    }
};

// Every visible top-level window that is a dialog.
int VisibleDialogs() {
    int n = 0;
    for (QWidget* w : QApplication::topLevelWidgets())
        n += qobject_cast<QDialog*>(w) != nullptr && w->isVisible() ? 1 : 0;
    return n;
}

TEST_F(SheetViewTest, OneWindowWithATabPerPageInTabOrderAtTheBottom) {
    view::SheetView* sheet = OpenSheet();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->windowTitle(), "Property Sheet Demo");
    EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
    EXPECT_EQ(sheet->parentWidget(), main());
    EXPECT_TRUE(sheet->isVisible());
    QTabWidget* tabs = sheet->tabs();
    EXPECT_EQ(tabs->tabPosition(), QTabWidget::South);
    // Below the pages on the screen too.
    EXPECT_GT(tabs->tabBar()->geometry().top(), tabs->currentWidget()->geometry().bottom());
    ASSERT_EQ(tabs->count(), kConfigPageCount);
    for (int i = 0; i < kConfigPageCount; ++i) {
        const DialogId page = kConfigSheetPages[i]->id;
        SCOPED_TRACE(page);
        EXPECT_EQ(tabs->tabText(i), QString::fromUtf16(kConfigSheetPages[i]->caption));
        EXPECT_EQ(tabs->tabText(i), view::FromModelText(DialogCaption(page)));
        // The page sits in its tab: a child of the sheet, no window of its own.
        view::DialogView* pageView = dialog(page);
        ASSERT_NE(pageView, nullptr);
        EXPECT_FALSE(pageView->isWindow());
        EXPECT_EQ(pageView->window(), sheet);
        EXPECT_EQ(pageView->okButton(), nullptr);
        EXPECT_EQ(tabs->widget(i)->findChild<view::DialogView*>(), pageView);
    }
    // The sheet is the one dialog on the screen, and shows its first page.
    EXPECT_EQ(VisibleDialogs(), 1);
    EXPECT_EQ(CurrentConfigPage(), kSoftwareVersionPage);
    EXPECT_EQ(sheet->frontPage(), kSoftwareVersionPage);
    EXPECT_EQ(tabs->currentIndex(), 0);
    // The labels nobody addresses come from the page's template.
    bool found = false;
    for (QLabel* label : dialog(kSoftwareVersionPage)->findChildren<QLabel*>())
        found |= label->text() == "Software Version";
    EXPECT_TRUE(found);
}

TEST_F(SheetViewTest, ChoosingATabShowsAndSetsUpThatPage) {
    view::SheetView* sheet = OpenSheet();
    ASSERT_NE(sheet, nullptr);
    // Page 166's lists are empty until its first showing sets it up.
    auto* mid = Widget<QComboBox>(kMessageRatePage, kRateMessageIdCombo);
    ASSERT_NE(mid, nullptr);
    EXPECT_EQ(mid->count(), 0);
    for (DialogId page : {kMessageRatePage, kInitDataSourcePage, kSwitchToNmeaPage,
                          kSoftwareVersionPage, kTricklePowerPage}) {
        SCOPED_TRACE(page);
        ClickTab(sheet, page);
        EXPECT_EQ(CurrentConfigPage(), page);
        EXPECT_EQ(sheet->frontPage(), page);
        EXPECT_TRUE(dialog(page)->isVisible());
    }
    ASSERT_TRUE(Spin([&] { return mid->count() > 0; }));
    EXPECT_EQ(static_cast<size_t>(mid->count()),
              ControlItems(kMessageRatePage, kRateMessageIdCombo).size());
    EXPECT_EQ(mid->itemText(0),
              view::FromModelText(ControlItems(kMessageRatePage, kRateMessageIdCombo)[0]));
}

TEST_F(SheetViewTest, OkEscapeAndTheCloseButtonCloseTheSheetThroughTheModel) {
    enum class How { Ok, Escape, EscapeOnAPage, CloseButton };
    for (How how : {How::Ok, How::Escape, How::EscapeOnAPage, How::CloseButton}) {
        SCOPED_TRACE(static_cast<int>(how));
        QPointer<view::SheetView> sheet = OpenSheet();
        ASSERT_NE(sheet, nullptr);
        QPointer<view::DialogView> page = dialog(kSoftwareVersionPage);
        if (how == How::Ok) QTest::mouseClick(sheet->okButton(), Qt::LeftButton);
        if (how == How::Escape) QTest::keyClick(sheet, Qt::Key_Escape);
        if (how == How::EscapeOnAPage) QTest::keyClick(page, Qt::Key_Escape);
        if (how == How::CloseButton) sheet->close();
        EXPECT_FALSE(DialogIsOpen(kConfigSheetWindow));
        for (const DialogTemplate* p : kConfigSheetPages) EXPECT_FALSE(DialogIsOpen(p->id));
        EXPECT_EQ(ActiveDialog(), kNoDialog);
        EXPECT_EQ(CurrentConfigPage(), kNoDialog);
        ASSERT_TRUE(Spin([&] { return sheet == nullptr && page == nullptr; }));
        EXPECT_EQ(view->sheetView(), nullptr);
        EXPECT_EQ(dialog(kSoftwareVersionPage), nullptr);
        EXPECT_EQ(VisibleDialogs(), 0);
    }
}

TEST_F(SheetViewTest, APageTallerThanTheSpaceScrolls) {
    view::SheetView* sheet = OpenSheet();
    ASSERT_NE(sheet, nullptr);
    // Opened at its size every short page fits whole, and nothing scrolls
    // sideways.
    ASSERT_TRUE(Spin([&] { return sheet->isVisible() && sheet->height() > 0; }));
    for (int i = 0; i < sheet->tabs()->count(); ++i) {
        auto* scroll = qobject_cast<QScrollArea*>(sheet->tabs()->widget(i));
        ASSERT_NE(scroll, nullptr);
        EXPECT_LE(scroll->widget()->width(), scroll->sizeHint().width());
    }
    ClickTab(sheet, kStaticNavigationPage);
    auto* shortPage = qobject_cast<QScrollArea*>(sheet->tabs()->currentWidget());
    EXPECT_EQ(shortPage->verticalScrollBar()->maximum(), 0);
    EXPECT_EQ(shortPage->horizontalScrollBar()->maximum(), 0);

    // Page 128 goes below its nominal size: in a space lower than that (a
    // small screen) it scrolls, and the time to first fix at its bottom is
    // reached by scrolling, not cut off.
    ClickTab(sheet, kInitDataSourcePage);
    auto* scroll = qobject_cast<QScrollArea*>(sheet->tabs()->currentWidget());
    ASSERT_NE(scroll, nullptr);
    QWidget* page = dialog(kInitDataSourcePage);
    sheet->resize(sheet->width(), sheet->height() - page->height() / 3);
    ASSERT_TRUE(Spin([&] { return scroll->viewport()->height() < page->height(); }));
    EXPECT_GT(scroll->verticalScrollBar()->maximum(), 0);
    QWidget* firstFix = dialog(kInitDataSourcePage)->controlWidget(kFirstFixText);
    ASSERT_NE(firstFix, nullptr);
    scroll->ensureWidgetVisible(firstFix);
    const QPoint bottom = firstFix->mapTo(scroll->viewport(), QPoint(0, firstFix->height()));
    EXPECT_LE(bottom.y(), scroll->viewport()->height());
    EXPECT_GE(firstFix->mapTo(scroll->viewport(), QPoint(0, 0)).y(), 0);
}

TEST_F(SheetViewTest, ThePagesStylesReachTheirWidgets) {
    view::SheetView* sheet = OpenSheet();
    ASSERT_NE(sheet, nullptr);
    for (DialogId page : {kInitDataSourcePage, kMessageRatePage, kSwitchToNmeaPage})
        ClickTab(sheet, page);
    view->pumpModel();
    // Page 166 and 129's rate boxes take typing; 129's baud list does not.
    EXPECT_TRUE(Widget<QComboBox>(kMessageRatePage, kRateMessageIdCombo)->isEditable());
    EXPECT_TRUE(Widget<QComboBox>(kSwitchToNmeaPage, 1291)->isEditable());
    EXPECT_FALSE(Widget<QComboBox>(kSwitchToNmeaPage, kNmeaBaudList)->isEditable());
    // Three-state boxes, set up indeterminate, with the text left of the box.
    auto* debug = Widget<QCheckBox>(kSwitchToNmeaPage, kDebugMessagesCheck);
    ASSERT_NE(debug, nullptr);
    EXPECT_TRUE(debug->isTristate());
    EXPECT_EQ(debug->checkState(), Qt::PartiallyChecked);
    EXPECT_EQ(debug->layoutDirection(), Qt::RightToLeft);
    EXPECT_FALSE(Widget<QCheckBox>(kSwitchToNmeaPage, kUseChecksumsCheck)->isTristate());
    // Its text, wider in this font than its place, is whole: the control
    // grows to the left, its box stays where the template puts it.
    view::DialogView* page129 = dialog(kSwitchToNmeaPage);
    EXPECT_GE(debug->width(), debug->sizeHint().width());
    EXPECT_EQ(debug->geometry().right() + 1, page129->unitsToX(78) + page129->unitsToX(60));
    // The UTC display is right-aligned, page 132's version text read-only
    // lines, the no-break space of "User 8" drawn as it is.
    auto* utc = Widget<QLabel>(kSwitchToNmeaPage, kUtcLabelControl);
    ASSERT_NE(utc, nullptr);
    EXPECT_EQ(utc->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignRight);
    auto* version = Widget<QPlainTextEdit>(kSoftwareVersionPage, kSoftwareVersionText);
    ASSERT_NE(version, nullptr);
    EXPECT_TRUE(version->isReadOnly());
    bool user8 = false;
    for (QLabel* label : dialog(kSwitchToNmeaPage)->findChildren<QLabel*>())
        user8 |= label->text() == QStringLiteral("User\u00A08");
    EXPECT_TRUE(user8);

    // Page 128's radio buttons: text on the left, one on in the group.
    auto* cold = Widget<QRadioButton>(kInitDataSourcePage, kColdStartRadio);
    auto* hot = Widget<QRadioButton>(kInitDataSourcePage, kHotStartRadio);
    ASSERT_NE(cold, nullptr);
    ASSERT_NE(hot, nullptr);
    EXPECT_EQ(cold->layoutDirection(), Qt::RightToLeft);
    ClickTab(sheet, kInitDataSourcePage);
    auto* scroll = qobject_cast<QScrollArea*>(sheet->tabs()->currentWidget());
    for (QRadioButton* radio : {hot, cold}) {
        scroll->ensureWidgetVisible(radio);
        QTest::mouseClick(radio, Qt::LeftButton, {},
                          QPoint(radio->width() - 4, radio->height() / 2));
    }
    EXPECT_EQ(GetControlCheck(kInitDataSourcePage, kColdStartRadio), kChecked);
    EXPECT_EQ(GetControlCheck(kInitDataSourcePage, kHotStartRadio), kUnchecked);
    EXPECT_TRUE(cold->isChecked());
    EXPECT_FALSE(hot->isChecked());
}

TEST_F(SheetViewTest, EnterOnPage129PressesItsSet) {
    view::SheetView* sheet = OpenSheet();
    ASSERT_NE(sheet, nullptr);
    ClickTab(sheet, kSwitchToNmeaPage);
    ASSERT_TRUE(Spin([&] { return ControlEnabled(kSwitchToNmeaPage, kSwitchToNmeaSet); }));
    view->pumpModel();
    auto* set = Widget<QPushButton>(kSwitchToNmeaPage, kSwitchToNmeaSet);
    ASSERT_NE(set, nullptr);
    EXPECT_TRUE(set->isDefault());
    // No port is open: Set says so with its box, which shows that Enter
    // reached it.
    QString caption;
    QString text;
    QWidget* owner = nullptr;
    viewtest::WhenShown<QMessageBox>([&](QMessageBox* box) {
        caption = box->windowTitle();
        text = box->text();
        owner = box->parentWidget();
        box->button(QMessageBox::Ok)->click();
    });
    QTest::keyClick(Widget<QComboBox>(kSwitchToNmeaPage, 1291), Qt::Key_Return);
    EXPECT_EQ(caption, "Set");
    EXPECT_EQ(text, "No port is open. Open one in Comm first.");
    EXPECT_EQ(owner, sheet);
    // The sheet stays open.
    EXPECT_TRUE(DialogIsOpen(kConfigSheetWindow));
    EXPECT_EQ(view->sheetView(), sheet);
}

TEST_F(SheetViewTest, ANoticeOwnedByAPageGoesOverTheSheet) {
    view::SheetView* sheet = OpenSheet();
    ASSERT_NE(sheet, nullptr);
    std::thread reader([] {
        MessageBoxOwned(kSoftwareVersionPage, u"Poll Command Parameters", u"Command rejected",
                        MB_OK | MB_ICONEXCLAMATION);
    });
    reader.join();
    ASSERT_TRUE(Spin([&] { return view->currentNotice() != nullptr; }));
    EXPECT_EQ(view->currentNotice()->parentWidget(), sheet);
    // Closing the sheet takes the box with it.
    QPointer<QMessageBox> notice = view->currentNotice();
    SendCommand(kConfigSheetWindow, 0, UiEvent::Closing);
    EXPECT_TRUE(Spin([&] { return notice == nullptr && view->sheetView() == nullptr; }));
}

TEST_F(SheetViewTest, Dialog100GivesSwitchToSirfTheFocusWhenItCanBePressed) {
    for (uint8_t mode : {uint8_t{0}, kProtocolNmea, kProtocolSirf}) {
        SCOPED_TRACE(static_cast<int>(mode));
        ProtocolMode.store(mode);
        view->runMenuCommand(kNmeaCommand);
        ASSERT_TRUE(Spin([&] { return dialog(kSwitchToSirfDialog) != nullptr; }));
        view::DialogView* d = dialog(kSwitchToSirfDialog);
        QWidget* button = d->controlWidget(kSwitchToSirfButton);
        ASSERT_NE(button, nullptr);
        EXPECT_EQ(d->windowTitle(), "Switch to SiRF Protocol");
        EXPECT_EQ(button->isEnabled(), mode != kProtocolSirf);
        if (mode != kProtocolSirf)
            EXPECT_EQ(d->focusWidget(), button);
        else
            EXPECT_NE(d->focusWidget(), button);
        QTest::mouseClick(d->okButton(), Qt::LeftButton);
        ASSERT_TRUE(Spin([&] { return dialog(kSwitchToSirfDialog) == nullptr; }));
        EXPECT_EQ(ActiveDialog(), kNoDialog);
    }
}

}  // namespace

// Every dialog and every page of the sheet as the window builds them, looked
// at geometrically in the font the desktop gives and in one half as large
// again (96 and 144 dpi): no control overlaps another, none is cut by its
// dialog's edge, every text fits its control, every list is wide enough for
// its longest item (or opens a list that is); the sheet shows all 15 tab
// labels whole on a screen wide enough for them; the dialogs open over the
// main window and within the screen. Leaves a screenshot of the sheet and of
// each page in build/<preset>/screenshots/.
#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollArea>
#include <QTabBar>
#include <QTabWidget>
#include <string>
#include <vector>

#include "platform/registry.h"
#include "platform/ui.h"
#include "resources/comm_dialog.h"
#include "resources/config_pages.h"
#include "resources/diagnose_dialog.h"
#include "resources/resource_ids.h"
#include "resources/shell.h"
#include "view_test_support.h"

using namespace trelvix;
using viewtest::Spin;

namespace {

QString Plain(QString text) {
    // "&&" shows as "&", "&x" as an underlined x.
    for (qsizetype i = 0; i < text.size(); ++i)
        if (text[i] == u'&' && i + 1 < text.size()) text.remove(i, 1);
    return text;
}

QSize TextSize(const QFontMetrics& metrics, const QString& text) {
    int width = 0;
    const QStringList lines = Plain(text).split(u'\n');
    for (const QString& line : lines) width = std::max(width, metrics.horizontalAdvance(line));
    return {width, metrics.height() * static_cast<int>(lines.size())};
}

// What the control needs to show its text whole, or an invalid size when
// there is nothing to check.
QSize Needed(QWidget* w) {
    const QFontMetrics metrics = w->fontMetrics();
    if (auto* label = qobject_cast<QLabel*>(w)) {
        if (label->text().isEmpty()) return {};
        return TextSize(metrics, label->text());
    }
    if (auto* button = qobject_cast<QPushButton*>(w)) {
        const QSize text = TextSize(metrics, button->text());
        return {text.width() + 6, text.height() + 2};
    }
    if (qobject_cast<QCheckBox*>(w) != nullptr || qobject_cast<QRadioButton*>(w) != nullptr)
        return {w->sizeHint().width(), metrics.height()};
    if (auto* edit = qobject_cast<QLineEdit*>(w)) {
        // Digits cut at the bottom: the frame and one line must fit.
        return {1, edit->minimumSizeHint().height()};
    }
    if (auto* group = qobject_cast<QGroupBox*>(w)) {
        if (group->title().isEmpty()) return {};
        return {TextSize(metrics, group->title()).width() + 8, metrics.height()};
    }
    if (auto* combo = qobject_cast<QComboBox*>(w)) return {1, combo->minimumSizeHint().height()};
    return {};
}

// The longest item of a list box that opens.
int LongestItem(QComboBox* combo) {
    int longest = 0;
    for (int i = 0; i < combo->count(); ++i)
        longest = std::max(longest, combo->fontMetrics().horizontalAdvance(combo->itemText(i)));
    return longest;
}

// The part of the control that shows something: a text's extent where its
// alignment puts it (a static text's box may reach under its neighbour, as
// the templates draw them), a check box's or radio button's box and text,
// any other control whole.
QRect Occupied(QWidget* w) {
    const QRect g = w->geometry();
    if (auto* label = qobject_cast<QLabel*>(w)) {
        if (!label->pixmap().isNull()) return g;
        const QSize text = TextSize(label->fontMetrics(), label->text());
        const int width = std::min(text.width(), g.width());
        const int height = std::min(text.height(), g.height());
        int x = g.x();
        if ((label->alignment() & Qt::AlignHCenter) != 0) x = g.x() + (g.width() - width) / 2;
        if ((label->alignment() & Qt::AlignRight) != 0) x = g.right() + 1 - width;
        return {x, g.y(), width, height};
    }
    if (qobject_cast<QCheckBox*>(w) != nullptr || qobject_cast<QRadioButton*>(w) != nullptr) {
        const int width = std::min(w->sizeHint().width(), g.width());
        const int x = w->layoutDirection() == Qt::RightToLeft ? g.right() + 1 - width : g.x();
        return {x, g.y(), width, g.height()};
    }
    return g;
}

std::string Name(QWidget* w) {
    QString text;
    if (auto* label = qobject_cast<QLabel*>(w)) text = label->text();
    if (auto* button = qobject_cast<QAbstractButton*>(w)) text = button->text();
    if (auto* group = qobject_cast<QGroupBox*>(w)) text = group->title();
    return (w->objectName() + QStringLiteral(" \"") + text + QStringLiteral("\"")).toStdString();
}

// Every fault of the dialog's controls, one line each.
std::vector<std::string> Faults(view::DialogView* d) {
    std::vector<std::string> faults;
    const QString where = QStringLiteral("%1 ").arg(d->dialog());
    std::vector<QWidget*> shown;
    for (size_t i = 0; i < d->controlCount(); ++i) {
        QWidget* w = d->controlWidgetAt(i);
        if (w != nullptr && !w->isHidden()) shown.push_back(w);
    }
    if (shown.empty()) return faults;
    const QRect inside = shown.front()->parentWidget()->rect();
    for (QWidget* w : shown) {
        const QRect g = w->geometry();
        if (!inside.contains(g))
            faults.push_back(where.toStdString() + Name(w) + " is cut by the dialog's edge");
        const QSize need = Needed(w);
        if (need.isValid() && (need.width() > g.width() || need.height() > g.height()))
            faults.push_back(where.toStdString() + Name(w) + " needs " +
                             std::to_string(need.width()) + "x" + std::to_string(need.height()) +
                             ", has " + std::to_string(g.width()) + "x" +
                             std::to_string(g.height()));
        if (auto* combo = qobject_cast<QComboBox*>(w)) {
            const int longest = LongestItem(combo);
            const int listWidth = std::max(combo->view()->minimumWidth(), combo->width());
            if (listWidth < longest + 8)
                faults.push_back(where.toStdString() + Name(w) + " cuts its longest item (" +
                                 std::to_string(longest) + " px) in a list " +
                                 std::to_string(listWidth) + " px wide");
        }
    }
    for (size_t a = 0; a < shown.size(); ++a) {
        for (size_t b = a + 1; b < shown.size(); ++b) {
            QWidget* x = shown[a];
            QWidget* y = shown[b];
            const bool xGroup = qobject_cast<QGroupBox*>(x) != nullptr;
            const bool yGroup = qobject_cast<QGroupBox*>(y) != nullptr;
            const QRect gx = Occupied(x), gy = Occupied(y);
            if (gx.isEmpty() || gy.isEmpty() || !gx.intersects(gy)) continue;
            // A frame holds what lies wholly inside it, below its title.
            if (xGroup != yGroup) {
                const QRect frame = xGroup ? gx : gy;
                const QRect held = xGroup ? gy : gx;
                const int title = (xGroup ? x : y)->fontMetrics().height();
                if (frame.adjusted(0, title, 0, 0).contains(held)) continue;
            }
            faults.push_back(where.toStdString() + Name(x) + " overlaps " + Name(y));
        }
    }
    return faults;
}

class LayoutTest : public viewtest::ViewTest {
  protected:
    void TearDown() override {
        QApplication::setFont(font_);
        viewtest::ViewTest::TearDown();
    }

    // The desktop's font, or one half as large again (144 dpi for 96).
    void UseScale(double scale) {
        QFont font = font_;
        font.setPointSizeF(font_.pointSizeF() * scale);
        QApplication::setFont(font);
    }

    view::DialogView* Open(int command, int dialogId) {
        view->runMenuCommand(command);
        EXPECT_TRUE(
            Spin([&] { return dialog(dialogId) != nullptr && dialog(dialogId)->isVisible(); }));
        return dialog(dialogId);
    }

    void Close(platform::DialogId id) {
        platform::SendCommand(id, 0, platform::UiEvent::Closing);
        ASSERT_TRUE(Spin([&] {
            return id == platform::kConfigSheetWindow ? view->sheetView() == nullptr
                                                      : dialog(id) == nullptr;
        }));
    }

    // Over the main window (the middle of the smaller of the two inside the
    // other) and within the screen.
    void ExpectPlaced(QWidget* window) {
        const QRect screen = window->screen()->availableGeometry();
        const QRect frame = window->frameGeometry();
        EXPECT_TRUE(screen.contains(frame))
            << window->objectName().toStdString() << " at " << frame.x() << "," << frame.y() << " "
            << frame.width() << "x" << frame.height();
        const QRect owner = main()->frameGeometry();
        EXPECT_TRUE(owner.contains(frame.center()) || frame.contains(owner.center()))
            << window->objectName().toStdString() << " at " << frame.x() << "," << frame.y()
            << ", the main window at " << owner.x() << "," << owner.y();
    }

    void WalkEverything(const char* suffix) {
        // A port whose list entry is longer than the list box is wide.
        const std::u16string key = u"Drivers\\BuiltIn\\ttyUSB0";
        ASSERT_TRUE(platform::RegistrySetString(key, u"Prefix", u"COM"));
        ASSERT_TRUE(platform::RegistrySetDword(key, u"Index", 1));
        ASSERT_TRUE(platform::RegistrySetString(
            key, u"FriendlyName", u"Serial port (/dev/ttyUSB0), Prolific USB-Serial Controller"));
        std::vector<std::string> faults;
        auto add = [&](view::DialogView* d) {
            ASSERT_NE(d, nullptr);
            for (std::string& f : Faults(d)) faults.push_back(std::move(f));
        };
        struct Dialog {
            int command;
            int id;
        };
        for (const Dialog& c :
             {Dialog{kAboutCommand, kAboutDialog}, Dialog{kHelpCommand, kHelpDialog},
              Dialog{kCommCommand, kCommDialog}, Dialog{kNmeaCommand, kSwitchToSirfDialog}}) {
            view::DialogView* d = Open(c.command, c.id);
            add(d);
            ExpectPlaced(d);
            viewtest::SaveScreenshot(d, "layout_dialog" + std::to_string(c.id) + suffix);
            Close(c.id);
        }

        // Diagnose, its checklist filled in: COM1: stands for a device that
        // is not there.
        Open(kCommCommand, kCommDialog);
        platform::UserSelect(kCommDialog, kPortListControl, 1);
        platform::UserClick(kCommDialog, kDiagnoseButton);
        ASSERT_TRUE(Spin([&] {
            view::DialogView* d = dialog(kDiagnoseDialog);
            auto* result =
                d != nullptr ? qobject_cast<QLabel*>(d->controlWidget(kDiagnoseFirstResultControl))
                             : nullptr;
            return result != nullptr && result->text() == QStringLiteral("FAILED");
        }));
        add(dialog(kDiagnoseDialog));
        ExpectPlaced(dialog(kDiagnoseDialog));
        viewtest::SaveScreenshot(dialog(kDiagnoseDialog),
                                 "layout_dialog" + std::to_string(kDiagnoseDialog) + suffix);
        Close(kDiagnoseDialog);
        Close(kCommDialog);

        view->runMenuCommand(kSirfCommand);
        ASSERT_TRUE(
            Spin([&] { return view->sheetView() != nullptr && view->sheetView()->isVisible(); }));
        view::SheetView* sheet = view->sheetView();
        ExpectPlaced(sheet);
        QTabBar* bar = sheet->tabs()->tabBar();
        ASSERT_EQ(bar->count(), kConfigPageCount);
        // Every tab label whole, on a screen wide enough for them all.
        auto label = [&](int i) { return bar->fontMetrics().horizontalAdvance(bar->tabText(i)); };
        int wanted = 0;
        for (int i = 0; i < bar->count(); ++i) wanted += label(i) + 24;
        if (wanted + 64 <= sheet->screen()->availableGeometry().width()) {
            for (int i = 0; i < bar->count(); ++i) {
                EXPECT_TRUE(bar->rect().contains(bar->tabRect(i)))
                    << bar->tabText(i).toStdString() << " is not whole in sight";
                EXPECT_GT(bar->tabRect(i).width(), label(i)) << bar->tabText(i).toStdString();
            }
        } else {
            EXPECT_TRUE(sheet->isMaximized());
        }
        viewtest::SaveScreenshot(sheet, std::string("layout_sheet") + suffix);
        for (int i = 0; i < bar->count(); ++i) {
            bar->setCurrentIndex(i);
            auto* d = sheet->tabs()->widget(i)->findChild<view::DialogView*>();
            add(d);
            viewtest::SaveScreenshot(sheet, "layout_page" + std::to_string(d->dialog()) + suffix);
        }
        Close(platform::kConfigSheetWindow);
        for (const std::string& f : faults) ADD_FAILURE() << f;
    }

    const QFont font_ = QApplication::font();
};

// The screen's dots per inch in the screenshots' names (Qt scales a screen
// of 144 dpi by 1.5 and counts 96 logical dots per inch on it).
std::string Dpi() {
    const QScreen* screen = QApplication::primaryScreen();
    return "_" + std::to_string(qRound(screen->logicalDotsPerInch() * screen->devicePixelRatio())) +
           "dpi";
}

TEST_F(LayoutTest, NothingOverlapsOrIsCutInTheDesktopFont) {
    WalkEverything(Dpi().c_str());
}

TEST_F(LayoutTest, NothingOverlapsOrIsCutInAFontHalfAsLargeAgain) {
    UseScale(1.5);
    WalkEverything((Dpi() + "_large").c_str());
}

}  // namespace

#include "app/qt/sheet_view.h"

#include <QDialogButtonBox>
#include <QLayout>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QStyle>
#include <QTabBar>
#include <QTabWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "app/qt/view.h"
#include "config/config_sheet.h"
#include "resources/config_pages.h"

namespace trelvix::view {

namespace {

constexpr char kPageProperty[] = "trelvixPage";

// A page's tab: the page in a scroll area that asks for the space the sheet
// gives every page, not for the page's whole height; on a smaller screen (or
// a sheet made smaller) the page scrolls.
class PageScroll : public QScrollArea {
  public:
    QSize sizeHint() const override { return space_; }
    void setSpace(QSize space) {
        space_ = space;
        updateGeometry();
    }

  private:
    QSize space_;
};

// The page's place in the tab order, or -1.
int PageOrder(platform::DialogId page) {
    for (int i = 0; i < kConfigPageCount; ++i)
        if (kConfigSheetPages[i]->id == page) return i;
    return -1;
}

}  // namespace

bool SheetView::IsPage(platform::DialogId dialog) {
    return PageOrder(dialog) >= 0;
}

SheetView::SheetView(QWidget* owner) : QDialog(owner) {
    setWindowModality(Qt::WindowModal);
    setWindowTitle(FromModelText(platform::DialogCaption(platform::kConfigSheetWindow)));
    setObjectName(QStringLiteral("dialog%1").arg(platform::kConfigSheetWindow));
    auto* layout = new QVBoxLayout(this);
    tabs_ = new QTabWidget(this);
    tabs_->setTabPosition(QTabWidget::South);
    tabs_->setUsesScrollButtons(true);
    layout->addWidget(tabs_);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    ok_ = buttons->button(QDialogButtonBox::Ok);
    // A page's own default button (page 129's "Set") takes Enter.
    ok_->setAutoDefault(false);
    layout->addWidget(buttons);
    connect(ok_, &QPushButton::clicked, this, [] {
        platform::SendCommand(platform::kConfigSheetWindow, 0, platform::UiEvent::Closing);
    });
    connect(tabs_, &QTabWidget::currentChanged, this, [this](int index) {
        if (index < 0) return;
        const QVariant page = tabs_->widget(index)->property(kPageProperty);
        ShowConfigPage(page.toInt());
    });
}

DialogView* SheetView::page(platform::DialogId page) const {
    auto it = pages_.find(page);
    return it != pages_.end() ? it->second.data() : nullptr;
}

int SheetView::tabIndex(platform::DialogId page) const {
    for (int i = 0; i < tabs_->count(); ++i)
        if (tabs_->widget(i)->property(kPageProperty).toInt() == page) return i;
    return -1;
}

platform::DialogId SheetView::frontPage() const {
    QWidget* front = tabs_->currentWidget();
    return front != nullptr ? front->property(kPageProperty).toInt() : platform::kNoDialog;
}

bool SheetView::choosePage(platform::DialogId page) {
    const int index = tabIndex(page);
    if (index < 0) return false;
    tabs_->setCurrentIndex(index);
    return true;
}

DialogView* SheetView::addPage(platform::DialogId page) {
    const int order = PageOrder(page);
    if (order < 0 || !platform::DialogIsOpen(page)) return nullptr;
    if (DialogView* shown = this->page(page)) {
        if (shown->matches(platform::DialogControls(page))) return shown;
        removePage(page);
    }
    // After the tabs of the pages before it in the tab order.
    int at = 0;
    while (at < tabs_->count() &&
           PageOrder(tabs_->widget(at)->property(kPageProperty).toInt()) < order)
        ++at;
    auto* scroll = new PageScroll;
    scroll->setProperty(kPageProperty, page);
    scroll->setObjectName(QStringLiteral("tab%1").arg(page));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(false);
    auto* view = new DialogView(page, platform::kConfigSheetWindow, scroll);
    scroll->setWidget(view);
    pages_[page] = view;
    {
        // Adding a tab may make it the current one: not the user's choice.
        const QSignalBlocker block(tabs_);
        tabs_->insertTab(at, scroll, FromModelText(platform::DialogCaption(page)));
    }
    fitPages();
    return view;
}

void SheetView::removePage(platform::DialogId page) {
    pages_.erase(page);
    const int index = tabIndex(page);
    if (index < 0) return;
    QWidget* tab = tabs_->widget(index);
    {
        const QSignalBlocker block(tabs_);
        tabs_->removeTab(index);
    }
    tab->deleteLater();
}

// The space for a page: as wide as the widest page, and as high as the
// highest page's nominal size with the margin the builder leaves below the
// controls; a page whose controls reach further down than the space the
// window has (page 128 goes below its nominal size) scrolls.
void SheetView::fitPages() {
    int width = 0, height = 0;
    for (const auto& [id, view] : pages_) {
        if (view == nullptr) continue;
        int w = 0, h = 0;
        platform::DialogSize(id, &w, &h);
        const QMargins margins = view->layout()->contentsMargins();
        width = std::max(width, view->sizeHint().width());
        height = std::max(height, view->unitsToY(h + 4) + margins.top() + margins.bottom());
    }
    for (int i = 0; i < tabs_->count(); ++i) {
        auto* scroll = static_cast<PageScroll*>(tabs_->widget(i));
        const int bar = scroll->verticalScrollBar()->sizeHint().width();
        scroll->setSpace(QSize(width + bar, height));
    }
}

void SheetView::fitScreen() {
    QWidget* owner = parentWidget();
    const QRect screen = (owner != nullptr ? owner->screen() : this->screen())->availableGeometry();
    // The tab bar asks for all of its tabs side by side; around it the tab
    // widget's frame and the window's margins.
    const QMargins margins = layout()->contentsMargins();
    const int frame = 2 * style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, tabs_);
    const int wanted =
        tabs_->tabBar()->sizeHint().width() + frame + margins.left() + margins.right() + 8;
    const QSize hint = sizeHint();
    if (wanted > screen.width() || hint.height() > screen.height()) {
        setWindowState(windowState() | Qt::WindowMaximized);
        return;
    }
    resize(std::max(wanted, hint.width()), hint.height());
    PlaceOver(this, owner);
}

void SheetView::followModel() {
    const int index = tabIndex(platform::CurrentConfigPage());
    if (index < 0 || index == tabs_->currentIndex()) return;
    const QSignalBlocker block(tabs_);
    tabs_->setCurrentIndex(index);
}

// Enter on a page without a default button of its own does nothing: the
// sheet has no OK of its own that applies anything.
void SheetView::accept() {
    if (ending_) QDialog::accept();
}

// Escape and the window's close button.
void SheetView::reject() {
    if (ending_)
        QDialog::reject();
    else
        platform::SendCommand(platform::kConfigSheetWindow, 0, platform::UiEvent::Closing);
}

void SheetView::end() {
    ending_ = true;
    done(QDialog::Accepted);
    deleteLater();
}

}  // namespace trelvix::view

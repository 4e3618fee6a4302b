#include "app/qt/main_window.h"

#include <QCloseEvent>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QIcon>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/qt/view.h"
#include "app/shell.h"
#include "resources/shell.h"

namespace trelvix::view {

// --- the status screen ------------------------------------------------------------

StatusView::StatusView(QWidget* parent) : QWidget(parent) {
    setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    setAutoFillBackground(false);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

QSize StatusView::sizeHint() const {
    const QFontMetrics metrics(font());
    return {metrics.horizontalAdvance(QLatin1Char('0')) * 64, metrics.height() * kStatusLineCount};
}

void StatusView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QFontMetrics metrics(font());
    const int height = metrics.height();
    painter.fillRect(rect(), palette().color(QPalette::Base));
    painter.setPen(palette().color(QPalette::Text));
    painter.setClipRect(rect());  // a line wider than the window is cut at its right edge
    char16_t line[kStatusLineUnits];
    for (int n = 0; n < kStatusLineCount; ++n) {
        const size_t length = CopyStatusLine(n, line);
        const auto at = static_cast<size_t>(n);
        QString& text = painted_[at];
        const QStringView now(line, static_cast<qsizetype>(length));
        if (now != QStringView(text)) {
            text = now.toString();
            layouts_[at].setText(text);
            layouts_[at].setTextFormat(Qt::PlainText);
            layouts_[at].prepare(QTransform(), font());
        }
        painter.drawStaticText(0, n * height, layouts_[at]);
    }
    ++paints_;
    // The deferred start-up comes right after the first paint, from the
    // event loop (its boxes must not open inside a paint).
    if (!StartUpDone())
        QMetaObject::invokeMethod(
            this, [] { MainWindowPainted(); }, Qt::QueuedConnection);
}

// --- the main window -----------------------------------------------------------------

MainWindow::MainWindow(View& view) : view_(view) {
    setWindowTitle(QString::fromUtf16(LoadShellString(kProgramNameString)));
    setWindowIcon(QIcon(QStringLiteral(":/") + QLatin1String(kProgramIconFile)));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    status_ = new StatusView(this);
    layout->addWidget(status_, 1);

    menuBar_ = new QWidget(this);
    menuBar_->setObjectName(QStringLiteral("menuBar"));
    auto* bar = new QHBoxLayout(menuBar_);
    bar->setContentsMargins(2, 2, 2, 2);
    bar->setSpacing(2);
    for (const MenuButtonEntry& entry : kMenuBarButtons) {
        auto* button = new QPushButton(QString::fromUtf16(LoadShellString(entry.label)), menuBar_);
        button->setObjectName(QStringLiteral("command%1").arg(entry.command));
        button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        button->setAutoDefault(false);
        const int command = entry.command;
        connect(button, &QPushButton::clicked, this,
                [this, command] { view_.runMenuCommand(command); });
        bar->addWidget(button);
    }
    bar->addStretch(1);
    layout->addWidget(menuBar_);

    frameTimer_.setSingleShot(true);
    frameTimer_.setTimerType(Qt::PreciseTimer);
    connect(&frameTimer_, &QTimer::timeout, this, [this] { frame(); });
}

QPushButton* MainWindow::menuButton(int command) const {
    if (menuBar_ == nullptr) return nullptr;
    return menuBar_->findChild<QPushButton*>(QStringLiteral("command%1").arg(command));
}

void MainWindow::requestFrame() {
    if (frameTimer_.isActive()) return;  // merged into the frame to come
    int wait = 0;
    if (sinceFrame_.isValid()) {
        const qint64 since = sinceFrame_.elapsed();
        if (since < kFrameMilliseconds) wait = static_cast<int>(kFrameMilliseconds - since);
    }
    frameTimer_.start(wait);
}

void MainWindow::frame() {
    sinceFrame_.start();
    ++frames_;
    // Requests that come after this are woken for again and make the next
    // frame. The frame is the merge already: the paint is made here, not
    // posted for another turn of the event loop.
    if (platform::TakeRepaintRequest()) status_->repaint();
}

void MainWindow::destroyMenuBar() {
    delete menuBar_;
    menuBar_ = nullptr;
}

void MainWindow::closeEvent(QCloseEvent* event) {
    view_.shutDown();
    event->accept();
}

}  // namespace trelvix::view

#include "app/qt/main_window.h"

#include <QCloseEvent>
#include <QEvent>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QIcon>
#include <QKeySequence>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QShortcut>
#include <QVBoxLayout>
#include <algorithm>

#include "app/link_status.h"
#include "app/qt/view.h"
#include "app/qt/views/glance_views.h"
#include "app/shell.h"
#include "platform/clock.h"
#include "resources/shell.h"
#include "serial/settings.h"

namespace trelvix::view {

// --- the status screen ------------------------------------------------------------

namespace {

// Fixed-pitch families, most wanted first: the one the package installs
// (fonts-dejavu-core), then others common on Linux desktops.
constexpr const char* kFixedPitchFamilies[] = {"DejaVu Sans Mono", "Noto Mono", "Liberation Mono",
                                               "Nimbus Mono PS", "Courier New"};

// Whether the font, as it resolves on this machine, is fixed pitch with one
// advance for every printable ASCII character: then the columns line up.
bool OneAdvance(const QFont& font) {
    if (!QFontInfo(font).fixedPitch()) return false;
    const QFontMetricsF metrics(font);
    const qreal advance = metrics.horizontalAdvance(QLatin1Char(' '));
    for (char c = '!'; c <= '~'; ++c)
        if (metrics.horizontalAdvance(QLatin1Char(c)) != advance) return false;
    return advance > 0;
}

}  // namespace

QFont StatusFont(const QFont& preferred) {
    if (OneAdvance(preferred)) return preferred;
    QFont font = preferred;
    for (const char* family : kFixedPitchFamilies) {
        font.setFamilies({QString::fromLatin1(family)});
        if (OneAdvance(font)) return font;
    }
    // Whichever the machine has.
    for (const QString& family : QFontDatabase::families()) {
        if (!QFontDatabase::isFixedPitch(family)) continue;
        font.setFamilies({family});
        if (OneAdvance(font)) return font;
    }
    font.setFamilies({});
    for (QFont::StyleHint hint : {QFont::Monospace, QFont::TypeWriter}) {
        font.setStyleHint(hint);
        if (OneAdvance(font)) return font;
    }
    return preferred;
}

StatusView::StatusView(QWidget* parent) : QWidget(parent) {
    // The system's fixed font may resolve to a family that is not fixed pitch
    // as Qt sees it (fontconfig's "monospace" to Noto Sans Mono, say).
    setFont(StatusFont(QFontDatabase::systemFont(QFontDatabase::FixedFont)));
    setAutoFillBackground(false);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

QSize StatusView::sizeHint() const {
    const QFontMetrics metrics(font());
    return {metrics.horizontalAdvance(QLatin1Char('0')) * 64, metrics.height() * kStatusLineCount};
}

void StatusView::changeEvent(QEvent* event) {
    if (event->type() == QEvent::FontChange) {
        // Every line is laid out again in the new font.
        rawFont_ = QRawFont();
        for (size_t n = 0; n < painted_.size(); ++n) {
            painted_[n].clear();
            layOut(n);
        }
    }
    QWidget::changeEvent(event);
}

// Lays out painted_[line]. Shaping by Qt's text layout costs more than
// drawing; a line of printable ASCII in a font that has a glyph for each of
// its characters needs none (no fallback font, no combining, no reordering).
void StatusView::layOut(size_t line) {
    const QString& text = painted_[line];
    QGlyphRun& run = runs_[line];
    run.clear();
    const bool ascii = std::all_of(text.cbegin(), text.cend(), [](QChar c) {
        return c.unicode() >= 0x20 && c.unicode() < 0x7F;
    });
    if (ascii && !text.isEmpty()) {
        if (!rawFont_.isValid()) rawFont_ = QRawFont::fromFont(font());
        const QList<quint32> glyphs = rawFont_.glyphIndexesForString(text);
        if (glyphs.size() == text.size() &&
            std::find(glyphs.cbegin(), glyphs.cend(), 0u) == glyphs.cend()) {
            const QList<QPointF> advances = rawFont_.advancesForGlyphIndexes(glyphs);
            QList<QPointF> positions;
            positions.reserve(advances.size());
            QPointF at;
            for (const QPointF& advance : advances) {
                positions.append(at);
                at.rx() += advance.x();
            }
            run.setRawFont(rawFont_);
            run.setGlyphIndexes(glyphs);
            run.setPositions(positions);
            return;
        }
    }
    layouts_[line].setText(text);
    layouts_[line].setTextFormat(Qt::PlainText);
    layouts_[line].prepare(QTransform(), font());
}

void StatusView::setStale(bool stale) {
    if (stale == stale_) return;
    stale_ = stale;
    update();
}

// The text's colour: the palette's, or halfway to the background while the
// data is stale.
static QColor TextColour(const QPalette& palette, bool stale) {
    const QColor text = palette.color(QPalette::Text);
    if (!stale) return text;
    const QColor base = palette.color(QPalette::Base);
    return QColor((text.red() + 2 * base.red()) / 3, (text.green() + 2 * base.green()) / 3,
                  (text.blue() + 2 * base.blue()) / 3);
}

void StatusView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QFontMetrics metrics(font());
    const int height = metrics.height();
    const int ascent = metrics.ascent();
    painter.fillRect(rect(), palette().color(QPalette::Base));
    painter.setPen(TextColour(palette(), stale_));
    painter.setClipRect(rect());  // a line wider than the window is cut at its right edge
    char16_t line[kStatusLineUnits];
    for (int n = 0; n < kStatusLineCount; ++n) {
        const size_t length = CopyStatusLine(n, line);
        const auto at = static_cast<size_t>(n);
        QString& text = painted_[at];
        const QStringView now(line, static_cast<qsizetype>(length));
        if (now != QStringView(text)) {
            text = now.toString();
            layOut(at);
        }
        if (!runs_[at].isEmpty())
            painter.drawGlyphRun(QPointF(0, n * height + ascent), runs_[at]);
        else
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
    glance_ = new GlanceViews(this);
    auto* screens = new QHBoxLayout;
    screens->setSpacing(0);
    screens->addWidget(status_, 1);
    screens->addWidget(glance_, 1);
    layout->addLayout(screens, 1);

    playBar_ = new PlayBar(this);
    layout->addWidget(playBar_);

    linkStatus_ = new QLabel(this);
    linkStatus_->setObjectName(QStringLiteral("linkStatus"));
    linkStatus_->setTextFormat(Qt::PlainText);
    linkStatus_->setContentsMargins(4, 2, 4, 2);
    linkStatus_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    layout->addWidget(linkStatus_);
    // The share on a line of its own, shown while the receiver is shared.
    shareStatus_ = new QLabel(this);
    shareStatus_->setObjectName(QStringLiteral("shareStatus"));
    shareStatus_->setTextFormat(Qt::PlainText);
    shareStatus_->setContentsMargins(4, 0, 4, 2);
    shareStatus_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    shareStatus_->hide();
    layout->addWidget(shareStatus_);

    menuBar_ = new QWidget(this);
    menuBar_->setObjectName(QStringLiteral("menuBar"));
    auto* bar = new QHBoxLayout(menuBar_);
    bar->setContentsMargins(2, 2, 2, 2);
    bar->setSpacing(2);
    for (const MenuButtonEntry& entry : kMenuBarButtons) {
        // Alt and the first letter presses the button (the letter underlined).
        auto* button = new QPushButton(
            QStringLiteral("&") + QString::fromUtf16(LoadShellString(entry.label)), menuBar_);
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

    // F1 is Help, Ctrl+Q Exit, while the main window has the keyboard.
    auto* help = new QShortcut(QKeySequence(Qt::Key_F1), this);
    connect(help, &QShortcut::activated, this, [this] { view_.runMenuCommand(kHelpCommand); });
    auto* quit = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q), this);
    connect(quit, &QShortcut::activated, this, [this] { view_.runMenuCommand(kExitCommand); });

    frameTimer_.setSingleShot(true);
    frameTimer_.setTimerType(Qt::PreciseTimer);
    connect(&frameTimer_, &QTimer::timeout, this, [this] { frame(); });
    linkTimer_.setSingleShot(true);
    connect(&linkTimer_, &QTimer::timeout, this, [this] { refreshLinkStatus(); });
    refreshLinkStatus();
    restoreLayout();
    connect(glance_, &GlanceViews::shownViewsChanged, this, [this] { saveLayout(); });
}

namespace {

constexpr const char16_t* kViewsValue = u"Views";
constexpr const char16_t* kWidthValue = u"WindowWidth";
constexpr const char16_t* kHeightValue = u"WindowHeight";

}  // namespace

void MainWindow::restoreLayout() {
    const int32_t views = ReadSetting(kViewsValue);
    if (views >= 0) glance_->showViews(static_cast<uint32_t>(views));
    const int32_t width = ReadSetting(kWidthValue), height = ReadSetting(kHeightValue);
    if (width >= 100 && height >= 100 && width <= 16384 && height <= 16384) resize(width, height);
}

void MainWindow::saveLayout() {
    WriteSettings({{kViewsValue, static_cast<int32_t>(glance_->shownViews())},
                   {kWidthValue, width()},
                   {kHeightValue, height()}});
}

void MainWindow::refreshLinkStatus() {
    LinkStatus link;
    ReadLinkStatus(&link);
    const QString bar = QString::fromUtf16(link.bar);
    if (linkStatus_->text() != bar) linkStatus_->setText(bar);
    const QString share = QString::fromUtf16(link.share);
    if (shareStatus_->text() != share) shareStatus_->setText(share);
    // The window grows by the share's line (and shrinks again), so that the
    // status screen keeps all its lines.
    const bool sharing = !share.isEmpty();
    if (sharing != shareStatus_->isVisibleTo(this)) {
        shareStatus_->setVisible(sharing);
        if (!isMaximized() && !isFullScreen()) {
            const int line = shareStatus_->sizeHint().height();
            resize(width(), height() + (sharing ? line : -line));
        }
    }
    const QString title = QString::fromUtf16(link.title);
    if (windowTitle() != title) setWindowTitle(title);
    status_->setStale(link.stale);
    const uint32_t now = platform::TickCount();
    glance_->frame(now);
    glance_->refresh(link.stale, now);
    linkTimer_.start(1000);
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
    // Fresh data shows at once; the bar's figures change once a second. The
    // link's refresh gives the views their frame too.
    if (status_->stale() || !linkTimer_.isActive() || linkTimer_.remainingTime() <= 0)
        refreshLinkStatus();
    else
        glance_->frame(platform::TickCount());
    playBar_->refresh();
}

void MainWindow::destroyMenuBar() {
    delete menuBar_;
    menuBar_ = nullptr;
}

void MainWindow::closeEvent(QCloseEvent* event) {
    saveLayout();
    view_.shutDown();
    event->accept();
}

}  // namespace trelvix::view

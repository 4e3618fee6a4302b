/*
 * Draws the state held in the global gGlance as a fix badge, signal bars, a sky plot, a position
 * scatter and a signal history, and stacks them under a row of toggle buttons. GlanceViews::frame
 * asks TakeGlance what changed, marks the views concerned and hands the marks to repaintSoon,
 * which spaces the resulting update() calls at least kViewMilliseconds apart. The paint methods
 * read gGlance at paint time, with two exceptions that need a call beforehand: the badge paints
 * the texts its last refresh built, and the history's right edge is the time last given to setNow.
 * Bars, sky marks and scatter points are also kept from the latest paint, so those lists are as
 * old as the picture on screen.
 */
#include "app/qt/views/glance_views.h"

#include <QComboBox>
#include <QFontMetrics>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <bit>
#include <cmath>

#include "platform/clock.h"

namespace trelvix::view {

namespace {

// Stronger signals are clamped to this value and so reach full height. The grid lines stop at 50,
// which lies 50/55, about 91%, of the way up.
constexpr double kMaxCn0 = 55.0;  // the bars' and the history's fixed scale

// C/N0 as a colour: grey untracked, red weak, then orange, yellow, green.
QColor Cn0Colour(double cn0) {
    // The tests run from weak to strong and the first match wins, so 20 is already orange and 40
    // already green. The limit of 1 is also the one FixBadge::refresh uses to count a channel as
    // tracked.
    if (cn0 < 1) return QColor(150, 150, 150);
    if (cn0 < 20) return QColor(210, 40, 40);
    if (cn0 < 30) return QColor(235, 130, 20);
    if (cn0 < 40) return QColor(200, 180, 0);
    return QColor(30, 160, 60);
}

// A distinct colour per PRN for the history's lines.
QColor PrnColour(int prn) {
    // Neighbouring PRNs lie 47 degrees of hue apart: PRN 1 gets 47, PRN 2 gets 94, and PRN 8 wraps
    // from 376 to 16. As 47 and 360 share no factor, no hue comes back within 360 consecutive
    // PRNs.
    return QColor::fromHsv((prn * 47) % 360, 200, 190);
}

// A stale colour becomes one part itself and two parts background, so it fades towards whatever
// the palette uses. Black on a white base gives (0 + 2 * 255) / 3 = 170, a light grey.
QColor Dimmed(QColor colour, const QPalette& palette, bool stale) {
    if (!stale) return colour;
    const QColor base = palette.color(QPalette::Base);
    return QColor((colour.red() + 2 * base.red()) / 3, (colour.green() + 2 * base.green()) / 3,
                  (colour.blue() + 2 * base.blue()) / 3);
}

// The sign moves into the letter, so -33.5 with 'N' and 'S' reads 33.500000° S, and zero takes the
// positive letter. Six decimals resolve about 0.1 m of latitude.
QString Degrees(double value, char positive, char negative) {
    return QStringLiteral("%1\u00B0 %2")
        .arg(std::abs(value), 0, 'f', 6)
        .arg(QLatin1Char(value < 0 ? negative : positive));
}

// The badge's kind ("3D"): bold, 1.8 times the view's font. The badge's
// minimum size and its paint must use the same.
QFont KindFont(const QFont& font) {
    QFont big = font;
    big.setPointSizeF(font.pointSizeF() * 1.8);
    big.setBold(true);
    return big;
}

}  // namespace

// --- every view ------------------------------------------------------------------

GlanceView::GlanceView(QWidget* parent) : QWidget(parent) {
    // Qt no longer clears the background before a paint, so every derived paintEvent has to fill
    // its whole rectangle itself. Leaving out that fill would let old pixels show through.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

// The early return matters because GlanceViews::refresh passes the flag on at every call; without
// it each call would repaint all the views. The update() here goes straight to Qt and does not
// wait for repaintSoon.
void GlanceView::setStale(bool stale) {
    if (stale == stale_) return;
    stale_ = stale;
    update();
}

QColor GlanceView::ink() const {
    return Dimmed(palette().color(QPalette::Text), palette(), stale_);
}

// Draws the horizontal grid with its labels and returns the geometry, so that bars and curves use
// the same mapping as the lines: y = bottom - span * value / kMaxCn0. With a span of 110 pixels,
// 50 lies 100 pixels above the bottom. The painter keeps the grid's pen afterwards.
GlanceView::Cn0Scale GlanceView::drawCn0Scale(QPainter& painter) const {
    const QFontMetrics metrics(font());
    Cn0Scale scale;
    scale.left = metrics.horizontalAdvance(QStringLiteral("55")) + 6;
    scale.right = width() - 2;
    scale.bottom = height() - metrics.height() - 2;
    scale.top = metrics.height() / 2.0;
    // In a widget lower than its own text, bottom - top would be zero or negative and the scale
    // would collapse or turn upside down. The floor keeps it at one pixel.
    scale.span = std::max(1.0, scale.bottom - scale.top);
    painter.setPen(Dimmed(palette().color(QPalette::Mid), palette(), stale_));
    for (int db = 0; db <= 50; db += 10) {
        const double y = scale.bottom - scale.span * db / kMaxCn0;
        painter.drawLine(QPointF(scale.left, y), QPointF(scale.right, y));
        painter.drawText(QRectF(0, y - metrics.height() / 2.0, scale.left - 4, metrics.height()),
                         Qt::AlignRight | Qt::AlignVCenter, QString::number(db));
    }
    return scale;
}

// --- the fix badge ---------------------------------------------------------------

FixBadge::FixBadge(QWidget* parent) : GlanceView(parent) {
    setObjectName(QStringLiteral("fixBadge"));
    kind_ = QStringLiteral("No fix");
}

QSize FixBadge::sizeHint() const {
    const QFontMetrics m(font());
    return {m.horizontalAdvance(QLatin1Char('0')) * 26, m.height() * 8};
}

// The height has to follow paintEvent's layout and the five lines refresh builds; change them
// together. With a text height of 15, pad is 5, and a kind font 27 high gives 5 + 27 + 5 + 5 + 75
// + 5 = 122.
QSize FixBadge::minimumSizeHint() const {
    const QFont big = KindFont(font());
    const QFontMetrics metrics(font());
    const int pad = metrics.height() / 3;
    // As paintEvent lays it out: the kind's box, then five lines.
    const int height = pad + QFontMetrics(big).height() + pad + pad + 5 * metrics.height() + pad;
    return {metrics.horizontalAdvance(QLatin1Char('0')) * 16, height};
}

// Rebuilds the badge's texts and colour and returns whether any of them differ from those on show.
// It does not schedule a paint; the caller does so on true. Because the age line counts seconds,
// the result can be true even when nothing new has arrived.
bool FixBadge::refresh(uint32_t nowMs) {
    const ReceiverState& s = gGlance.state;
    QString kind;
    QColor colour;
    switch (s.fix.kind) {
        case FixKind::Unknown:
        case FixKind::None:
            kind = QStringLiteral("No fix");
            colour = QColor(200, 50, 50);
            break;
        case FixKind::Fix:
            kind = QStringLiteral("Fix");
            colour = QColor(200, 160, 0);
            break;
        case FixKind::TwoD:
            kind = QStringLiteral("2D");
            colour = QColor(220, 140, 0);
            break;
        case FixKind::ThreeD:
            kind = QStringLiteral("3D");
            colour = QColor(30, 150, 60);
            break;
        case FixKind::DeadReckoning:
            kind = QStringLiteral("DR");
            colour = QColor(120, 120, 120);
            break;
    }
    const bool fix = IsPositionFix(s.fix.kind);
    // The differential mark is appended to the kind, as in "3D DGPS", and its blue replaces the
    // colour chosen by the switch, so this step has to come after it.
    if (fix && s.fix.dgps) {
        kind += QStringLiteral(" DGPS");
        colour = QColor(40, 90, 200);
    }
    // Tracked goes by signal strength and used by the channel's mark, so they are counted
    // independently. As used may then be replaced by the receiver's own count, it can be larger
    // than tracked.
    int tracked = 0, used = 0;
    for (int i = 0; i < s.channelCount && i < kChannelCount; ++i) {
        if (s.channel[i].prn == 0) continue;
        if (s.channel[i].cn0DbHz >= 1) ++tracked;
        if (s.channel[i].usedInFix) ++used;
    }
    // The receiver's own count where it gives one; else the channels marked.
    if ((s.fieldsSet & (kSetFix | kSetFixMode)) != 0 && s.fix.satellitesUsed > 0)
        used = s.fix.satellitesUsed;
    // Each path below adds exactly five lines, with "-" standing in for a missing value. The rows
    // therefore keep their places, and the height reserved by minimumSizeHint fits.
    QStringList lines;
    lines << QStringLiteral("%1 used of %2 tracked").arg(used).arg(tracked);
    // Without a fix the receiver's position and HDOP are its last or zeros:
    // they are not shown.
    const bool located = fix || s.fix.kind == FixKind::DeadReckoning;
    lines << ((s.fieldsSet & kSetHdop) != 0 && located
                  ? QStringLiteral("HDOP %1").arg(s.precision.hdop, 0, 'f', 1)
                  : QStringLiteral("HDOP -"));
    // Both bits have to be set. Comparing the masked value with the pair, rather than with zero,
    // rejects a state in which only one coordinate has arrived.
    if (located &&
        (s.fieldsSet & (kSetLatitude | kSetLongitude)) == (kSetLatitude | kSetLongitude)) {
        lines << Degrees(s.position.latitudeDegrees, 'N', 'S');
        lines << Degrees(s.position.longitudeDegrees, 'E', 'W');
    } else {
        lines << QStringLiteral("-") << QStringLiteral("-");
    }
    // The age counts from the later of the two stamps, and zero in both means that neither group
    // has been set. With stamps 9000 and 10000 and nowMs at 12500, the line reads "age 2 s", since
    // the division drops the remainder.
    const uint32_t at = std::max(s.setAtMs[static_cast<int>(StateGroup::Fix)],
                                 s.setAtMs[static_cast<int>(StateGroup::Position)]);
    if (at != 0)
        lines << QStringLiteral("age %1 s").arg((nowMs - at) / 1000u);
    else
        lines << QStringLiteral("age -");
    if (kind == kind_ && lines == lines_ && colour == colour_) return false;
    kind_ = kind;
    lines_ = lines;
    colour_ = colour;
    return true;
}

void FixBadge::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), palette().color(QPalette::Base));
    const QFont big = KindFont(font());
    const QFontMetrics bigMetrics(big);
    const QFontMetrics metrics(font());
    const int pad = metrics.height() / 3;
    const QRect box(pad, pad, width() - 2 * pad, bigMetrics.height() + pad);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Dimmed(colour_, palette(), stale_));
    painter.drawRoundedRect(box, pad, pad);
    painter.setFont(big);
    painter.setPen(Dimmed(Qt::white, palette(), stale_));
    painter.drawText(box, Qt::AlignCenter, kind_);
    painter.setFont(font());
    painter.setPen(ink());
    // This drawText overload takes the baseline, not the top of the text, hence the ascent on top
    // of the gap below the box.
    int y = box.bottom() + pad + metrics.ascent();
    for (const QString& line : lines_) {
        painter.drawText(pad, y, line);
        y += metrics.height();
    }
    ++paints_;
}

// --- the signal bars -------------------------------------------------------------

SignalBars::SignalBars(QWidget* parent) : GlanceView(parent) {
    setObjectName(QStringLiteral("signalBars"));
}

QSize SignalBars::sizeHint() const {
    const QFontMetrics m(font());
    return {m.horizontalAdvance(QStringLiteral("000")) * kChannelCount + 40, m.height() * 8};
}

// The slot follows the channel's index, so an empty channel leaves a gap and the other bars do not
// shift when a satellite is lost. bars_ is rebuilt here with the rectangle of each occupied
// channel.
void SignalBars::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), palette().color(QPalette::Base));
    const QFontMetrics metrics(font());
    const auto [left, right, top, bottom, span] = drawCn0Scale(painter);
    const ReceiverState& s = gGlance.state;
    const double slot = (right - left) / kChannelCount;
    bars_.clear();
    for (int i = 0; i < s.channelCount && i < kChannelCount; ++i) {
        const ChannelRecord& c = s.channel[i];
        if (c.prn == 0) continue;  // an empty channel: no bar
        const double cn0 = std::clamp(c.cn0DbHz, 0.0, kMaxCn0);
        const double x = left + slot * i + slot * 0.15;
        // The bar takes the middle 70% of its slot: in a slot of 20 pixels it starts 3 in and is
        // 14 wide. A C/N0 of 44 on a span of 110 makes it 88 high.
        const QRectF bar(x, bottom - span * cn0 / kMaxCn0, slot * 0.7, span * cn0 / kMaxCn0);
        const QColor colour = Dimmed(Cn0Colour(c.cn0DbHz), palette(), stale_);
        painter.setPen(QPen(colour, 1.5));
        // A filled bar marks a channel used in the fix, an outline one that is not. The sky plot's
        // dots follow the same convention.
        painter.setBrush(c.usedInFix ? QBrush(colour) : Qt::NoBrush);
        // A channel with a PRN but no signal gets no rectangle, yet its number is still drawn and
        // its zero-height entry still goes into bars_.
        if (cn0 > 0) painter.drawRect(bar);
        painter.setPen(ink());
        painter.drawText(QRectF(left + slot * i, bottom + 1, slot, metrics.height()),
                         Qt::AlignHCenter | Qt::AlignTop, QString::number(c.prn));
        bars_.push_back({c.prn, bar, c.usedInFix});
    }
    ++paints_;
}

// --- the sky plot ----------------------------------------------------------------

SkyPlot::SkyPlot(QWidget* parent) : GlanceView(parent) {
    setObjectName(QStringLiteral("skyPlot"));
}

QSize SkyPlot::sizeHint() const {
    const int side = QFontMetrics(font()).height() * 12;
    return {side, side};
}

QPointF SkyPlot::centre() const {
    return {width() / 2.0, height() / 2.0};
}

// One text height and 2 pixels stay free on each side for the compass letters. A widget of 200 by
// 150 with text 15 high gives 75 - 15 - 2 = 58; the floor of 1 keeps a tiny widget from producing
// a negative radius.
double SkyPlot::radius() const {
    const QFontMetrics metrics(font());
    return std::max(1.0, std::min(width(), height()) / 2.0 - metrics.height() - 2);
}

void SkyPlot::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), palette().color(QPalette::Base));
    painter.setRenderHint(QPainter::Antialiasing);
    const QFontMetrics metrics(font());
    const QPointF c = centre();
    const double r = radius();
    painter.setPen(Dimmed(palette().color(QPalette::Mid), palette(), stale_));
    painter.setBrush(Qt::NoBrush);
    for (const double ring : {1.0, 2.0 / 3.0, 1.0 / 3.0})
        painter.drawEllipse(c, r * ring, r * ring);
    painter.drawLine(QPointF(c.x() - r, c.y()), QPointF(c.x() + r, c.y()));
    painter.drawLine(QPointF(c.x(), c.y() - r), QPointF(c.x(), c.y() + r));
    painter.setPen(ink());
    const double h = metrics.height();
    painter.drawText(QRectF(c.x() - h, c.y() - r - h - 1, 2 * h, h), Qt::AlignCenter,
                     QStringLiteral("N"));
    painter.drawText(QRectF(c.x() - h, c.y() + r + 1, 2 * h, h), Qt::AlignCenter,
                     QStringLiteral("S"));
    painter.drawText(QRectF(c.x() + r + 1, c.y() - h / 2, h, h), Qt::AlignCenter,
                     QStringLiteral("E"));
    painter.drawText(QRectF(c.x() - r - h - 1, c.y() - h / 2, h, h), Qt::AlignCenter,
                     QStringLiteral("W"));
    const ReceiverState& s = gGlance.state;
    const double mark = std::max(3.0, h / 3.0);
    marks_.clear();
    // dots, sizes, labels and marks_ run in parallel: index i means the same satellite in each.
    // Empty channels are skipped in all of them, so i is not the channel number, and anything that
    // skips an entry must skip it everywhere.
    PlotPoint dots[kChannelCount];
    PlotBox sizes[kChannelCount];
    size_t count = 0;
    for (int i = 0; i < s.channelCount && i < kChannelCount; ++i) {
        const ChannelRecord& ch = s.channel[i];
        if (ch.prn == 0) continue;
        const SkyPoint p = SkyPlotPoint(ch.azimuthDegrees, ch.elevationDegrees);
        // SkyPlotPoint's result is scaled by the radius, and y is subtracted because widget
        // coordinates grow downwards. A point (0.5, 0.5) about a centre of (100, 100) with radius
        // 60 lands at (130, 70).
        const QPointF at(c.x() + p.x * r, c.y() - p.y * r);  // north up
        const QColor colour = Dimmed(Cn0Colour(ch.cn0DbHz), palette(), stale_);
        painter.setPen(QPen(colour, 2));
        painter.setBrush(ch.usedInFix ? QBrush(colour) : Qt::NoBrush);
        painter.drawEllipse(at, mark, mark);
        dots[count] = {at.x(), at.y()};
        sizes[count] = {0, 0,
                        static_cast<double>(metrics.horizontalAdvance(QString::number(ch.prn))), h};
        ++count;
        // The label's rectangle stays empty until the loop after PlaceSkyLabels fills it in, as
        // placing the labels needs the positions of all the dots.
        marks_.push_back({ch.prn, at, ch.usedInFix, {}});
    }
    // The numbers after all the dots, each where it covers no other.
    PlotBox labels[kChannelCount];
    PlaceSkyLabels(dots, sizes, count, mark + 1,
                   {0, 0, static_cast<double>(width()), static_cast<double>(height())}, labels);
    painter.setPen(ink());
    for (size_t i = 0; i < count; ++i) {
        const QRectF box(labels[i].x, labels[i].y, labels[i].width, labels[i].height);
        painter.drawText(box, Qt::AlignCenter, QString::number(marks_[i].prn));
        marks_[i].label = box;
    }
    ++paints_;
}

// --- the position scatter --------------------------------------------------------

ScatterPlot::ScatterPlot(QWidget* parent) : GlanceView(parent) {
    setObjectName(QStringLiteral("scatterPlot"));
}

QSize ScatterPlot::sizeHint() const {
    const int side = QFontMetrics(font()).height() * 12;
    return {side + QFontMetrics(font()).horizontalAdvance(QStringLiteral("CEP95 000.00 m")), side};
}

void ScatterPlot::paintEvent(QPaintEvent*) {
    // Keep this ahead of the reads below: the window's start, the spread and the offsets from
    // FixAboutCentre all have to come from the same measurement.
    MeasureSeries();
    const GlanceRecord& g = gGlance;
    QPainter painter(this);
    painter.fillRect(rect(), palette().color(QPalette::Base));
    const QFontMetrics metrics(font());
    const double textWidth = metrics.horizontalAdvance(QStringLiteral("CEP95 000.00 m")) + 8;
    // The plot is a square beside the text column. The floor of 10 leaves r at 10 / 2 - 4 = 1, so
    // the division by r below never meets zero, however narrow the widget gets.
    const double side = std::max(10.0, std::min(width() - textWidth, double(height())));
    const QPointF c(side / 2, height() / 2.0);
    const double r = side / 2 - 4;
    // The scale: the farthest point of the window, or CEP95 and a half, fits.
    const size_t first = std::min(g.windowStart, g.fixCount);
    double farthestSquared = 0;
    for (size_t i = first; i < g.fixCount; ++i) {
        const EastNorth p = FixAboutCentre(i);
        farthestSquared =
            std::max(farthestSquared, p.eastMetres * p.eastMetres + p.northMetres * p.northMetres);
    }
    // The floor of 1 m keeps the scale above zero when there are no fixes or they all coincide.
    // With the farthest fix at 3 m and CEP95 at 4 m, the plot reaches 6 m; at r = 96 that is
    // 0.0625 m per pixel, and a fix 3 m east lies 48 pixels right of the centre.
    const double farthest = std::max({std::sqrt(farthestSquared), g.spread.cep95Metres * 1.5, 1.0});
    metresPerPixel_ = farthest / r;
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Dimmed(palette().color(QPalette::Mid), palette(), stale_));
    painter.drawLine(QPointF(c.x() - r, c.y()), QPointF(c.x() + r, c.y()));
    painter.drawLine(QPointF(c.x(), c.y() - r), QPointF(c.x(), c.y() + r));
    // A point per pixel at most: an hour of fixes at 10 Hz is 36000 points
    // on a few thousand pixels.
    const int w = width(), h = height();
    // One byte per widget pixel, cleared for each paint. The buffer is a member, so its memory is
    // reused while the size does not grow.
    occupied_.assign(static_cast<size_t>(w) * static_cast<size_t>(h), 0);
    points_.clear();
    for (size_t i = first; i < g.fixCount; ++i) {
        const EastNorth p = FixAboutCentre(i);
        const QPointF at(c.x() + p.eastMetres / metresPerPixel_,
                         c.y() - p.northMetres / metresPerPixel_);
        const int x = static_cast<int>(at.x()), y = static_cast<int>(at.y());
        // The bounds have to be tested before occupied_ is indexed. Of several fixes in one pixel
        // the first met is kept; as all dots look alike, the choice does not show.
        if (x < 0 || y < 0 || x >= w || y >= h) continue;
        uint8_t& taken = occupied_[static_cast<size_t>(y) * static_cast<size_t>(w) + x];
        if (taken != 0) continue;
        taken = 1;
        points_.push_back(at);
    }
    // Thousands of points: square dots, no antialiasing.
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setPen(
        QPen(Dimmed(QColor(40, 90, 200), palette(), stale_), 2, Qt::SolidLine, Qt::SquareCap));
    painter.drawPoints(points_.data(), static_cast<int>(points_.size()));
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(Dimmed(QColor(30, 150, 60), palette(), stale_), 1.5));
    painter.drawEllipse(c, g.spread.cep50Metres / metresPerPixel_,
                        g.spread.cep50Metres / metresPerPixel_);
    // Since the scale covers at least one and a half times CEP95, this circle takes at most two
    // thirds of r: 4 m at 0.0625 m per pixel is 64 of 96 pixels.
    painter.setPen(QPen(Dimmed(QColor(220, 140, 0), palette(), stale_), 1.5, Qt::DashLine));
    painter.drawEllipse(c, g.spread.cep95Metres / metresPerPixel_,
                        g.spread.cep95Metres / metresPerPixel_);
    figures_.clear();
    // The count comes from the spread, not from points_, which holds no more than one point per
    // pixel. The scale figure is the distance from the centre to the end of a cross line.
    figures_ << QStringLiteral("CEP50 %1 m").arg(g.spread.cep50Metres, 0, 'f', 2)
             << QStringLiteral("CEP95 %1 m").arg(g.spread.cep95Metres, 0, 'f', 2)
             << QStringLiteral("2DRMS %1 m").arg(g.spread.twoDrmsMetres, 0, 'f', 2)
             << QStringLiteral("%1 fixes").arg(g.spread.count)
             << (g.hasTruth ? QStringLiteral("about the truth") : QStringLiteral("about the mean"))
             << QStringLiteral("scale %1 m").arg(farthest, 0, 'f', 1);
    painter.setPen(ink());
    double y = metrics.ascent() + 2;
    for (const QString& line : figures_) {
        painter.drawText(QPointF(side + 6, y), line);
        y += metrics.height();
    }
    ++paints_;
}

ScatterPanel::ScatterPanel(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("scatterPanel"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    plot_ = new ScatterPlot(this);
    layout->addWidget(plot_, 1);
    auto* row = new QHBoxLayout;
    reset_ = new QPushButton(QStringLiteral("New series"), this);
    reset_->setObjectName(QStringLiteral("scatterReset"));
    // Inside a dialog, a push button is an auto-default button unless told otherwise, and Enter in
    // the position field could then press it and start a new series.
    reset_->setAutoDefault(false);
    truth_ = new QLineEdit(this);
    truth_->setObjectName(QStringLiteral("scatterTruth"));
    truth_->setPlaceholderText(QStringLiteral("true position: lat, lon"));
    window_ = new QComboBox(this);
    window_->setObjectName(QStringLiteral("scatterWindow"));
    // The item data is the window's length in milliseconds and goes to SetSeriesWindow unchanged,
    // with 0 for the whole session.
    window_->addItem(QStringLiteral("Session"), 0u);
    window_->addItem(QStringLiteral("Last 10 min"), 600000u);
    window_->addItem(QStringLiteral("Last 1 min"), 60000u);
    row->addWidget(reset_);
    row->addWidget(truth_, 1);
    row->addWidget(window_);
    layout->addLayout(row);
    connect(reset_, &QPushButton::clicked, this, [this] {
        StartNewSeries();
        plot_->update();
    });
    connect(truth_, &QLineEdit::editingFinished, this, [this] { takeTruth(); });
    // Connected after the items are added: the first addItem selects index 0 and emits this
    // signal, which would otherwise already set the series window during construction.
    connect(window_, &QComboBox::currentIndexChanged, this, [this](int index) {
        SetSeriesWindow(window_->itemData(index).toUInt(), platform::TickCount());
        plot_->update();
    });
}

// Empty text clears the true position and a valid pair sets it. Anything rejected turns the text
// red and leaves the earlier position in force, so the plot goes on using that one.
void ScatterPanel::takeTruth() {
    const QString text = truth_->text().trimmed();
    if (text.isEmpty()) {
        ClearTruePosition();
        truth_->setStyleSheet(QString());
        plot_->update();
        return;
    }
    // "lat, lon" in degrees, north and east positive, in the C numbers the
    // user typed whatever the locale.
    const QStringList parts = text.split(QLatin1Char(','));
    // Both flags start false, so a wrong number of parts ends in the same error branch as an
    // unreadable number. "48.1, 11.5" is taken; "48,1, 11,5" splits into four parts and is
    // refused, and "91, 0" fails the range test.
    bool latOk = false, lonOk = false;
    double lat = 0, lon = 0;
    if (parts.size() == 2) {
        lat = parts[0].trimmed().toDouble(&latOk);
        lon = parts[1].trimmed().toDouble(&lonOk);
    }
    if (!latOk || !lonOk || std::abs(lat) > 90 || std::abs(lon) > 180) {
        truth_->setStyleSheet(QStringLiteral("color: rgb(200, 40, 40)"));
        return;
    }
    truth_->setStyleSheet(QString());
    SetTruePosition(lat, lon);
    plot_->update();
}

// --- the signal history ----------------------------------------------------------

SignalHistory::SignalHistory(QWidget* parent) : GlanceView(parent) {
    setObjectName(QStringLiteral("signalHistory"));
}

QSize SignalHistory::sizeHint() const {
    const QFontMetrics m(font());
    return {m.horizontalAdvance(QLatin1Char('0')) * 60, m.height() * 8};
}

void SignalHistory::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), palette().color(QPalette::Base));
    const QFontMetrics metrics(font());
    const auto [left, right, top, bottom, span] = drawCn0Scale(painter);
    const double across = std::max(1.0, right - left);
    // The lines use the pen drawCn0Scale left behind. This axis spans ten minutes while xOf
    // divides by kSignalHistoryMs, so the two have to stay equal or the labels no longer match the
    // curves. On a width of 500, "-4m" stands 200 pixels from the right edge.
    for (int minute = 0; minute <= 10; minute += 2) {
        const double x = right - across * minute / 10.0;
        painter.drawLine(QPointF(x, top), QPointF(x, bottom));
        // The labels stay inside: "now" ends at the right edge.
        const QString label =
            minute == 0 ? QStringLiteral("now") : QStringLiteral("-%1m").arg(minute);
        const double w = metrics.horizontalAdvance(label);
        const double at = std::clamp(x - w / 2, 0.0, width() - w - 1);
        painter.drawText(QPointF(at, bottom + 1 + metrics.ascent()), label);
    }
    // Each PRN's line, broken where the PRN was not tracked, with at most a
    // point a pixel: ten minutes of a fast receiver are thousands of
    // entries, and the paint's cost follows the width, not the rate.
    for (int prn : prns_) lines_[static_cast<size_t>(prn)].clear();
    // prns_ names the PRNs met in one paint, so clearing and flushing visit just those entries of
    // lines_, which is indexed by the PRN itself.
    prns_.clear();
    // Ends a PRN's current stretch: draws it if it has two points or more, then empties it for the
    // next. A single point makes no line and is dropped.
    auto flush = [&](int prn) {
        QPolygonF& line = lines_[static_cast<size_t>(prn)];
        if (line.size() > 1) {
            painter.setPen(QPen(Dimmed(PrnColour(prn), palette(), stale_), 1));
            painter.drawPolyline(line);
        }
        line.clear();
    };
    std::array<bool, 256> seen{};
    // The zero start makes a PRN's first entry look like a long gap, which at most flushes a line
    // that is still empty.
    std::array<uint32_t, 256> lastAt{};
    auto xOf = [&](const SignalEntry& e) {
        return right - across * (nowMs_ - e.atMs) / kSignalHistoryMs;
    };
    for (size_t i = 0; i < gGlance.signalCount; ++i) {
        const SignalEntry& e = SignalAt(i);
        // Unsigned subtraction stays right when the tick counter wraps. An entry stamped later
        // than nowMs_ yields a huge age and is left out until setNow has caught up.
        const uint32_t age = nowMs_ - e.atMs;
        if (age > kSignalHistoryMs) continue;
        const double x = xOf(e);
        // Of the entries that fall in one pixel column only the last is
        // drawn (unless the channels changed, which shows at once).
        if (i + 1 < gGlance.signalCount) {
            // With entries at x = 200.2 and 200.7, both cast to 200, the first is skipped if the
            // two list the same PRNs in the same order. If the lists differ it is kept, since a
            // PRN missing from the next entry would otherwise lose its last value.
            const SignalEntry& next = SignalAt(i + 1);
            if (static_cast<int>(xOf(next)) == static_cast<int>(x) && next.count == e.count &&
                std::equal(e.prn, e.prn + e.count, next.prn))
                continue;
        }
        for (int k = 0; k < e.count; ++k) {
            const int prn = e.prn[k];
            // A zero strength adds no point but does not end the line by itself. A dropout of 20 s
            // is bridged by a straight stretch; one of 40 s exceeds the limit below and breaks the
            // line.
            if (prn == 0 || e.cn0DbHz[k] == 0) continue;
            if (!seen[static_cast<size_t>(prn)]) {
                seen[static_cast<size_t>(prn)] = true;
                prns_.push_back(prn);
            }
            // A gap of more than 30 s ends a line.
            if (e.atMs - lastAt[static_cast<size_t>(prn)] > 30000) flush(prn);
            lastAt[static_cast<size_t>(prn)] = e.atMs;
            QPolygonF& line = lines_[static_cast<size_t>(prn)];
            const QPointF point(x,
                                bottom - span * std::min<double>(e.cn0DbHz[k], kMaxCn0) / kMaxCn0);
            // The comparison is with the last point but one, so the newest point moves right until
            // it is a full pixel away from that one. Points at 10.0, 10.4, 10.8 and 11.2 become
            // 10.0, 10.8 and 11.2: 10.8 replaces 10.4, and 11.2 is appended.
            if (line.size() > 1 && point.x() - line[line.size() - 2].x() < 1.0)
                line.last() = point;  // the same pixel column: its latest value
            else
                line.append(point);
        }
    }
    // The loop above draws a line only when a gap ends it, so the stretch still open for each PRN
    // is drawn here.
    for (int prn : prns_) flush(prn);
    ++paints_;
}

// --- the views together ------------------------------------------------------------

namespace {

struct ToggleEntry {
    uint32_t bit;
    const char* label;
    const char* name;
};
// Entry i belongs to toggles_[i]. The loops run to toggles_.size(), so the table needs an entry
// for each button.
constexpr ToggleEntry kToggles[] = {
    {GlanceViews::kBadgeView, "Fix", "toggleBadge"},
    {GlanceViews::kBarsView, "Signals", "toggleBars"},
    {GlanceViews::kSkyView, "Sky", "toggleSky"},
    {GlanceViews::kScatterView, "Scatter", "toggleScatter"},
    {GlanceViews::kHistoryView, "History", "toggleHistory"},
};

}  // namespace

GlanceViews::GlanceViews(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("glanceViews"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(2, 2, 2, 2);
    layout->setSpacing(2);
    auto* row = new QHBoxLayout;
    row->setSpacing(2);
    for (size_t i = 0; i < toggles_.size(); ++i) {
        auto* button = new QToolButton(this);
        button->setText(QString::fromLatin1(kToggles[i].label));
        button->setObjectName(QString::fromLatin1(kToggles[i].name));
        button->setCheckable(true);
        // Checked before the signal is connected: showViews would otherwise run while the views it
        // shows or hides have not been created yet.
        button->setChecked(true);
        const uint32_t bit = kToggles[i].bit;
        connect(button, &QToolButton::toggled, this,
                [this, bit](bool on) { showViews(on ? (shown_ | bit) : (shown_ & ~bit)); });
        row->addWidget(button);
        toggles_[i] = button;
    }
    row->addStretch(1);
    layout->addLayout(row);
    auto* grid = new QGridLayout;
    grid->setSpacing(2);
    badge_ = new FixBadge(this);
    bars_ = new SignalBars(this);
    sky_ = new SkyPlot(this);
    scatter_ = new ScatterPanel(this);
    history_ = new SignalHistory(this);
    grid->addWidget(badge_, 0, 0);
    grid->addWidget(bars_, 0, 1);
    grid->addWidget(sky_, 1, 0);
    grid->addWidget(scatter_, 1, 1);
    grid->addWidget(history_, 2, 0, 1, 2);
    layout->addLayout(grid, 1);
    repaintTimer_.setSingleShot(true);
    connect(&repaintTimer_, &QTimer::timeout, this, [this] { repaintPending(); });
}

// For the scatter this is the whole panel with its controls, which is what gets hidden; repaints
// go to scatter_->plot() instead. The history is the default, so any unlisted bit yields it too.
QWidget* GlanceViews::viewOf(uint32_t bit) const {
    switch (bit) {
        case kBadgeView:
            return badge_;
        case kBarsView:
            return bars_;
        case kSkyView:
            return sky_;
        case kScatterView:
            return scatter_;
        default:
            return history_;
    }
}

QToolButton* GlanceViews::toggle(uint32_t bit) const {
    for (size_t i = 0; i < toggles_.size(); ++i)
        if (kToggles[i].bit == bit) return toggles_[i];
    return nullptr;
}

void GlanceViews::showViews(uint32_t mask) {
    mask &= kAllViews;
    const bool changed = mask != shown_;
    // Stored before the buttons change, because setChecked emits toggled and calls showViews
    // again. That inner call combines its bit with the new mask, gets the same mask back, sees no
    // change and emits nothing, so shownViewsChanged is sent once per real change.
    shown_ = mask;
    for (size_t i = 0; i < toggles_.size(); ++i) {
        const bool on = (mask & kToggles[i].bit) != 0;
        if (toggles_[i]->isChecked() != on) toggles_[i]->setChecked(on);
        viewOf(kToggles[i].bit)->setVisible(on);
    }
    if (changed) emit shownViewsChanged(mask);
}

// Channel changes concern the badge, the bars and the sky plot, while fixes and signals each
// concern one view. The badge is marked only if its refresh reports a visible difference.
void GlanceViews::frame(uint32_t nowMs) {
    const GlanceChanges changes = TakeGlance(nowMs);
    uint32_t views = 0;
    if ((changes & (kGlanceFix | kGlanceChannels)) != 0 && badge_->refresh(nowMs))
        views |= kBadgeView;
    if ((changes & kGlanceChannels) != 0) views |= kBarsView | kSkyView;
    if ((changes & kGlanceFixes) != 0) views |= kScatterView;
    if ((changes & kGlanceSignals) != 0) {
        // The paint measures ages from this time, so it is set before the repaint is requested.
        // The history's axis therefore moves on when signals change, not with every frame.
        history_->setNow(nowMs);
        views |= kHistoryView;
    }
    repaintSoon(views);
}

void GlanceViews::refresh(bool stale, uint32_t nowMs) {
    // Staleness shows at once.
    for (GlanceView* view :
         {static_cast<GlanceView*>(badge_), static_cast<GlanceView*>(bars_),
          static_cast<GlanceView*>(sky_), static_cast<GlanceView*>(scatter_->plot()),
          static_cast<GlanceView*>(history_)})
        view->setStale(stale);
    // Keeps the badge's age line counting while no new data comes in through frame.
    if (badge_->refresh(nowMs)) repaintSoon(kBadgeView);
}

// Marks add up in pending_ until a repaint takes them. If the last one was 30 ms ago, the timer
// runs for kViewMilliseconds - 30; further marks during that wait join the same repaint and do not
// restart the timer, so a steady stream cannot postpone it.
void GlanceViews::repaintSoon(uint32_t views) {
    pending_ |= views;
    if (pending_ == 0 || repaintTimer_.isActive()) return;
    // Before the first repaint the clock is not valid, and counting that as a full interval makes
    // the first repaint immediate.
    const qint64 since = sinceRepaint_.isValid() ? sinceRepaint_.elapsed() : kViewMilliseconds;
    if (since >= kViewMilliseconds) {
        repaintPending();
        return;
    }
    repaintTimer_.start(static_cast<int>(kViewMilliseconds - since));
}

// Restarts the interval and empties pending_ before asking for paints, so later marks count
// towards the next round. QWidget::update does nothing for a hidden widget, so views switched off
// cost no painting.
void GlanceViews::repaintPending() {
    sinceRepaint_.start();
    const uint32_t views = pending_;
    pending_ = 0;
    if ((views & kBadgeView) != 0) badge_->update();
    if ((views & kBarsView) != 0) bars_->update();
    if ((views & kSkyView) != 0) sky_->update();
    if ((views & kScatterView) != 0) scatter_->plot()->update();
    if ((views & kHistoryView) != 0) history_->update();
}

}  // namespace trelvix::view

// The views that show the receiver at a glance, beside the status screen:
// the fix badge, the signal bars, the sky plot, the position scatter and the
// signal history. Each draws what glance/glance.h holds with QPainter, and
// is repainted only when its data changed.
#pragma once

#include <QElapsedTimer>
#include <QPointF>
#include <QPolygonF>
#include <QRectF>
#include <QString>
#include <QTimer>
#include <QWidget>
#include <array>
#include <cstdint>
#include <vector>

#include "glance/glance.h"

class QComboBox;
class QPainter;
class QLineEdit;
class QPushButton;
class QToolButton;

namespace trelvix::view {

// What every view has: a paint count (tests, benchmarks) and dimming while
// the data is stale.
class GlanceView : public QWidget {
    Q_OBJECT

  public:
    explicit GlanceView(QWidget* parent);
    uint32_t paintCount() const { return paints_; }
    bool stale() const { return stale_; }
    void setStale(bool stale);

  protected:
    // The pen colour for text and lines: the palette's, dimmed when stale.
    QColor ink() const;
    // The fixed C/N0 scale of the signal views, drawn: a line and its figure
    // every 10 dB-Hz, the figures left of `left`, the lines to `right`;
    // `span` is the height of the scale's full 55 dB-Hz above `bottom`.
    struct Cn0Scale {
        double left, right, top, bottom, span;
    };
    Cn0Scale drawCn0Scale(QPainter& painter) const;
    uint32_t paints_ = 0;
    bool stale_ = false;
};

// No fix / Fix / 2D / 3D / DR, DGPS, satellites used of tracked, HDOP,
// latitude and longitude, the age of the fix.
class FixBadge : public GlanceView {
    Q_OBJECT

  public:
    explicit FixBadge(QWidget* parent);
    QSize sizeHint() const override;
    // Tall enough for the kind and every line under it: a layout squeezed by
    // a bar below the screens (a log playing, the share's line) must not
    // cut off the fix's age.
    QSize minimumSizeHint() const override;
    // The texts the next paint draws (set by refresh()).
    const QString& kindText() const { return kind_; }
    const QStringList& lines() const { return lines_; }
    // Reads the snapshot; true when a text changed (the badge must be
    // repainted).
    bool refresh(uint32_t nowMs);

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QString kind_;
    QStringList lines_;
    QColor colour_;
};

// One bar per channel: the PRN under it, C/N0 (0 to 55 dB-Hz) its height,
// filled when used in the fix, outlined when only tracked.
class SignalBars : public GlanceView {
    Q_OBJECT

  public:
    explicit SignalBars(QWidget* parent);
    QSize sizeHint() const override;
    // The bars the last paint drew: PRN, rectangle, filled.
    struct Bar {
        int prn;
        QRectF rect;
        bool filled;
    };
    const std::vector<Bar>& bars() const { return bars_; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    std::vector<Bar> bars_;
};

// North up, rings at 0, 30 and 60 degrees of elevation, one mark per
// satellite, its PRN beside it, coloured by C/N0, filled when used.
class SkyPlot : public GlanceView {
    Q_OBJECT

  public:
    explicit SkyPlot(QWidget* parent);
    QSize sizeHint() const override;
    struct Mark {
        int prn;
        QPointF at;  // widget coordinates
        bool filled;
        QRectF label;  // where its PRN is written
    };
    const std::vector<Mark>& marks() const { return marks_; }
    // The plot's centre and horizon radius, in widget coordinates.
    QPointF centre() const;
    double radius() const;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    std::vector<Mark> marks_;
};

// The fixes of the series in metres east and north of their mean (or of the
// true position), the CEP50 and CEP95 circles and the figures.
class ScatterPlot : public GlanceView {
    Q_OBJECT

  public:
    explicit ScatterPlot(QWidget* parent);
    QSize sizeHint() const override;
    const QStringList& figures() const { return figures_; }
    // Metres per pixel of the last paint.
    double metresPerPixel() const { return metresPerPixel_; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QStringList figures_;
    std::vector<QPointF> points_;
    std::vector<uint8_t> occupied_;  // a byte a pixel: a point drawn there
    double metresPerPixel_ = 1;
};

// The scatter with its controls: a new series, the true position, the window.
class ScatterPanel : public QWidget {
    Q_OBJECT

  public:
    explicit ScatterPanel(QWidget* parent);
    ScatterPlot* plot() const { return plot_; }
    QPushButton* resetButton() const { return reset_; }
    QLineEdit* truthEdit() const { return truth_; }
    QComboBox* windowBox() const { return window_; }

  private:
    void takeTruth();
    ScatterPlot* plot_;
    QPushButton* reset_;
    QLineEdit* truth_;
    QComboBox* window_;
};

// C/N0 of each PRN over the last ten minutes as thin lines.
class SignalHistory : public GlanceView {
    Q_OBJECT

  public:
    explicit SignalHistory(QWidget* parent);
    QSize sizeHint() const override;
    void setNow(uint32_t nowMs) { nowMs_ = nowMs; }
    // The PRNs the last paint drew a line for.
    const std::vector<int>& prns() const { return prns_; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    uint32_t nowMs_ = 0;
    std::vector<int> prns_;
    std::array<QPolygonF, 256> lines_;
};

// The five views and a row of buttons that show or hide each; fed at the
// main window's frames.
class GlanceViews : public QWidget {
    Q_OBJECT

  public:
    enum ViewBit : uint32_t {
        kBadgeView = 1u << 0,
        kBarsView = 1u << 1,
        kSkyView = 1u << 2,
        kScatterView = 1u << 3,
        kHistoryView = 1u << 4,
        kAllViews = 0x1F,
    };
    explicit GlanceViews(QWidget* parent);

    // Takes the published state; the views whose data changed repaint.
    void frame(uint32_t nowMs);
    // Once a second and at frames: the staleness and the fix's age.
    void refresh(bool stale, uint32_t nowMs);

    uint32_t shownViews() const { return shown_; }
    void showViews(uint32_t mask);
    QToolButton* toggle(uint32_t bit) const;

    FixBadge* badge() const { return badge_; }
    SignalBars* bars() const { return bars_; }
    SkyPlot* sky() const { return sky_; }
    ScatterPanel* scatter() const { return scatter_; }
    SignalHistory* history() const { return history_; }

  signals:
    void shownViewsChanged(uint32_t mask);

  private:
    QWidget* viewOf(uint32_t bit) const;
    // Repaints the views marked, at most once per kViewMilliseconds: a fast
    // stream changes the data at every frame.
    void repaintSoon(uint32_t views);
    void repaintPending();

    uint32_t pending_ = 0;  // views whose data changed since their last paint
    QTimer repaintTimer_;
    QElapsedTimer sinceRepaint_;
    FixBadge* badge_;
    SignalBars* bars_;
    SkyPlot* sky_;
    ScatterPanel* scatter_;
    SignalHistory* history_;
    std::array<QToolButton*, 5> toggles_{};
    uint32_t shown_ = kAllViews;
};

// The shortest time between two repaints of the views: four a second at
// most. A receiver at 1 Hz shows each epoch within a quarter of a second; a
// stream of many epochs a second costs four paints of each view a second,
// not one at every frame of the status screen.
constexpr int kViewMilliseconds = 250;

}  // namespace trelvix::view

// The main window: the 19 status lines in a fixed-pitch font, the six-button
// menu bar at the bottom.
#pragma once

#include <QElapsedTimer>
#include <QFont>
#include <QGlyphRun>
#include <QRawFont>
#include <QStaticText>
#include <QString>
#include <QTimer>
#include <QWidget>
#include <array>
#include <cstdint>

#include "app/qt/play_bar.h"
#include "platform/status_screen.h"

class QLabel;
class QPushButton;

namespace trelvix::view {

class View;
class GlanceViews;

// The status screen's font: `preferred` when, as it resolves here, it is fixed
// pitch with one advance for every printable ASCII character; else the first
// such of a few common fixed-pitch families at its size, then of any family
// the machine has, then what Qt picks for a monospace or typewriter style.
QFont StatusFont(const QFont& preferred);

// The status screen. Every paint draws all 19 lines whole, each clipped at
// the right edge; the first paint starts the shell's deferred start-up.
class StatusView : public QWidget {
    Q_OBJECT

  public:
    explicit StatusView(QWidget* parent);
    QSize sizeHint() const override;

    uint32_t paintCount() const { return paints_; }
    // Whether the text is drawn dimmed: the data it shows is stale.
    bool stale() const { return stale_; }
    void setStale(bool stale);
    // What the last paint drew on line n.
    const QString& paintedLine(int line) const { return painted_[static_cast<size_t>(line)]; }

  protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

  private:
    void layOut(size_t line);

    uint32_t paints_ = 0;
    bool stale_ = false;
    std::array<QString, kStatusLineCount> painted_;
    // Each line's text laid out once: a line that has not changed since the
    // last paint is drawn again from its layout. A line of printable ASCII
    // whose characters all have glyphs in the font is laid out as those
    // glyphs side by side (runs_); any other line by Qt's text layout
    // (layouts_, used where runs_ is empty).
    std::array<QGlyphRun, kStatusLineCount> runs_;
    std::array<QStaticText, kStatusLineCount> layouts_;
    QRawFont rawFont_;
};

class MainWindow : public QWidget {
    Q_OBJECT

  public:
    explicit MainWindow(View& view);

    StatusView* statusView() const { return status_; }
    // The views beside the status screen.
    GlanceViews* glanceViews() const { return glance_; }
    // The menu bar (nullptr once the shutdown destroyed it) and its buttons.
    QWidget* menuBar() const { return menuBar_; }
    QPushButton* menuButton(int command) const;
    // The status bar under the status screen: port, rate, protocol, bytes a
    // second and the age of the last good message.
    QLabel* linkStatusBar() const { return linkStatus_; }
    // The controls of a log playing in place of a port (shown while one is).
    PlayBar* playBar() const { return playBar_; }
    // "sharing on ...", visible while the receiver is shared.
    QLabel* shareStatusBar() const { return shareStatus_; }
    // Reads the link's state into the status bar, the title and the status
    // screen's dimming (at every frame, and once a second when nothing else
    // happens).
    void refreshLinkStatus();

    // The model asked for a repaint: requests merge into at most one paint
    // per display frame.
    void requestFrame();
    uint32_t frameCount() const { return frames_; }
    uint32_t paintCount() const { return status_->paintCount(); }

    void destroyMenuBar();

  protected:
    void closeEvent(QCloseEvent* event) override;

  private:
    void frame();
    // Which views are shown and the window's size, kept in the settings.
    void restoreLayout();
    void saveLayout();

    View& view_;
    StatusView* status_;
    GlanceViews* glance_;
    QWidget* menuBar_;
    QLabel* linkStatus_;
    PlayBar* playBar_;
    QLabel* shareStatus_;
    QTimer frameTimer_;
    // Refreshes the status bar a second after its last refresh.
    QTimer linkTimer_;
    QElapsedTimer sinceFrame_;
    uint32_t frames_ = 0;
};

// The shortest time between two frames: 15 a second at most, every fourth
// frame of a 60 Hz display. The receiver's data changes once a second; a
// paint within 66 ms of a change is prompt, and a fast line that asks for a
// paint after every sentence pays the paint of all 19 lines at every frame:
// half what it paid at 30 a second.
constexpr int kFrameMilliseconds = 66;

}  // namespace trelvix::view

// The controls of a log playing in place of a port (app/log_player.h), under
// the status screen while a log is loaded: play and pause, the speed (the
// log's own pace, ten times it, as fast as possible), a slider that seeks,
// the log's time and position, and a button that stops the log.
#pragma once

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QTimer>
#include <QWidget>

namespace trelvix::view {

class PlayBar : public QWidget {
    Q_OBJECT

  public:
    explicit PlayBar(QWidget* parent);

    // Reads the player's state into the controls; shows the bar exactly while
    // a log is loaded. (At every frame of the main window, every
    // kRefreshMs while the bar shows, and after each of its commands.)
    void refresh();

    QPushButton* playButton() const { return play_; }
    QComboBox* speedBox() const { return speed_; }
    QSlider* slider() const { return slider_; }
    QLabel* timeLabel() const { return time_; }
    QPushButton* stopButton() const { return stop_; }

    static constexpr int kSliderSteps = 1000;
    static constexpr int kRefreshMs = 200;

  private:
    void playClicked();
    void seekToSlider();

    QPushButton* play_;
    QComboBox* speed_;
    QSlider* slider_;
    QLabel* time_;
    QPushButton* stop_;
    QTimer refreshTimer_;
};

}  // namespace trelvix::view

/*
 * Shows and steers the replay of a receiver log. The play state belongs to the log player: each
 * handler passes its command on, and refresh() reads the state back and sets the widgets from it.
 * The main window's frames call refresh(), and while a log is loaded a timer does too, so the bar
 * keeps up when no frames come. With no log loaded the bar hides itself.
 */
#include "app/qt/play_bar.h"

#include <QHBoxLayout>
#include <QSignalBlocker>
#include <QStyle>
#include <QVBoxLayout>

#include "app/log_player.h"
#include "receiver/receiver_state.h"

namespace trelvix::view {

namespace {

// The speed box's entries, in the order of PlaySpeed.
const char* const kSpeedTexts[] = {"1\u00D7", "10\u00D7", "As fast as possible"};

QString Bytes(uint64_t n) {
    return QString::number(static_cast<qulonglong>(n));
}

}  // namespace

PlayBar::PlayBar(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("playBar"));
    // The controls in a row, the log's name, time and position under them.
    auto* rows = new QVBoxLayout(this);
    rows->setContentsMargins(2, 2, 2, 2);
    rows->setSpacing(2);
    auto* row = new QHBoxLayout;
    row->setSpacing(4);
    rows->addLayout(row);

    play_ = new QPushButton(this);
    play_->setObjectName(QStringLiteral("playPause"));
    play_->setAutoDefault(false);
    connect(play_, &QPushButton::clicked, this, [this] { playClicked(); });
    row->addWidget(play_);

    speed_ = new QComboBox(this);
    speed_->setObjectName(QStringLiteral("playSpeed"));
    for (const char* text : kSpeedTexts) speed_->addItem(QString::fromUtf8(text));
    // Connected after the entries are added, because the first one moves the index from -1 to 0
    // and would otherwise set the speed during construction. The index is cast straight to
    // PlaySpeed.
    connect(speed_, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (index < 0) return;
        SetLogPlaySpeed(static_cast<PlaySpeed>(index));
        refresh();
    });
    row->addWidget(speed_);

    slider_ = new QSlider(Qt::Horizontal, this);
    slider_->setObjectName(QStringLiteral("playPosition"));
    slider_->setRange(0, kSliderSteps);
    slider_->setPageStep(kSliderSteps / 20);
    // A drag seeks once, where it ends; a click or a key at once.
    slider_->setTracking(false);
    connect(slider_, &QSlider::valueChanged, this, [this] { seekToSlider(); });
    slider_->setMinimumWidth(120);
    row->addWidget(slider_, 1);

    stop_ = new QPushButton(tr("Stop"), this);
    stop_->setObjectName(QStringLiteral("playStop"));
    stop_->setAutoDefault(false);
    connect(stop_, &QPushButton::clicked, this, [this] {
        StopLogPlay();
        refresh();
    });
    row->addWidget(stop_);

    time_ = new QLabel(this);
    time_->setObjectName(QStringLiteral("playTime"));
    time_->setTextFormat(Qt::PlainText);
    time_->setContentsMargins(2, 0, 2, 0);
    // The ignored width keeps a long log name from widening the window.
    time_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    rows->addWidget(time_);

    refreshTimer_.setInterval(kRefreshMs);
    connect(&refreshTimer_, &QTimer::timeout, this, [this] { refresh(); });
    setVisible(false);
}

void PlayBar::playClicked() {
    LogPlayState state;
    ReadLogPlayState(&state);
    if (!state.loaded) return;
    if (state.ended) {
        // At the end, play starts the log again.
        SeekLogPlay(0);
        // Pause is lifted explicitly, since the log may have been paused when it ended.
        PauseLogPlay(false);
    } else {
        PauseLogPlay(!state.paused);
    }
    refresh();
}

void PlayBar::seekToSlider() {
    LogPlayState state;
    ReadLogPlayState(&state);
    if (!state.loaded || state.size == 0) return;
    // Multiplies before dividing, in 64 bits, to keep the precision: half the slider's range in a
    // log of 5000 bytes seeks to byte 2500, and its right end to 5000.
    SeekLogPlay(state.size * static_cast<uint64_t>(slider_->value()) / kSliderSteps);
}

void PlayBar::refresh() {
    LogPlayState state;
    ReadLogPlayState(&state);
    if (!state.loaded) {
        // From here the timer no longer wakes the bar; a refresh() from outside has to find the
        // next log.
        refreshTimer_.stop();
        setVisible(false);
        return;
    }
    if (!refreshTimer_.isActive()) refreshTimer_.start();
    setVisible(true);

    const bool playing = !state.paused && !state.ended;
    play_->setText(playing ? tr("Pause") : tr("Play"));
    play_->setIcon(style()->standardIcon(playing ? QStyle::SP_MediaPause : QStyle::SP_MediaPlay));
    {
        // Without the blocker, showing the player's speed would send it back as a user's choice
        // and enter refresh() again.
        const QSignalBlocker blocker(speed_);
        speed_->setCurrentIndex(static_cast<int>(state.speed));
    }
    slider_->setEnabled(state.size > 0);
    // A handle the user is holding stays put, so playback does not pull it away. The signal is
    // blocked below because each step of progress would otherwise seek.
    if (!slider_->isSliderDown() && state.size > 0) {
        const QSignalBlocker blocker(slider_);
        // A position past the size counts as the end: 1200 of 1000 gives kSliderSteps, the right
        // end.
        const uint64_t at = state.position < state.size ? state.position : state.size;
        slider_->setValue(static_cast<int>(at * kSliderSteps / state.size));
    }

    ReceiverState snapshot;
    ReadReceiverState(&snapshot);
    char logTime[40];
    FormatLogTime(snapshot, logTime, sizeof logTime);
    QString text = QString::fromUtf8(state.name) + QStringLiteral("  ");
    if (logTime[0] != 0) text += QString::fromUtf8(logTime) + QStringLiteral("  ");
    text += Bytes(state.position);
    if (state.size > 0) text += QStringLiteral(" / ") + Bytes(state.size);
    text += QStringLiteral(" bytes");
    // The end is tested before the pause, so a log that is both reads as ended.
    if (state.ended)
        text += state.reason[0] != 0
                    ? QStringLiteral("  nothing framed: ") + QString::fromUtf8(state.reason)
                    : QStringLiteral("  at the end");
    else if (state.paused)
        text += QStringLiteral("  paused");
    time_->setText(text);
}

}  // namespace trelvix::view

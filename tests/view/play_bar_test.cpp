// A log playing in the window: "Play log…" in the communication dialog, the
// controls under the status screen (play, pause, speed, seek, the log's time)
// and the screen the log ends with, which is trelvix-replay's.
#include <QFontMetrics>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include "app/log_player.h"
#include "app/qt/views/glance_views.h"
#include "framing/link_state.h"
#include "platform/clock.h"
#include "platform/status_screen.h"
#include "resources/resource_ids.h"
#include "resources/shell.h"
#include "support/captures.h"
#include "tool_test_support.h"
#include "view_test_support.h"

namespace {

using namespace trelvix;
using viewtest::Spin;

LogPlayState PlayState() {
    LogPlayState state;
    ReadLogPlayState(&state);
    return state;
}

class PlayBarTest : public viewtest::ViewTest {
  protected:
    view::PlayBar* bar() const { return main()->playBar(); }
    // The replay's 19 lines, as the window paints them.
    std::vector<std::string> ReplayLines(const std::string& path) {
        tooltest::RunResult r =
            tooltest::RunCommand(tooltest::ToolPath("trelvix-replay") + " '" + path + "'");
        std::vector<std::string> lines;
        std::istringstream in(r.out);
        for (std::string line; lines.size() < kStatusLineCount && std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }
    std::vector<std::string> PaintedLines() const {
        std::vector<std::string> lines;
        for (int n = 0; n < kStatusLineCount; ++n)
            lines.push_back(main()->statusView()->paintedLine(n).toStdString());
        return lines;
    }
};

TEST_F(PlayBarTest, PlayLogInTheCommDialogPlaysTheChosenFile) {
    const std::string path = CapturePath("nokia-ld-4w.log");
    EXPECT_FALSE(bar()->isVisible());
    view->runMenuCommand(kCommCommand);
    ASSERT_TRUE(Spin([&] { return dialog(kCommDialog) != nullptr; }));
    auto* play = qobject_cast<QPushButton*>(dialog(kCommDialog)->controlWidget(kPlayLogButton));
    ASSERT_NE(play, nullptr);
    EXPECT_EQ(play->text(), QString::fromUtf8("Play log\u2026"));
    QTest::mouseClick(play, Qt::LeftButton);
    ASSERT_TRUE(Spin(
        [&] { return view->playLogDialog() != nullptr && view->playLogDialog()->isVisible(); }));
    // As the user picks the file.
    emit view->playLogDialog()->fileSelected(QString::fromStdString(path));
    ASSERT_TRUE(Spin([&] { return PlayState().loaded; }));
    EXPECT_EQ(std::string(PlayState().name), "nokia-ld-4w.log");
    // A log holds the receive path: no port opens meanwhile.
    auto* open = qobject_cast<QPushButton*>(dialog(kCommDialog)->controlWidget(kOpenPortButton));
    ASSERT_TRUE(Spin([&] { return !open->isEnabled(); }));
    ASSERT_TRUE(Spin([&] { return bar()->isVisible(); }));
    bar()->speedBox()->setCurrentIndex(static_cast<int>(PlaySpeed::Fastest));
    ASSERT_TRUE(Spin([&] { return PlayState().ended && PaintedLines() == ReplayLines(path); }));
    // Stopped, the port can be opened again and the bar goes.
    QTest::mouseClick(bar()->stopButton(), Qt::LeftButton);
    EXPECT_FALSE(LogSourceActive.load());
    ASSERT_TRUE(Spin([&] { return open->isEnabled() && !bar()->isVisible(); }));
}

// Playing, paused and at the end, with a screenshot of each (build/<preset>/
// screenshots/play-*.png): the screen is the replay's of what was fed.
TEST_F(PlayBarTest, PlayPauseAndEnd) {
    const std::string path = CapturePath("nd-1005.log");
    uint32_t tick = 100000;
    platform::SetFakeTickCount(tick);
    ASSERT_TRUE(view->playLog(QString::fromStdString(path)));
    ASSERT_TRUE(bar()->isVisible());
    EXPECT_EQ(bar()->playButton()->text(), QStringLiteral("Pause"));
    // Four seconds of the log on the test's clock.
    // Each step of the clock ends one wait of the log's reader for it.
    uint32_t waits = 0;
    for (int i = 0; i < 6; ++i) {
        ASSERT_TRUE(Spin([&] { return PlayState().clockWaits > waits; }));
        waits = PlayState().clockWaits;
        platform::SetFakeTickCount(tick += 1000);
    }
    ASSERT_TRUE(Spin([&] { return PlayState().clockWaits > waits; }));
    ASSERT_TRUE(Spin([&] {
        return bar()->timeLabel()->text().contains(QStringLiteral("UTC 11:05:24"));
    })) << bar()->timeLabel()->text().toStdString();
    EXPECT_TRUE(Spin([&] {
        return main()->linkStatusBar()->text() ==
               QStringLiteral("Playing a log in place of a port");
    }));
    // The bar takes room from the views, not from the fix badge's lines: all
    // five fit under its kind.
    const view::FixBadge* badge = main()->glanceViews()->badge();
    const QFontMetrics metrics(badge->font());
    EXPECT_GE(badge->height(), badge->lines().size() * metrics.height() + 2 * metrics.height());
    bool saved = false;
    viewtest::SaveScreenshot(main(), "play-playing", &saved);
    EXPECT_TRUE(saved);

    QTest::mouseClick(bar()->playButton(), Qt::LeftButton);
    ASSERT_TRUE(Spin([&] { return PlayState().holding; }));
    const uint64_t at = PlayState().position;
    ASSERT_TRUE(Spin([&] {
        return bar()->playButton()->text() == QStringLiteral("Play") &&
               bar()->timeLabel()->text().endsWith(QStringLiteral("paused"));
    }));
    tooltest::TempDir dir;
    const std::string cut = dir.path() + "/cut";
    {
        std::ofstream out(cut, std::ios::binary);
        out << ReadCapture("nd-1005.log").substr(0, at);
    }
    ASSERT_TRUE(Spin([&] { return PaintedLines() == ReplayLines(cut); }));
    viewtest::SaveScreenshot(main(), "play-paused", &saved);
    EXPECT_TRUE(saved);

    // The slider seeks: to its end, the whole log's screen.
    bar()->slider()->setValue(view::PlayBar::kSliderSteps);
    ASSERT_TRUE(Spin([&] { return PlayState().ended && PaintedLines() == ReplayLines(path); }));
    ASSERT_TRUE(
        Spin([&] { return bar()->timeLabel()->text().endsWith(QStringLiteral("at the end")); }));
    viewtest::SaveScreenshot(main(), "play-at-end", &saved);
    EXPECT_TRUE(saved);
}

}  // namespace

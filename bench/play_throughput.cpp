// Playing a log in the window as fast as possible, against trelvix-replay on
// the same file, side by side in one run: what scripts/bench-play runs.
//
//   play_throughput REPLAY_PATH CAPTURES_DIR [MEGABYTES] [-platform offscreen ...]
//
// Makes a log of MEGABYTES (default 100) from the shared captures end to end,
// then three times over: trelvix-replay on it (a process of its own, output
// to /dev/null; its wall time from start to exit), and the window (a View,
// its main window shown) playing it at "as fast as possible" from StartLogPlay
// to the end, the event loop running all along. Prints each run's MB/s, the
// best of each and their ratio, the window's paints while it played (and per
// second) and the longest the event loop went without turning (a 5 ms
// timer's largest gap).
//
// Targets: the window's best at least half the replay's best; at most one
// paint per frame (view::kFrameMilliseconds). Exit status 0 when both were met, 1
// when not, 2 when the run could not be made.
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/hooks.h"
#include "app/log_player.h"
#include "app/qt/main_window.h"
#include "app/qt/view.h"
#include "platform/text.h"

using namespace trelvix;

namespace {

std::string ReadAll(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Seconds trelvix-replay takes on the file, or a negative number.
double TimeReplay(const std::string& replay, const std::string& log) {
    QElapsedTimer timer;
    std::fflush(stdout);
    timer.start();
    const pid_t child = fork();
    if (child < 0) return -1;
    if (child == 0) {
        if (!std::freopen("/dev/null", "w", stdout) || !std::freopen("/dev/null", "w", stderr))
            _exit(3);
        execl(replay.c_str(), replay.c_str(), log.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    if (waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return -1;
    return static_cast<double>(timer.nsecsElapsed()) / 1e9;
}

// Paints of the window's layout when the play bar shows (not frames).
constexpr uint32_t kLayoutPaints = 2;

struct PlayRun {
    double seconds;
    uint32_t paints;  // while it played
    uint32_t frames;
    qint64 longestTurnMs;
};

// The window plays the log as fast as possible, the event loop turning.
PlayRun TimePlay(view::View& window, const std::string& log) {
    view::MainWindow* main = window.mainWindow();
    const uint32_t paintsBefore = main->paintCount();
    const uint32_t framesBefore = main->frameCount();
    QElapsedTimer sinceTick;
    qint64 longest = 0;
    QTimer tick;
    tick.setInterval(5);
    QObject::connect(&tick, &QTimer::timeout,
                     [&] { longest = std::max(longest, sinceTick.restart()); });
    QElapsedTimer timer;
    timer.start();
    if (!StartLogPlay(log.c_str(), PlaySpeed::Fastest)) return {-1, 0, 0, 0};
    sinceTick.start();
    tick.start();
    LogPlayState state;
    for (;;) {
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
        ReadLogPlayState(&state);
        if (state.ended) break;
    }
    const double seconds = static_cast<double>(timer.nsecsElapsed()) / 1e9;
    tick.stop();
    const PlayRun run{seconds, main->paintCount() - paintsBefore, main->frameCount() - framesBefore,
                      longest};
    StopLogPlay();
    for (int i = 0; i < 10; ++i) QCoreApplication::processEvents();
    return run;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fputs("usage: play_throughput REPLAY_PATH CAPTURES_DIR [MEGABYTES] [Qt options]\n",
                   stderr);
        return 2;
    }
    const std::string replay = argv[1];
    const std::filesystem::path captures = argv[2];
    const double megabytes = argc > 3 && argv[3][0] != '-' ? std::atof(argv[3]) : 100.0;

    std::string one;
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(captures))
        if (entry.path().extension() == ".log") files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    for (const auto& f : files) one += ReadAll(f);
    if (one.empty()) {
        std::fprintf(stderr, "play_throughput: no captures in %s\n", captures.c_str());
        return 2;
    }
    const std::string log = (std::filesystem::temp_directory_path() /
                             ("trelvix-play-bench-" + std::to_string(getpid()) + ".log"))
                                .string();
    const size_t target = static_cast<size_t>(megabytes * 1e6);
    {
        std::ofstream out(log, std::ios::binary);
        for (size_t n = 0; n < target; n += one.size()) out << one;
    }
    const double size = static_cast<double>(std::filesystem::file_size(log)) / 1e6;

    QApplication application(argc, argv);
    platform::UseClassicNumerics();
    InstallAllHooks();
    view::View window;
    window.mainWindow()->show();
    for (int i = 0; i < 10; ++i) QCoreApplication::processEvents();

    // A first play lays the window out with its play bar (and paints for it).
    if (TimePlay(window, files.front().string()).seconds < 0) return 2;

    std::printf("log: %.1f MB (%zu captures end to end)\n", size, files.size());
    std::printf("%-6s %14s %14s %8s %8s %10s %14s\n", "run", "replay MB/s", "window MB/s", "frames",
                "paints", "paints/s", "longest turn");
    double bestReplay = 0, bestPlay = 0, worstPaintRate = 0;
    bool tooManyPaints = false;
    qint64 worstTurn = 0;
    for (int run = 1; run <= 3; ++run) {
        const double r = TimeReplay(replay, log);
        const PlayRun p = TimePlay(window, log);
        if (r <= 0 || p.seconds <= 0) {
            std::fputs("play_throughput: a run failed\n", stderr);
            std::filesystem::remove(log);
            return 2;
        }
        const double paintRate = p.paints / p.seconds;
        // At most a frame per kFrameMilliseconds (the first at once) and a
        // paint per frame, besides the paints of the window's layout when
        // the play bar shows.
        if (p.frames > p.seconds * 1000.0 / view::kFrameMilliseconds + 1 ||
            p.paints > p.frames + kLayoutPaints)
            tooManyPaints = true;
        std::printf("%-6d %14.1f %14.1f %8u %8u %10.1f %11lld ms\n", run, size / r,
                    size / p.seconds, p.frames, p.paints, paintRate,
                    static_cast<long long>(p.longestTurnMs));
        bestReplay = std::max(bestReplay, size / r);
        bestPlay = std::max(bestPlay, size / p.seconds);
        worstPaintRate = std::max(worstPaintRate, paintRate);
        worstTurn = std::max(worstTurn, p.longestTurnMs);
    }
    std::filesystem::remove(log);
    const double ratio = bestPlay / bestReplay;
    const double frameRate = 1000.0 / view::kFrameMilliseconds;
    std::printf("best: replay %.1f MB/s, window %.1f MB/s: %.0f %% of the replay (target 50 %%)\n",
                bestReplay, bestPlay, ratio * 100);
    std::printf(
        "paints: at most %.1f a second (a frame is %d ms: at most %.1f); event loop "
        "turned at least every %lld ms\n",
        worstPaintRate, view::kFrameMilliseconds, frameRate, static_cast<long long>(worstTurn));
    const bool met = ratio >= 0.5 && !tooManyPaints;
    std::puts(met ? "targets met" : "TARGET MISSED");
    return met ? 0 : 1;
}

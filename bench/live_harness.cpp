// The program's window against a live receiver, measured: what
// scripts/bench-live runs. It starts as `trelvix` does (the hooks, the view,
// the main window shown), then acts as the user: "Comm", the port and
// 115200 picked in the lists, "Open" (the dialog's own logic opens the
// port), and once the receiver is recognised, OK. Then it lets the event
// loop run for the time asked and reports the process's CPU time (every
// thread: the UI, the reader, the writer) per second of wall time and the
// status screen's paints per second. At the end it freezes the simulator,
// takes the count of bytes the kernel saw it write, and waits until the
// program has received as many.
//
//   live_harness SECONDS PORT SIMULATOR_PID [-platform offscreen ...]
//
// TRELVIX_BENCH_VIEWS=hidden hides the views beside the status screen
// (default: all shown); TRELVIX_BENCH_CPU_TARGET sets the CPU target in per
// cent of one core (default 2). The last line, "summary: ...", is for
// scripts.
//
// Exit status: 0 when every target was met and no byte was lost, 1 when
// not, 2 when the run itself failed (wrong arguments, no recognition).
#include <dirent.h>
#include <signal.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "app/hooks.h"
#include "app/qt/main_window.h"
#include "app/qt/view.h"
#include "app/qt/views/glance_views.h"
#include "app/shell.h"
#include "framing/link_state.h"
#include "framing/port_handle.h"
#include "platform/text.h"
#include "platform/ui.h"
#include "resources/resource_ids.h"
#include "resources/shell.h"

using namespace trelvix;

namespace {

constexpr double kDefaultCpuTarget = 2.0;  // per cent of one core
constexpr double kPaintTarget = 60.0;      // paints per second
constexpr int kFastestBaud = 8;            // 115200 in the baud list
constexpr int kDeadlineMs = 30000;         // any wait that takes longer has hung

double CpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// The CPU time of the calling thread (here: the UI thread, which drains the
// model and paints).
double UiThreadCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// How often the process's threads went to sleep and were woken again (their
// voluntary context switches), the UI thread (the main thread) apart from
// the others: each wake-up costs the processor more than the work it wakes
// for when only a few bytes are there.
struct WakeUps {
    uint64_t ui = 0;
    uint64_t others = 0;
};

WakeUps CountWakeUps() {
    WakeUps counted;
    DIR* tasks = opendir("/proc/self/task");
    if (tasks == nullptr) return counted;
    const std::string main = std::to_string(getpid());
    while (dirent* task = readdir(tasks)) {
        if (task->d_name[0] == '.') continue;
        std::ifstream status(std::string("/proc/self/task/") + task->d_name + "/status");
        std::string key;
        while (status >> key) {
            if (key != "voluntary_ctxt_switches:") continue;
            uint64_t n = 0;
            status >> n;
            (main == task->d_name ? counted.ui : counted.others) += n;
            break;
        }
    }
    closedir(tasks);
    return counted;
}

// What the kernel counted the process writing (-1: unreadable).
int64_t WrittenBy(pid_t pid) {
    std::ifstream io("/proc/" + std::to_string(pid) + "/io");
    std::string key;
    int64_t value = 0;
    while (io >> key >> value)
        if (key == "wchar:") return value;
    return -1;
}

// Runs the event loop until the condition holds (checked every few
// milliseconds by a timer, so the loop sleeps in between); false after the
// deadline.
template <typename Condition>
bool RunUntil(Condition condition, int deadlineMs = kDeadlineMs) {
    QElapsedTimer elapsed;
    elapsed.start();
    QEventLoop loop;
    QTimer check;
    QObject::connect(&check, &QTimer::timeout, [&] {
        if (condition() || elapsed.elapsed() > deadlineMs) loop.quit();
    });
    check.start(5);
    if (!condition()) loop.exec();
    return condition();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fputs("usage: live_harness SECONDS PORT SIMULATOR_PID [Qt options]\n", stderr);
        return 2;
    }
    const double seconds = std::atof(argv[1]);
    const int port = std::atoi(argv[2]);
    const pid_t sim = static_cast<pid_t>(std::atol(argv[3]));
    if (seconds <= 0 || port < 0 || port > 9 || sim <= 0) {
        std::fputs("live_harness: SECONDS > 0, PORT 0-9, SIMULATOR_PID\n", stderr);
        return 2;
    }
    const char* viewsSetting = std::getenv("TRELVIX_BENCH_VIEWS");
    const bool viewsShown = viewsSetting == nullptr || std::string(viewsSetting) != "hidden";
    const char* targetSetting = std::getenv("TRELVIX_BENCH_CPU_TARGET");
    const double cpuTarget =
        targetSetting != nullptr ? std::atof(targetSetting) : kDefaultCpuTarget;
    QApplication application(argc, argv);
    platform::UseClassicNumerics();
    InstallAllHooks();
    view::View window;
    view::MainWindow* main = window.mainWindow();
    view::GlanceViews* views = main->glanceViews();
    views->showViews(viewsShown ? uint32_t{view::GlanceViews::kAllViews} : 0u);
    main->show();
    if (!RunUntil([] { return StartUpDone(); })) {
        std::fputs("live_harness: the start-up did not finish\n", stderr);
        return 2;
    }
    const int64_t simBefore = WrittenBy(sim);
    if (simBefore < 0) {
        std::fprintf(stderr, "live_harness: cannot read /proc/%d/io\n", static_cast<int>(sim));
        return 2;
    }

    // The user: Comm, the port, 115200, Open; OK once it says what it hears.
    window.runMenuCommand(kCommCommand);
    if (!platform::UserSelect(kCommDialog, kPortListControl, port) ||
        !platform::UserSelect(kCommDialog, kBaudListControl, kFastestBaud) ||
        !platform::UserClick(kCommDialog, kOpenPortButton)) {
        std::fputs("live_harness: the dialog refused the port or the rate\n", stderr);
        return 2;
    }
    const bool recognised = RunUntil([] {
        return !platform::DialogBusy(kCommDialog) &&
               ProtocolMode.load(std::memory_order_acquire) != kProtocolNone;
    });
    if (!recognised || !PortIsOpen()) {
        std::fprintf(stderr, "live_harness: nothing recognised on COM%d: at 115200 baud\n", port);
        return 2;
    }
    platform::SendCommand(kCommDialog, 0, platform::UiEvent::Closing);
    RunUntil([&] { return window.dialogView(kCommDialog) == nullptr; });

    // The measurement: the event loop as the program runs it.
    const double cpuStart = CpuSeconds();
    const uint32_t paintsStart = main->paintCount();
    auto viewPaints = [views] {
        return views->badge()->paintCount() + views->bars()->paintCount() +
               views->sky()->paintCount() + views->scatter()->plot()->paintCount() +
               views->history()->paintCount();
    };
    const uint32_t viewPaintsStart = viewPaints();
    const uint32_t bytesStart = Counter(LinkStatistics.bytes);
    QElapsedTimer wall;
    wall.start();
    const double uiStart = UiThreadCpuSeconds();
    const WakeUps wakeUpsStart = CountWakeUps();
    {
        // A loop of its own rather than the application's: once that one
        // has been told to quit, no later loop would run.
        QEventLoop loop;
        QTimer::singleShot(static_cast<int>(seconds * 1000), Qt::PreciseTimer, &loop,
                           &QEventLoop::quit);
        loop.exec();
    }
    const double ui = UiThreadCpuSeconds() - uiStart;
    const WakeUps wakeUpsEnd = CountWakeUps();
    const double elapsed = static_cast<double>(wall.nsecsElapsed()) / 1e9;
    const double cpu = CpuSeconds() - cpuStart;
    const uint32_t paints = main->paintCount() - paintsStart;
    const uint32_t viewPaintCount = viewPaints() - viewPaintsStart;
    const uint32_t bytesMeasured = Counter(LinkStatistics.bytes) - bytesStart;

    // Frozen, the simulator writes no more: the program must receive all it
    // wrote.
    kill(sim, SIGSTOP);
    RunUntil([&] {
        std::ifstream stat("/proc/" + std::to_string(sim) + "/stat");
        std::string pid, name, state;
        stat >> pid >> name >> state;
        return state == "T";
    });
    const int64_t written = WrittenBy(sim) - simBefore;
    RunUntil([&] { return static_cast<int64_t>(Counter(LinkStatistics.bytes)) >= written; }, 5000);
    const int64_t received = Counter(LinkStatistics.bytes);
    window.shutDown();
    kill(sim, SIGCONT);

    const double cpuPercent = 100.0 * cpu / elapsed;
    const double paintRate = paints / elapsed;
    const bool cpuOk = cpuPercent <= cpuTarget;
    const bool paintsOk = paintRate <= kPaintTarget;
    const bool bytesOk = written > 0 && received == written;
    std::printf("measured:  %.1f s of wall time, %.0f bytes per second received\n", elapsed,
                bytesMeasured / elapsed);
    std::printf("cpu:       %.3f %% of one core (%.3f s user+system)    target <= %.0f %%: %s\n",
                cpuPercent, cpu, cpuTarget, cpuOk ? "met" : "MISSED");
    std::printf("           UI thread %.3f %%, the other threads (reader, writer) %.3f %%\n",
                100.0 * ui / elapsed, 100.0 * (cpu - ui) / elapsed);
    std::printf("wake-ups:  UI thread %.0f per second, the other threads %.0f per second\n",
                static_cast<double>(wakeUpsEnd.ui - wakeUpsStart.ui) / elapsed,
                static_cast<double>(wakeUpsEnd.others - wakeUpsStart.others) / elapsed);
    std::printf("paints:    %.1f per second (%u)    target <= %.0f: %s\n", paintRate, paints,
                kPaintTarget, paintsOk ? "met" : "MISSED");
    std::printf("views:     %s, %.1f paints per second of the five (%u)\n",
                viewsShown ? "shown" : "hidden", viewPaintCount / elapsed, viewPaintCount);
    std::printf(
        "bytes:     simulator wrote %lld, program received %lld (%u messages, %u bad)"
        "    no byte lost: %s\n",
        static_cast<long long>(written), static_cast<long long>(received),
        Counter(LinkStatistics.messages), Counter(LinkStatistics.bad), bytesOk ? "yes" : "NO");
    std::printf("summary: cpu=%.3f ui=%.3f paints=%.1f viewpaints=%.1f lost=%s\n", cpuPercent,
                100.0 * ui / elapsed, paintRate, viewPaintCount / elapsed, bytesOk ? "no" : "YES");
    return cpuOk && paintsOk && bytesOk ? 0 : 1;
}

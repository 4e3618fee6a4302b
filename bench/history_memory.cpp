// The resident memory an hour of the views' history adds: the window with
// every view shown, fed by the simulator's receiver in-process (its bytes
// through the whole receive path, as from the line) for an hour of epochs
// at 1 Hz and then at 10 Hz (the fix series full), the views repainted
// after each. Prints VmRSS before and after, and the history's fixed size.
//
//   history_memory [-platform offscreen]
#include <QApplication>
#include <QElapsedTimer>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>

#include "app/hooks.h"
#include "app/qt/main_window.h"
#include "app/qt/view.h"
#include "app/qt/views/glance_views.h"
#include "framing/receive_framer.h"
#include "glance/glance.h"
#include "platform/text.h"
#include "tools/sim/sim_receiver.h"

using namespace trelvix;

namespace {

long ResidentKilobytes() {
    std::ifstream status("/proc/self/status");
    std::string key;
    while (status >> key) {
        long value = 0;
        if (key == "VmRSS:" && status >> value) return value;
        std::getline(status, key);
    }
    return -1;
}

// `epochs` epochs of the model, `epochMs` apart on the views' clock.
void Run(view::GlanceViews* views, sim::Receiver& receiver, uint64_t& nowMs, uint32_t epochs,
         uint32_t epochMs, uint32_t paintEvery) {
    for (uint32_t k = 0; k < epochs; ++k) {
        nowMs += 1000;  // the model's clock: one epoch a second
        sim::Tick(receiver, nowMs);
        const std::string bytes = receiver.tx;
        sim::BytesSent(receiver, bytes.size());
        FeedReceivedBytes(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
        const auto viewsNow = static_cast<uint32_t>(k * epochMs);
        views->frame(viewsNow);
        if (k % paintEvery != 0) continue;
        // Every view painted with the data it has (no wait for the throttle).
        for (QWidget* w :
             {static_cast<QWidget*>(views->badge()), static_cast<QWidget*>(views->bars()),
              static_cast<QWidget*>(views->sky()), static_cast<QWidget*>(views->scatter()->plot()),
              static_cast<QWidget*>(views->history())})
            w->repaint();
        QCoreApplication::processEvents();
    }
}

}  // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    platform::UseClassicNumerics();
    InstallAllHooks();
    view::View window;
    view::MainWindow* main = window.mainWindow();
    view::GlanceViews* views = main->glanceViews();
    views->showViews(view::GlanceViews::kAllViews);
    main->resize(1400, 900);
    main->show();
    QCoreApplication::processEvents();

    sim::Receiver receiver;
    sim::ReceiverConfig config;
    config.protocol = sim::Protocol::Sirf;
    config.startUtc = 1797000000;
    sim::InitReceiver(receiver, config);
    sim::PowerOn(receiver, 0);
    uint64_t nowMs = 0;
    // A minute first: the paints' own caches and Qt's are made.
    Run(views, receiver, nowMs, 60, 1000, 1);
    const long before = ResidentKilobytes();
    Run(views, receiver, nowMs, 3600, 1000, 1);
    const long hour = ResidentKilobytes();
    std::printf("history: %zu bytes fixed (fix series %zu entries, signal ring %zu)\n",
                sizeof gGlance, kFixHistorySize, kSignalHistorySize);
    std::printf("resident: %ld kB before, %ld kB after an hour at 1 Hz (%zu fixes): +%.1f MB\n",
                before, hour, gGlance.fixCount, static_cast<double>(hour - before) / 1024.0);
    Run(views, receiver, nowMs, 36000, 100, 20);
    const long full = ResidentKilobytes();
    std::printf("resident: %ld kB after an hour at 10 Hz (%zu fixes, series full): +%.1f MB\n",
                full, gGlance.fixCount, static_cast<double>(full - before) / 1024.0);
    // What a paint of each view costs with the history full.
    for (QWidget* w :
         {static_cast<QWidget*>(views->badge()), static_cast<QWidget*>(views->bars()),
          static_cast<QWidget*>(views->sky()), static_cast<QWidget*>(views->scatter()->plot()),
          static_cast<QWidget*>(views->history())}) {
        QElapsedTimer timer;
        timer.start();
        constexpr int kPaints = 50;
        for (int k = 0; k < kPaints; ++k) w->repaint();
        std::printf("paint:    %-14s %.3f ms (%dx%d)\n", qPrintable(w->objectName()),
                    static_cast<double>(timer.nsecsElapsed()) / 1e6 / kPaints, w->width(),
                    w->height());
    }
    window.shutDown();
    return 0;
}

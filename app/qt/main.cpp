// trelvix: the program's window.
//
//   trelvix [--help] [--version] [Qt options, e.g. -platform offscreen]
//
// One instance per user: a second one brings the running window to the front
// and ends. SIGINT, SIGTERM and SIGHUP close the window as Exit does.
#include <QApplication>
#include <cstdio>
#include <cstring>

#include "app/hooks.h"
#include "app/qt/main_window.h"
#include "app/qt/single_instance.h"
#include "app/qt/stop_signals.h"
#include "app/qt/view.h"
#include "app/shell.h"
#include "platform/text.h"

using namespace trelvix;

namespace {

constexpr char kHelp[] =
    "usage: trelvix [--help] [--version] [Qt options]\n"
    "\n"
    "Finds, watches and configures a GPS receiver with a SiRF chipset: Comm opens\n"
    "its port, the window shows its status screen.\n"
    "\n"
    "  --help        this text\n"
    "  --version     the version\n"
    "  -platform offscreen   run without a display (Qt's options are all accepted)\n"
    "\n"
    "Only one trelvix runs per user: starting another brings the running window\n"
    "to the front. Ports and settings: see docs/registry.md.\n";

int Answer(const char* text) {
    std::fputs(text, stdout);
    return std::fflush(stdout) == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0) return Answer(kHelp);
        if (std::strcmp(argv[i], "--version") == 0) return Answer("trelvix " TRELVIX_VERSION "\n");
    }
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("trelvix"));
    QApplication::setDesktopFileName(QStringLiteral("trelvix"));
    // Qt took the locale from the environment; numbers on this thread keep
    // the C rules.
    platform::UseClassicNumerics();

    view::SingleInstance instance;
    switch (instance.claim()) {
        case view::SingleInstance::Role::Second:
            return 0;
        case view::SingleInstance::Role::Unanswered:
            std::fprintf(stderr, "trelvix: %s\n", qPrintable(instance.error()));
            return 1;
        case view::SingleInstance::Role::First:
            if (!instance.error().isEmpty())
                std::fprintf(stderr, "trelvix: running without the one-instance guard: %s\n",
                             qPrintable(instance.error()));
            break;
    }

    InstallAllHooks();
    view::View window;
    view::MainWindow* main = window.mainWindow();
    QObject::connect(&window, &view::View::quitRequested, &application,
                     [](int code) { QCoreApplication::exit(code); });
    view::StopSignals stops;
    QObject::connect(&stops, &view::StopSignals::stopRequested, &window,
                     [&window] { window.requestClose(); });
    QObject::connect(&instance, &view::SingleInstance::raiseRequested, main, [main] {
        if (main->isMinimized()) main->showNormal();
        main->raise();
        main->activateWindow();
    });
    main->show();
    const int code = QApplication::exec();
    // However the loop ended, the port, the log and the threads end in order.
    if (!ShutDownDone()) window.shutDown();
    return code;
}

// trelvix: the program's window.
//
//   trelvix [--help] [--version] [--play FILE] [--share [ADDR:]PORT]
//           [Qt options, e.g. -platform offscreen]
//
// One instance per user: a second one brings the running window to the front
// and ends. SIGINT, SIGTERM and SIGHUP close the window as Exit does. Without
// a display to show the window on, it says so and what to run instead, and
// ends with 1.
#include <QApplication>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "app/hooks.h"
#include "app/qt/main_window.h"
#include "app/qt/single_instance.h"
#include "app/qt/stop_signals.h"
#include "app/qt/view.h"
#include "app/shell.h"
#include "logging/receiver_share.h"
#include "platform/text.h"
#include "platform/ui.h"
#include "serial/share_setting.h"

using namespace trelvix;

namespace {

constexpr char kHelp[] =
    "usage: trelvix [--help] [--version] [--play FILE] [--share [ADDR:]PORT] [Qt options]\n"
    "\n"
    "Finds, watches and configures a GPS receiver with a SiRF chipset: Comm opens\n"
    "its port, the window shows its status screen.\n"
    "\n"
    "  --help        this text\n"
    "  --version     the version\n"
    "  --play FILE   plays the receiver log FILE (SiRF binary or NMEA, plain or\n"
    "                .gz) in place of a port, with play, pause, speed and seek\n"
    "  --share [ADDR:]PORT   serve every byte the receiver sends to TCP clients on\n"
    "                PORT (gpsd: gpsd -N -n tcp://127.0.0.1:PORT); on 127.0.0.1\n"
    "                unless ADDR names another IPv4 address (0.0.0.0: all). Without\n"
    "                it, the settings SharePort and ShareAddress (docs/registry.md)\n"
    "  -platform offscreen   run without a display (Qt's options are all accepted)\n"
    "\n"
    "Only one trelvix runs per user: starting another brings the running window\n"
    "to the front. Ports and settings: see docs/registry.md.\n"
    "\n"
    "Without a display: xvfb-run -a trelvix, trelvix -platform offscreen, or\n"
    "trelvix-console in a terminal.\n";

constexpr char kNoDisplay[] =
    "trelvix: no display found (neither DISPLAY nor WAYLAND_DISPLAY is set): run "
    "`xvfb-run -a trelvix`, `trelvix -platform offscreen` or `trelvix-console` instead\n";

bool Set(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && value[0] != 0;
}

// Whether Qt's platform plug-in, as the command line (-platform name) or
// QT_QPA_PLATFORM (a list, tried in turn) chooses it, needs a display that is
// not there. Without a choice Qt takes X11 or Wayland, whichever is there;
// any other plug-in (offscreen, vnc, eglfs, linuxfb) brings its own.
bool DisplayMissing(int argc, char** argv) {
    std::string_view platform;
    bool display = Set("DISPLAY");
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg(argv[i]);
        if (arg == "-display" || arg == "--display") display = true;  // X11's, by name
        if ((arg == "-platform" || arg == "--platform") && i + 1 < argc)
            platform = argv[i + 1];
        else if (arg.starts_with("-platform="))
            platform = arg.substr(10);
        else if (arg.starts_with("--platform="))
            platform = arg.substr(11);
    }
    if (platform.empty() && Set("QT_QPA_PLATFORM")) platform = std::getenv("QT_QPA_PLATFORM");
    if (platform.empty()) return !display && !Set("WAYLAND_DISPLAY");
    // Missing only when no plug-in of the list can start.
    while (!platform.empty()) {
        const size_t end = platform.find(';');
        std::string_view name = platform.substr(0, end);
        if (const size_t colon = name.find(':'); colon != std::string_view::npos)
            name = name.substr(0, colon);  // "xcb:display=..." and the like
        if (name == "xcb") {
            if (display) return false;
        } else if (name.starts_with("wayland")) {
            if (Set("WAYLAND_DISPLAY")) return false;
        } else if (!name.empty()) {
            return false;
        }
        platform = end == std::string_view::npos ? std::string_view() : platform.substr(end + 1);
    }
    return true;
}

int Answer(const char* text) {
    std::fputs(text, stdout);
    return std::fflush(stdout) == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    const char* playPath = nullptr;
    const char* share = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0) return Answer(kHelp);
        if (std::strcmp(argv[i], "--version") == 0) return Answer("trelvix " TRELVIX_VERSION "\n");
        if (std::strcmp(argv[i], "--play") == 0) {
            if (i + 1 >= argc) {
                std::fputs("trelvix: --play needs a log file\n", stderr);
                return 2;
            }
            playPath = argv[++i];
        } else if (std::strcmp(argv[i], "--share") == 0) {
            if (i + 1 == argc) {
                std::fputs("trelvix: --share takes [ADDR:]PORT\n", stderr);
                return 2;
            }
            share = argv[++i];
        }
    }
    // Qt would abort with advice about reinstalling.
    if (DisplayMissing(argc, argv)) {
        std::fputs(kNoDisplay, stderr);
        return 1;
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
            std::printf(
                "trelvix: Trelvix is already running (pid %lld); it was brought to the front\n",
                static_cast<long long>(instance.runningPid()));
            return std::fflush(stdout) == 0 ? 0 : 1;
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
    // The receiver's share, as the command line or the settings ask; one
    // that cannot start is said, and the window runs without it.
    char shareError[kShareErrorUnits];
    if (!StartConfiguredShare(share, shareError, sizeof shareError)) {
        std::fprintf(stderr, "trelvix: %s\n", shareError);
        char16_t text[kShareErrorUnits];
        platform::CodePageToUtf16(shareError, text, kShareErrorUnits);
        platform::PostNoticeBox(text, u"Share", platform::MB_OK);
    } else if (ShareStatus status; ReadShareStatus(&status), status.running) {
        std::fprintf(stderr, "trelvix: sharing on %s\n", status.address);
    }
    view::StopSignals stops;
    QObject::connect(&stops, &view::StopSignals::stopRequested, &window,
                     [&window] { window.requestClose(); });
    QObject::connect(&instance, &view::SingleInstance::raiseRequested, &window,
                     [&window] { window.bringToFront(); });
    main->show();
    if (playPath != nullptr) {
        // Once the event loop runs, so that a refusal's box has its window.
        QTimer::singleShot(
            0, &window, [&window, playPath] { window.playLog(QString::fromLocal8Bit(playPath)); });
    }
    const int code = QApplication::exec();
    // However the loop ended, the port, the log and the threads end in order.
    if (!ShutDownDone()) window.shutDown();
    return code;
}

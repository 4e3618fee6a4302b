/*
 * Each caught signal crosses from the handler to the event loop as one byte in a pipe and comes
 * out as stopRequested(). The pipe is global because the handler receives no context pointer, and
 * its read end also tells whether an instance is active.
 */
#include "app/qt/stop_signals.h"

#include <fcntl.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <csignal>

namespace trelvix::view {

namespace {

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};
int gSignalPipe[2] = {-1, -1};

// Async-signal-safe: one byte, the signal's number.
void OnSignal(int number) {
    // write may change errno under the code that was interrupted.
    const int saved = errno;
    const auto byte = static_cast<unsigned char>(number);
    [[maybe_unused]] ssize_t written = write(gSignalPipe[1], &byte, 1);
    errno = saved;
}

}  // namespace

StopSignals::StopSignals() {
    if (gSignalPipe[0] >= 0) return;  // one at a time
    // Non-blocking, so the read loop ends on an empty pipe and the handler never waits on a full
    // one.
    if (pipe2(gSignalPipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
    notifier_ = new QSocketNotifier(gSignalPipe[0], QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, [this] {
        unsigned char byte;
        while (read(gSignalPipe[0], &byte, 1) == 1) emit stopRequested(byte);
    });
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int number : kSignals) sigaction(number, &action, nullptr);
}

StopSignals::~StopSignals() {
    if (notifier_ == nullptr) return;
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    // Default actions return before the pipe closes, so later signals do not reach OnSignal.
    for (int number : kSignals) sigaction(number, &action, nullptr);
    delete notifier_;
    close(gSignalPipe[0]);
    close(gSignalPipe[1]);
    gSignalPipe[0] = gSignalPipe[1] = -1;
}

}  // namespace trelvix::view

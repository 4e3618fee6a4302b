// SIGINT, SIGTERM and SIGHUP close the main window, which shuts the program
// down in order: the handler only writes to a pipe, a QSocketNotifier on the
// UI thread reads it.
#pragma once

#include <QObject>

class QSocketNotifier;

namespace trelvix::view {

class StopSignals : public QObject {
    Q_OBJECT

  public:
    StopSignals();
    ~StopSignals() override;
    bool ok() const { return notifier_ != nullptr; }

  signals:
    void stopRequested(int signal);

  private:
    QSocketNotifier* notifier_ = nullptr;
};

}  // namespace trelvix::view

// One running trelvix per user. The first instance listens on a local socket
// in the user's runtime folder ($XDG_RUNTIME_DIR, else a folder of its own
// under the temporary folder, mode 0700 and owned by the user); a second
// instance, from any terminal of the same user, asks it to bring its window
// to the front and ends with status 0 once it has; the answer carries the
// running instance's process ID ("raised <pid>"). Connections from other
// users are refused.
#pragma once

#include <QLocalServer>
#include <QObject>
#include <QString>

namespace trelvix::view {

class SingleInstance : public QObject {
    Q_OBJECT

  public:
    enum class Role {
        First,      // this process runs the program
        Second,     // a running instance was told to come to the front
        Unanswered  // an instance holds the socket but did not answer
    };

    SingleInstance();
    ~SingleInstance() override;

    // Claims the socket or hands over to the running instance.
    Role claim();
    QString socketPath() const { return path_; }
    // The running instance's process ID, once claim() returned Second.
    qint64 runningPid() const { return runningPid_; }
    // The error behind a failed claim, for the user.
    QString error() const { return error_; }

  signals:
    // Another instance asked this one to come to the front.
    void raiseRequested();

  private:
    bool prepareFolder();
    void accept();

    QString folder_;
    QString path_;
    QString error_;
    int lockFd_ = -1;
    qint64 runningPid_ = 0;
    QLocalServer server_;
};

// Whether the peer of a connected local socket runs as this process's user.
bool PeerIsSameUser(qintptr socket);

}  // namespace trelvix::view

/*
 * The process that finds nobody behind the socket becomes its listener; a later one becomes a
 * client that sends one line and waits for one line back. claim() settles the folder, takes a file
 * lock, tries to connect, and listens only when that fails, so the outcome of the connection
 * decides the role. From then on the event loop drives accept(), which checks the peer's user,
 * emits raiseRequested() and replies with the process ID.
 */
#include "app/qt/single_instance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QLocalSocket>

namespace trelvix::view {

namespace {

// Milliseconds, counted afresh for the connection and for each wait for data.
constexpr int kAnswerMs = 10000;
const char kRaise[] = "raise\n";
// "raised <pid>\n".
const char kRaised[] = "raised";

}  // namespace

// The kernel supplies the credentials, so nothing the peer sends can change the result; a failed
// query counts as another user.
bool PeerIsSameUser(qintptr socket) {
    ucred peer{};
    socklen_t size = sizeof peer;
    if (getsockopt(static_cast<int>(socket), SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0)
        return false;
    return peer.uid == getuid();
}

SingleInstance::SingleInstance() {
    connect(&server_, &QLocalServer::newConnection, this, [this] { accept(); });
}

SingleInstance::~SingleInstance() {
    server_.close();
    if (lockFd_ >= 0) close(lockFd_);
}

// $XDG_RUNTIME_DIR is the user's own by definition; without one, a folder
// <tmp>/trelvix-<uid> that this user owns and nobody else may enter.
bool SingleInstance::prepareFolder() {
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QDir::isAbsolutePath(QString::fromLocal8Bit(runtime))) {
        folder_ = QString::fromLocal8Bit(runtime);
        return true;
    }
    folder_ = QDir::tempPath() + QStringLiteral("/trelvix-%1").arg(getuid());
    const QByteArray native = QFile::encodeName(folder_);
    // A folder left by an earlier run is accepted here and judged by the check below.
    if (mkdir(native.constData(), 0700) != 0 && errno != EEXIST) {
        error_ = QStringLiteral("cannot make %1: %2")
                     .arg(folder_, QString::fromLocal8Bit(strerror(errno)));
        return false;
    }
    struct stat info {};
    // lstat does not follow a symbolic link, so a link fails S_ISDIR whatever it points to. Mode
    // 0750 is refused, since 0750 & 077 leaves 050.
    if (lstat(native.constData(), &info) != 0 || !S_ISDIR(info.st_mode) ||
        info.st_uid != getuid() || (info.st_mode & 077) != 0) {
        error_ = QStringLiteral("%1 is not a folder of this user's alone").arg(folder_);
        return false;
    }
    return true;
}

SingleInstance::Role SingleInstance::claim() {
    if (!prepareFolder()) return Role::First;  // run without the guard
    path_ = folder_ + QStringLiteral("/trelvix.socket");
    // One process at a time looks and claims, so that two started together
    // do not both take the socket.
    const QByteArray lockName = QFile::encodeName(folder_ + QStringLiteral("/trelvix.lock"));
    lockFd_ = open(lockName.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    // Blocks while another process is claiming; by the time it returns, that one may already be
    // listening.
    if (lockFd_ >= 0) flock(lockFd_, LOCK_EX);

    Role role = Role::First;
    QLocalSocket socket;
    socket.connectToServer(path_);
    if (socket.waitForConnected(kAnswerMs)) {
        socket.write(kRaise);
        socket.flush();
        role = Role::Unanswered;
        while (socket.state() == QLocalSocket::ConnectedState &&
               socket.waitForReadyRead(kAnswerMs)) {
            if (socket.canReadLine()) {
                const QList<QByteArray> words = socket.readLine().trimmed().split(' ');
                bool number = false;
                // "raised 4242" gives Second and 4242; "raised x" leaves number false and the role
                // Unanswered.
                if (words.size() == 2 && words[0] == kRaised)
                    runningPid_ = words[1].toLongLong(&number);
                role = number ? Role::Second : Role::Unanswered;
                break;
            }
        }
        if (role == Role::Unanswered) error_ = QStringLiteral("the running trelvix did not answer");
    } else {
        // Nobody listens: a socket file left by an instance that died.
        QLocalServer::removeServer(path_);
        server_.setSocketOptions(QLocalServer::UserAccessOption);
        // A failed listen still returns First: the program runs, with the reason in error_.
        if (!server_.listen(path_)) error_ = server_.errorString();
    }
    if (lockFd_ >= 0) {
        flock(lockFd_, LOCK_UN);
        close(lockFd_);
        lockFd_ = -1;
    }
    return role;
}

void SingleInstance::accept() {
    while (QLocalSocket* socket = server_.nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        if (!PeerIsSameUser(socket->socketDescriptor())) {
            socket->abort();
            continue;
        }
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            // An incomplete line stays buffered until more data arrives.
            if (!socket->canReadLine()) return;
            if (socket->readLine() != kRaise) {
                socket->disconnectFromServer();
                return;
            }
            // Emitted before the reply, so directly connected slots have run when the client reads
            // its answer.
            emit raiseRequested();
            socket->write(QByteArray(kRaised) + ' ' + QByteArray::number(getpid()) + '\n');
            socket->flush();
            socket->disconnectFromServer();
        });
    }
}

}  // namespace trelvix::view

#include "app/Window/SingleInstance.h"

#include "app/Library/AppError.h"
#include "app/Library/Library.h"
#include "app/Library/TemporaryFolders.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <optional>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vantrelle {
namespace {

// Paths never hold a zero byte: each path is followed by one, and an empty path ends the list.
constexpr char separator = '\0';
// A hand-over is a list of paths; anything longer is not one of ours.
constexpr qsizetype largestMessage = 4 * 1024 * 1024;
constexpr char received = '\n';

QByteArray encode(const QStringList& paths) {
    QByteArray message;
    for (const QString& path : paths) {
        const QByteArray bytes = QFile::encodeName(path);
        if (bytes.isEmpty() || bytes.contains(separator)) continue;
        message.append(bytes).append(separator);
    }
    return message.append(separator);
}

// The paths of a complete message, or none while it is still arriving.
std::optional<QStringList> decode(const QByteArray& message) {
    if (!message.endsWith(separator)) return std::nullopt;
    QStringList paths;
    qsizetype start = 0;
    while (start < message.size()) {
        const qsizetype end = message.indexOf(separator, start);
        if (end == start) return paths;
        paths.append(QFile::decodeName(message.mid(start, end - start)));
        start = end + 1;
    }
    return std::nullopt;
}

constexpr mode_t privateFolder = 0700;

// Whether the process at the other end of a connected local socket runs as this user. The
// kernel notes who connected, and who listened, when it happened.
bool peerIsUs(const QLocalSocket& socket) {
    ucred peer{};
    socklen_t size = sizeof peer;
    const int fd = int(socket.socketDescriptor());
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 || size != sizeof peer)
        return false;
    return peer.uid == ::geteuid();
}

// Why the folder at `path` cannot hold the sockets, or nothing when it is a folder, not a
// link, of this user's that nobody else may enter.
std::optional<QString> unusable(const QByteArray& path) {
    struct stat info {};
    if (::lstat(path.constData(), &info) != 0) return systemError(errno).sentence();
    if (!S_ISDIR(info.st_mode) || info.st_uid != ::geteuid() ||
        (info.st_mode & 07777) != privateFolder)
        return QStringLiteral("it must be a folder that belongs to you and that only you can "
                              "open (permissions 0700), and it is not.");
    return std::nullopt;
}

// Makes the sockets' folder when it is missing, and refuses it unless it is private.
void makePrivate(const QString& folder) {
    const QByteArray path = QFile::encodeName(folder);
    const auto refused = [&](const QString& reason) {
        return AppError(QStringLiteral("Vantrelle cannot use the folder %1, where later launches "
                                       "find it running: %2")
                            .arg(folder, reason));
    };
    if (::mkdir(path.constData(), privateFolder) == 0) {
        // Made with the umask's mode, which may have narrowed it.
        if (::chmod(path.constData(), privateFolder) != 0)
            throw refused(systemError(errno).sentence());
    } else if (errno != EEXIST) {
        throw refused(systemError(errno).sentence());
    }
    if (const std::optional<QString> reason = unusable(path)) throw refused(*reason);
}

// An exclusive hold on a file beside the socket while a launch claims it, so that two launches
// never both find the socket free and both listen. The file stays (removing it would race with
// the next launch); the hold ends with the claim or the process. Another launch holds it only
// for the moment its own claim takes, so the wait for it is bounded: one that does not finish
// by `deadline` is stuck, and this launch says so rather than wait with it. Where the file
// cannot be made or locked, claims go unserialised, as they would without it.
class ClaimHold {
  public:
    ClaimHold(const QString& path, const QDeadlineTimer& deadline, const QString& dataFolder)
        : fd_(::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC,
                     0600)) {
        if (fd_ < 0) return;
        while (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
            if (errno != EWOULDBLOCK && errno != EINTR) return;
            if (deadline.hasExpired()) {
                ::close(fd_);
                throw AppError(QStringLiteral("Another launch of Vantrelle for the data folder "
                                              "%1 is still starting and does not finish.")
                                   .arg(dataFolder));
            }
            QThread::msleep(20);
        }
    }
    ~ClaimHold() {
        if (fd_ >= 0) ::close(fd_);
    }
    ClaimHold(const ClaimHold&) = delete;
    ClaimHold& operator=(const ClaimHold&) = delete;

  private:
    int fd_;
};

// Whether a process of this user listens at the socket. A socket file whose process is gone
// refuses the connection at once.
bool answers(const QString& name) {
    QLocalSocket socket;
    socket.connectToServer(name);
    return socket.waitForConnected(2000) && peerIsUs(socket);
}

} // namespace

SingleInstance::SingleInstance(const QString& dataFolder, QObject* parent)
    : QObject(parent), folder_(QDir(dataFolder).absolutePath()) {}

SingleInstance::~SingleInstance() = default;

QString SingleInstance::socketFolder() {
    // The runtime folder may be another user's (after `su` without a login shell, `sudo -E`,
    // in a container that kept the first user's) or not there at all: only a private one is
    // used, as it is found, and no launch makes or changes it.
    const QString runtime = QDir::cleanPath(qEnvironmentVariable("XDG_RUNTIME_DIR"));
    if (QDir::isAbsolutePath(runtime) && !unusable(QFile::encodeName(runtime))) return runtime;
    // The temporary folder is shared: the user's own folder in it, under a name that later
    // launches find again. `root` never gives a path relative to the current folder.
    return QDir(TemporaryFolders::root()).filePath(QStringLiteral("vantrelle-%1").arg(::geteuid()));
}

QString SingleInstance::socketName(const QString& dataFolder) {
    const QByteArray path = QFile::encodeName(QDir::cleanPath(QDir(dataFolder).absolutePath()));
    const QByteArray hash = QCryptographicHash::hash(path, QCryptographicHash::Sha256).toHex();
    return QDir(socketFolder())
        .filePath(QStringLiteral("vantrelle-") + QLatin1StringView(hash.left(32)));
}

bool SingleInstance::claim(int waitMs) {
    makePrivate(socketFolder());
    const QString name = socketName(folder_);
    const ClaimHold claiming(name + QStringLiteral(".claim"), QDeadlineTimer(waitMs), folder_);
    bool held = false;
    lock_ = Library::lockFolder(folder_, &held);
    if (held) return false;
    // The socket decides on its own, for a folder where no lock file can be made (read-only)
    // and for one whose lock was free while an instance without it runs.
    if (answers(name)) {
        lock_.reset();
        return false;
    }
    // Nobody listens, and nobody else is claiming: what is left under this name is a socket
    // of a process that is gone.
    QLocalServer::removeServer(name);
    server_ = std::make_unique<QLocalServer>();
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server_->listen(name)) throw AppError(server_->errorString());
    connect(server_.get(), &QLocalServer::newConnection, this, &SingleInstance::accept);
    return true;
}

void SingleInstance::accept() {
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
        // Paths are taken from processes of this user only.
        if (!peerIsUs(*socket)) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        auto buffer = std::make_shared<QByteArray>();
        connect(socket, &QLocalSocket::readyRead, this, [this, socket, buffer] {
            buffer->append(socket->readAll());
            if (buffer->size() > largestMessage) {
                socket->abort();
                return;
            }
            const std::optional<QStringList> paths = decode(*buffer);
            if (!paths) return;
            buffer->clear();
            socket->write(&received, 1);
            socket->flush();
            emit filesArrived(*paths);
        });
    }
}

bool SingleInstance::handOver(const QString& dataFolder, const QStringList& paths, int timeoutMs) {
    const QDeadlineTimer deadline(timeoutMs);
    const auto remaining = [&] { return int(std::max<qint64>(deadline.remainingTime(), 0)); };
    const QString name = socketName(dataFolder);
    // The first process may hold the lock a moment before it listens.
    for (;;) {
        QLocalSocket socket;
        socket.connectToServer(name);
        if (socket.waitForConnected(remaining())) {
            // Paths are handed to processes of this user only.
            if (!peerIsUs(socket)) return false;
            socket.write(encode(paths));
            while (socket.bytesToWrite() > 0)
                if (!socket.waitForBytesWritten(remaining())) return false;
            return socket.waitForReadyRead(remaining()) &&
                   socket.read(1) == QByteArray(1, received);
        }
        if (deadline.hasExpired()) return false;
        QThread::msleep(50);
    }
}

} // namespace vantrelle

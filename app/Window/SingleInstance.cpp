#include "app/Window/SingleInstance.h"

#include "app/Library/AppError.h"
#include "app/Library/DataFolder.h"
#include "app/Library/TemporaryFolders.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <functional>
#include <optional>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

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

// The socket's file name for a data folder, from a hash of its path: each identity's data
// folder has a running application of its own.
QString socketFileName(const QString& dataFolder) {
    const QByteArray path = QFile::encodeName(QDir::cleanPath(QDir(dataFolder).absolutePath()));
    const QByteArray hash = QCryptographicHash::hash(path, QCryptographicHash::Sha256).toHex();
    return QStringLiteral("vantrelle-") + QLatin1StringView(hash.left(32));
}

// An exclusive hold on a file beside the socket while a launch claims it, so that two launches
// never both find the socket free and both listen. The file stays (removing it would race with
// the next launch); the hold ends with the claim or the process. Another launch holds it only
// for the moment its own claim takes, so the wait for it is bounded: one that does not finish
// by `deadline` is stuck, and this launch says so rather than wait with it. Where the file
// cannot be made or locked, claims go unserialised, as they would without it.
class ClaimHold {
  public:
    ClaimHold(int folder, const QString& name, const QDeadlineTimer& deadline,
              const QString& dataFolder)
        : fd_(::openat(folder, QFile::encodeName(name).constData(),
                       O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600)) {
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

// Hands the paths over a connection to a process of this user, and whether it said it took them.
bool deliver(QLocalSocket& socket, const QStringList& paths,
             const std::function<int()>& remaining) {
    socket.write(encode(paths));
    while (socket.bytesToWrite() > 0)
        if (!socket.waitForBytesWritten(remaining())) return false;
    return socket.waitForReadyRead(remaining()) && socket.read(1) == QByteArray(1, received);
}

// Where the running application notes it listens, when the note names a socket by a full path.
std::optional<QString> notedSocket(const QString& dataFolder) {
    const std::optional<QString> noted = DataFolder::listening(dataFolder);
    if (!noted || !QDir::isAbsolutePath(*noted) || QDir::cleanPath(*noted) != *noted ||
        QFileInfo(*noted).fileName().isEmpty())
        return std::nullopt;
    return noted;
}

// The sentence of a launch that could not hand its files over: what it tried, and what the user
// can do instead.
QString unreached(const QString& dataFolder, const QStringList& paths, const QStringList& tried) {
    return QStringLiteral("Vantrelle is already running for the data folder %1, but this launch "
                          "could not reach it: %2. %3")
        .arg(dataFolder, tried.join(QStringLiteral(", and ")),
             paths.isEmpty() ? QStringLiteral("Use its window, or quit it and start Vantrelle "
                                              "again.")
                             : QStringLiteral("Open the files from its window with Receive a "
                                              "Disk…, or quit it and open them again."));
}

} // namespace

// A folder held open while a socket in it is made or reached, so that this happens in the
// folder that was checked, whatever its path comes to name meanwhile: where others may write
// the folder's parent without the sticky bit, they can rename ours and put one of theirs under
// its name between the check and the socket's making. The socket is made and reached through
// the kernel's name for the open folder, which is short, too, where a socket's whole path must
// fit in 108 bytes and the folder's own may not.
class SingleInstance::Folder {
  public:
    explicit Folder(QString path)
        : path_(std::move(path)), fd_(::open(QFile::encodeName(path_).constData(),
                                             O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)) {
        struct stat info {};
        if (fd_ < 0 || ::fstat(fd_, &info) != 0) {
            missing_ = errno == ENOENT;
            refusal_ = systemError(errno).sentence();
        } else if (!S_ISDIR(info.st_mode) || info.st_uid != ::geteuid() ||
                   (info.st_mode & 07777) != privateFolder) {
            refusal_ = QStringLiteral("its folder is not one that belongs to you and that only "
                                      "you can open");
        }
    }
    ~Folder() {
        if (fd_ >= 0) ::close(fd_);
    }
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;

    // The runtime folder ($XDG_RUNTIME_DIR), open, when it is named by an absolute path and is
    // private. It may be another user's (after `su` without a login shell, `sudo -E`, in a
    // container that kept the first user's) or not there at all: it is used as it is found, and
    // no launch makes or changes it.
    static std::unique_ptr<Folder> runtime() {
        const QString path = QDir::cleanPath(qEnvironmentVariable("XDG_RUNTIME_DIR"));
        if (!QDir::isAbsolutePath(path)) return nullptr;
        auto folder = std::make_unique<Folder>(path);
        return folder->refusal() ? nullptr : std::move(folder);
    }

    const QString& path() const { return path_; }
    int fd() const { return fd_; }
    // Why no socket may be made or reached in it, or none when it is a folder, not a link, of
    // this user's that nobody else may enter (mode 0700): whoever can write in it could listen
    // under our name first.
    const std::optional<QString>& refusal() const { return refusal_; }
    // Whether nothing is at its path.
    bool missing() const { return missing_; }
    // `name` in the open folder, for making or reaching a socket there.
    QString entry(const QString& name) const {
        return QStringLiteral("/proc/self/fd/%1/%2").arg(fd_).arg(name);
    }

  private:
    QString path_;
    int fd_;
    std::optional<QString> refusal_;
    bool missing_ = false;
};

SingleInstance::SingleInstance(const QString& dataFolder, QObject* parent)
    : QObject(parent), folder_(QDir(dataFolder).absolutePath()) {}

SingleInstance::~SingleInstance() {
    close();
}

std::optional<QString> SingleInstance::sessionSocket(const QString& dataFolder) {
    const std::unique_ptr<Folder> runtime = Folder::runtime();
    if (!runtime) return std::nullopt;
    return QDir(runtime->path()).filePath(socketFileName(dataFolder));
}

void SingleInstance::openSockets() {
    sockets_ = Folder::runtime();
    if (sockets_) return;
    // The temporary folder is shared: a folder made anew under a name nobody can know
    // beforehand, so nobody can take or block it, and noted in the data folder for later
    // launches to find.
    const QString parent = TemporaryFolders::root();
    const auto refused = [&](const QString& reason) {
        return AppError(QStringLiteral("Vantrelle cannot make a folder of its own in the "
                                       "temporary folder %1, where later launches find it "
                                       "running: %2. Set TMPDIR to a folder of your own, or "
                                       "start Vantrelle in a session with a runtime folder of "
                                       "your own (XDG_RUNTIME_DIR).")
                            .arg(parent, reason));
    };
    // Where others may write the temporary folder without the sticky bit, they can replace
    // what was made there before it is opened: a few more tries, and then the user learns why.
    QString reason;
    for (int attempt = 0; attempt < 4; ++attempt) {
        QString made;
        try {
            const QString name = socketFileName(folder_);
            made = TemporaryFolders::make({name, name + QStringLiteral(".claim")});
        } catch (const AppError& error) {
            reason = error.sentence();
            continue;
        }
        auto folder = std::make_unique<Folder>(made);
        if (!folder->refusal()) {
            sockets_ = std::move(folder);
            made_ = made;
            return;
        }
        TemporaryFolders::remove(made);
        reason = TemporaryFolders::openToOthers().value_or(
            QStringLiteral("the folder it made there was replaced at once"));
    }
    throw refused(reason);
}

bool SingleInstance::claim(int waitMs) {
    bool held = false;
    lock_ = DataFolder::lockFolder(folder_, &held);
    if (held) return false;
    // A claim that fails lets go of everything it took.
    try {
        if (listen(waitMs)) return true;
    } catch (const AppError&) {
        lock_.reset();
        close();
        throw;
    }
    lock_.reset();
    close();
    return false;
}

bool SingleInstance::listen(int waitMs) {
    openSockets();
    const QString name = socketFileName(folder_);
    const ClaimHold claiming(sockets_->fd(), name + QStringLiteral(".claim"),
                             QDeadlineTimer(waitMs), folder_);
    // The socket decides on its own, for a folder where no lock file can be made (read-only)
    // and for one whose lock was free while an instance without it runs.
    if (answers(sockets_->entry(name))) return false;
    // Nobody listens, and nobody else is claiming: what is left under this name is a socket
    // of a process that is gone.
    (void)::unlinkat(sockets_->fd(), QFile::encodeName(name).constData(), 0);
    server_ = std::make_unique<QLocalServer>();
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server_->listen(sockets_->entry(name))) throw AppError(server_->errorString());
    connect(server_.get(), &QLocalServer::newConnection, this, &SingleInstance::accept);
    socket_ = QDir(sockets_->path()).filePath(name);
    // Only the holder of the lock speaks for the folder: without it, another one may.
    if (lock_) DataFolder::noteListening(folder_, socket_);
    return true;
}

void SingleInstance::close() {
    // The server removes its socket through the open folder: it goes first.
    server_.reset();
    sockets_.reset();
    if (!made_.isEmpty()) TemporaryFolders::remove(std::exchange(made_, QString()));
    socket_.clear();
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

std::optional<QString> SingleInstance::handOver(const QString& dataFolder, const QStringList& paths,
                                                int timeoutMs) {
    const QDeadlineTimer deadline(timeoutMs);
    const std::function<int()> remaining = [&] {
        return int(std::max<qint64>(deadline.remainingTime(), 0));
    };
    const std::optional<QString> own = sessionSocket(dataFolder);
    // The first process may hold the lock a moment before it listens and notes where.
    for (;;) {
        // Where the running one notes it listens, then where one started in this launch's
        // session would listen.
        QStringList places;
        QStringList tried;
        if (const std::optional<QString> noted = notedSocket(dataFolder))
            places.append(*noted);
        else
            tried.append(QStringLiteral("it notes no place where it listens"));
        if (own && !places.contains(*own)) places.append(*own);
        if (places.isEmpty())
            tried.append(
                QStringLiteral("this session has no runtime folder of its own to look in"));
        for (const QString& place : places) {
            const QFileInfo at(place);
            const Folder folder(at.path());
            if (folder.refusal() && !folder.missing()) {
                tried.append(QStringLiteral("%1 was not tried: %2").arg(place, *folder.refusal()));
                continue;
            }
            QLocalSocket socket;
            if (!folder.missing()) socket.connectToServer(folder.entry(at.fileName()));
            if (folder.missing() || !socket.waitForConnected(remaining())) {
                tried.append(QStringLiteral("nothing listens at %1").arg(place));
                continue;
            }
            // Paths are handed to processes of this user only.
            if (!peerIsUs(socket)) {
                tried.append(QStringLiteral("a program of another user listens at %1").arg(place));
                continue;
            }
            if (deliver(socket, paths, remaining)) return std::nullopt;
            return unreached(
                dataFolder, paths,
                {QStringLiteral("it took the connection at %1 but did not answer").arg(place)});
        }
        if (deadline.hasExpired()) return unreached(dataFolder, paths, tried);
        QThread::msleep(50);
    }
}

} // namespace vantrelle

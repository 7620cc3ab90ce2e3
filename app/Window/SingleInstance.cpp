#include "app/Window/SingleInstance.h"

#include "app/Library/AppError.h"
#include "app/Library/DataFolder.h"
#include "app/Library/TemporaryFolders.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QLocalSocket>
#include <QSocketNotifier>
#include <QThread>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <map>
#include <optional>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <utility>

namespace vantrelle {
namespace {

// A launch first names the data folder it hands its files to: a zero byte, the folder's
// identity (`identityOf`) and a zero byte. The running one answers `thisFolder`, the identity
// and a zero byte when it runs for that folder, or else `otherFolder` and a zero byte, so a
// launch never counts its files as taken by a program that merely listens where it looked.
// Then come the paths: they never hold a zero byte, each is followed by one, and an empty
// path ends the list, which the running one answers with `received`.
constexpr char separator = '\0';
constexpr char thisFolder = '+';
constexpr char otherFolder = '-';
// A hand-over is a list of paths; anything longer is not one of ours.
constexpr qsizetype largestMessage = 4 * 1024 * 1024;
// An identity is a path at most.
constexpr qsizetype largestGreeting = 8192;
// The previous version took paths without a greeting and answered this to each list, so to the
// greeting's first zero byte, which it read as an empty list.
constexpr char received = '\n';
// How long a launch waits for a greeting's answer before it tries the next place: a program
// that takes the connection and never answers must not keep it from the right one.
constexpr int greetingWaitMs = 3000;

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

// Where the kernel names this process's open files.
QString& openFiles() {
    static QString folder = QStringLiteral("/proc/self/fd");
    return folder;
}

// Whether the process at the other end of a connected local socket runs as this user. The
// kernel notes who connected, and who listened, when it happened.
bool peerIsUs(int fd) {
    ucred peer{};
    socklen_t size = sizeof peer;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 || size != sizeof peer)
        return false;
    return peer.uid == ::geteuid();
}

bool peerIsUs(const QLocalSocket& socket) {
    return peerIsUs(int(socket.socketDescriptor()));
}

QByteArray pathHash(const QString& dataFolder) {
    const QByteArray path = QFile::encodeName(QDir::cleanPath(QDir(dataFolder).absolutePath()));
    return QCryptographicHash::hash(path, QCryptographicHash::Sha256).toHex();
}

// The socket's file name for a data folder in the runtime folder, from a hash of its path:
// each identity's data folder has a running application of its own.
QString socketFileName(const QString& dataFolder) {
    return QStringLiteral("vantrelle-") + QLatin1StringView(pathHash(dataFolder).left(32));
}

// The socket's file name in a folder made for one data folder's sockets alone: short, so that
// its path fits a socket's address also where the temporary folder's path is long and there is
// no /proc to give it a shorter one.
const QString& ownFolderSocket() {
    static const QString name = QStringLiteral("socket");
    return name;
}

// The folder in the temporary folder where an instance without a lock file and without a
// private runtime folder listens: named from the user and the data folder, so that every
// launch of this user for that folder looks there without a note.
QString sharedFolder(const QString& dataFolder) {
    return QDir(TemporaryFolders::root())
        .filePath(QStringLiteral("vantrelle-%1-%2")
                      .arg(::geteuid())
                      .arg(QLatin1StringView(pathHash(dataFolder).left(16))));
}

QString sharedSocket(const QString& dataFolder) {
    return QDir(sharedFolder(dataFolder)).filePath(ownFolderSocket());
}

// Which data folder this is, as both ends of a hand-over see it: its device and file number,
// the same by whatever path it is reached and different for a copy; its path while it is not
// there.
QByteArray identityOf(const QString& dataFolder) {
    struct stat info {};
    if (::stat(QFile::encodeName(dataFolder).constData(), &info) == 0)
        return QByteArray::number(quint64(info.st_dev)) + ':' +
               QByteArray::number(quint64(info.st_ino));
    return QFile::encodeName(QDir::cleanPath(QDir(dataFolder).absolutePath()));
}

// Whether nobody but this user and root can rename or replace the folder at `path` (absolute,
// without links), nor any folder above it: each folder above belongs to root or to the user,
// and others may not write in it, or only under the sticky bit, which keeps them from renaming
// what is not theirs. Then the folder's path names the folder for as long as it is there.
bool steady(const QByteArray& path) {
    const uid_t user = ::geteuid();
    const auto trusted = [user](const struct stat& info) {
        return info.st_uid == 0 || info.st_uid == user;
    };
    QByteArray child = path;
    while (child != "/") {
        const qsizetype slash = child.lastIndexOf('/');
        if (slash < 0) return false;
        const QByteArray parent = slash == 0 ? QByteArray("/") : child.left(slash);
        struct stat above {};
        struct stat below {};
        if (::lstat(parent.constData(), &above) != 0 || ::lstat(child.constData(), &below) != 0 ||
            !S_ISDIR(above.st_mode) || !trusted(above))
            return false;
        if ((above.st_mode & (S_IWGRP | S_IWOTH)) != 0 &&
            ((above.st_mode & S_ISVTX) == 0 || !trusted(below)))
            return false;
        child = parent;
    }
    return true;
}

// Whether a socket's address holds `path`, with room to spare for the zero byte after it, which
// Qt's local socket asks for.
bool fitsAnAddress(const QString& path) {
    return std::size_t(QFile::encodeName(path).size()) + 1 < sizeof sockaddr_un::sun_path;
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

// What listens at a place, as its answer to the launch's greeting says: none in time may be a
// busy instance; every other answer stays what it is.
enum class Listener { thisFolders, anotherFolders, previousVersion, notOurs, silent };

// Names the data folder to what listens on `socket`, a process of this user, and reads its
// answer, which is known as soon as what came can no longer begin either answer of ours.
Listener greet(QLocalSocket& socket, const QByteArray& identity, int waitMs) {
    const QDeadlineTimer deadline(waitMs);
    const auto remaining = [&] { return int(std::max<qint64>(deadline.remainingTime(), 0)); };
    // A connection closed without the answer is not a busy instance's.
    const auto unanswered = [&] {
        return socket.state() == QLocalSocket::ConnectedState ? Listener::silent
                                                              : Listener::notOurs;
    };
    socket.write(separator + identity + separator);
    while (socket.bytesToWrite() > 0)
        if (!socket.waitForBytesWritten(remaining())) return unanswered();
    const QByteArray ours = thisFolder + identity + separator;
    const QByteArray anothers = QByteArray(1, otherFolder) + separator;
    QByteArray answer;
    for (;;) {
        if (answer == ours) return Listener::thisFolders;
        if (answer == anothers) return Listener::anotherFolders;
        if (answer.startsWith(received)) return Listener::previousVersion;
        if (!ours.startsWith(answer) && !anothers.startsWith(answer)) return Listener::notOurs;
        if (!socket.waitForReadyRead(remaining())) return unanswered();
        answer.append(socket.readAll());
    }
}

// Hands the paths over a connection to the instance of the data folder, and whether it said it
// took them.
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
// can do instead. A running previous version takes files from no launch of this one, so only
// quitting it helps.
QString unreached(const QString& dataFolder, const QStringList& paths, const QStringList& tried,
                  bool previousVersion = false) {
    QString instead;
    if (previousVersion)
        instead = paths.isEmpty() ? QStringLiteral("Quit it and start Vantrelle again.")
                                  : QStringLiteral("Quit it and open the files again.");
    else
        instead = paths.isEmpty() ? QStringLiteral("Use its window, or quit it and start Vantrelle "
                                                   "again.")
                                  : QStringLiteral("Open the files from its window with Receive a "
                                                   "Disk…, or quit it and open them again.");
    return QStringLiteral("Vantrelle is already running for the data folder %1, but this launch "
                          "could not reach it: %2. %3")
        .arg(dataFolder, tried.join(QStringLiteral(", and ")), instead);
}

} // namespace

// A folder held open while a socket in it is made or reached, so that this happens in the
// folder that was checked, whatever its path comes to name meanwhile: where others may write
// the folder's parent without the sticky bit, they can rename ours and put one of theirs under
// its name between the check and the socket's making.
class SingleInstance::Folder {
  public:
    explicit Folder(QString path)
        : path_(std::move(path)), fd_(::open(QFile::encodeName(path_).constData(),
                                             O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)) {
        if (fd_ < 0 || ::fstat(fd_, &opened_) != 0) {
            missing_ = errno == ENOENT;
            refusal_ = systemError(errno).sentence();
        } else if (!S_ISDIR(opened_.st_mode) || opened_.st_uid != ::geteuid() ||
                   (opened_.st_mode & 07777) != privateFolder) {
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

    // The address by which a socket `name` in the open folder is made or reached: the folder's
    // path where nobody else can move the folder or any folder above it; else the kernel's name
    // for the open folder (in /proc), short too, where the folder's own path is too long for a
    // socket's address; else, where /proc is not mounted, the folder's path, and whoever makes
    // the socket there looks in the open folder afterwards to see that it is there. None when
    // no address fits.
    std::optional<QString> address(const QString& name) const {
        const QString real = canonical();
        const QString byPath = QDir(real).filePath(name);
        if (steady(QFile::encodeName(real)) && fitsAnAddress(byPath)) return byPath;
        const QString handle = QStringLiteral("%1/%2").arg(openFiles()).arg(fd_);
        struct stat named {};
        if (::stat(QFile::encodeName(handle).constData(), &named) == 0 && same(named)) {
            const QString byHandle = handle + u'/' + name;
            if (fitsAnAddress(byHandle)) return byHandle;
        }
        if (fitsAnAddress(byPath)) return byPath;
        return std::nullopt;
    }

    // Whether a process of this user listens at the socket `name` in the folder. A socket file
    // whose process is gone refuses the connection at once.
    bool answers(const QString& name) const {
        if (refusal_) return false;
        const std::optional<QString> at = address(name);
        if (!at) return false;
        QLocalSocket socket;
        socket.connectToServer(*at);
        return socket.waitForConnected(2000) && peerIsUs(socket);
    }

    // The socket `name` in the open folder, when there is one.
    std::optional<struct stat> socket(const QString& name) const {
        struct stat info {};
        if (::fstatat(fd_, QFile::encodeName(name).constData(), &info, AT_SYMLINK_NOFOLLOW) != 0 ||
            !S_ISSOCK(info.st_mode))
            return std::nullopt;
        return info;
    }

  private:
    bool same(const struct stat& other) const {
        return other.st_dev == opened_.st_dev && other.st_ino == opened_.st_ino;
    }
    // The folder's path without links, when it still names the open folder; else its path.
    QString canonical() const {
        char* resolved = ::realpath(QFile::encodeName(path_).constData(), nullptr);
        if (!resolved) return path_;
        const QByteArray real(resolved);
        std::free(resolved);
        struct stat named {};
        if (::stat(real.constData(), &named) != 0 || !same(named)) return path_;
        return QFile::decodeName(real);
    }

    QString path_;
    int fd_;
    struct stat opened_ {};
    std::optional<QString> refusal_;
    bool missing_ = false;
};

SingleInstance::SingleInstance(const QString& dataFolder, QObject* parent)
    : QObject(parent), folder_(QDir(dataFolder).absolutePath()) {}

SingleInstance::~SingleInstance() {
    close();
}

void SingleInstance::nameOpenFilesIn(const QString& folder) {
    openFiles() = folder;
}

std::optional<QString> SingleInstance::sessionSocket(const QString& dataFolder) {
    const std::unique_ptr<Folder> runtime = Folder::runtime();
    if (!runtime) return std::nullopt;
    return QDir(runtime->path()).filePath(socketFileName(dataFolder));
}

void SingleInstance::openSockets() {
    sockets_ = Folder::runtime();
    socketName_ = socketFileName(folder_);
    if (sockets_) return;
    socketName_ = ownFolderSocket();
    // Without a lock file there is no note either: the instance listens where every launch of
    // this user for the folder looks, unless another user took that name first.
    if (!lock_) {
        const QString shared = sharedFolder(folder_);
        (void)::mkdir(QFile::encodeName(shared).constData(), privateFolder);
        auto folder = std::make_unique<Folder>(shared);
        if (!folder->refusal()) {
            sockets_ = std::move(folder);
            return;
        }
    }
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
            made = TemporaryFolders::make({socketName_, socketName_ + QStringLiteral(".claim")});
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
    const QString& name = socketName_;
    const ClaimHold claiming(sockets_->fd(), name + QStringLiteral(".claim"),
                             QDeadlineTimer(waitMs), folder_);
    // The socket decides on its own, for a folder where no lock file can be made (read-only)
    // and for one whose lock was free while an instance without it runs.
    if (sockets_->answers(name) || Folder(sharedFolder(folder_)).answers(ownFolderSocket()))
        return false;
    // Nobody listens, and nobody else is claiming: what is left under this name is a socket
    // of a process that is gone.
    const QByteArray file = QFile::encodeName(name);
    (void)::unlinkat(sockets_->fd(), file.constData(), 0);
    const auto refused = [&](const QString& reason) {
        return AppError(QStringLiteral("Vantrelle cannot listen for later launches in the "
                                       "folder %1: %2.")
                            .arg(sockets_->path(), reason));
    };
    const std::optional<QString> address = sockets_->address(name);
    if (!address)
        throw refused(QStringLiteral("the path of its socket there is longer than a socket's "
                                     "path may be, and without /proc mounted the folder has no "
                                     "shorter name"));
    listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (listener_ < 0) throw refused(systemError(errno).sentence());
    sockaddr_un at{};
    at.sun_family = AF_UNIX;
    const QByteArray bytes = QFile::encodeName(*address);
    std::copy(bytes.begin(), bytes.end(), at.sun_path);
    if (::bind(listener_, reinterpret_cast<const sockaddr*>(&at), sizeof at) != 0)
        throw refused(systemError(errno).sentence());
    // Bound by a path that others might have pointed elsewhere meanwhile: the socket counts only
    // in the folder that was checked.
    const std::optional<struct stat> made = sockets_->socket(name);
    if (!made)
        throw refused(QStringLiteral("the folder was replaced while the socket was made in it"));
    bound_ = {made->st_dev, made->st_ino};
    (void)::fchmodat(sockets_->fd(), file.constData(), 0600, 0);
    if (::listen(listener_, SOMAXCONN) != 0) throw refused(systemError(errno).sentence());
    notifier_ = std::make_unique<QSocketNotifier>(listener_, QSocketNotifier::Read);
    connect(notifier_.get(), &QSocketNotifier::activated, this, &SingleInstance::accept);
    socket_ = QDir(sockets_->path()).filePath(name);
    // Only the holder of the lock speaks for the folder: without it, another one may.
    if (lock_) DataFolder::noteListening(folder_, socket_);
    return true;
}

void SingleInstance::close() {
    notifier_.reset();
    if (listener_ >= 0) ::close(std::exchange(listener_, -1));
    // The socket is removed through the open folder, and only the one this instance made.
    if (const auto made = std::exchange(bound_, std::nullopt); made && sockets_) {
        const std::optional<struct stat> there = sockets_->socket(socketName_);
        if (there && there->st_dev == made->first && there->st_ino == made->second)
            (void)::unlinkat(sockets_->fd(), QFile::encodeName(socketName_).constData(), 0);
    }
    sockets_.reset();
    if (!made_.isEmpty()) TemporaryFolders::remove(std::exchange(made_, QString()));
    socket_.clear();
}

void SingleInstance::accept() {
    for (;;) {
        const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) return;
        // Paths are taken from processes of this user only.
        if (!peerIsUs(fd)) {
            ::close(fd);
            continue;
        }
        auto* socket = new QLocalSocket(this);
        if (!socket->setSocketDescriptor(fd)) {
            ::close(fd);
            delete socket;
            continue;
        }
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        auto buffer = std::make_shared<QByteArray>();
        auto greeted = std::make_shared<bool>(false);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket, buffer, greeted] {
            buffer->append(socket->readAll());
            if (buffer->size() > largestMessage) {
                socket->abort();
                return;
            }
            if (!*greeted) {
                const qsizetype end = buffer->indexOf(separator, 1);
                if (!buffer->startsWith(separator) ||
                    (end < 0 && buffer->size() > largestGreeting)) {
                    socket->abort();
                    return;
                }
                if (end < 0) return;
                const QByteArray named = buffer->mid(1, end - 1);
                buffer->remove(0, end + 1);
                // A launch for another data folder whose note led it here goes on looking.
                if (named != identityOf(folder_)) {
                    socket->write(QByteArray(1, otherFolder) + separator);
                    socket->disconnectFromServer();
                    return;
                }
                *greeted = true;
                socket->write(thisFolder + named + separator);
                socket->flush();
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
    const QByteArray identity = identityOf(dataFolder);
    const std::optional<QString> own = sessionSocket(dataFolder);
    const QString shared = sharedSocket(dataFolder);
    // What was found where something other than this folder's instance answered, which later
    // tries need not ask again.
    std::map<QString, QString> settled;
    bool previousVersion = false;
    // The first process may hold the lock a moment before it listens and notes where.
    for (;;) {
        // Where the running one notes it listens, then where one started in this launch's
        // session would listen, then where one without a lock file listens, if that is there.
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
        if (!places.contains(shared) && !Folder(QFileInfo(shared).path()).missing())
            places.append(shared);
        for (const QString& place : places) {
            if (const auto found = settled.find(place); found != settled.end()) {
                tried.append(found->second);
                continue;
            }
            const QFileInfo at(place);
            const Folder folder(at.path());
            if (folder.refusal() && !folder.missing()) {
                tried.append(QStringLiteral("%1 was not tried: %2").arg(place, *folder.refusal()));
                continue;
            }
            const std::optional<QString> address =
                folder.missing() ? std::nullopt : folder.address(at.fileName());
            if (!folder.missing() && !address) {
                tried.append(QStringLiteral("%1 was not tried: its path is longer than a "
                                            "socket's path may be")
                                 .arg(place));
                continue;
            }
            QLocalSocket socket;
            if (address) socket.connectToServer(*address);
            if (!address || !socket.waitForConnected(remaining())) {
                tried.append(QStringLiteral("nothing listens at %1").arg(place));
                continue;
            }
            // Paths are handed to processes of this user only.
            if (!peerIsUs(socket)) {
                tried.append(QStringLiteral("a program of another user listens at %1").arg(place));
                continue;
            }
            const Listener listener =
                greet(socket, identity, std::min(remaining(), greetingWaitMs));
            if (listener == Listener::anotherFolders) {
                tried.append(settled[place] =
                                 QStringLiteral("Vantrelle for another data folder listens at %1")
                                     .arg(place));
                continue;
            }
            if (listener == Listener::previousVersion) {
                previousVersion = true;
                tried.append(
                    settled[place] =
                        QStringLiteral("an earlier version of Vantrelle listens at %1").arg(place));
                continue;
            }
            if (listener != Listener::thisFolders) {
                const QString found = QStringLiteral("a program that does not answer as Vantrelle "
                                                     "for this data folder listens at %1")
                                          .arg(place);
                if (listener == Listener::notOurs) settled[place] = found;
                tried.append(found);
                continue;
            }
            if (deliver(socket, paths, remaining)) return std::nullopt;
            return unreached(
                dataFolder, paths,
                {QStringLiteral("it took the connection at %1 but did not answer").arg(place)});
        }
        // Where every place answered, and not as this folder's instance, waiting changes nothing:
        // only a place where nothing answered yet may still come to be its.
        const auto answered = [&](const QString& place) { return settled.contains(place); };
        if ((!places.isEmpty() && std::ranges::all_of(places, answered)) || deadline.hasExpired())
            return unreached(dataFolder, paths, tried, previousVersion);
        QThread::msleep(50);
    }
}

} // namespace vantrelle

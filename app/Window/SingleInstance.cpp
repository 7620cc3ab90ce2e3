#include "app/Window/SingleInstance.h"

#include "app/Library/AppError.h"
#include "app/Library/Library.h"
#include "app/Library/TemporaryFolders.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QThread>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <optional>
#include <sys/file.h>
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

// An exclusive hold on a file beside the socket while a launch claims it, so that two launches
// never both find the socket free and both listen. The file stays (removing it would race with
// the next launch); the hold ends with the claim or the process. Where the file cannot be
// made, claims go unserialised, as they would without it.
class ClaimHold {
  public:
    explicit ClaimHold(const QString& path)
        : fd_(::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC,
                     0600)) {
        if (fd_ < 0) return;
        while (::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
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

// Whether a process listens at the socket. A socket file whose process is gone refuses the
// connection at once.
bool answers(const QString& name) {
    QLocalSocket socket;
    socket.connectToServer(name);
    return socket.waitForConnected(2000);
}

} // namespace

SingleInstance::SingleInstance(const QString& dataFolder, QObject* parent)
    : QObject(parent), folder_(QDir(dataFolder).absolutePath()) {}

SingleInstance::~SingleInstance() = default;

QString SingleInstance::socketName(const QString& dataFolder) {
    const QByteArray path = QFile::encodeName(QDir::cleanPath(QDir(dataFolder).absolutePath()));
    const QByteArray hash = QCryptographicHash::hash(path, QCryptographicHash::Sha256).toHex();
    QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    // Without a runtime folder, the temporary one; never a path relative to the current one.
    if (runtime.isEmpty()) runtime = TemporaryFolders::root();
    return QDir(runtime).filePath(QStringLiteral("vantrelle-") + QLatin1StringView(hash.left(32)));
}

bool SingleInstance::claim() {
    const QString name = socketName(folder_);
    const ClaimHold claiming(name + QStringLiteral(".claim"));
    lock_ = Library::lockFolder(folder_);
    if (!lock_ && QFileInfo::exists(Library::lockFile(folder_))) return false;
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

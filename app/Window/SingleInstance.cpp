#include "app/Window/SingleInstance.h"

#include "app/Library/AppError.h"
#include "app/Library/Library.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QThread>

#include <algorithm>
#include <optional>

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

} // namespace

SingleInstance::SingleInstance(const QString& dataFolder, QObject* parent)
    : QObject(parent), folder_(QDir(dataFolder).absolutePath()) {}

SingleInstance::~SingleInstance() = default;

QString SingleInstance::socketName(const QString& dataFolder) {
    const QByteArray path = QFile::encodeName(QDir::cleanPath(QDir(dataFolder).absolutePath()));
    const QByteArray hash = QCryptographicHash::hash(path, QCryptographicHash::Sha256).toHex();
    QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (runtime.isEmpty()) runtime = QDir::tempPath();
    return QDir(runtime).filePath(QStringLiteral("vantrelle-") + QLatin1StringView(hash.left(32)));
}

bool SingleInstance::claim() {
    // A folder where no lock file can be made has no other user either: the Library reports
    // its own failures there.
    lock_ = Library::lockFolder(folder_);
    if (!lock_ && QFileInfo::exists(Library::lockFile(folder_))) return false;
    server_ = std::make_unique<QLocalServer>();
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    // Holding the lock, any socket under this name was left by a process that is gone.
    const QString name = socketName(folder_);
    QLocalServer::removeServer(name);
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

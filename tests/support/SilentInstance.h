#pragma once

// A stand-in for a running instance that takes a launch's connection, answers its greeting as
// the instance of the data folder would, and then drops the connection when the paths come
// unanswered: the one way a launch that found the right instance can still fail to hand over.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>

#include <memory>
#include <sys/stat.h>

namespace vantrelle::test {

class SilentInstance {
  public:
    // Listens at `socket` for the data folder `data`, which must exist.
    SilentInstance(const QString& data, const QString& socket) {
        struct stat info {};
        if (::stat(QFile::encodeName(data).constData(), &info) != 0) return;
        // A launch names the folder by its device and file number.
        const QByteArray identity = QByteArray::number(quint64(info.st_dev)) + ':' +
                                    QByteArray::number(quint64(info.st_ino));
        if (!server_.listen(socket)) return;
        listening_ = true;
        QObject::connect(&server_, &QLocalServer::newConnection, [this, identity] {
            while (QLocalSocket* connection = server_.nextPendingConnection()) {
                auto greeted = std::make_shared<bool>(false);
                QObject::connect(connection, &QLocalSocket::readyRead, connection,
                                 [connection, greeted, identity] {
                                     const QByteArray got = connection->readAll();
                                     if (!*greeted && got == '\0' + identity + '\0') {
                                         *greeted = true;
                                         connection->write('+' + identity + '\0');
                                         return;
                                     }
                                     connection->abort();
                                 });
            }
        });
    }

    bool listening() const { return listening_; }

  private:
    QLocalServer server_;
    bool listening_ = false;
};

} // namespace vantrelle::test

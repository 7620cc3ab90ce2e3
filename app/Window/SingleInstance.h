#pragma once

// One running application per data folder. The first launch takes a lock file in the data
// folder (the Library's own lock) and listens on a local socket named from the folder's path, in
// the user's runtime folder and open to the user only; a later launch finds the lock taken, or a
// process listening on that socket, hands its files' absolute paths to the first over the socket
// and exits. The socket alone decides where no lock file can be made (a read-only folder).

#include <QLockFile>
#include <QObject>
#include <QStringList>

#include <memory>

class QLocalServer;

namespace vantrelle {

class SingleInstance : public QObject {
    Q_OBJECT
  public:
    // `dataFolder` must exist.
    explicit SingleInstance(const QString& dataFolder, QObject* parent = nullptr);
    ~SingleInstance() override;

    // Takes the data folder's lock and starts listening; false when another process holds
    // the lock or listens on the socket. A socket left behind by a process that ended without
    // cleaning up is replaced; one that a process listens on, never. Throws `AppError` when the
    // socket cannot be made.
    bool claim();
    // The lock, for the Library to keep for its whole life.
    std::unique_ptr<QLockFile> takeLock() { return std::move(lock_); }

    // Hands `paths` to the process that holds the lock of `dataFolder` and waits until it
    // took them; false when no such process answers within `timeoutMs`. Blocking, needs no
    // event loop.
    static bool handOver(const QString& dataFolder, const QStringList& paths,
                         int timeoutMs = 10000);

    // The socket's full name for a data folder.
    static QString socketName(const QString& dataFolder);

  signals:
    // Paths handed over by a later launch, in its order.
    void filesArrived(const QStringList& paths);

  private:
    void accept();

    QString folder_;
    std::unique_ptr<QLockFile> lock_;
    std::unique_ptr<QLocalServer> server_;
};

} // namespace vantrelle

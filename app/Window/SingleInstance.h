#pragma once

// One running application per data folder. The first launch takes a lock file in the data
// folder (the Library's own lock) and listens on a local socket named from the folder's path, in
// a folder of the user's own (the runtime folder) and open to the user only; a later launch
// finds the lock taken, or a process listening on that socket, hands its files' absolute paths
// to the first over the socket and exits. The socket alone decides where no lock file can be
// made (a read-only folder). Paths pass only between processes of the same user, each end
// asking the kernel who the other is.

#include "app/Library/FolderLock.h"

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
    // cleaning up is replaced; one that a process of this user listens on, never. Waits at
    // most `waitMs` for another launch that is claiming at the same moment. Throws `AppError`
    // when that launch does not finish in time, when the sockets' folder in the temporary
    // folder is not private (see `socketFolder`), or when the socket cannot be made.
    bool claim(int waitMs = 20000);
    // The lock, for the Library to keep for its whole life.
    std::unique_ptr<FolderLock> takeLock() { return std::move(lock_); }

    // Hands `paths` to the process that holds the lock of `dataFolder` and waits until it
    // took them; false when no process of this user answers within `timeoutMs`. Blocking,
    // needs no event loop.
    static bool handOver(const QString& dataFolder, const QStringList& paths,
                         int timeoutMs = 10000);

    // The folder of the sockets: the user's runtime folder ($XDG_RUNTIME_DIR) when it is a
    // private one, or else "vantrelle-<user id>" in the temporary folder. Private means a
    // folder, not a link, that belongs to the user and that nobody else may enter (mode
    // 0700): whoever can write there could listen under our name first. `claim` makes the
    // latter and refuses it when it is not private.
    static QString socketFolder();
    // The socket's full name for a data folder, always an absolute path.
    static QString socketName(const QString& dataFolder);

  signals:
    // Paths handed over by a later launch, in its order.
    void filesArrived(const QStringList& paths);

  private:
    void accept();

    QString folder_;
    std::unique_ptr<FolderLock> lock_;
    std::unique_ptr<QLocalServer> server_;
};

} // namespace vantrelle

#pragma once

// One running application per data folder. The first launch takes a lock file in the data
// folder (the Library's own lock) and listens on a local socket in a folder of the user's own
// and open to the user only: the runtime folder when it is the user's alone (the socket named
// from the data folder's path), or else a folder it makes anew in the temporary folder. It notes in
// the data folder where it listens, so that a later launch finds it whatever runtime folder either
// was started with (after `su`, from a file manager of the user's own session). A later launch
// finds the lock taken, or a process listening on the socket, hands its files' absolute paths to
// the first over the socket and exits.
//
// The socket alone decides where no lock file can be made (a read-only folder), and no note can
// be written either: without a private runtime folder such an instance listens in a folder of
// the user's own in the temporary folder named from the user and the data folder
// ("vantrelle-<uid>-<hash>"), where every launch of this user for that folder looks; it stays
// when the instance ends, for the next. Where another user made something under that name first,
// the launch listens in a folder made for the run instead, and a later launch of that kind then
// starts a second instance; so does one whose private runtime folder is not the running one's,
// as each listens in its own.
//
// Paths pass only between processes of the same user, each end asking the kernel who the other
// is, and only to the instance of the same data folder: a launch first names the folder (its
// device and file number) and hands its paths over only once what listens answers for it, so a
// note that names another program's socket, or another data folder's instance (a copied data
// folder), sends it on to the next place, and in the end to a sentence.
//
// A socket is made and reached by its folder's path where nobody but the user and root can move
// that folder; elsewhere (a temporary folder others may write without the sticky bit) through
// the kernel's name for the open folder in /proc, and where /proc is not mounted by the path
// again, the socket counting only once it is seen in the folder that was checked.

#include "app/Library/FolderLock.h"

#include <QObject>
#include <QStringList>

#include <memory>
#include <optional>
#include <sys/types.h>
#include <utility>

class QSocketNotifier;

namespace vantrelle {

class SingleInstance : public QObject {
    Q_OBJECT
  public:
    // `dataFolder` must exist.
    explicit SingleInstance(const QString& dataFolder, QObject* parent = nullptr);
    // Stops listening, as `close` does.
    ~SingleInstance() override;

    // Takes the data folder's lock and starts listening; false when another process holds
    // the lock or listens on the socket. A socket left behind by a process that ended without
    // cleaning up is replaced; one that a process of this user listens on, never. Waits at
    // most `waitMs` for another launch that is claiming at the same moment. Throws `AppError`
    // when that launch does not finish in time, when no folder for the socket can be made in
    // the temporary folder, or when the socket cannot be made.
    bool claim(int waitMs = 20000);
    // The lock, for the Library to keep for its whole life.
    std::unique_ptr<FolderLock> takeLock() { return std::move(lock_); }
    // Where this instance listens once it claimed: the socket's absolute path.
    const QString& socket() const { return socket_; }
    // Stops listening and removes the socket, and the folder made for it. Called before the
    // lock is let go, so that a launch that finds the lock free never finds this one listening.
    void close();

    // Hands `paths` to the process that holds the lock of `dataFolder` and waits until it
    // took them: none then, or else the sentence that says what was tried, once no process of
    // this user took them within `timeoutMs`, or as soon as every place looked at answered as
    // something else (a program that is not Vantrelle, the instance of another data folder, an
    // earlier version). Blocking, needs no event loop.
    static std::optional<QString> handOver(const QString& dataFolder, const QStringList& paths,
                                           int timeoutMs = 10000);

    // The socket a first launch in this session would listen on for `dataFolder`: its name in
    // the runtime folder ($XDG_RUNTIME_DIR), or none when that is not a private one. Private
    // means a folder, not a link, that belongs to the user and that nobody else may enter (mode
    // 0700): whoever can write there could listen under our name first.
    static std::optional<QString> sessionSocket(const QString& dataFolder);

    // Where the kernel names this process's open files, "/proc/self/fd" until a test names a
    // folder without them, as a system without /proc has none.
    static void nameOpenFilesIn(const QString& folder);

  signals:
    // Paths handed over by a later launch, in its order.
    void filesArrived(const QStringList& paths);

  private:
    class Folder;

    // Opens the runtime folder, or makes one in the temporary folder.
    void openSockets();
    // Listens there unless a process of this user does already.
    bool listen(int waitMs);
    void accept();

    QString folder_;
    std::unique_ptr<FolderLock> lock_;
    // The socket's folder, open while the server listens in it.
    std::unique_ptr<Folder> sockets_;
    // The folder made for the socket in the temporary folder, if any.
    QString made_;
    // The socket's file name in that folder, and its absolute path.
    QString socketName_;
    QString socket_;
    int listener_ = -1;
    std::unique_ptr<QSocketNotifier> notifier_;
    // Which file the socket this instance made is, so that only it is removed.
    std::optional<std::pair<dev_t, ino_t>> bound_;
};

} // namespace vantrelle

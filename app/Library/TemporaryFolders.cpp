#include "app/Library/TemporaryFolders.h"

#include "app/Library/AppError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <map>
#include <mutex>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vantrelle::TemporaryFolders {

namespace {

constexpr mode_t privateFolder = 0700;
constexpr std::string_view prefix = "Vantrelle-";
// The name of the lock's link in each folder.
constexpr const char* marker = ".vantrelle-held";

// A folder this process made: which one it is, and the lock that holds it.
struct Folder {
    dev_t device;
    ino_t inode;
    int lock;
};

// The folders this process holds and the locks that hold them. A lock is an open descriptor,
// locked with `flock`, of one file that has a link in each of its folders; it is closed with
// the last of them. A new folder joins the newest lock, linked from the name that lock's file
// has in the first folder it held.
struct Held {
    std::mutex mutex;
    std::map<QString, Folder> folders;
    // For each lock, how many folders it holds.
    std::map<int, std::size_t> locks;
    int newest = -1;
    QString newestName;
};

Held& held() {
    static Held instance;
    return instance;
}

QString markerIn(const QString& folder) {
    return folder + u'/' + QLatin1StringView(marker);
}

// "Vantrelle-" and a UUID in its upper-case text form, as `make` names its folders; nothing
// else in the temporary folder is ever touched.
bool isOurs(std::string_view name) {
    if (name.size() != prefix.size() + 36 || !name.starts_with(prefix)) return false;
    const std::string_view uuid = name.substr(prefix.size());
    for (std::size_t i = 0; i < uuid.size(); ++i) {
        const char c = uuid[i];
        const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        if (dash ? c != '-' : !((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) return false;
    }
    return true;
}

bool sameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Links the open, new folder `fd` at `folder` to the newest lock, or to a new one where that
// lock's file takes no further name (there is none yet, or the file system's most links per
// file are reached). Gives the lock, or -1 with `errno` set. The caller holds the mutex.
int hold(Held& state, const QString& folder, int fd) {
    if (state.newest >= 0 &&
        ::linkat(AT_FDCWD, QFile::encodeName(state.newestName).constData(), fd, marker, 0) == 0)
        return state.newest;
    const int lock = ::openat(fd, marker, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (lock < 0) return -1;
    if (::flock(lock, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        ::close(lock);
        ::unlinkat(fd, marker, 0);
        errno = error;
        return -1;
    }
    state.newest = lock;
    state.newestName = markerIn(folder);
    return lock;
}

// Lets `lock` go of `folder`, which has been removed. The caller holds the mutex.
void release(Held& state, int lock, const QString& folder) {
    if (--state.locks[lock] == 0) {
        state.locks.erase(lock);
        ::close(lock);
        if (state.newest == lock) {
            state.newest = -1;
            state.newestName.clear();
        }
    } else if (lock == state.newest && state.newestName == markerIn(folder)) {
        // The lock's file keeps a name in each folder it still holds.
        for (const auto& [other, made] : state.folders)
            if (made.lock == lock) {
                state.newestName = markerIn(other);
                break;
            }
    }
}

// Whether the open folder `fd`, whose lock link (if it has one) is open as `*lock` on return,
// is held by no running process: this version's lock on the link, or an earlier version's lock
// on the folder itself. A link that cannot be opened counts as held.
bool unheld(int fd, int* lock) {
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) return false;
    *lock = ::openat(fd, marker, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (*lock < 0) return errno == ENOENT;
    return ::flock(*lock, LOCK_EX | LOCK_NB) == 0;
}

// Removes what the open folder `fd` holds. The files handed out are all there is; anything
// else (a folder put there) stays, and so then does the folder.
void empty(int fd) {
    const int listed = ::dup(fd);
    if (listed < 0) return;
    DIR* entries = ::fdopendir(listed);
    if (!entries) {
        ::close(listed);
        return;
    }
    while (const dirent* entry = ::readdir(entries)) {
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
        ::unlinkat(fd, entry->d_name, 0);
    }
    ::closedir(entries);
}

} // namespace

QString root() {
    // Qt gives no path for a TMPDIR that names nothing.
    const QString temp = QDir::tempPath();
    if (!temp.isEmpty() && QDir::isAbsolutePath(temp) && QFileInfo(temp).isDir()) return temp;
    return QStringLiteral("/tmp");
}

QString make() {
    const QString parent = root();
    for (int attempt = 0; attempt < 8; ++attempt) {
        const QString folder =
            QDir(parent).filePath(QString::fromLatin1(prefix.data(), qsizetype(prefix.size())) +
                                  QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper());
        const QByteArray path = QFile::encodeName(folder);
        if (::mkdir(path.constData(), privateFolder) != 0) {
            if (errno == EEXIST) continue;
            throw systemError(errno);
        }
        int error = 0;
        const int fd = ::open(path.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        struct stat opened {};
        if (fd < 0 || ::fchmod(fd, privateFolder) != 0 || ::fstat(fd, &opened) != 0) {
            error = errno;
        } else {
            Held& state = held();
            std::lock_guard lock(state.mutex);
            const int holder = hold(state, folder, fd);
            if (holder >= 0) {
                state.folders[folder] = Folder{opened.st_dev, opened.st_ino, holder};
                ++state.locks[holder];
                ::close(fd);
                return folder;
            }
            error = errno;
        }
        // A folder that cannot be held would be swept from under its reader.
        if (fd >= 0) {
            empty(fd);
            ::close(fd);
        }
        ::rmdir(path.constData());
        throw systemError(error);
    }
    throw systemError(EEXIST);
}

void remove(const QString& folder) {
    Held& state = held();
    std::lock_guard lock(state.mutex);
    const auto found = state.folders.find(folder);
    if (found == state.folders.end()) return;
    const Folder made = found->second;
    state.folders.erase(found);
    // Held until it is gone, so no sweep sees it half empty; and only the folder that was made,
    // should the name have come to mean another.
    const QByteArray path = QFile::encodeName(folder);
    const int fd = ::open(path.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    struct stat opened {};
    if (fd >= 0 && ::fstat(fd, &opened) == 0 && opened.st_dev == made.device &&
        opened.st_ino == made.inode) {
        empty(fd);
        ::rmdir(path.constData());
    }
    if (fd >= 0) ::close(fd);
    release(state, made.lock, folder);
}

void sweep() {
    const QByteArray parent = QFile::encodeName(root());
    const int parentFd = ::open(parent.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (parentFd < 0) return;
    const int listed = ::dup(parentFd);
    DIR* entries = listed < 0 ? nullptr : ::fdopendir(listed);
    if (!entries) {
        if (listed >= 0) ::close(listed);
        ::close(parentFd);
        return;
    }
    const uid_t user = ::geteuid();
    // Whoever was given a file may read it days later (a mail sent from the outbox tomorrow):
    // only folders that have not changed for `keptFor` go.
    const std::time_t before = std::chrono::system_clock::to_time_t(
        std::chrono::system_clock::now() -
        std::chrono::duration_cast<std::chrono::seconds>(keptFor));
    while (const dirent* entry = ::readdir(entries)) {
        if (!isOurs(entry->d_name)) continue;
        const int fd =
            ::openat(parentFd, entry->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) continue;
        struct stat opened {};
        struct stat named {};
        int lock = -1;
        // A running process holds its folders; this one's own included.
        if (::fstat(fd, &opened) == 0 && opened.st_uid == user && opened.st_mtime < before &&
            unheld(fd, &lock) &&
            ::fstatat(parentFd, entry->d_name, &named, AT_SYMLINK_NOFOLLOW) == 0 &&
            sameFile(opened, named)) {
            empty(fd);
            ::unlinkat(parentFd, entry->d_name, AT_REMOVEDIR);
        }
        if (lock >= 0) ::close(lock);
        ::close(fd);
    }
    ::closedir(entries);
    ::close(parentFd);
}

} // namespace vantrelle::TemporaryFolders

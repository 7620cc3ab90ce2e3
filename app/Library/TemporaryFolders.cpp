#include "app/Library/TemporaryFolders.h"

#include "app/Library/AppError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <functional>
#include <map>
#include <mutex>
#include <utility>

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
// The note of the files a folder was made for: their names, each followed by a zero byte.
constexpr const char* madeFor = ".vantrelle-made";
// The folder of its own, inside a folder made, for files whose names someone else chose. The note
// names such a file as this folder, a slash and its name.
constexpr const char* copies = "copy";
// Far more than the few names a folder is made for; a longer note is not one `make` wrote.
constexpr off_t largestNote = 64 * 1024;

// A folder this process made: which one it is, the lock that holds it, and whether the caller's
// files are in the folder of its own inside it.
struct Folder {
    dev_t device;
    ino_t inode;
    int lock;
    bool inside;
};

// The folders this process holds, by the path each caller was given, and the locks that hold
// them. A lock is an open descriptor, locked with `flock`, of one file that has a link in each of
// its folders; it is closed with the last of them. A new folder joins the newest lock, linked
// from the lock link in a folder of that lock that is held open: where others may rename what is
// in the temporary folder, a path may come to name a folder of theirs, and its link their file.
struct Held {
    std::mutex mutex;
    std::map<QString, Folder> folders;
    // For each lock, how many folders it holds.
    std::map<int, std::size_t> locks;
    int newest = -1;
    // One of the newest lock's folders, open, and the path its caller was given.
    int linkedFrom = -1;
    QString linkedFromFolder;
};

Held& held() {
    static Held instance;
    return instance;
}

struct AfterMaking {
    std::mutex mutex;
    std::function<void(const QString&)> step;
};

AfterMaking& afterMaking() {
    static AfterMaking instance;
    return instance;
}

// The folder `make` made for the path `given` to its caller.
QString madeFolder(const QString& given, const Folder& folder) {
    return folder.inside ? QFileInfo(given).path() : given;
}

// The folder `make` made for `given`, open; -1 when its path has come to name another (or
// none), as it may where others can rename what is in the temporary folder.
int openMade(const QString& given, const Folder& folder) {
    const int fd = ::open(QFile::encodeName(madeFolder(given, folder)).constData(),
                          O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    struct stat opened {};
    if (fd >= 0 && ::fstat(fd, &opened) == 0 && opened.st_dev == folder.device &&
        opened.st_ino == folder.inode)
        return fd;
    if (fd >= 0) ::close(fd);
    return -1;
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

// Calls `visit` with the name of each entry of the open folder `fd` but "." and "..", until it
// returns false. False when the folder cannot be listed.
bool eachEntry(int fd, const std::function<bool(const char* name)>& visit) {
    const int listed = ::dup(fd);
    DIR* entries = listed < 0 ? nullptr : ::fdopendir(listed);
    if (!entries) {
        if (listed >= 0) ::close(listed);
        return false;
    }
    while (const dirent* entry = ::readdir(entries))
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0 &&
            !visit(entry->d_name))
            break;
    ::closedir(entries);
    return true;
}

// Whether the open folder `fd` is one just made: a folder of the user's with nothing in it. Where
// others may rename what is in the temporary folder, whatever stands under a new folder's name
// by the time it is opened may be theirs, or one of the user's own folders with the user's files.
bool isNew(int fd) {
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::geteuid())
        return false;
    bool empty = true;
    return eachEntry(fd, [&empty](const char*) { return empty = false; }) && empty;
}

// Notes in the open folder `fd` the names of the files it is made for; false with `errno` set.
bool note(int fd, const QStringList& names) {
    if (names.isEmpty()) return true;
    QByteArray bytes;
    for (const QString& name : names) bytes.append(QFile::encodeName(name)).append('\0');
    const int out =
        ::openat(fd, madeFor, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (out < 0) return false;
    qsizetype written = 0;
    while (written < bytes.size()) {
        const ssize_t step =
            ::write(out, bytes.constData() + written, size_t(bytes.size() - written));
        if (step < 0 && errno == EINTR) continue;
        if (step <= 0) {
            const int error = step < 0 ? errno : EIO;
            ::close(out);
            errno = error;
            return false;
        }
        written += step;
    }
    return ::close(out) == 0;
}

// Stops linking new folders to the newest lock; it still holds the folders it has.
void forgetNewest(Held& state) {
    if (state.linkedFrom >= 0) ::close(state.linkedFrom);
    state.newest = -1;
    state.linkedFrom = -1;
    state.linkedFromFolder.clear();
}

// Links the open, new folder `fd`, given as `folder`, to the newest lock, or to a new one where
// that lock's file takes no further name (there is none yet, or the file system's most links
// per file are reached). Gives the lock, or -1 with `errno` set. The caller holds the mutex.
int hold(Held& state, const QString& folder, int fd) {
    if (state.newest >= 0 && ::linkat(state.linkedFrom, marker, fd, marker, 0) == 0)
        return state.newest;
    const int lock = ::openat(fd, marker, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (lock < 0) return -1;
    const int linkedFrom = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (linkedFrom < 0 || ::flock(lock, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        if (linkedFrom >= 0) ::close(linkedFrom);
        ::close(lock);
        ::unlinkat(fd, marker, 0);
        errno = error;
        return -1;
    }
    forgetNewest(state);
    state.newest = lock;
    state.linkedFrom = linkedFrom;
    state.linkedFromFolder = folder;
    return lock;
}

// Lets `lock` go of `folder`, which has been removed. The caller holds the mutex.
void release(Held& state, int lock, const QString& folder) {
    if (--state.locks[lock] == 0) {
        state.locks.erase(lock);
        ::close(lock);
        if (state.newest == lock) forgetNewest(state);
    } else if (lock == state.newest && state.linkedFromFolder == folder) {
        // The lock's file keeps a link in each folder it still holds. One of them is opened by
        // its path, which counts only while it leads to the very folder that was made.
        ::close(std::exchange(state.linkedFrom, -1));
        state.linkedFromFolder.clear();
        for (const auto& [other, made] : state.folders) {
            if (made.lock != lock) continue;
            if (const int fd = openMade(other, made); fd >= 0) {
                state.linkedFrom = fd;
                state.linkedFromFolder = other;
                return;
            }
        }
        forgetNewest(state);
    }
}

// Whether the open folder `fd` bears the lock link of a folder `make` made, open as `*lock` on
// return, and no running process holds it: neither by the lock on the link nor, as an earlier
// version did, by a lock on the folder itself. A folder without the link is not one of ours to
// sweep (an earlier version's, or one of the user's own that came to bear such a name).
bool unheld(int fd, int* lock) {
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) return false;
    *lock = ::openat(fd, marker, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    struct stat info {};
    return *lock >= 0 && ::fstat(*lock, &info) == 0 && S_ISREG(info.st_mode) &&
           ::flock(*lock, LOCK_EX | LOCK_NB) == 0;
}

// Removes from the open folder `fd` the files it was made for, as its note names them, then the
// note and the lock link: what `make` and its caller put there, and nothing else. A note that
// cannot be read leaves everything.
void removeMade(int fd) {
    const int in = ::openat(fd, madeFor, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (in < 0 && errno != ENOENT) return;
    if (in >= 0) {
        struct stat info {};
        QByteArray bytes;
        bool whole =
            ::fstat(in, &info) == 0 && S_ISREG(info.st_mode) && info.st_size <= largestNote;
        if (whole) {
            bytes.resize(qsizetype(info.st_size));
            whole = ::read(in, bytes.data(), size_t(bytes.size())) == ssize_t(bytes.size());
        }
        ::close(in);
        if (!whole) return;
        const auto plain = [](const QByteArray& name) {
            return !name.isEmpty() && !name.contains('/') && name != "." && name != "..";
        };
        const QByteArray inside = QByteArray(copies) + '/';
        // The folder of its own, once the note names a file in it; never followed.
        int own = -1;
        bool hasOwn = false;
        // Only names each followed by its zero byte: a note cut short by a crash loses its last.
        for (qsizetype start = 0, end; (end = bytes.indexOf('\0', start)) >= 0; start = end + 1) {
            const QByteArray name = bytes.mid(start, end - start);
            if (plain(name)) {
                ::unlinkat(fd, name.constData(), 0);
            } else if (name.startsWith(inside) && plain(name.mid(inside.size()))) {
                if (!hasOwn) {
                    hasOwn = true;
                    own = ::openat(fd, copies, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
                }
                if (own >= 0) ::unlinkat(own, name.constData() + inside.size(), 0);
            }
        }
        if (own >= 0) ::close(own);
        // Goes only when nothing else is in it.
        if (hasOwn) ::unlinkat(fd, copies, AT_REMOVEDIR);
    }
    ::unlinkat(fd, madeFor, 0);
    ::unlinkat(fd, marker, 0);
}

// Removes what the open folder `fd` holds. The files handed out are all there is; anything
// else (a folder put there) stays, and so then does the folder.
void empty(int fd) {
    eachEntry(fd, [fd](const char* name) {
        ::unlinkat(fd, name, 0);
        return true;
    });
}

} // namespace

QString root() {
    // Qt gives no path for a TMPDIR that names nothing.
    const QString temp = QDir::tempPath();
    if (!temp.isEmpty() && QDir::isAbsolutePath(temp) && QFileInfo(temp).isDir()) return temp;
    return QStringLiteral("/tmp");
}

QString make(const QStringList& names, Names chosenBy) {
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
        std::function<void(const QString&)> step;
        {
            AfterMaking& after = afterMaking();
            std::lock_guard lock(after.mutex);
            step = after.step;
        }
        if (step) step(folder);
        int error = 0;
        const int fd = ::open(path.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        struct stat opened {};
        if (fd < 0) {
            error = errno;
        } else if (!isNew(fd)) {
            // Not the folder made: whoever put it there may own it, or it holds the user's files.
            error = EEXIST;
        } else {
            const bool inside = chosenBy == Names::outside;
            const QString own = QString::fromLatin1(copies);
            QStringList noted = names;
            if (inside)
                for (QString& name : noted) name = own + u'/' + name;
            if (::fchmod(fd, privateFolder) != 0 || ::fstat(fd, &opened) != 0 || !note(fd, noted) ||
                (inside && ::mkdirat(fd, copies, privateFolder) != 0)) {
                error = errno;
            } else {
                const QString given = inside ? folder + u'/' + own : folder;
                Held& state = held();
                std::lock_guard lock(state.mutex);
                const int holder = hold(state, given, fd);
                if (holder >= 0) {
                    state.folders[given] = Folder{opened.st_dev, opened.st_ino, holder, inside};
                    ++state.locks[holder];
                    ::close(fd);
                    return given;
                }
                error = errno;
            }
            // A folder that cannot be held would be swept from under its reader. It is the one
            // made, and holds only what was made in it.
            ::unlinkat(fd, madeFor, 0);
            if (inside) ::unlinkat(fd, copies, AT_REMOVEDIR);
            ::rmdir(path.constData());
        }
        if (fd >= 0) ::close(fd);
        if (const std::optional<QString> cause = openToOthers()) throw AppError(*cause);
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
    if (const int fd = openMade(folder, made); fd >= 0) {
        if (made.inside) {
            const int own = ::openat(fd, copies, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (own >= 0) {
                empty(own);
                ::close(own);
            }
            ::unlinkat(fd, copies, AT_REMOVEDIR);
        }
        empty(fd);
        ::rmdir(QFile::encodeName(madeFolder(folder, made)).constData());
        ::close(fd);
    }
    release(state, made.lock, folder);
}

void sweep(std::chrono::system_clock::time_point now) {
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
    // only folders that have not changed for `keptFor` go. Their status change counts, which a
    // rename sets too: a folder renamed lately keeps the modification time it had.
    const std::time_t before = std::chrono::system_clock::to_time_t(
        now - std::chrono::duration_cast<std::chrono::seconds>(keptFor));
    while (const dirent* entry = ::readdir(entries)) {
        if (!isOurs(entry->d_name)) continue;
        const int fd =
            ::openat(parentFd, entry->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) continue;
        struct stat opened {};
        struct stat named {};
        int lock = -1;
        // A running process holds its folders; this one's own included. A folder others could
        // put files in is not one `make` left.
        if (::fstat(fd, &opened) == 0 && opened.st_uid == user &&
            (opened.st_mode & 07777) == privateFolder && opened.st_ctime < before &&
            unheld(fd, &lock) &&
            ::fstatat(parentFd, entry->d_name, &named, AT_SYMLINK_NOFOLLOW) == 0 &&
            sameFile(opened, named)) {
            removeMade(fd);
            // Goes only when nothing else is in it.
            ::unlinkat(parentFd, entry->d_name, AT_REMOVEDIR);
        }
        if (lock >= 0) ::close(lock);
        ::close(fd);
    }
    ::closedir(entries);
    ::close(parentFd);
}

std::optional<QString> openToOthers() {
    struct stat info {};
    if (::stat(QFile::encodeName(root()).constData(), &info) != 0) return std::nullopt;
    // The user's own group, as each user has by default, is not others.
    const bool othersWrite = (info.st_mode & S_IWOTH) != 0 ||
                             ((info.st_mode & S_IWGRP) != 0 && info.st_gid != ::getegid());
    if (!othersWrite || (info.st_mode & S_ISVTX) != 0) return std::nullopt;
    return QStringLiteral("The temporary folder is open to others without the sticky bit, so "
                          "they can rename or remove what Vantrelle makes there");
}

void setAfterMaking(std::function<void(const QString& folder)> step) {
    AfterMaking& after = afterMaking();
    std::lock_guard lock(after.mutex);
    after.step = std::move(step);
}

} // namespace vantrelle::TemporaryFolders

#include "app/Library/TemporaryFolders.h"

#include "app/Library/AppError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

#include <cerrno>
#include <cstring>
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

// The folders this process made and holds: each one's path and its open, locked descriptor.
struct Held {
    std::mutex mutex;
    std::map<QString, int> folders;
};

Held& held() {
    static Held instance;
    return instance;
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
    int error = EEXIST;
    // Another start may be sweeping at this very moment: a folder it took before the lock
    // was ours is given up for a new one.
    for (int attempt = 0; attempt < 8; ++attempt) {
        const QString folder =
            QDir(parent).filePath(QString::fromLatin1(prefix.data(), qsizetype(prefix.size())) +
                                  QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper());
        const QByteArray path = QFile::encodeName(folder);
        if (::mkdir(path.constData(), privateFolder) != 0) {
            if (errno == EEXIST) continue;
            throw systemError(errno);
        }
        if (::chmod(path.constData(), privateFolder) != 0) {
            error = errno;
            ::rmdir(path.constData());
            throw systemError(error);
        }
        const int fd = ::open(path.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) {
            error = errno;
            continue;
        }
        struct stat opened {};
        struct stat named {};
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || ::fstat(fd, &opened) != 0 ||
            ::lstat(path.constData(), &named) != 0 || !sameFile(opened, named)) {
            error = errno ? errno : EEXIST;
            ::close(fd);
            continue;
        }
        std::lock_guard lock(held().mutex);
        held().folders[folder] = fd;
        return folder;
    }
    throw systemError(error);
}

void remove(const QString& folder) {
    int fd = -1;
    {
        std::lock_guard lock(held().mutex);
        const auto found = held().folders.find(folder);
        if (found == held().folders.end()) return;
        fd = found->second;
        held().folders.erase(found);
    }
    // The lock is held until the folder is gone, so no sweep sees it half empty.
    empty(fd);
    ::rmdir(QFile::encodeName(folder).constData());
    ::close(fd);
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
    while (const dirent* entry = ::readdir(entries)) {
        if (!isOurs(entry->d_name)) continue;
        const int fd =
            ::openat(parentFd, entry->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) continue;
        struct stat opened {};
        struct stat named {};
        // A running process holds its folders; this one's own included.
        if (::fstat(fd, &opened) == 0 && opened.st_uid == user &&
            ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
            ::fstatat(parentFd, entry->d_name, &named, AT_SYMLINK_NOFOLLOW) == 0 &&
            sameFile(opened, named)) {
            empty(fd);
            ::unlinkat(parentFd, entry->d_name, AT_REMOVEDIR);
        }
        ::close(fd);
    }
    ::closedir(entries);
    ::close(parentFd);
}

} // namespace vantrelle::TemporaryFolders

#include "app/Library/FolderLock.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vantrelle {

namespace {

constexpr mode_t privateFile = 0600;
// A holder that lets go removes the file; a taker that locked the removed file tries again on
// the new one. More rounds than that means the lock changes hands as fast as it is tried.
constexpr int attempts = 8;

int openLock(const QByteArray& path) {
    int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, privateFile);
    // A read-only folder still holds the file of an earlier run: holding that one tells a
    // live holder from a gone one as well, though nothing here can make a new one.
    if (fd < 0 && (errno == EACCES || errno == EROFS))
        fd = ::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    return fd;
}

} // namespace

std::unique_ptr<FolderLock> FolderLock::take(const QString& path, bool* held) {
    if (held) *held = false;
    const QByteArray name = QFile::encodeName(path);
    for (int attempt = 0; attempt < attempts; ++attempt) {
        const int fd = openLock(name);
        if (fd < 0) return nullptr;
        struct stat opened {};
        if (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode)) {
            ::close(fd);
            return nullptr;
        }
        int locked = 0;
        while ((locked = ::flock(fd, LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {
        }
        if (locked != 0) {
            const int error = errno;
            ::close(fd);
            if (held) *held = error == EWOULDBLOCK;
            return nullptr;
        }
        // The holder before may have removed the file between our open and our lock: the
        // lock is only ours when it is on the file the name leads to now.
        struct stat named {};
        if (::lstat(name.constData(), &named) != 0 || named.st_dev != opened.st_dev ||
            named.st_ino != opened.st_ino) {
            ::close(fd);
            continue;
        }
        // A file left by an earlier run, or made under a narrow umask, is put right.
        if ((opened.st_mode & 07777) != privateFile) (void)::fchmod(fd, privateFile);
        return std::unique_ptr<FolderLock>(new FolderLock(name, fd));
    }
    return nullptr;
}

FolderLock::FolderLock(QByteArray path, int fd) : path_(std::move(path)), fd_(fd) {}

FolderLock::~FolderLock() {
    // Removed while still held, so that nobody takes the name's file and then loses it.
    (void)::unlink(path_.constData());
    ::close(fd_);
}

} // namespace vantrelle

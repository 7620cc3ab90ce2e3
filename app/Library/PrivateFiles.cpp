#include "app/Library/PrivateFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vantrelle::PrivateFiles {

namespace {

constexpr mode_t privateFile = 0600;
constexpr mode_t privateFolder = 0700;

// A file descriptor that is closed on every path out of a function.
class Descriptor {
  public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;

    int get() const { return fd_; }

  private:
    int fd_;
};

// A temporary file beside the target that is removed unless it was renamed into place.
class TemporaryFile {
  public:
    explicit TemporaryFile(const QString& target) {
        QFileInfo info(target);
        QByteArray base = QFile::encodeName(info.fileName());
        // Leave room for the dot and the suffix within the 255 bytes a name may have.
        if (base.size() > 200) base.truncate(200);
        path_ = QFile::encodeName(info.path()) + "/." + base + ".XXXXXX";
        int fd = ::mkostemp(path_.data(), O_CLOEXEC);
        if (fd < 0) throw systemError(errno);
        // mkostemp creates the file 0600 already; this pins the mode even under an odd umask.
        // A constructor that throws runs no destructor, so the file goes here.
        if (::fchmod(fd, privateFile) != 0) {
            const int error = errno;
            ::close(fd);
            ::unlink(path_.constData());
            throw systemError(error);
        }
        fd_ = fd;
    }
    ~TemporaryFile() {
        if (fd_ >= 0) ::close(fd_);
        if (!placed_) ::unlink(path_.constData());
    }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    const char* path() const { return path_.constData(); }

    // Writes everything and makes it durable. A short write is continued; a full disk, a
    // quota or a file-size limit ends in an error.
    void fill(QByteArrayView data) {
        const char* next = data.data();
        qsizetype left = data.size();
        while (left > 0) {
            ssize_t written = ::write(fd_, next, size_t(left));
            if (written < 0) {
                if (errno == EINTR) continue;
                fail(errno);
            }
            next += written;
            left -= written;
        }
        if (::fsync(fd_) != 0) fail(errno);
        // On some file systems a deferred write error shows up only when closing.
        int fd = fd_;
        fd_ = -1;
        if (::close(fd) != 0) fail(errno);
    }

    void placed() { placed_ = true; }

    [[noreturn]] void fail(int error) { throw systemError(error); }

  private:
    QByteArray path_;
    int fd_ = -1;
    bool placed_ = false;
};

// Makes a rename or an unlink in `folder` durable. Some file systems cannot fsync a folder
// (EINVAL); the change has happened by then, so no error is reported for it.
void syncFolder(const QString& folder) {
    int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

QString folderOf(const QString& path) {
    return QFileInfo(path).path();
}

} // namespace

void makeFolder(const QString& folder) {
    QString path = QDir::cleanPath(QDir::current().absoluteFilePath(folder));
    // Walk down from the root so that every folder this call creates gets the private mode.
    qsizetype from = 1;
    while (from <= path.size()) {
        qsizetype slash = path.indexOf(u'/', from);
        if (slash < 0) slash = path.size();
        QByteArray prefix = QFile::encodeName(path.left(slash));
        from = slash + 1;
        if (::mkdir(prefix.constData(), privateFolder) == 0) {
            if (::chmod(prefix.constData(), privateFolder) != 0) throw systemError(errno);
            continue;
        }
        int error = errno;
        struct stat info {};
        if (error == EEXIST && ::stat(prefix.constData(), &info) == 0 && S_ISDIR(info.st_mode))
            continue;
        throw systemError(error == EEXIST ? ENOTDIR : error);
    }
}

void write(const QString& path, QByteArrayView data) {
    TemporaryFile temporary(path);
    temporary.fill(data);
    if (::rename(temporary.path(), QFile::encodeName(path).constData()) != 0) temporary.fail(errno);
    temporary.placed();
    syncFolder(folderOf(path));
}

bool create(const QString& path, QByteArrayView data) {
    TemporaryFile temporary(path);
    temporary.fill(data);
    // A hard link, unlike a rename, never replaces what is there: the complete file appears
    // under its name only if nothing had that name. The temporary name goes away after.
    if (::link(temporary.path(), QFile::encodeName(path).constData()) != 0) {
        if (errno == EEXIST) return false;
        temporary.fail(errno);
    }
    // The destructor unlinks the temporary name; the file lives on under `path`.
    syncFolder(folderOf(path));
    return true;
}

namespace {

// Whether reading makes the file its owner's alone.
enum class Narrow { no, yes };

std::optional<QByteArray> readFile(const QByteArray& localPath, qint64 limit, Links links,
                                   Narrow narrow) {
    // A path with a zero byte would be read as the shorter path before it.
    if (localPath.contains('\0')) throw systemError(EINVAL);
    // Non-blocking, so a pipe put in a file's place cannot hang the caller before the check.
    int flags = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    if (links == Links::refuse) flags |= O_NOFOLLOW;
    Descriptor file(::open(localPath.constData(), flags));
    if (file.get() < 0) {
        if (errno == ENOENT) return std::nullopt;
        throw systemError(errno);
    }
    struct stat info {};
    if (::fstat(file.get(), &info) != 0) throw systemError(errno);
    if (S_ISDIR(info.st_mode)) throw systemError(EISDIR);
    // Worded as the system words its own refusals ("Is a directory"), which it has none for.
    if (!S_ISREG(info.st_mode)) throw AppError(QStringLiteral("Not a regular file"));
    if (info.st_size > limit) throw systemError(EFBIG);
    // Through the descriptor, so it is this very file whatever its name points at by now. A
    // file that is not the user's own, or a read-only file system, keeps its mode: its
    // content is read all the same.
    if (narrow == Narrow::yes && (info.st_mode & 07777) != privateFile)
        ::fchmod(file.get(), privateFile);

    // The size may change while reading; read at most one byte past the limit to notice.
    QByteArray content;
    content.resize(qsizetype(info.st_size));
    qsizetype used = 0;
    for (;;) {
        if (used == content.size()) {
            if (used > limit) throw systemError(EFBIG);
            content.resize(std::min<qint64>(limit + 1, std::max<qint64>(used * 2, 4096)));
        }
        ssize_t got = ::read(file.get(), content.data() + used, size_t(content.size() - used));
        if (got < 0) {
            if (errno == EINTR) continue;
            throw systemError(errno);
        }
        if (got == 0) break;
        used += got;
    }
    if (used > limit) throw systemError(EFBIG);
    content.truncate(used);
    return content;
}

} // namespace

std::optional<QByteArray> read(const QString& path, qint64 limit, Links links) {
    return readFile(QFile::encodeName(path), limit, links, Narrow::no);
}

std::optional<QByteArray> read(const QByteArray& localPath, qint64 limit, Links links) {
    return readFile(localPath, limit, links, Narrow::no);
}

std::optional<QByteArray> readSecret(const QString& path, qint64 limit) {
    // A secret is always one of the application's own files, and narrowing through a link would
    // change the mode of a file elsewhere.
    return readFile(QFile::encodeName(path), limit, Links::refuse, Narrow::yes);
}

void remove(const QString& path) {
    if (::unlink(QFile::encodeName(path).constData()) != 0) {
        if (errno == ENOENT) return;
        throw systemError(errno);
    }
    syncFolder(folderOf(path));
}

} // namespace vantrelle::PrivateFiles

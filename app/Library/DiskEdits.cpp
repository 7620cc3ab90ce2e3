#include "app/Library/DiskEdits.h"

#include "app/Library/AppError.h"
#include "app/Library/PrivateFiles.h"
#include "core/Format.h"

#include <QFile>

#include <cerrno>
#include <sys/stat.h>

namespace vantrelle::DiskEdits {

namespace {

// The last component of a path, trailing slashes aside, as the file system's bytes.
QByteArray lastComponent(QByteArray path) {
    while (path.size() > 1 && path.endsWith('/')) path.chop(1);
    return path.mid(path.lastIndexOf('/') + 1);
}

// Whole seconds since 1970, any fraction cut off towards zero.
std::int64_t secondsOf(const struct timespec& time) {
    return time.tv_sec < 0 && time.tv_nsec > 0 ? time.tv_sec + 1 : time.tv_sec;
}

// The file's name reaches the volume as the bytes the file system gave: a name that is not
// UTF-8 is refused by the volume's own name rule rather than quietly changed.
void attach(Volume& volume, const QByteArray& path) {
    if (path.contains('\0')) throw systemError(EINVAL);
    const QByteArray name = lastComponent(path);
    // Among several files, the sentence says which one could not be read.
    const auto failed = [&name](const AppError& error) {
        return unreadable(QFile::decodeName(name), error.sentence());
    };
    struct stat info {};
    if (::stat(path.constData(), &info) != 0) throw failed(systemError(errno));
    if (S_ISDIR(info.st_mode))
        throw AppError(QFile::decodeName(name) +
                       QStringLiteral(" is a folder. A disk has no folders; attach a zip "
                                      "of it instead."));
    const std::int64_t seconds = secondsOf(info.st_mtim);
    const std::string bytes = name.toStdString();
    // A file larger than any disk would only be read to be refused: the core is handed a
    // stand-in of one byte too many instead, so it refuses it with its own sentence (after
    // the name checks, as for the real bytes) without the file being read at all.
    if (S_ISREG(info.st_mode) && info.st_size > off_t(Format::contentCapBytes)) {
        volume.put(bytes, Bytes(Format::contentCapBytes + 1), seconds);
        return;
    }
    std::optional<QByteArray> data;
    try {
        data = PrivateFiles::read(path, qint64(Format::contentCapBytes));
        if (!data) throw systemError(ENOENT);
    } catch (const AppError& error) {
        throw failed(error);
    }
    volume.put(bytes, Bytes(data->begin(), data->end()), seconds);
}

} // namespace

DiskEdit addFiles(QByteArrayList paths) {
    return [paths = std::move(paths)](Disk& disk, const KeyPair&) {
        // Attached to a copy, so that a file that fails leaves none of the others added.
        Volume volume = disk.volume();
        for (const QByteArray& path : paths) attach(volume, path);
        disk.volume() = std::move(volume);
    };
}

DiskEdit addFiles(const QStringList& paths) {
    QByteArrayList encoded;
    for (const QString& path : paths) encoded << QFile::encodeName(path);
    return addFiles(std::move(encoded));
}

DiskEdit setLabel(Bytes pixels) {
    return [pixels = std::move(pixels)](Disk& disk, const KeyPair& key) {
        disk.setLabel(key, pixels);
    };
}

DiskEdit erase() {
    return [](Disk& disk, const KeyPair&) { disk.volume().clear(); };
}

DiskEdit saveReadme(Bytes rtf) {
    return [rtf = std::move(rtf)](Disk& disk, const KeyPair&) { disk.volume().setReadme(rtf); };
}

DiskEdit removeAttachment(QString name) {
    return [name = std::move(name)](Disk& disk, const KeyPair&) {
        disk.volume().remove(name.toStdString());
    };
}

} // namespace vantrelle::DiskEdits

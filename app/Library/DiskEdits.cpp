#include "app/Library/DiskEdits.h"

#include "app/Library/AppError.h"
#include "app/Library/PrivateFiles.h"
#include "core/Format.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>

#include <cerrno>

namespace vantrelle::DiskEdits {

namespace {

void attach(Volume& volume, const QString& path) {
    const QFileInfo file(QDir::cleanPath(path));
    const QString name = file.fileName();
    if (file.isDir())
        throw AppError(name + QStringLiteral(" is a folder. A disk has no folders; attach a zip "
                                             "of it instead."));
    const QDateTime modified = file.lastModified();
    const std::int64_t seconds =
        modified.isValid() ? modified.toSecsSinceEpoch() : QDateTime::currentSecsSinceEpoch();
    const std::string utf8 = name.toStdString();
    // A file larger than any disk would only be read to be refused: the core is handed a
    // stand-in of one byte too many instead, so it refuses it with its own sentence (after
    // the name checks, as for the real bytes) without the file being read at all.
    if (file.isFile() && file.size() > qint64(Format::contentCapBytes)) {
        volume.put(utf8, Bytes(Format::contentCapBytes + 1), seconds);
        return;
    }
    const std::optional<QByteArray> data =
        PrivateFiles::read(file.filePath(), qint64(Format::contentCapBytes));
    if (!data) throw systemError(ENOENT);
    volume.put(utf8, Bytes(data->begin(), data->end()), seconds);
}

} // namespace

DiskEdit addFiles(QStringList paths) {
    return [paths = std::move(paths)](Disk& disk, const KeyPair&) {
        // Attached to a copy, so that a file that fails leaves none of the others added.
        Volume volume = disk.volume();
        for (const QString& path : paths) attach(volume, path);
        disk.volume() = std::move(volume);
    };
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

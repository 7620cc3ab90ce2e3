/*
 * Lists, reads, renames and deletes stored files, judging an entry by its exact name and its own
 * type. typeAt looks at a path without following a link, and removeRegular and moveFile touch only
 * what it reports as a regular file. Reading and deleting go through PrivateFiles, whose errors
 * become an empty result or silence here, so one bad file does not stop a scan. Leftover temporary
 * files are listed by filesIn, matched by isTemporaryOf and deleted through removeRegular.
 */
#include "app/Library/StoredFiles.h"

#include "app/Library/AppError.h"
#include "app/Library/PrivateFiles.h"
#include "core/Format.h"

#include <QDir>
#include <QFile>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vantrelle::StoredFiles {

namespace {

// What is at `path` itself, a symbolic link not followed; none when nothing is there.
std::optional<mode_t> typeAt(const QString& path) {
    struct stat info {};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0) return std::nullopt;
    return info.st_mode & S_IFMT;
}

// Renames without ever replacing what is at `to`. File systems without the no-replace
// rename get a hard link and an unlink, which never replaces either.
bool renameNoReplace(const QString& from, const QString& to) {
    const QByteArray source = QFile::encodeName(from);
    const QByteArray target = QFile::encodeName(to);
    if (::renameat2(AT_FDCWD, source.constData(), AT_FDCWD, target.constData(), RENAME_NOREPLACE) ==
        0)
        return true;
    // These two errors say the flag is not supported; another one, such as EEXIST for a taken
    // name, is final.
    if (errno != EINVAL && errno != ENOSYS) return false;
    // link fails when the target exists. A run cut off before the unlink leaves the file under
    // both names, not under none.
    if (::link(source.constData(), target.constData()) != 0) return false;
    ::unlink(source.constData());
    return true;
}

// Whether `entry` is the temporary file of an atomic write that never finished: ".<name>."
// and the six letters or digits of mkostemp, `name` being one that `owned` accepts.
bool isTemporaryOf(const QString& entry, const std::function<bool(const QString&)>& owned) {
    constexpr qsizetype suffix = 6;
    if (entry.size() < suffix + 3 || !entry.startsWith(u'.') ||
        entry[entry.size() - suffix - 1] != u'.')
        return false;
    const QStringView random = QStringView(entry).right(suffix);
    if (!std::all_of(random.begin(), random.end(),
                     [](QChar c) { return c.unicode() < 128 && c.isLetterOrNumber(); }))
        return false;
    // For ".a.png.Xy12Zq", 13 characters long, this takes 5 from index 1: "a.png".
    return owned(entry.mid(1, entry.size() - suffix - 2));
}

} // namespace

const QString& extension() {
    static const QString wembix = QString::fromLatin1(Format::fileExtension);
    return wembix;
}

// Shares the array's memory, so the view must not be used once `bytes` is changed or gone.
ByteView viewOf(const QByteArray& bytes) {
    return {reinterpret_cast<const std::uint8_t*>(bytes.constData()), size_t(bytes.size())};
}

bool isDiskName(const QString& name) {
    return name.size() == 64 && std::all_of(name.begin(), name.end(), [](QChar c) {
               return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f');
           });
}

bool isStoredName(const QString& name, std::initializer_list<QLatin1StringView> extensions) {
    // Splits at the first dot, so "<disk name>.png.bak" has the extension "png.bak" and fails to
    // match "png". Without a dot indexOf gives -1, and both parts are the whole name.
    const qsizetype dot = name.indexOf(u'.');
    if (!isDiskName(name.left(dot))) return false;
    const QStringView ext = QStringView(name).mid(dot + 1);
    return std::any_of(extensions.begin(), extensions.end(),
                       [&](QLatin1StringView e) { return ext == e; });
}

QFileInfoList entriesOf(const QString& folder) {
    return QDir(folder).entryInfoList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::NoSort);
}

QString stemOf(const QFileInfo& info) {
    const QString path = info.filePath();
    // The 1 is the dot: "/f/ab.wembix" has 12 characters, and taking off 6 and 1 leaves "/f/ab".
    // The path must have an extension, or its last character is lost.
    return path.left(path.size() - info.suffix().size() - 1);
}

std::optional<QDateTime> creationOf(const QFileInfo& info) {
    QDateTime born = info.birthTime();
    if (born.isValid()) return born;
    QDateTime modified = info.lastModified();
    if (modified.isValid()) return modified;
    return std::nullopt;
}

std::optional<QByteArray> read(const QString& path, qint64 limit) {
    try {
        return PrivateFiles::read(path, limit, PrivateFiles::Links::refuse);
    } catch (const AppError&) {
        return std::nullopt;
    }
}

bool exists(const QString& path) {
    return typeAt(path).has_value();
}

void removeRegular(const QString& path) {
    // An empty result compares unequal to S_IFREG, so a missing file is left alone too.
    if (typeAt(path) == S_IFREG) removeQuietly(path);
}

void removeQuietly(const QString& path) {
    try {
        PrivateFiles::remove(path);
    } catch (const AppError&) {
    }
}

QStringList filesIn(const QString& folder) {
    // Links to files are listed too, so a caller that deletes must check the type itself.
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::NoSort);
}

void removeTemporaries(const QString& folder, const std::function<bool(const QString&)>& owned) {
    const QDir dir(folder);
    for (const QString& entry : filesIn(folder))
        if (isTemporaryOf(entry, owned)) removeRegular(dir.filePath(entry));
}

void removeTemporariesOf(const QString& path) {
    const QFileInfo file(path);
    removeTemporaries(file.path(),
                      [name = file.fileName()](const QString& owned) { return owned == name; });
}

void moveFile(const QString& path, const QString& name, const QStringList& also) {
    const QFileInfo info(path);
    const QString stem = stemOf(info);
    if (QFileInfo(stem).fileName() == name) return;
    const QDir folder = info.dir();
    // The file's own extension goes first; a missing companion fails the type check below and is
    // passed over.
    QStringList extensions{info.suffix()};
    extensions += also;
    // A companion that is a symbolic link is not ours: it stays as it is.
    for (const QString& ext : extensions)
        if (typeAt(stem + u'.' + ext) == S_IFREG)
            renameNoReplace(stem + u'.' + ext, folder.filePath(name + u'.' + ext));
}

} // namespace vantrelle::StoredFiles

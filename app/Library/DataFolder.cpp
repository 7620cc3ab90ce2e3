#include "app/Library/DataFolder.h"

#include "app/Library/AppError.h"
#include "app/Library/PrivateFiles.h"
#include "app/Library/StoredFiles.h"

#include <QDir>
#include <QFileInfo>

namespace vantrelle {

namespace {

constexpr const char* welcomed = "welcomed";
// A welcome whose help contact is not stored yet.
constexpr const char* welcoming = "welcoming";
constexpr const char* keyNoticedMarker = "key-noticed";
// Where the holder of the lock listens for later launches.
constexpr const char* listeningNote = "instance";
// A socket's path; a longer note is not one of ours.
constexpr qint64 largestNote = 4096;

QString noteIn(const QString& folder) {
    return QDir(folder).filePath(QString::fromLatin1(listeningNote));
}

} // namespace

DataFolder::DataFolder(QString path, std::unique_ptr<FolderLock> lock)
    : path_(std::move(path)), lock_(std::move(lock)) {}

QString DataFolder::lockFile(const QString& folder) {
    return QDir(folder).filePath(QStringLiteral("lock"));
}

std::unique_ptr<FolderLock> DataFolder::lockFolder(const QString& folder, bool* held) {
    return FolderLock::take(lockFile(folder), held);
}

std::optional<QString> DataFolder::listening(const QString& folder) {
    const std::optional<QByteArray> note = StoredFiles::read(noteIn(folder), largestNote);
    if (!note || note->isEmpty()) return std::nullopt;
    return QFile::decodeName(*note);
}

void DataFolder::noteListening(const QString& folder, const QString& socket) {
    // Rewritten only when it changes, which spares the first launch in the same session the
    // write and its flush to disk.
    if (listening(folder) == socket) return;
    try {
        PrivateFiles::write(noteIn(folder), QFile::encodeName(socket));
    } catch (const AppError&) {
    }
}

bool DataFolder::open() {
    try {
        PrivateFiles::makeFolder(path_);
    } catch (const AppError&) {
        // Listings then find nothing, and later writes report their own failure.
    }
    if (lock_) return true;
    lock_ = lockFolder(path_, &shut_);
    return !shut_;
}

QString DataFolder::inUseSentence() const {
    return QStringLiteral("Another running Vantrelle is using the data folder ") + path_ +
           QStringLiteral(". Quit it first.");
}

void DataFolder::removeLeftovers() const {
    StoredFiles::removeTemporaries(path_, [](const QString& name) {
        return name == QLatin1StringView(welcomed) || name == QLatin1StringView(welcoming) ||
               name == QLatin1StringView(keyNoticedMarker) ||
               name == QLatin1StringView(listeningNote);
    });
}

bool DataFolder::keyNoticed() const {
    return QFileInfo::exists(marker(keyNoticedMarker));
}

void DataFolder::noteKeyNoticed() const {
    if (shut_) return;
    try {
        PrivateFiles::write(marker(keyNoticedMarker), "");
    } catch (const AppError&) {
    }
}

bool DataFolder::noteWelcome() const {
    const QString path = marker(welcomed);
    if (QFileInfo::exists(path)) return false;
    // Before the welcome marker, so that a welcome cut off at any point after it is finished.
    try {
        PrivateFiles::write(marker(welcoming), "");
    } catch (const AppError&) {
    }
    try {
        if (PrivateFiles::create(path, "")) return true;
    } catch (const AppError&) {
        return true;
    }
    noteWelcomeFinished();
    return false;
}

bool DataFolder::welcomeUnfinished() const {
    return StoredFiles::exists(marker(welcoming));
}

void DataFolder::noteWelcomeFinished() const {
    StoredFiles::removeRegular(marker(welcoming));
}

QString DataFolder::marker(const char* name) const {
    return QDir(path_).filePath(QString::fromLatin1(name));
}

} // namespace vantrelle

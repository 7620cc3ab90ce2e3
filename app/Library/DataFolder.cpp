#include "app/Library/DataFolder.h"

#include "app/Library/AppError.h"
#include "app/Library/PrivateFiles.h"
#include "app/Library/StoredFiles.h"

#include <QDir>
#include <QFileInfo>

#include <sys/stat.h>

namespace vantrelle {

namespace {

constexpr const char* welcomed = "welcomed";
// A welcome whose help contact is not stored yet.
constexpr const char* welcoming = "welcoming";
constexpr const char* keyNoticedMarker = "key-noticed";

std::unique_ptr<QLockFile> takeLock(const QString& path, QLockFile::LockError& error) {
    auto lock = std::make_unique<QLockFile>(path);
    // A lock is stale only when its process is gone, never by its age: the application runs
    // for days.
    lock->setStaleLockTime(0);
    // The lock file is created with the umask's mode; a private umask for this one call makes
    // it 0600 from the start. The umask is the process's, but a file another thread makes
    // meanwhile can only come out more private, never less.
    const mode_t umask = ::umask(0077);
    const bool locked = lock->tryLock(0);
    ::umask(umask);
    if (!locked) {
        error = lock->error();
        return nullptr;
    }
    return lock;
}

} // namespace

DataFolder::DataFolder(QString path, std::unique_ptr<QLockFile> lock)
    : path_(std::move(path)), lock_(std::move(lock)) {}

QString DataFolder::lockFile(const QString& folder) {
    return QDir(folder).filePath(QStringLiteral("lock"));
}

std::unique_ptr<QLockFile> DataFolder::lockFolder(const QString& folder) {
    QLockFile::LockError error = QLockFile::NoError;
    return takeLock(lockFile(folder), error);
}

bool DataFolder::open() {
    try {
        PrivateFiles::makeFolder(path_);
    } catch (const AppError&) {
        // Listings then find nothing, and later writes report their own failure.
    }
    if (lock_) return true;
    QLockFile::LockError error = QLockFile::NoError;
    lock_ = takeLock(lockFile(path_), error);
    shut_ = error == QLockFile::LockFailedError;
    return !shut_;
}

QString DataFolder::inUseSentence() const {
    return QStringLiteral("Another running Vantrelle is using the data folder ") + path_ +
           QStringLiteral(". Quit it first.");
}

void DataFolder::removeLeftovers() const {
    StoredFiles::removeTemporaries(path_, [](const QString& name) {
        return name == QLatin1StringView(welcomed) || name == QLatin1StringView(welcoming) ||
               name == QLatin1StringView(keyNoticedMarker);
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

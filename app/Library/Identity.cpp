#include "app/Library/Identity.h"

#include "app/Library/PrivateFiles.h"
#include "app/Library/StoredFiles.h"
#include "core/KeyPair.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <pwd.h>
#include <unistd.h>
#include <vector>

namespace vantrelle::Identity {

namespace {

// The home folder of the named user, or of the current user when `user` is empty; none when
// there is no such user. The current user's is $HOME when set, as a shell would have it.
std::optional<QByteArray> homeOf(const QByteArray& user) {
    if (user.isEmpty()) {
        const char* home = std::getenv("HOME");
        if (home != nullptr && *home != '\0') return QByteArray(home);
    }
    long hint = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(hint > 0 ? size_t(hint) : 16384);
    for (;;) {
        passwd entry{};
        passwd* found = nullptr;
        int error =
            user.isEmpty()
                ? ::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found)
                : ::getpwnam_r(user.constData(), &entry, buffer.data(), buffer.size(), &found);
        if (error == ERANGE && buffer.size() < (size_t(1) << 20)) {
            buffer.resize(buffer.size() * 2);
            continue;
        }
        if (error != 0 || found == nullptr || found->pw_dir == nullptr) return std::nullopt;
        return QByteArray(found->pw_dir);
    }
}

// "~" alone or before a slash is the current user's home, "~name" that user's home. An
// unknown user leaves the path as it is, as a shell does. Nothing else is expanded.
QByteArray expandTilde(const QByteArray& path) {
    if (!path.startsWith('~')) return path;
    qsizetype slash = path.indexOf('/');
    if (slash < 0) slash = path.size();
    std::optional<QByteArray> home = homeOf(path.mid(1, slash - 1));
    if (!home) return path;
    return *home + path.mid(slash);
}

} // namespace

std::optional<QString> folderFor(const char* value) {
    if (value == nullptr || *value == '\0') return std::nullopt;
    QString path = QFile::decodeName(expandTilde(QByteArray(value)));
    return QDir::cleanPath(QDir::current().absoluteFilePath(path));
}

QString nameOf(const QString& folder) {
    QString component = QFileInfo(QDir::cleanPath(folder)).fileName();
    for (QLatin1String prefix : {QLatin1String(".vantrelle-"), QLatin1String("vantrelle-")})
        if (component.startsWith(prefix)) return component.mid(prefix.size());
    return component;
}

const std::optional<QString>& home() {
    static const std::optional<QString> folder = folderFor(std::getenv("VANTRELLE_HOME"));
    return folder;
}

const std::optional<QString>& name() {
    static const std::optional<QString> name =
        home() ? std::optional<QString>(nameOf(*home())) : std::nullopt;
    return name;
}

namespace {

// A key file is one line of 70 characters; anything far larger is not a key file.
constexpr qint64 keyFileLimit = 4096;

// Overwrites a secret in memory before its buffer is freed.
void wipe(QByteArray& bytes) {
    if (!bytes.isEmpty()) explicit_bzero(bytes.data(), size_t(bytes.size()));
}

} // namespace

QString keyFile(const QString& folder) {
    return QDir(folder).filePath(QStringLiteral("key"));
}

std::string homeKey(const QString& folder) {
    const QString path = keyFile(folder);
    // Twice at most: when another first start wins the exclusive create, its file is read.
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (std::optional<QByteArray> stored = PrivateFiles::readSecret(path, keyFileLimit)) {
            std::string text = QString::fromUtf8(*stored).toStdString();
            wipe(*stored);
            return text;
        }
        PrivateFiles::makeFolder(folder);
        const std::string text = KeyPair::generate().secretText();
        QByteArray line = QByteArray::fromStdString(text) + '\n';
        const bool made = PrivateFiles::create(path, line);
        wipe(line);
        if (made) return text;
    }
    // The file came and went between the create and the read.
    throw systemError(ENOENT);
}

void removeLeftovers(const QString& folder) {
    StoredFiles::removeTemporariesOf(keyFile(folder));
}

void writeHomeKey(std::string_view text, const QString& folder) {
    QByteArray line = QByteArray(text.data(), qsizetype(text.size())) + '\n';
    try {
        PrivateFiles::write(keyFile(folder), line);
    } catch (const AppError& error) {
        wipe(line);
        throw unsaved(QStringLiteral("Your key"), error.sentence());
    } catch (...) {
        wipe(line);
        throw;
    }
    wipe(line);
}

} // namespace vantrelle::Identity

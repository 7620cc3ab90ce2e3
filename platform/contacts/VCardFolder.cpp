#include "platform/contacts/VCardFolder.h"
#include "platform/contacts/VCard.h"

#include <QCollator>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QSaveFile>
#include <QUuid>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace vantrelle {

namespace {

ContactsError systemError(int error) {
    return ContactsError(QString::fromStdString(std::generic_category().message(error)));
}

ContactsError missingCard() {
    return ContactsError(QStringLiteral("That card is no longer in the contacts folder."));
}

bool isCardFile(const QString& name) {
    return !name.startsWith(u'.') && name.endsWith(QLatin1String(".vcf"), Qt::CaseInsensitive);
}

// What a scan found in one folder: its card files and its visible folders, each by name.
struct FolderEntries {
    QStringList cards;
    QStringList folders;
};

// Counts every entry it looks at in `seen` and stops at the bound, so a folder of millions of
// files costs no more than a normal one.
FolderEntries entriesOf(const QString& folder, int& seen) {
    FolderEntries found;
    QDirIterator entries(folder, QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot);
    while (entries.hasNext() && seen < VCardFolder::maximumScanEntries) {
        ++seen;
        QFileInfo entry = entries.nextFileInfo();
        if (entry.isDir())
            found.folders += entry.fileName();
        else if (isCardFile(entry.fileName()))
            found.cards += entry.fileName();
    }
    found.cards.sort();
    found.folders.sort();
    return found;
}

// The ids of every card file, the folder's own first, then each subfolder's.
QStringList cardIdsIn(const QString& root) {
    int seen = 0;
    FolderEntries top = entriesOf(root, seen);
    QStringList ids = top.cards;
    for (const QString& folder : top.folders)
        for (const QString& name : entriesOf(QDir(root).filePath(folder), seen).cards)
            ids += folder + u'/' + name;
    return ids;
}

// The bytes of a card file. Opened without blocking, so a pipe in a card's place cannot hang
// the scan, and refused unless it is a regular file within the size bound.
QByteArray readCard(const QString& path) {
    int fd =
        ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT) throw missingCard();
        throw systemError(errno);
    }
    QFile file;
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        throw ContactsError(file.errorString());
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0) throw systemError(errno);
    if (!S_ISREG(info.st_mode)) throw missingCard();
    if (info.st_size > VCardFolder::maximumCardBytes) throw systemError(EFBIG);
    // The file may grow while it is read; one byte past the bound tells.
    QByteArray bytes = file.read(VCardFolder::maximumCardBytes + 1);
    if (bytes.size() > VCardFolder::maximumCardBytes) throw systemError(EFBIG);
    if (file.error() != QFileDevice::NoError) throw ContactsError(file.errorString());
    return bytes;
}

VCard parsedCard(const QString& path) {
    std::optional<VCard> card = VCard::parse(readCard(path));
    if (!card) throw ContactsError(QStringLiteral("That card could not be read as a vCard."));
    return std::move(*card);
}

ContactCard contactCard(const QString& id, const VCard& card) {
    return {id, card.fullName(), card.organization(), card.emails(), card.urls()};
}

// Replaces or makes the file at `path` through a temporary file beside it, flushed to disk
// and renamed over it; an existing card keeps its permissions. Then the rename itself is made
// to last.
void writeAtomically(const QString& path, const QByteArray& bytes) {
    QSaveFile file(path);
    // Unbuffered, so that a write cut short (a full disk) is seen: from its buffer a QSaveFile
    // writes what fits and commits the shortened card as if it were whole.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        throw ContactsError(file.errorString());
    for (qsizetype done = 0; done < bytes.size();) {
        const qint64 written = file.write(bytes.constData() + done, bytes.size() - done);
        if (written <= 0) throw ContactsError(file.errorString());
        done += qsizetype(written);
    }
    if (!file.commit()) throw ContactsError(file.errorString());
    int folder = ::open(QFile::encodeName(QFileInfo(path).path()).constData(),
                        O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        ::fsync(folder);
        ::close(folder);
    }
}

} // namespace

QString VCardFolder::defaultRoot() {
    QString chosen = qEnvironmentVariable("VANTRELLE_CONTACTS");
    if (chosen.isEmpty()) return QDir::home().filePath(QStringLiteral(".contacts"));
    return QDir::cleanPath(QDir::current().absoluteFilePath(chosen));
}

VCardFolder::VCardFolder(QString root) : root_(std::move(root)) {}

CardStore::Status VCardFolder::status() const {
    QByteArray path = QFile::encodeName(root_);
    struct stat info {};
    if (::stat(path.constData(), &info) != 0)
        return errno == ENOENT ? Status::notDetermined : Status::denied;
    if (!S_ISDIR(info.st_mode) || ::access(path.constData(), R_OK | W_OK | X_OK) != 0)
        return Status::denied;
    return Status::authorised;
}

bool VCardFolder::requestAccess() {
    if (status() == Status::notDetermined) {
        QDir().mkpath(QFileInfo(root_).path());
        QByteArray path = QFile::encodeName(root_);
        // The mode is set again after mkdir, which the umask narrows.
        if (::mkdir(path.constData(), 0700) == 0) ::chmod(path.constData(), 0700);
    }
    return status() == Status::authorised;
}

QFuture<QList<ContactCard>> VCardFolder::enumerate(Order order) const {
    if (status() != Status::authorised) return QtFuture::makeReadyFuture(QList<ContactCard>());
    // The task works on its own copy of the folder's path and owes nothing to this object.
    return QtConcurrent::run([root = root_, order] {
        QList<ContactCard> cards;
        for (const QString& id : cardIdsIn(root)) {
            try {
                cards += contactCard(id, parsedCard(QDir(root).filePath(id)));
            } catch (const ContactsError&) {
                // A card that cannot be read is left out; the others still count.
            }
        }
        if (order == Order::byName) {
            QCollator collator{QLocale()};
            collator.setCaseSensitivity(Qt::CaseInsensitive);
            auto nameOf = [](const ContactCard& card) {
                return card.fullName.isEmpty() ? card.organization : card.fullName;
            };
            std::stable_sort(cards.begin(), cards.end(), [&](const auto& a, const auto& b) {
                return collator.compare(nameOf(a), nameOf(b)) < 0;
            });
        }
        return cards;
    });
}

void VCardFolder::requireAccess() const {
    if (status() != Status::authorised)
        throw ContactsError(QStringLiteral("The contacts folder %1 cannot be read and written.")
                                .arg(QDir::toNativeSeparators(root_)));
}

// An id names a card file in the folder or in one of its subfolders, and nothing else: no
// way up, no hidden file, nothing deeper.
QString VCardFolder::pathOf(const QString& id) const {
    QStringList parts = id.split(u'/');
    bool valid = parts.size() <= 2 && isCardFile(parts.last()) && !id.contains(QChar(0));
    for (const QString& part : parts) valid = valid && !part.isEmpty() && !part.startsWith(u'.');
    if (!valid) throw missingCard();
    return QDir(root_).filePath(id);
}

ContactCard VCardFolder::card(const QString& id) const {
    requireAccess();
    return contactCard(id, parsedCard(pathOf(id)));
}

void VCardFolder::addUrl(const QString& id, const QString& label, const QString& url) {
    requireAccess();
    QString path = pathOf(id);
    writeAtomically(path, parsedCard(path).withUrl(label, url));
}

void VCardFolder::removeUrls(const QString& id,
                             const std::function<bool(const QString& url)>& matches) {
    requireAccess();
    QString path = pathOf(id);
    writeAtomically(path, parsedCard(path).withoutUrls(matches));
}

QString VCardFolder::create(const NewContactCard& card) {
    requireAccess();
    int seen = 0;
    QStringList subfolders = entriesOf(root_, seen).folders;
    QString uid = QUuid::createUuid().toString(QUuid::WithoutBraces);
    QString id = uid + QStringLiteral(".vcf");
    if (subfolders.size() == 1) id = subfolders.first() + u'/' + id;
    writeAtomically(QDir(root_).filePath(id), VCard::make(card, uid));
    return id;
}

} // namespace vantrelle

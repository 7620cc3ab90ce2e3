#include "app/Library/Library.h"

#include "app/Caddy/DiskPortrait.h"
#include "app/Library/AppError.h"
#include "app/Library/Identity.h"
#include "app/Library/PrivateFiles.h"
#include "app/Library/TemporaryFolders.h"
#include "app/Library/Words.h"
#include "core/DiskFile.h"
#include "core/Envelope.h"
#include "core/Forks.h"
#include "core/Format.h"
#include "core/Wrappers.h"
#include "platform/keychain/KeychainError.h"
#include "platform/keychain/SecretServiceKeychain.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QStandardPaths>
#include <QUuid>
#include <QtConcurrent/QtConcurrentMap>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>

namespace vantrelle {

namespace {

// The keyring item that holds the secret key text when there is no identity folder.
const SecretServiceKeychain::Item keyringItem{"org.vantrelle.Vantrelle", "secret",
                                              "Vantrelle secret key"};

// An order file lists 65 bytes per held disk; this allows some 250,000 of them.
constexpr qint64 orderFileLimit = 16 * 1024 * 1024;
// A disk's picture is a 900-pixel PNG, a few megabytes at the very most.
constexpr qint64 pictureLimit = 32 * 1024 * 1024;

const QString extension = QString::fromLatin1(Format::fileExtension);

ByteView viewOf(const QByteArray& bytes) {
    return {reinterpret_cast<const std::uint8_t*>(bytes.constData()), size_t(bytes.size())};
}

// A stored file's date for the order of the caddy and the outbox: its creation date where
// the file system keeps one, else its last change.
std::optional<QDateTime> creationOf(const QFileInfo& info) {
    QDateTime born = info.birthTime();
    if (born.isValid()) return born;
    QDateTime modified = info.lastModified();
    if (modified.isValid()) return modified;
    return std::nullopt;
}

// The entries of a data folder's subfolder, hidden ones included, in the order the file
// system lists them. An unlistable folder has none.
QFileInfoList entriesOf(const QString& folder) {
    return QDir(folder).entryInfoList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::NoSort);
}

// The path without its last extension.
QString stemOf(const QFileInfo& info) {
    const QString path = info.filePath();
    return path.left(path.size() - info.suffix().size() - 1);
}

// Reads a stored file, or none when it is missing, unreadable, not a regular file, a symbolic
// link (never followed: the data folder holds none of ours) or larger than `limit`.
std::optional<QByteArray> readStored(const QString& path, qint64 limit) {
    try {
        return PrivateFiles::read(path, limit, PrivateFiles::Links::refuse);
    } catch (const AppError&) {
        return std::nullopt;
    }
}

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
    if (errno != EINVAL && errno != ENOSYS) return false;
    if (::link(source.constData(), target.constData()) != 0) return false;
    ::unlink(source.constData());
    return true;
}

bool sameNames(const std::vector<HeldDisk>& a, const std::vector<HeldDisk>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i].disk.tip() != b[i].disk.tip()) return false;
    return true;
}

// One stored held disk that verified, with the file it came from.
struct LoadedDisk {
    QFileInfo file;
    std::optional<QDateTime> date;
    Disk disk;
};

// Reads and verifies one entry of the disks folder; none for anything that is not a held
// disk at rest that passes every signature. Safe on any thread: it only reads.
std::optional<LoadedDisk> loadHeldEntry(const QFileInfo& entry) {
    if (entry.suffix() != extension || entry.isSymLink()) return std::nullopt;
    std::optional<QByteArray> bytes =
        readStored(entry.filePath(), qint64(Wrappers::largestInput()));
    if (!bytes) return std::nullopt;
    try {
        Disk disk = DiskFile::load(viewOf(*bytes), VerifyOptions::reload());
        return LoadedDisk{entry, creationOf(entry), std::move(disk)};
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

Bytes bytesOf(QByteArrayView bytes) {
    return Bytes(reinterpret_cast<const std::uint8_t*>(bytes.data()),
                 reinterpret_cast<const std::uint8_t*>(bytes.data()) + bytes.size());
}

// Whether chain `a` is a prefix of chain `b` (equal included).
bool isPrefix(const std::vector<Hop>& a, const std::vector<Hop>& b) {
    return a.size() <= b.size() && std::equal(a.begin(), a.end(), b.begin());
}

// A disk name: 64 lowercase hexadecimal digits. Nothing else names a file of ours.
bool isDiskName(const QString& name) {
    return name.size() == 64 && std::all_of(name.begin(), name.end(), [](QChar c) {
               return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f');
           });
}

// Whether `name` is "<disk name>.<extension>" with one of `extensions`.
bool isStoredName(const QString& name, std::initializer_list<QLatin1StringView> extensions) {
    const qsizetype dot = name.indexOf(u'.');
    if (!isDiskName(name.left(dot))) return false;
    const QStringView ext = QStringView(name).mid(dot + 1);
    return std::any_of(extensions.begin(), extensions.end(),
                       [&](QLatin1StringView e) { return ext == e; });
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
    return owned(entry.mid(1, entry.size() - suffix - 2));
}

// Removes `path` when it is a regular file; anything else there is not ours to remove.
void removeRegular(const QString& path) {
    if (typeAt(path) != S_IFREG) return;
    try {
        PrivateFiles::remove(path);
    } catch (const AppError&) {
    }
}

// The one key that the keyring's items hold (several items with the same key are fine). Throws
// the parser's refusal of an item, or `AppError` when two items hold different keys: neither
// is taken for the user's.
std::optional<KeyPair> onlyKeyOf(const std::vector<std::string>& texts) {
    std::optional<KeyPair> only;
    for (const std::string& text : texts) {
        const KeyPair pair = KeyPair::fromSecretText(text);
        if (only && !(only->publicKey() == pair.publicKey()))
            throw AppError(Words::twoKeysInKeyring);
        only = pair;
    }
    return only;
}

bool isKeyText(const std::string& text) {
    try {
        KeyPair::fromSecretText(text);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

QString inUseSentence(const QString& folder) {
    return QStringLiteral("Another running Vantrelle is using the data folder ") + folder +
           QStringLiteral(". Quit it first.");
}

} // namespace

Library::Setup Library::Setup::standard() {
    Setup setup;
    setup.home = Identity::home();
    setup.folder = dataFolder(setup.home);
    setup.keychain = std::make_shared<SecretServiceKeychain>(keyringItem);
    setup.contacts = std::make_unique<ContactBook>();
    return setup;
}

QString Library::Setup::dataFolder(const std::optional<QString>& home) {
    if (home) return QDir(*home).filePath(QStringLiteral("app"));
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation))
        .filePath(QStringLiteral("Vantrelle"));
}

QString Library::lockFile(const QString& folder) {
    return QDir(folder).filePath(QStringLiteral("lock"));
}

namespace {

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

std::unique_ptr<QLockFile> Library::lockFolder(const QString& folder) {
    QLockFile::LockError error = QLockFile::NoError;
    return takeLock(lockFile(folder), error);
}

Library::Library() : Library(Setup::standard()) {}

Library::Library(Setup setup)
    : home_(std::move(setup.home)),
      contacts_(setup.contacts ? std::move(setup.contacts) : std::make_unique<ContactBook>()),
      folder_(std::move(setup.folder)), keychain_(std::move(setup.keychain)),
      lock_(std::move(setup.lock)), help_(std::move(setup.help)) {
    start();
    starting_ = false;
}

Library::~Library() {
    closing_->store(true);
    stamping_.waitForDone();
}

void Library::start() {
    try {
        PrivateFiles::makeFolder(folder_);
    } catch (const AppError&) {
        // Listings then find nothing, and later writes report their own failure.
    }
    if (!lock_) {
        QLockFile::LockError error = QLockFile::NoError;
        lock_ = takeLock(lockFile(folder_), error);
        // A folder where no lock file can be made is not in use; start-up goes on, and
        // writes there report their own failures.
        if (error == QLockFile::LockFailedError) {
            shut_ = true;
            setProblem(inUseSentence(folder_));
            return;
        }
    }
    for (const QString& sub : {disksFolder(), outgoingFolder()}) {
        try {
            PrivateFiles::makeFolder(sub);
        } catch (const AppError&) {
        }
    }
    // Only the holder of the lock may tidy: without it, another Library could be writing.
    if (lock_) removeLeftovers();
    obtainKey();
    loadFiles();
}

void Library::obtainKey() {
    try {
        if (home_) {
            setKey(KeyPair::fromSecretText(Identity::homeKey(*home_)));
            return;
        }
        if (!keychain_) throw KeychainError("There is no keyring.", 0);
        // Only a keyring that answers "no such item" gets a new key; a locked or refusing
        // one is a problem, never a reason to store a key over the user's own.
        if (const std::vector<std::string> texts = keychain_->load(); !texts.empty()) {
            setKey(*onlyKeyOf(texts));
            return;
        }
        KeyPair made = KeyPair::generate();
        keychain_->save(made.secretText());
        setKey(made);
    } catch (const std::exception& error) {
        setProblem(Words::keyUnreadable + sentenceOf(error));
    }
}

void Library::loadFiles() {
    loadHeld();
    // A label draft whose disk file is gone (thrown away or sent, cut off between the two
    // removals) belongs to nothing. Only now: start-up may have moved a disk to its name.
    if (lock_) {
        const QDir disks(disksFolder());
        for (const QString& entry : disks.entryList(QDir::Files | QDir::System, QDir::NoSort))
            if (isStoredName(entry, {QLatin1StringView("label")}) &&
                !typeAt(disks.filePath(entry.section(u'.', 0, 0) + u'.' + extension)))
                removeRegular(disks.filePath(entry));
    }
    loadOutgoing();
    // A send cut off between storing its outbox entry and dropping the held copy, or a taking
    // back cut off before forgetting the entry, leaves the same version in both places. The
    // entry stays and the held copy goes, as at the end of a send: once the entry existed its
    // file may have been handed over, and a held copy would let it be sent a second time.
    for (const OutgoingDisk& entry : outgoing_)
        if (index(entry.id)) bin(entry.id);
}

void Library::removeLeftovers() const {
    const auto inRoot = [](const QString& name) {
        return name == QLatin1StringView("order") || name == QLatin1StringView("welcomed") ||
               name == QLatin1StringView("key-noticed");
    };
    const auto inDisks = [](const QString& name) {
        return isStoredName(name, {QLatin1StringView("wembix"), QLatin1StringView("label")});
    };
    const auto inOutgoing = [](const QString& name) {
        return isStoredName(name, {QLatin1StringView("wembix"), QLatin1StringView("kept"),
                                   QLatin1StringView("png")});
    };
    const struct {
        QString folder;
        std::function<bool(const QString&)> owned;
    } places[] = {{folder_, inRoot}, {disksFolder(), inDisks}, {outgoingFolder(), inOutgoing}};
    const auto listing = [](const QDir& folder) {
        return folder.entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::NoSort);
    };
    for (const auto& place : places) {
        const QDir folder(place.folder);
        for (const QString& entry : listing(folder))
            if (isTemporaryOf(entry, place.owned)) removeRegular(folder.filePath(entry));
    }
    // A sent file or a picture without its kept copy belongs to no entry: a send cut off before
    // it stored the kept copy, or a forgetting cut off after it removed it.
    const QDir outgoing(outgoingFolder());
    for (const QString& entry : listing(outgoing)) {
        if (!isStoredName(entry, {QLatin1StringView("wembix"), QLatin1StringView("png")})) continue;
        const QString kept = entry.section(u'.', 0, 0) + QStringLiteral(".kept");
        if (!typeAt(outgoing.filePath(kept))) removeRegular(outgoing.filePath(entry));
    }
}

void Library::loadHeld() {
    const QFileInfoList entries = entriesOf(disksFolder());
    // Reading and verifying is most of start-up's work and touches nothing shared, so it
    // runs on every processor; renaming and ordering then follow the listing's order here.
    // Each result is written in its own place and moved on from there: a disk carries a
    // label of 300 KB, and copying hundreds of them would cost as much as reading them.
    struct Slot {
        const QFileInfo* entry;
        std::optional<LoadedDisk> result;
    };
    std::vector<Slot> results;
    results.reserve(std::size_t(entries.size()));
    for (const QFileInfo& entry : entries) results.push_back({&entry, std::nullopt});
    QtConcurrent::blockingMap(results,
                              [](Slot& slot) { slot.result = loadHeldEntry(*slot.entry); });

    struct Placed {
        std::optional<qsizetype> position;
        std::optional<QDateTime> date;
        Disk disk;
    };
    QHash<QString, qsizetype> positions;
    if (std::optional<QByteArray> order = readStored(orderFile(), orderFileLimit)) {
        qsizetype line = 0;
        for (const QByteArray& text : order->split('\n')) {
            if (text.isEmpty()) continue;
            // A name repeated further down keeps the place of its first line.
            const QString name = QString::fromUtf8(text);
            if (!positions.contains(name)) positions.insert(name, line);
            ++line;
        }
    }
    std::vector<Placed> loaded;
    for (Slot& slot : results) {
        std::optional<LoadedDisk>& result = slot.result;
        if (!result) continue;
        const QString name = HeldDisk::name(result->disk);
        moveFile(result->file.filePath(), name, {QStringLiteral("label")});
        // A disk listed while its chain was still empty was listed under its id.
        std::optional<qsizetype> position;
        if (auto at = positions.constFind(name); at != positions.cend())
            position = *at;
        else if (auto byId = positions.constFind(QString::fromLatin1(result->disk.idHex()));
                 byId != positions.cend())
            position = *byId;
        loaded.push_back({position, result->date, std::move(result->disk)});
    }
    // Unplaced disks first, newest first (a disk without a date last among them); then the
    // placed ones by position. Ties keep the listing's order.
    std::stable_sort(loaded.begin(), loaded.end(), [](const Placed& a, const Placed& b) {
        if (a.position.has_value() != b.position.has_value()) return !a.position.has_value();
        if (a.position) return *a.position < *b.position;
        if (!b.date) return a.date.has_value();
        return a.date && *a.date > *b.date;
    });
    std::vector<HeldDisk> disks;
    disks.reserve(loaded.size());
    for (Placed& p : loaded) disks.push_back(HeldDisk{std::move(p.disk)});
    setDisks(std::move(disks));
}

void Library::loadOutgoing() {
    std::vector<OutgoingDisk> entries;
    for (const QFileInfo& entry : entriesOf(outgoingFolder())) {
        if (entry.suffix() != extension || entry.isSymLink()) continue;
        const qint64 limit = qint64(Wrappers::largestInput());
        std::optional<QByteArray> sent = readStored(entry.filePath(), limit);
        if (!sent) continue;
        const QString stem = stemOf(entry);
        std::optional<QByteArray> keptBytes = readStored(stem + QStringLiteral(".kept"), limit);
        if (!keptBytes) continue;
        try {
            Disk kept = DiskFile::load(viewOf(*keptBytes), VerifyOptions::reload());
            const Envelope envelope = Envelope::parse(viewOf(*sent));
            if (!envelope.hop) continue;
            const QString id = HeldDisk::name(kept);
            OutgoingDisk outgoing{
                id,
                Bytes(sent->begin(), sent->end()),
                readStored(stem + QStringLiteral(".png"), pictureLimit),
                std::move(kept),
                envelope.hop->to(),
                creationOf(entry).value_or(QDateTime::currentDateTime()),
            };
            moveFile(entry.filePath(), id, {QStringLiteral("kept"), QStringLiteral("png")});
            entries.push_back(std::move(outgoing));
        } catch (const std::exception&) {
            continue;
        }
    }
    std::stable_sort(
        entries.begin(), entries.end(),
        [](const OutgoingDisk& a, const OutgoingDisk& b) { return a.sentAt < b.sentAt; });
    setOutgoing(std::move(entries));
}

void Library::moveFile(const QString& path, const QString& name, const QStringList& also) {
    const QFileInfo info(path);
    const QString stem = stemOf(info);
    if (QFileInfo(stem).fileName() == name) return;
    const QDir folder = info.dir();
    QStringList extensions{info.suffix()};
    extensions += also;
    // A companion that is a symbolic link is not ours: it stays as it is.
    for (const QString& ext : extensions)
        if (typeAt(stem + u'.' + ext) == S_IFREG)
            renameNoReplace(stem + u'.' + ext, folder.filePath(name + u'.' + ext));
}

void Library::setDisks(std::vector<HeldDisk> disks) {
    const bool reordered = !sameNames(disks_, disks);
    disks_ = std::move(disks);
    if (reordered) saveOrder();
    emit disksChanged();
}

void Library::setKey(const KeyPair& key) {
    key_ = key;
    emit keyChanged();
}

void Library::setOutgoing(std::vector<OutgoingDisk> outgoing) {
    outgoing_ = std::move(outgoing);
    emit outgoingChanged();
}

void Library::setDoorstep(std::vector<DoorstepDisk> doorstep) {
    doorstep_ = std::move(doorstep);
    emit doorstepChanged();
}

void Library::setArrived(const QString& name) {
    if (arrived_ == name) return;
    arrived_ = name;
    emit arrivedChanged();
}

void Library::setProblem(const std::optional<QString>& problem) {
    if (problem_ == problem) return;
    problem_ = problem;
    emit problemChanged();
}

void Library::setSharing(const std::optional<QString>& sharing) {
    if (sharing_ == sharing) return;
    sharing_ = sharing;
    emit sharingChanged();
}

void Library::setForked(const std::optional<ForkedArrival>& forked) {
    forked_ = forked;
    emit forkedChanged();
}

void Library::write(const Disk& disk) const {
    const Bytes file = DiskFile::save(disk);
    PrivateFiles::write(QDir(disksFolder()).filePath(HeldDisk::name(disk) + u'.' + extension),
                        QByteArrayView(file.data(), qsizetype(file.size())));
}

void Library::saveOrder() {
    if (shut_) return;
    QByteArray text;
    text.reserve(qsizetype(disks_.size()) * 65);
    for (const HeldDisk& held : disks_) text += held.id().toLatin1() + '\n';
    try {
        PrivateFiles::write(orderFile(), text);
    } catch (const AppError& error) {
        // The old order stays and the caddy in memory is unaffected, but the next start would
        // show another order: the user is told. At start-up a key that could not be read
        // matters more, and its sentence stays.
        if (!starting_ || !problem_) setProblem(error.sentence());
    }
}

void Library::useKey(std::string_view text) {
    if (!holdsNothing()) return;
    if (shut_) throw AppError(inUseSentence(folder_));
    const KeyPair pair = KeyPair::fromSecretText(text);
    // The canonical text, without whatever surrounded the pasted one.
    const std::string canonical = pair.secretText();
    if (home_) {
        Identity::writeHomeKey(canonical, *home_);
    } else if (keychain_) {
        // Replacing would overwrite every item, and one of two different keys may be the one
        // that holds the user's disks elsewhere.
        std::vector<std::string> readable;
        for (const std::string& stored : keychain_->load())
            if (isKeyText(stored)) readable.push_back(stored);
        onlyKeyOf(readable);
        keychain_->replace(canonical);
    } else
        throw KeychainError("There is no keyring.", 0);
    setKey(pair);
}

QString Library::keyPlace() const {
    if (home_) return QStringLiteral("in the file ") + Identity::keyFile(*home_);
    return Words::keyInKeyring;
}

void Library::reorder(const QStringList& names) {
    // Each held disk is placed once, so a repeated name cannot push another disk out of the
    // caddy; a disk held twice is placed by its name given twice, front copy first.
    QHash<QString, QList<const HeldDisk*>> byName;
    for (const HeldDisk& held : disks_) byName[held.id()].append(&held);
    std::vector<HeldDisk> sequence;
    for (const QString& name : names) {
        auto found = byName.find(name);
        if (found == byName.end() || found->isEmpty()) continue;
        sequence.push_back(*found->takeFirst());
    }
    if (sequence.size() == disks_.size()) setDisks(std::move(sequence));
}

std::optional<qsizetype> Library::index(const QString& name) const {
    for (size_t i = 0; i < disks_.size(); ++i)
        if (disks_[i].id() == name) return qsizetype(i);
    return std::nullopt;
}

qsizetype Library::versions(const Disk& disk) const {
    return std::count_if(disks_.begin(), disks_.end(),
                         [&](const HeldDisk& held) { return held.disk.id() == disk.id(); });
}

void Library::bin(const QString& name) {
    // Only the files of a held disk are removed, so no name can reach beyond the folder.
    if (!index(name)) return;
    for (const QString& path :
         {QDir(disksFolder()).filePath(name + u'.' + extension), draftPath(name)}) {
        try {
            PrivateFiles::remove(path);
        } catch (const AppError&) {
        }
    }
    std::vector<HeldDisk> kept;
    std::copy_if(disks_.begin(), disks_.end(), std::back_inserter(kept),
                 [&](const HeldDisk& held) { return held.id() != name; });
    setDisks(std::move(kept));
}

QString Library::draftPath(const QString& name) const {
    return QDir(disksFolder()).filePath(name + QStringLiteral(".label"));
}

bool Library::receive(QByteArrayView received) {
    if (!key_) return false;
    Bytes file;
    try {
        file = Wrappers::unwrap(bytesOf(received));
    } catch (const std::exception& error) {
        return refuseFile(sentenceOf(error));
    }
    // The very file sent comes back (in any wrapping): the disk returns to the caddy.
    for (const OutgoingDisk& entry : outgoing_)
        if (entry.file == file) {
            reclaim(entry.id);
            return true;
        }
    std::optional<Hop> hop;
    try {
        hop = Envelope::parse(file).hop;
    } catch (const std::exception& error) {
        return refuseFile(sentenceOf(error));
    }
    if (!hop)
        return refuseFile(QStringLiteral("That is a disk at rest, not one sent to you. Only its "
                                         "holder's own app opens it."));
    if (!(hop->to() == key_->publicKey())) {
        const std::optional<Person> named = contacts_->person(hop->to());
        const QString who = named ? named->name : QString::fromStdString(hop->to().shortForm());
        return refuseFile(QStringLiteral("That disk is addressed to someone else (") + who +
                          QStringLiteral(")."));
    }
    if (contacts_->person(hop->from())) {
        try {
            takeIn(file, *key_);
        } catch (const std::exception& error) {
            return refuseFile(sentenceOf(error));
        }
        return true;
    }
    // A stranger's file waits unopened: nothing of it is checked until it is let in.
    for (const DoorstepDisk& waiting : doorstep_)
        if (waiting.file == file) return true;
    std::vector<DoorstepDisk> doorstep = doorstep_;
    doorstep.push_back({QUuid::createUuid(), std::move(file), hop->from()});
    setDoorstep(std::move(doorstep));
    return true;
}

bool Library::refuseFile(const QString& reason) {
    setProblem(reason);
    return false;
}

qsizetype Library::takeIn(const Bytes& file, const KeyPair& key) {
    Disk arrival = Disk::receive(file, key, VerifyOptions::received());

    std::vector<Disk> versions;
    for (const HeldDisk& held : disks_)
        if (held.disk.id() == arrival.id()) versions.push_back(held.disk);
    if (versions.empty()) {
        put(arrival, std::nullopt);
        forgetSuperseded(arrival);
        return 0;
    }
    for (const Disk& version : versions) {
        if (!isPrefix(version.chain(), arrival.chain()) &&
            !isPrefix(arrival.chain(), version.chain()))
            continue;
        if (version.chain().size() < arrival.chain().size()) {
            put(arrival, HeldDisk::name(version));
            forgetSuperseded(arrival);
            return 0;
        }
        forgetSuperseded(arrival);
        throw AppError(QStringLiteral("You already have this disk, with this history or a "
                                      "longer one."));
    }
    // A fork waits for the user: the entries it continues are forgotten once it is decided.
    for (const Disk& version : versions)
        if (Forks::find(version, arrival)) {
            setForked(ForkedArrival{QUuid::createUuid(), std::move(arrival)});
            return 0;
        }
    forgetSuperseded(arrival);
    throw AppError(QStringLiteral("This disk's history does not match the one you have."));
}

// Forgotten only once the arrival is settled, stored or refused: while storing fails or a
// fork waits, an entry's kept copy may be the only one left.
void Library::forgetSuperseded(const Disk& arrival) {
    QStringList superseded;
    for (const OutgoingDisk& entry : outgoing_)
        if (entry.kept.id() == arrival.id() && isPrefix(entry.kept.chain(), arrival.chain()))
            superseded << entry.id;
    for (const QString& id : superseded) forget(id);
}

std::optional<qsizetype> Library::admit(DoorstepDisk waiting) {
    if (!key_) return std::nullopt;
    refuse(waiting);
    try {
        return takeIn(waiting.file, *key_);
    } catch (const std::exception& error) {
        setProblem(sentenceOf(error));
        return std::nullopt;
    }
}

void Library::refuse(const DoorstepDisk& waiting) {
    std::vector<DoorstepDisk> kept;
    std::copy_if(doorstep_.begin(), doorstep_.end(), std::back_inserter(kept),
                 [&](const DoorstepDisk& d) { return d.id != waiting.id; });
    setDoorstep(std::move(kept));
}

void Library::put(const Disk& disk, const std::optional<QString>& replacing) {
    write(disk);
    if (replacing) bin(*replacing);
    holdFirst(disk);
    setArrived(HeldDisk::name(disk));
}

QFuture<OutgoingDisk> Library::send(const QString& name, const PublicKey& to, bool sealed,
                                    const StampControl& control) {
    const std::optional<qsizetype> at = index(name);
    auto refused = [](const QString& sentence) {
        return QtFuture::makeExceptionalFuture<OutgoingDisk>(
            std::make_exception_ptr(AppError(sentence)));
    };
    if (!key_ || !at) return refused(QStringLiteral("That disk is not in the caddy."));
    if (to == key_->publicKey()) return refused(QStringLiteral("That is your own key."));
    // The disk as it is now: edits made while stamping are in neither the file nor the copy.
    const Disk kept = disks_[size_t(*at)].disk;
    const KeyPair key = *key_;
    const std::shared_ptr<std::atomic<bool>> closing = closing_;
    // The search's own failure travels as it is: a thread pool would wrap it.
    struct Stamped {
        Bytes file;
        std::exception_ptr error;
    };
    QFuture<Stamped> stamped =
        QtConcurrent::run(&stamping_, [kept, key, to, sealed, control, closing] {
            SendOptions options;
            options.sealed = sealed;
            options.stamp = StampParams::v1;
            options.control = StampControl(
                [control, closing] { return closing->load() || control.isCancelled(); },
                control.tries, control.workers());
            try {
                return Stamped{kept.send(key, to, options), nullptr};
            } catch (...) {
                return Stamped{{}, std::current_exception()};
            }
        });
    return stamped.then(this, [this, name, to, kept](Stamped result) {
        if (result.error) std::rethrow_exception(result.error);
        return finishSend(name, to, kept, std::move(result.file));
    });
}

OutgoingDisk Library::finishSend(const QString& name, const PublicKey& to, const Disk& kept,
                                 Bytes file) {
    std::optional<QByteArray> picture;
    try {
        const std::string idHex = kept.idHex();
        picture = DiskPortrait::png(
            CaddyDisk{idHex, kept.label().pixels(), CaddyDisk::Shell::fromDiskIdHex(idHex)}, 900);
    } catch (const std::exception&) {
        // The entry goes without a picture.
    }
    const QDir folder(outgoingFolder());
    auto bytes = [](const Bytes& b) { return QByteArrayView(b.data(), qsizetype(b.size())); };
    const QString sentPath = folder.filePath(name + u'.' + extension);
    PrivateFiles::write(sentPath, bytes(file));
    try {
        PrivateFiles::write(folder.filePath(name + QStringLiteral(".kept")),
                            bytes(DiskFile::save(kept)));
    } catch (const AppError&) {
        // Without its kept copy the sent file belongs to no entry; the disk stays held.
        removeRegular(sentPath);
        throw;
    }
    if (picture) {
        // The picture is a nicety: the send is complete without it.
        try {
            PrivateFiles::write(folder.filePath(name + QStringLiteral(".png")), *picture);
        } catch (const AppError&) {
            picture.reset();
        }
    }
    bin(name);
    OutgoingDisk entry{
        name, std::move(file), std::move(picture), kept, to, QDateTime::currentDateTime()};
    std::vector<OutgoingDisk> outgoing = outgoing_;
    outgoing.push_back(entry);
    setOutgoing(std::move(outgoing));
    return entry;
}

QString Library::slug(const QString& name) {
    QString text;
    // An accent written as a mark after its letter (as names copied from some systems come)
    // belongs to the letter: "Jose\u0301" is José, not "jose-".
    for (char32_t c : name.toLower().toUcs4())
        text += QChar::isLetterOrNumber(c) || QChar::isMark(c) ? QString::fromUcs4(&c, 1)
                                                               : QStringLiteral("-");
    return text.split(u'-', Qt::SkipEmptyParts).join(u'-');
}

const OutgoingDisk& Library::waiting(const QString& id) const {
    const auto entry = std::find_if(outgoing_.begin(), outgoing_.end(),
                                    [&](const OutgoingDisk& e) { return e.id == id; });
    if (entry == outgoing_.end()) throw AppError(QStringLiteral("That disk is not waiting to go."));
    return *entry;
}

QString Library::dragFileName(const QString& id) const {
    const OutgoingDisk& entry = waiting(id);
    const std::optional<Person> person = contacts_->person(entry.to);
    const QString name = person ? person->name : QString::fromStdString(entry.to.shortForm());
    return QStringLiteral("wembix-for-") + slug(name) + u'.' + extension;
}

QString Library::dragFile(const QString& id) {
    const QString name = dragFileName(id);
    const Bytes& file = waiting(id).file;
    const QString folder = TemporaryFolders::make();
    const QString path = QDir(folder).filePath(name);
    try {
        PrivateFiles::write(path, QByteArrayView(file.data(), qsizetype(file.size())));
    } catch (const AppError&) {
        TemporaryFolders::remove(folder);
        throw;
    }
    copies_[id].append(folder);
    return path;
}

void Library::holdFirst(const Disk& disk) {
    std::vector<HeldDisk> disks;
    disks.reserve(disks_.size() + 1);
    disks.push_back(HeldDisk{disk});
    disks.insert(disks.end(), disks_.begin(), disks_.end());
    setDisks(std::move(disks));
}

void Library::reclaim(QString id) {
    const auto entry = std::find_if(outgoing_.begin(), outgoing_.end(),
                                    [&](const OutgoingDisk& e) { return e.id == id; });
    if (entry == outgoing_.end()) return;
    const Disk kept = entry->kept;
    try {
        write(kept);
    } catch (const std::exception& error) {
        setProblem(sentenceOf(error));
        return;
    }
    holdFirst(kept);
    forget(id);
    setArrived(id);
}

void Library::forget(QString id) {
    if (shut_ || !isDiskName(id)) return;
    // The kept copy goes first: cut off after it, the rest belongs to no entry and the next
    // start removes it; the entry never comes back half.
    for (const QString& ext : {QStringLiteral("kept"), QStringLiteral("png"), extension}) {
        try {
            PrivateFiles::remove(QDir(outgoingFolder()).filePath(id + u'.' + ext));
        } catch (const AppError&) {
        }
    }
    if (const auto copies = copies_.find(id); copies != copies_.end()) {
        for (const QString& folder : copies->second) TemporaryFolders::remove(folder);
        copies_.erase(copies);
    }
    std::vector<OutgoingDisk> kept;
    std::copy_if(outgoing_.begin(), outgoing_.end(), std::back_inserter(kept),
                 [&](const OutgoingDisk& e) { return e.id != id; });
    setOutgoing(std::move(kept));
}

bool Library::keyNoticed() const {
    return QFileInfo::exists(marker("key-noticed"));
}

void Library::noteKeyNoticed() {
    if (shut_) return;
    try {
        PrivateFiles::write(marker("key-noticed"), "");
    } catch (const AppError&) {
    }
}

bool Library::holdsNothing() const {
    return disks_.empty() && outgoing_.empty() && doorstep_.empty();
}

QString Library::disksFolder() const {
    return QDir(folder_).filePath(QStringLiteral("disks"));
}

QString Library::outgoingFolder() const {
    return QDir(folder_).filePath(QStringLiteral("outgoing"));
}

QString Library::orderFile() const {
    return QDir(folder_).filePath(QStringLiteral("order"));
}

QString Library::marker(const char* name) const {
    return QDir(folder_).filePath(QString::fromLatin1(name));
}

} // namespace vantrelle

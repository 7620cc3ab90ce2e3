#include "app/Library/Library.h"

#include "app/Caddy/DiskPortrait.h"
#include "app/Library/AppError.h"
#include "app/Library/Identity.h"
#include "app/Library/PrivateFiles.h"
#include "app/Library/StoredFiles.h"
#include "app/Library/TemporaryFolders.h"
#include "app/Library/Words.h"
#include "core/Envelope.h"
#include "core/Forks.h"
#include "core/Wrappers.h"
#include "platform/keychain/KeychainError.h"
#include "platform/keychain/SecretServiceKeychain.h"

#include <QDateTime>
#include <QDir>
#include <QHash>
#include <QStandardPaths>
#include <QUuid>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>

namespace vantrelle {

namespace {

// The keyring item that holds the secret key text when there is no identity folder.
const SecretServiceKeychain::Item keyringItem{"org.vantrelle.Vantrelle", "secret",
                                              "Vantrelle secret key"};

bool sameNames(const std::vector<HeldDisk>& a, const std::vector<HeldDisk>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i].disk.tip() != b[i].disk.tip()) return false;
    return true;
}

Bytes bytesOf(QByteArrayView bytes) {
    return Bytes(reinterpret_cast<const std::uint8_t*>(bytes.data()),
                 reinterpret_cast<const std::uint8_t*>(bytes.data()) + bytes.size());
}

// Whether chain `a` is a prefix of chain `b` (equal included).
bool isPrefix(const std::vector<Hop>& a, const std::vector<Hop>& b) {
    return a.size() <= b.size() && std::equal(a.begin(), a.end(), b.begin());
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
    return DataFolder::lockFile(folder);
}

std::unique_ptr<QLockFile> Library::lockFolder(const QString& folder) {
    return DataFolder::lockFolder(folder);
}

Library::Library() : Library(Setup::standard()) {}

Library::Library(Setup setup)
    : home_(std::move(setup.home)),
      contacts_(setup.contacts ? std::move(setup.contacts) : std::make_unique<ContactBook>()),
      folder_(setup.folder, std::move(setup.lock)), held_(setup.folder), outbox_(setup.folder),
      keychain_(std::move(setup.keychain)), help_(std::move(setup.help)) {
    start();
    starting_ = false;
}

Library::~Library() {
    closing_->store(true);
    stamping_.waitForDone();
}

void Library::start() {
    if (!folder_.open()) {
        setProblem(folder_.inUseSentence());
        return;
    }
    held_.makeFolder();
    outbox_.makeFolder();
    // Only the holder of the lock may tidy: without it, another Library could be writing.
    if (folder_.locked()) {
        // Removes what an interrupted run left: temporary files of writes that never finished,
        // and outbox files without their kept copy. (Label drafts without their disk go once
        // the held disks are loaded.)
        folder_.removeLeftovers();
        held_.removeLeftovers();
        outbox_.removeLeftovers();
    }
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
    setDisks(held_.load());
    // Only now: start-up may have moved a disk to its name.
    if (folder_.locked()) held_.removeLoneDrafts();
    setOutgoing(outbox_.load());
    // A send cut off between storing its outbox entry and dropping the held copy, or a taking
    // back cut off before forgetting the entry, leaves the same version in both places. The
    // entry stays and the held copy goes, as at the end of a send: once the entry existed its
    // file may have been handed over, and a held copy would let it be sent a second time.
    for (const OutgoingDisk& entry : outgoing_)
        if (index(entry.id)) bin(entry.id);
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

void Library::saveOrder() {
    if (folder_.shut()) return;
    try {
        held_.saveOrder(disks_);
    } catch (const AppError& error) {
        // The old order stays and the caddy in memory is unaffected, but the next start would
        // show another order: the user is told. At start-up a key that could not be read
        // matters more, and its sentence stays.
        if (!starting_ || !problem_) setProblem(error.sentence());
    }
}

void Library::useKey(std::string_view text) {
    if (!holdsNothing()) return;
    if (folder_.shut()) throw AppError(folder_.inUseSentence());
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
    held_.remove(name);
    std::vector<HeldDisk> kept;
    std::copy_if(disks_.begin(), disks_.end(), std::back_inserter(kept),
                 [&](const HeldDisk& held) { return held.id() != name; });
    setDisks(std::move(kept));
}

QString Library::draftPath(const QString& name) const {
    return held_.draftPath(name);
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
    held_.write(disk);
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
    OutgoingDisk entry{
        name, std::move(file), std::move(picture), kept, to, QDateTime::currentDateTime()};
    // Without its kept copy stored the send fails and the disk stays held.
    outbox_.store(entry);
    bin(name);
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
    return QStringLiteral("wembix-for-") + slug(name) + u'.' + StoredFiles::extension();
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
        held_.write(kept);
    } catch (const std::exception& error) {
        setProblem(sentenceOf(error));
        return;
    }
    holdFirst(kept);
    forget(id);
    setArrived(id);
}

void Library::forget(QString id) {
    if (folder_.shut() || !StoredFiles::isDiskName(id)) return;
    outbox_.remove(id);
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
    return folder_.keyNoticed();
}

void Library::noteKeyNoticed() {
    folder_.noteKeyNoticed();
}

bool Library::holdsNothing() const {
    return disks_.empty() && outgoing_.empty() && doorstep_.empty();
}

} // namespace vantrelle

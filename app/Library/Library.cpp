// The Library's state and start-up, the user's key, and the held list with its order.
// Receiving, sending and making disks are rules of their own, each in a file beside this.

#include "app/Library/Library.h"

#include "app/Library/AppError.h"
#include "app/Library/Identity.h"
#include "app/Library/Words.h"
#include "core/DiskError.h"
#include "platform/keychain/KeychainError.h"
#include "platform/keychain/SecretServiceKeychain.h"

#include <QDir>
#include <QHash>
#include <QStandardPaths>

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

// The one key that the keyring's items hold (several items with the same key are fine). Throws
// the parser's refusal of a lone item, or `AppError` when several items do not all hold one
// key (two different keys, or an item that holds none): none is taken for the user's.
std::optional<KeyPair> onlyKeyOf(const std::vector<std::string>& texts) {
    std::optional<KeyPair> only;
    std::optional<QString> unreadable;
    for (const std::string& text : texts) {
        std::optional<KeyPair> pair;
        try {
            pair = KeyPair::fromSecretText(text);
        } catch (const VantrelleError& error) {
            if (texts.size() == 1) throw;
            if (!unreadable) unreadable = sentenceOf(error);
            continue;
        }
        if (only && !(only->publicKey() == pair->publicKey()))
            throw AppError(Words::twoKeysInKeyring);
        only = pair;
    }
    if (unreadable)
        throw AppError(Words::unreadableKeyringItem(qsizetype(texts.size()), *unreadable));
    return only;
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

std::unique_ptr<FolderLock> Library::lockFolder(const QString& folder, bool* held) {
    return DataFolder::lockFolder(folder, held);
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
        // The key file and the contacts file lie outside the data folder and are written the
        // same way; only the holder of this lock writes them.
        if (home_) Identity::removeLeftovers(*home_);
        contacts_->removeLeftovers();
    }
    obtainKey();
    loadFiles();
    if (folder_.locked() && key_ && folder_.welcomeUnfinished()) finishWelcome();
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
    // A send cut off between storing its outbox entry and dropping the held copy leaves the
    // same disk in both places. The entry stays and the held copy goes, as at the end of a
    // send: once the entry existed its file may have been handed over, and a held copy would
    // let it be sent a second time. A held copy that differs from the kept one was changed
    // after a taking back whose forgetting failed: those changes are the user's, and both stay.
    for (const OutgoingDisk& entry : outgoing_) {
        const auto changed = [&](const HeldDisk& held) {
            return held.id() == entry.id && !(held.disk == entry.kept);
        };
        if (index(entry.id) && std::none_of(disks_.begin(), disks_.end(), changed)) bin(entry.id);
    }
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
        // Replacing would overwrite every item, and of several the one that is no key or that
        // holds another key may be the one that holds the user's disks elsewhere. A lone item
        // that holds no key is what a key brought in mends.
        if (const std::vector<std::string> stored = keychain_->load(); stored.size() > 1)
            onlyKeyOf(stored);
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

void Library::holdFirst(const Disk& disk) {
    std::vector<HeldDisk> disks;
    disks.reserve(disks_.size() + 1);
    disks.push_back(HeldDisk{disk});
    disks.insert(disks.end(), disks_.begin(), disks_.end());
    setDisks(std::move(disks));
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

// Receiving: files that come in, the doorstep, and taking a disk in, forked arrivals
// included.

#include "app/Library/Library.h"

#include "app/Library/AppError.h"
#include "core/Envelope.h"
#include "core/Forks.h"
#include "core/Wrappers.h"

#include <QUuid>

#include <algorithm>

namespace vantrelle {

namespace {

Bytes bytesOf(QByteArrayView bytes) {
    return Bytes(reinterpret_cast<const std::uint8_t*>(bytes.data()),
                 reinterpret_cast<const std::uint8_t*>(bytes.data()) + bytes.size());
}

// Whether chain `a` is a prefix of chain `b` (equal included).
bool isPrefix(const std::vector<Hop>& a, const std::vector<Hop>& b) {
    return a.size() <= b.size() && std::equal(a.begin(), a.end(), b.begin());
}

} // namespace

bool Library::receive(QByteArrayView received, const std::optional<QString>& fileName) {
    if (!key_) return false;
    Bytes file;
    try {
        file = Wrappers::unwrap(bytesOf(received));
    } catch (const std::exception& error) {
        return refuseFile(fileName, sentenceOf(error));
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
        return refuseFile(fileName, sentenceOf(error));
    }
    if (!hop)
        return refuseFile(fileName,
                          QStringLiteral("That is a disk at rest, not one sent to you. Only its "
                                         "holder's own app opens it."));
    if (!(hop->to() == key_->publicKey())) {
        const std::optional<Person> named = contacts_->person(hop->to());
        const QString who = named ? named->name : QString::fromStdString(hop->to().shortForm());
        return refuseFile(fileName, QStringLiteral("That disk is addressed to someone else (") +
                                        who + QStringLiteral(")."));
    }
    if (contacts_->person(hop->from())) {
        try {
            takeIn(file, *key_);
        } catch (const std::exception& error) {
            return refuseFile(fileName, sentenceOf(error));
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

bool Library::refuseFile(const std::optional<QString>& fileName, const QString& reason) {
    setProblem(fileName ? notTakenIn(*fileName, reason).sentence() : reason);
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

} // namespace vantrelle

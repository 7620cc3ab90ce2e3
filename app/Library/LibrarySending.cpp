// Sending: stamping a held disk for someone, the outbox entry it makes, and handing the
// entry's file over, taking it back or forgetting it.

#include "app/Library/Library.h"

#include "app/Caddy/DiskPortrait.h"
#include "app/Library/AppError.h"
#include "app/Library/PrivateFiles.h"
#include "app/Library/StoredFiles.h"
#include "app/Library/TemporaryFolders.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>

namespace vantrelle {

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
            CaddyDisk{idHex, kept.label().sharedPixels(), CaddyDisk::Shell::fromDiskIdHex(idHex)},
            900);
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
    const QString folder = TemporaryFolders::make({name});
    const QString path = QDir(folder).filePath(name);
    try {
        PrivateFiles::write(path, QByteArrayView(file.data(), qsizetype(file.size())));
    } catch (const AppError&) {
        TemporaryFolders::remove(folder);
        throw;
    }
    return path;
}

void Library::dropDragFile(const QString& path) {
    TemporaryFolders::remove(QFileInfo(path).path());
}

void Library::reclaim(QString id) {
    const auto entry = std::find_if(outgoing_.begin(), outgoing_.end(),
                                    [&](const OutgoingDisk& e) { return e.id == id; });
    if (entry == outgoing_.end()) return;
    // The caddy may hold this version already, changed since: a taking back whose forgetting
    // failed leaves both at the next start. The held copy, with those changes, is the one kept.
    if (!index(id)) {
        const Disk kept = entry->kept;
        try {
            held_.write(kept);
        } catch (const std::exception& error) {
            setProblem(sentenceOf(error));
            return;
        }
        holdFirst(kept);
    }
    forget(id);
    setArrived(id);
}

void Library::forget(QString id) {
    if (folder_.shut() || !StoredFiles::isDiskName(id)) return;
    // The copies handed out stay: their receivers may not have read them yet.
    outbox_.remove(id);
    std::vector<OutgoingDisk> kept;
    std::copy_if(outgoing_.begin(), outgoing_.end(), std::back_inserter(kept),
                 [&](const OutgoingDisk& e) { return e.id != id; });
    setOutgoing(std::move(kept));
}

} // namespace vantrelle

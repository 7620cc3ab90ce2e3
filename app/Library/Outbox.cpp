/*
 * Keeps each outgoing disk as files sharing one stem, so entries survive a restart. The kept copy
 * decides whether the rest counts: store writes it after the sent file, remove deletes it first,
 * and removeLeftovers clears sent files and pictures that lack one. load rebuilds entries from the
 * sent files, takes each id from the kept disk itself and renames files whose stem differs. Paths
 * come from folder_, the only state, and the disk work goes through PrivateFiles and StoredFiles.
 */
#include "app/Library/Outbox.h"

#include "app/Library/AppError.h"
#include "app/Library/HeldDisk.h"
#include "app/Library/PrivateFiles.h"
#include "app/Library/StoredFiles.h"
#include "core/DiskFile.h"
#include "core/Envelope.h"
#include "core/Wrappers.h"

#include <QDir>

#include <algorithm>

namespace vantrelle {

namespace {

using StoredFiles::extension;

// A disk's picture is a 900-pixel PNG, a few megabytes at the very most.
constexpr qint64 pictureLimit = 32 * 1024 * 1024;

const QString kept = QStringLiteral("kept");
const QString png = QStringLiteral("png");

// Views the bytes without copying, so the result must not outlive `b`.
QByteArrayView bytes(const Bytes& b) {
    return QByteArrayView(b.data(), qsizetype(b.size()));
}

} // namespace

Outbox::Outbox(const QString& dataFolder)
    : folder_(QDir(dataFolder).filePath(QStringLiteral("outgoing"))) {}

void Outbox::makeFolder() const {
    try {
        PrivateFiles::makeFolder(folder_);
    } catch (const AppError&) {
    }
}

void Outbox::removeLeftovers() const {
    StoredFiles::removeTemporaries(folder_, [](const QString& name) {
        return StoredFiles::isStoredName(
            name,
            {QLatin1StringView("wembix"), QLatin1StringView("kept"), QLatin1StringView("png")});
    });
    // A sent file or a picture without its kept copy belongs to no entry: a send cut off before
    // it stored the kept copy, or a forgetting cut off after it removed it.
    const QDir outgoing(folder_);
    for (const QString& entry : StoredFiles::filesIn(folder_)) {
        if (!StoredFiles::isStoredName(entry,
                                       {QLatin1StringView("wembix"), QLatin1StringView("png")}))
            continue;
        // Anything under the kept copy's name, even a symbolic link, protects its companions:
        // "<id>.png" stays while "<id>.kept" is there.
        if (!StoredFiles::exists(path(entry.section(u'.', 0, 0), kept)))
            StoredFiles::removeRegular(outgoing.filePath(entry));
    }
}

std::vector<OutgoingDisk> Outbox::load() const {
    std::vector<OutgoingDisk> entries;
    for (const QFileInfo& entry : StoredFiles::entriesOf(folder_)) {
        if (entry.suffix() != extension() || entry.isSymLink()) continue;
        const qint64 limit = qint64(Wrappers::largestInput());
        std::optional<QByteArray> sent = StoredFiles::read(entry.filePath(), limit);
        if (!sent) continue;
        const QString stem = StoredFiles::stemOf(entry);
        std::optional<QByteArray> keptBytes = StoredFiles::read(stem + u'.' + kept, limit);
        if (!keptBytes) continue;
        try {
            Disk keptDisk =
                DiskFile::load(StoredFiles::viewOf(*keptBytes), VerifyOptions::reload());
            const Envelope envelope = Envelope::parse(StoredFiles::viewOf(*sent));
            // Without a hop there is no value for `to`, so the file makes no entry.
            if (!envelope.hop) continue;
            const QString id = HeldDisk::name(keptDisk);
            // The picture and the date are read before moveFile, while the files still have the
            // path in `entry`. A missing or oversized picture leaves the entry without one.
            OutgoingDisk outgoing{
                id,
                Bytes(sent->begin(), sent->end()),
                StoredFiles::read(stem + u'.' + png, pictureLimit),
                std::move(keptDisk),
                envelope.hop->to(),
                StoredFiles::creationOf(entry).value_or(QDateTime::currentDateTime()),
            };
            StoredFiles::moveFile(entry.filePath(), id, {kept, png});
            entries.push_back(std::move(outgoing));
        } catch (const std::exception&) {
            // One bad file costs only its own entry; the loop goes on.
            continue;
        }
    }
    std::stable_sort(
        entries.begin(), entries.end(),
        [](const OutgoingDisk& a, const OutgoingDisk& b) { return a.sentAt < b.sentAt; });
    return entries;
}

void Outbox::store(OutgoingDisk& entry) const {
    const QString sentPath = path(entry.id, extension());
    const auto unstored = [](const AppError& error) {
        return unsaved(QStringLiteral("The disk for the outbox"), error.sentence());
    };
    try {
        PrivateFiles::write(sentPath, bytes(entry.file));
    } catch (const AppError& error) {
        // A failed write has removed its temporary file, so there is nothing to clean up yet.
        throw unstored(error);
    }
    try {
        // The saved bytes live until this statement ends, long enough for the view passed to
        // write.
        PrivateFiles::write(path(entry.id, kept), bytes(DiskFile::save(entry.kept)));
    } catch (const AppError& error) {
        // Without its kept copy the sent file belongs to no entry.
        StoredFiles::removeRegular(sentPath);
        throw unstored(error);
    }
    if (entry.picture) {
        // The picture is a nicety: the entry is complete without it.
        try {
            PrivateFiles::write(path(entry.id, png), *entry.picture);
        } catch (const AppError&) {
            // Cleared so that the caller's entry matches the files on disk.
            entry.picture.reset();
        }
    }
}

void Outbox::remove(const QString& id) const {
    // path joins the id unchecked, so this keeps an id such as "../x" from naming files elsewhere.
    if (!StoredFiles::isDiskName(id)) return;
    for (const QString& ext : {kept, png, extension()}) StoredFiles::removeQuietly(path(id, ext));
}

QString Outbox::path(const QString& id, const QString& extension) const {
    return QDir(folder_).filePath(id + u'.' + extension);
}

} // namespace vantrelle

#include "app/Library/HeldDisks.h"

#include "app/Library/PrivateFiles.h"
#include "app/Library/StoredFiles.h"
#include "core/DiskFile.h"
#include "core/Wrappers.h"

#include <QDir>
#include <QHash>
#include <QtConcurrent/QtConcurrentMap>

#include <algorithm>

namespace vantrelle {

namespace {

using StoredFiles::extension;

// An order file lists 65 bytes per held disk; this allows some 250,000 of them.
constexpr qint64 orderFileLimit = 16 * 1024 * 1024;

QByteArrayView bytes(const Bytes& b) {
    return QByteArrayView(b.data(), qsizetype(b.size()));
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
    if (entry.suffix() != extension() || entry.isSymLink()) return std::nullopt;
    std::optional<QByteArray> bytes =
        StoredFiles::read(entry.filePath(), qint64(Wrappers::largestInput()));
    if (!bytes) return std::nullopt;
    try {
        Disk disk = DiskFile::load(StoredFiles::viewOf(*bytes), VerifyOptions::reload());
        return LoadedDisk{entry, StoredFiles::creationOf(entry), std::move(disk)};
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// The position of each name in an order file: the index of its first line, empty lines not
// counted. A name repeated further down keeps the place of its first line.
QHash<QString, qsizetype> positionsIn(const QByteArray& order) {
    QHash<QString, qsizetype> positions;
    qsizetype line = 0;
    for (const QByteArray& text : order.split('\n')) {
        if (text.isEmpty()) continue;
        const QString name = QString::fromUtf8(text);
        if (!positions.contains(name)) positions.insert(name, line);
        ++line;
    }
    return positions;
}

} // namespace

HeldDisks::HeldDisks(const QString& dataFolder)
    : dataFolder_(dataFolder), folder_(QDir(dataFolder).filePath(QStringLiteral("disks"))),
      orderFile_(QDir(dataFolder).filePath(QStringLiteral("order"))) {}

void HeldDisks::makeFolder() const {
    try {
        PrivateFiles::makeFolder(folder_);
    } catch (const AppError&) {
    }
}

void HeldDisks::removeLeftovers() const {
    StoredFiles::removeTemporaries(
        dataFolder_, [](const QString& name) { return name == QLatin1StringView("order"); });
    StoredFiles::removeTemporaries(folder_, [](const QString& name) {
        return StoredFiles::isStoredName(name,
                                         {QLatin1StringView("wembix"), QLatin1StringView("label")});
    });
}

std::vector<HeldDisk> HeldDisks::load() const {
    const QFileInfoList entries = StoredFiles::entriesOf(folder_);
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
    const QHash<QString, qsizetype> positions =
        positionsIn(StoredFiles::read(orderFile_, orderFileLimit).value_or(QByteArray()));
    std::vector<Placed> loaded;
    for (Slot& slot : results) {
        std::optional<LoadedDisk>& result = slot.result;
        if (!result) continue;
        const QString name = HeldDisk::name(result->disk);
        StoredFiles::moveFile(result->file.filePath(), name, {QStringLiteral("label")});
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
    return disks;
}

void HeldDisks::removeLoneDrafts() const {
    const QDir disks(folder_);
    for (const QString& entry : StoredFiles::filesIn(folder_))
        if (StoredFiles::isStoredName(entry, {QLatin1StringView("label")}) &&
            !StoredFiles::exists(disks.filePath(entry.section(u'.', 0, 0) + u'.' + extension())))
            StoredFiles::removeRegular(disks.filePath(entry));
}

void HeldDisks::write(const Disk& disk) const {
    try {
        PrivateFiles::write(QDir(folder_).filePath(HeldDisk::name(disk) + u'.' + extension()),
                            bytes(DiskFile::save(disk)));
    } catch (const AppError& error) {
        throw unsaved(QStringLiteral("The disk"), error.sentence());
    }
}

void HeldDisks::remove(const QString& name) const {
    if (!StoredFiles::isDiskName(name)) return;
    for (const QString& path : {QDir(folder_).filePath(name + u'.' + extension()), draftPath(name)})
        StoredFiles::removeQuietly(path);
}

QString HeldDisks::draftPath(const QString& name) const {
    return QDir(folder_).filePath(name + QStringLiteral(".label"));
}

void HeldDisks::writeDraft(const QString& name, const Bytes& draft) const {
    try {
        PrivateFiles::write(draftPath(name), bytes(draft));
    } catch (const AppError& error) {
        throw unsaved(QStringLiteral("The label editor's draft"), error.sentence());
    }
}

void HeldDisks::saveOrder(const std::vector<HeldDisk>& disks) const {
    QByteArray text;
    text.reserve(qsizetype(disks.size()) * 65);
    for (const HeldDisk& held : disks) text += held.id().toLatin1() + '\n';
    // A start finds the order it left, mostly: rewriting it then would only wear the disk, and
    // in a folder that cannot be written would fail at every start.
    if (StoredFiles::read(orderFile_, orderFileLimit) == text) return;
    try {
        PrivateFiles::write(orderFile_, text);
    } catch (const AppError& error) {
        throw unsaved(QStringLiteral("The order of your disks"), error.sentence());
    }
}

} // namespace vantrelle

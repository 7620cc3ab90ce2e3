#include "app/Window/DiskPanel/History/HistoryLines.h"

#include <QStringList>

namespace vantrelle {

QString KeyNames::title(const PublicKey& key) const {
    return named(key, QStringLiteral("You"));
}

QString KeyNames::inLine(const PublicKey& key) const {
    return named(key, QStringLiteral("you"));
}

QString KeyNames::named(const PublicKey& key, const QString& self) const {
    if (own && *own == key) return self;
    if (person) {
        if (const std::optional<Person> found = person(key)) return found->name;
    }
    return QString::fromStdString(key.shortForm());
}

QString historyLine(const std::vector<CustodyEntry>& custody, std::int64_t labelSetBy,
                    std::size_t position, const KeyNames& names) {
    const CustodyEntry& entry = custody.at(position);
    const CustodyEntry* next = position + 1 < custody.size() ? &custody[position + 1] : nullptr;

    QStringList phrases;
    phrases << (entry.receivedFrom
                    ? QStringLiteral("Got it from ") + names.inLine(*entry.receivedFrom)
                    : QStringLiteral("Made it"));
    // The next entry's flags describe the hop by which this holder handed the disk on.
    if (next && next->senderChangedContents.value_or(false))
        phrases << QStringLiteral("changed what was on it");
    // The label index covers the current holder, whose change no hop records yet. The maker's
    // row never says it: its next hop carries no label flag, and the index test starts at 1.
    const bool changedLabel = (next && next->senderChangedLabel.value_or(false)) ||
                              (position > 0 && labelSetBy == static_cast<std::int64_t>(position));
    if (changedLabel) phrases << QStringLiteral("changed the label");
    phrases << (next ? QStringLiteral("gave it to ") + names.inLine(next->holder)
                     : QStringLiteral("has it now"));
    return phrases.join(QStringLiteral(", "));
}

std::vector<HistoryRow> historyRows(const Disk& disk, const KeyNames& names) {
    const std::vector<CustodyEntry> custody = disk.custody();
    const std::int64_t labelSetBy = disk.labelSetByCustodyIndex();
    std::vector<HistoryRow> rows;
    rows.reserve(custody.size());
    for (std::size_t i = 0; i < custody.size(); ++i)
        rows.push_back({names.title(custody[i].holder), custody[i].since,
                        historyLine(custody, labelSetBy, i, names)});
    return rows;
}

} // namespace vantrelle

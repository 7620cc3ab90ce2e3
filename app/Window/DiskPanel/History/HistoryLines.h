#pragma once

// What the history sheet says about each holder of a disk: a title naming the holder and one
// line on what they did with it. Plain functions of the custody list and the names known to
// the user, so the wording is testable without a window.

#include "app/Library/Person.h"
#include "core/Disk.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace vantrelle {

// How keys are named to the user: "You" for the user's own key, else the first contact
// holding the key, else the key's short form.
struct KeyNames {
    // The user's public key; without one, the user's rows are named like anyone else's.
    std::optional<PublicKey> own;
    // The first person in the contact book holding a key, or none.
    std::function<std::optional<Person>(const PublicKey&)> person;

    // For a row's title: "You" for the user's own key.
    QString title(const PublicKey& key) const;
    // Inside a row's line: "you" for the user's own key.
    QString inLine(const PublicKey& key) const;

  private:
    QString named(const PublicKey& key, const QString& self) const;
};

// The line of the row at `position` of `custody`: who the holder got the disk from (or that
// they made it), what they changed, and who they gave it to (or that they have it now).
// `labelSetBy` is the disk's labelSetByCustodyIndex(), which places a label set by the
// current holder that no hop records yet.
QString historyLine(const std::vector<CustodyEntry>& custody, std::int64_t labelSetBy,
                    std::size_t position, const KeyNames& names);

struct HistoryRow {
    QString title;
    std::int64_t since = 0;
    QString line;
};

// One row per custody entry, in custody order: the maker first, the current holder last.
std::vector<HistoryRow> historyRows(const Disk& disk, const KeyNames& names);

} // namespace vantrelle

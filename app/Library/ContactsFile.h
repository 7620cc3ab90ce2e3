#pragma once

// The contacts file: the keys the user named without putting them on a card. UTF-8 text, one
// entry a line: the name, a tab, the key text, a line feed. The file is kept sorted by name,
// and reading sorts again, so a file edited by hand in any order reads the same. Like every
// file of the application it is private (0600, in a 0700 folder) and replaced atomically.
//
// Reading forgives: a missing or unreadable file is empty, and lines without a name and a key
// are skipped. A change rewrites the file from the entries reading accepted, so skipped lines
// disappear then; but a file that exists and cannot be read is never replaced by a change.

#include "core/PublicKey.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QCollator>
#include <QString>

#include <algorithm>
#include <vector>

namespace vantrelle::ContactsFile {

struct Entry {
    QString name;
    PublicKey key;
};

// The largest contacts file read: far beyond any address book (some 200,000 entries).
inline constexpr qint64 maximumBytes = qint64(16) << 20;

// Names in the order the user reads them: ignoring letter case, under the user's locale.
class NameOrder {
  public:
    NameOrder();
    bool operator()(const QString& a, const QString& b) const {
        return collator_.compare(a, b) < 0;
    }

  private:
    QCollator collator_;
};

// Sorts by name, keeping the order of names that compare equal.
template <typename Item, typename NameOf> void sortByName(std::vector<Item>& items, NameOf nameOf) {
    NameOrder before;
    std::stable_sort(items.begin(), items.end(),
                     [&](const Item& a, const Item& b) { return before(nameOf(a), nameOf(b)); });
}

// The entries of a file's bytes, sorted; none when the bytes are not UTF-8. Lines end at LF,
// VT, FF, CR, CR LF, NEL, LS or PS. Tabs at the start of a line are skipped; the name runs to
// the next tab, untrimmed, and the key text is everything after it. A line without a name
// and a tab, or whose key text does not read as a key, is skipped.
std::vector<Entry> parse(QByteArrayView bytes);

// The entries of the file at `path`; none when it cannot be read for any reason.
std::vector<Entry> read(const QString& path);

// The file's bytes for `entries`, in their order.
QByteArray format(const std::vector<Entry>& entries);

// `text` without spaces and tabs at either end; line breaks stay.
QString trimSpacesAndTabs(const QString& text);

// Stores `key` under `name` (trimmed of spaces and tabs): every entry with that name in any
// letter case goes, the new one comes in. Creates the file's folder, private, when missing.
// Throws `AppError`: for a name holding a tab or a line break (it would forge lines of the
// file), for a file that exists but cannot be read, and for every failure of the file system
// (a failed write says "The contacts file could not be saved: " before the system's words).
// The file is then unchanged.
void store(const QString& path, const PublicKey& key, const QString& name);

// Drops every entry named exactly `name` (letter case counts), whatever its key. Does not
// create the folder. Throws `AppError` like `store`.
void remove(const QString& path, const QString& name);

} // namespace vantrelle::ContactsFile

#pragma once

// One key with a name: a key found on a contact card, or an entry of the contacts file. Views
// name a key after the first person holding it.

#include "core/PublicKey.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace vantrelle {

struct Person {
    // For a key on a card, the card's id; for a file entry, "name:" and the name. Not unique:
    // a card with two keys gives two people with its id, and so do two file lines that share
    // a name.
    QString id;
    // The card's display name, or the name in the file. May be empty.
    QString name;
    // The card's e-mail addresses, in the card's order; none for a file entry.
    QStringList emails;
    PublicKey key;
    bool onCard = false;

    bool operator==(const Person&) const = default;
};

size_t qHash(const Person& person, size_t seed = 0) noexcept;

} // namespace vantrelle

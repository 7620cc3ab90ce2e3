#pragma once

// A contact card a key can be put on, as the contacts panel lists it.

#include <QString>
#include <QStringList>

namespace vantrelle {

struct Card {
    QString id;
    // The card's display name, never empty: cards without one are not listed.
    QString name;
    QStringList emails;

    bool operator==(const Card&) const = default;
};

size_t qHash(const Card& card, size_t seed = 0) noexcept;

} // namespace vantrelle

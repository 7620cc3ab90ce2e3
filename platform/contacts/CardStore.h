#pragma once

// The user's contact cards, as far as an application that keeps labelled web addresses on
// them needs them: whether it may use the cards at all, every card with its names, e-mail
// addresses and URL entries, and three changes: a labelled URL entry added to a card, URL
// entries taken off a card, and a new card. The interface lets tests stand a fake in for the
// desktop's address book.
//
// The store is used from one thread. Only `enumerate` works in the background, on data of
// its own, so it may run while the store is used or after the store is gone.

#include "platform/contacts/ContactsError.h"

#include <QFuture>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

namespace vantrelle {

// One card as read.
struct ContactCard {
    // Names the card to `card`, `addUrl` and `removeUrls`, as long as the card exists.
    QString id;
    // The card's formatted full name, and its organisation; either may be empty.
    QString fullName;
    QString organization;
    // The values of the card's e-mail addresses and of its URL entries, in the card's order,
    // labels dropped.
    QStringList emails;
    QStringList urls;

    bool operator==(const ContactCard&) const = default;
};

// What a new card holds: its name in two parts, an optional e-mail address with the home
// label, and one labelled URL entry.
struct NewContactCard {
    QString givenName;
    QString familyName;
    QString homeEmail; // none when empty
    QString urlLabel;
    QString url;
};

class CardStore {
  public:
    // Whether the application may read and change the cards. `notDetermined` until the user
    // has been asked; `restricted` when nobody may grant it.
    enum class Status { notDetermined, restricted, denied, authorised };
    // `stored`: the store's own order, the cheapest. `byName`: the order the user reads
    // names in, for lists the user picks a card from.
    enum class Order { stored, byName };

    virtual ~CardStore() = default;

    // Answers at once and never asks the user.
    virtual Status status() const = 0;
    // Asks for access where the desktop asks, and answers whether it is granted now.
    // Never throws.
    virtual bool requestAccess() = 0;
    // Every card, read in the background. Cards that cannot be read are left out; a failure
    // ends the list early but is not reported. Without access the list is empty.
    virtual QFuture<QList<ContactCard>> enumerate(Order order) const = 0;
    // The card with `id`. Throws `ContactsError` when it is missing, cannot be read, or access
    // is refused.
    virtual ContactCard card(const QString& id) const = 0;
    // Puts one more URL entry, with its label, on the card, after the entries it has.
    // Throws `ContactsError`; the card is then unchanged.
    virtual void addUrl(const QString& id, const QString& label, const QString& url) = 0;
    // Takes every URL entry whose value `matches` off the card, and saves the card even when
    // none matched. Throws `ContactsError`; the card is then unchanged.
    virtual void removeUrls(const QString& id,
                            const std::function<bool(const QString& url)>& matches) = 0;
    // Makes a new card and answers its id. Throws `ContactsError`.
    virtual QString create(const NewContactCard& card) = 0;
};

} // namespace vantrelle

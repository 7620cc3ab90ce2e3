#pragma once

// The people the user exchanges disks with: their keys, each under a name, merged from the
// user's contact cards (a URL entry holding the key text, labelled "Vantrelle") and from the
// contacts file (keys named without a card). With an identity folder the book keeps every key
// in that folder's contacts file and never touches the cards.
//
// The book lives on the main thread. `people` and `status` are observed: each has a change
// signal, sent only when the value really changes. Nothing is loaded at construction;
// `people` stays empty until the first `reload()`.
//
// The operations that take time return a QFuture that finishes on the main thread, never
// blocking it: reading the cards runs in the background. The four operations that change
// stored keys finish after their own reload, so `people` shows the change by then; when one
// fails, its future carries an `AppError` with the sentence to show (`onFailed`), nothing was
// changed and no reload follows.

#include "app/Library/Card.h"
#include "app/Library/Person.h"
#include "platform/contacts/CardStore.h"

#include <QFuture>
#include <QList>
#include <QObject>
#include <QPromise>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

namespace vantrelle {

class ContactBook : public QObject {
    Q_OBJECT
    Q_PROPERTY(QList<vantrelle::Person> people READ people NOTIFY peopleChanged)
    Q_PROPERTY(vantrelle::CardStore::Status status READ status NOTIFY statusChanged)
    Q_PROPERTY(bool usesCards READ usesCards CONSTANT)

  public:
    using Status = CardStore::Status;

    // The book of this process: with an identity folder, its file "contacts" alone; else the
    // cards of the vCard folder and the file ~/.vantrelle/contacts.
    explicit ContactBook(QObject* parent = nullptr);
    // A book over the given cards and contacts file; `usesCards` false leaves the cards alone.
    ContactBook(std::unique_ptr<CardStore> store, QString file, bool usesCards,
                QObject* parent = nullptr);
    ~ContactBook() override;

    // Sorted by name, ignoring letter case, under the user's locale; among equal names card
    // people come before file people. The same key may stand more than once.
    const QList<Person>& people() const { return people_; }
    // Access to the cards, as last read: at construction, `reload()` and `requestAccess()`.
    Status status() const { return status_; }
    bool usesCards() const { return usesCards_; }

    // Reads the file and, with access, every card again, and replaces `people`. When reloads
    // overlap, only the one started last sets `people`, and every earlier one finishes with
    // it. Never fails.
    QFuture<void> reload();
    // Asks for access to the cards (unless the book leaves them alone), then reloads.
    QFuture<void> requestAccess();
    // The first person in `people` holding `key`.
    std::optional<Person> person(const PublicKey& key) const;
    // The cards a key can be put on, in the order the user reads names; empty without access
    // or cards. Never fails.
    QFuture<QList<Card>> cards();

    // Stores `key` under `name` in the contacts file, in place of every entry with that name
    // in any letter case. Spaces and tabs around the name are dropped; a name with a tab or a
    // line break inside is refused.
    QFuture<void> name(const PublicKey& key, const QString& name);
    // Puts `key` on the card with id `cardId`, unless a URL entry of the card holds its key
    // text already (in any letter case; then nothing is saved and nothing reloaded).
    QFuture<void> add(const PublicKey& key, const QString& cardId);
    // Makes a new card with the name (its first word the given name, the rest the family
    // name), the e-mail address when not empty, and the key.
    QFuture<void> create(const QString& name, const QString& email, const PublicKey& key);
    // Takes the person's key off its card (every entry holding it), or drops every entry of
    // the file with the person's name, letter case counting.
    QFuture<void> remove(const Person& person);

    // Removes what an interrupted save of the contacts file left beside it. Only for the
    // process that may write the file.
    void removeLeftovers() const;

  Q_SIGNALS:
    void peopleChanged();
    void statusChanged();

  private:
    static QString displayName(const ContactCard& card);
    void setPeople(QList<Person> people);
    void setStatus(Status status);
    void finishReload(quint64 reload, std::vector<Person> found);
    // Runs a change of stored keys: `change` answers whether anything was saved; a failure
    // becomes the future's error.
    template <typename Change> QFuture<void> changing(Change change);
    void refuseWithoutCards() const;

    std::unique_ptr<CardStore> store_;
    QString file_;
    bool usesCards_;
    QList<Person> people_;
    Status status_;
    // The number of the reload started last, and the futures of those not yet finished.
    quint64 reloads_ = 0;
    std::vector<std::shared_ptr<QPromise<void>>> waiting_;
};

} // namespace vantrelle

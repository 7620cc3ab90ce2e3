#include "app/Library/ContactBook.h"
#include "app/Library/AppError.h"
#include "app/Library/ContactsFile.h"
#include "app/Library/Identity.h"
#include "app/Library/StoredFiles.h"
#include "core/DiskError.h"
#include "core/Format.h"
#include "platform/contacts/VCardFolder.h"

#include <QDir>

namespace vantrelle {

namespace {

// The label a key's URL entry gets; reading does not look at labels.
const QString keyLabel = QStringLiteral("Vantrelle");

QString defaultFile() {
    const std::optional<QString>& home = Identity::home();
    if (home) return QDir(*home).filePath(QStringLiteral("contacts"));
    return QDir::home().filePath(QStringLiteral(".vantrelle/contacts"));
}

std::optional<PublicKey> keyFrom(const QString& text) {
    try {
        return PublicKey::fromText(text.toUtf8().toStdString());
    } catch (const VantrelleError&) {
        return std::nullopt;
    }
}

// A URL entry holds a key when its value, without spaces and tabs around it, begins with the
// key prefix in any letter case and reads as a key.
std::optional<PublicKey> keyOnCard(const QString& url) {
    QString value = ContactsFile::trimSpacesAndTabs(url);
    const QString prefix = QString::fromUtf8(Format::publicKeyPrefix);
    if (!value.startsWith(prefix, Qt::CaseInsensitive)) return std::nullopt;
    return keyFrom(value);
}

QFuture<void> failed(std::exception_ptr error) {
    QPromise<void> promise;
    promise.start();
    promise.setException(std::move(error));
    promise.finish();
    return promise.future();
}

} // namespace

ContactBook::ContactBook(QObject* parent)
    : ContactBook(std::make_unique<VCardFolder>(VCardFolder::defaultRoot()), defaultFile(),
                  !Identity::home().has_value(), parent) {}

ContactBook::ContactBook(std::unique_ptr<CardStore> store, QString file, bool usesCards,
                         QObject* parent)
    : QObject(parent), store_(std::move(store)), file_(std::move(file)), usesCards_(usesCards),
      status_(store_->status()) {}

ContactBook::~ContactBook() = default;

QString ContactBook::displayName(const ContactCard& card) {
    return card.fullName.isEmpty() ? card.organization : card.fullName;
}

void ContactBook::setPeople(QList<Person> people) {
    if (people == people_) return;
    people_ = std::move(people);
    emit peopleChanged();
}

void ContactBook::setStatus(Status status) {
    if (status == status_) return;
    status_ = status;
    emit statusChanged();
}

QFuture<void> ContactBook::reload() {
    auto done = std::make_shared<QPromise<void>>();
    done->start();
    waiting_.push_back(done);
    const quint64 reload = ++reloads_;

    std::vector<Person> filePeople;
    for (ContactsFile::Entry& entry : ContactsFile::read(file_))
        filePeople.push_back(
            {QStringLiteral("name:") + entry.name, entry.name, {}, entry.key, false});
    setStatus(store_->status());
    if (!usesCards_ || status_ != Status::authorised) {
        finishReload(reload, std::move(filePeople));
    } else {
        store_->enumerate(CardStore::Order::stored)
            .then(this,
                  [this, reload, filePeople](const QList<ContactCard>& cards) {
                      std::vector<Person> found;
                      for (const ContactCard& card : cards)
                          for (const QString& url : card.urls)
                              if (std::optional<PublicKey> key = keyOnCard(url))
                                  found.push_back(
                                      {card.id, displayName(card), card.emails, *key, true});
                      // Card people first, so that the stable sort puts them before file
                      // people of the same name.
                      found.insert(found.end(), filePeople.begin(), filePeople.end());
                      finishReload(reload, std::move(found));
                  })
            // Cards that could not be read are left out, as a card the reading skips is: the
            // reload and every change waiting on it still finish.
            .onFailed(this, [this, reload, filePeople] { finishReload(reload, filePeople); });
    }
    return done->future();
}

// Reloads may overlap: one started before a change can finish after the change's own reload
// and would bring back what the change removed. Only the reload started last sets `people`;
// the ones before it finish when it does, so none of their callers sees an older list.
void ContactBook::finishReload(quint64 reload, std::vector<Person> found) {
    if (reload != reloads_) return;
    ContactsFile::sortByName(found,
                             [](const Person& person) -> const QString& { return person.name; });
    // Taken before observers hear of the change: a reload one of them starts is not done yet.
    std::vector<std::shared_ptr<QPromise<void>>> done = std::exchange(waiting_, {});
    setPeople(QList<Person>(found.begin(), found.end()));
    for (const std::shared_ptr<QPromise<void>>& promise : done) promise->finish();
}

QFuture<void> ContactBook::requestAccess() {
    if (usesCards_) {
        store_->requestAccess();
        setStatus(store_->status());
    }
    return reload();
}

std::optional<Person> ContactBook::person(const PublicKey& key) const {
    for (const Person& person : people_)
        if (person.key == key) return person;
    return std::nullopt;
}

QFuture<QList<Card>> ContactBook::cards() {
    if (!usesCards_ || status_ != Status::authorised)
        return QtFuture::makeReadyFuture(QList<Card>());
    return store_->enumerate(CardStore::Order::byName)
        .then([](const QList<ContactCard>& found) {
            QList<Card> cards;
            for (const ContactCard& card : found) {
                QString name = displayName(card);
                if (!name.isEmpty()) cards.append({card.id, name, card.emails});
            }
            return cards;
        })
        .onFailed([] { return QList<Card>(); });
}

template <typename Change> QFuture<void> ContactBook::changing(Change change) {
    try {
        if (!change()) return QtFuture::makeReadyFuture();
    } catch (const ContactsError& error) {
        return failed(std::make_exception_ptr(AppError(error.sentence())));
    } catch (...) {
        return failed(std::current_exception());
    }
    return reload();
}

void ContactBook::removeLeftovers() const {
    StoredFiles::removeTemporariesOf(file_);
}

// An identity keeps its own keys in its own file; the user's cards belong to no identity.
void ContactBook::refuseWithoutCards() const {
    if (!usesCards_)
        throw AppError(QStringLiteral("This identity keeps its keys in its own contacts file, "
                                      "not on contact cards."));
}

QFuture<void> ContactBook::name(const PublicKey& key, const QString& name) {
    return changing([&] {
        ContactsFile::store(file_, key, name);
        return true;
    });
}

QFuture<void> ContactBook::add(const PublicKey& key, const QString& cardId) {
    return changing([&] {
        refuseWithoutCards();
        const QString text = QString::fromStdString(key.text());
        for (const QString& url : store_->card(cardId).urls)
            if (url.toLower() == text) return false;
        store_->addUrl(cardId, keyLabel, text);
        return true;
    });
}

QFuture<void> ContactBook::create(const QString& name, const QString& email, const PublicKey& key) {
    return changing([&] {
        refuseWithoutCards();
        // The first word is the given name, everything after the space that ends it the
        // family name; a name of nothing but spaces is the given name as it is.
        NewContactCard card{name, {}, email, keyLabel, QString::fromStdString(key.text())};
        qsizetype first = 0;
        while (first < name.size() && name[first] == u' ') ++first;
        if (first < name.size()) {
            qsizetype space = name.indexOf(u' ', first);
            card.givenName = name.sliced(first, (space < 0 ? name.size() : space) - first);
            if (space >= 0) card.familyName = name.sliced(space + 1);
        }
        store_->create(card);
        return true;
    });
}

QFuture<void> ContactBook::remove(const Person& person) {
    return changing([&] {
        if (!person.onCard) {
            ContactsFile::remove(file_, person.name);
            return true;
        }
        refuseWithoutCards();
        // Every entry holding the key goes, whatever its label or letter case; entries that
        // do not read as keys stay.
        store_->removeUrls(person.id, [&](const QString& url) {
            return keyFrom(ContactsFile::trimSpacesAndTabs(url)) == person.key;
        });
        return true;
    });
}

} // namespace vantrelle

/*
 * Answers the calls of a card store from a plain list in memory and counts them, so a test can set
 * up the outcome first and check the traffic afterwards. Reading the whole list goes through
 * enumerate, which picks an empty, failed, ready or held future from the public settings. Looking
 * up or changing one card goes through the private find, where a set refusal turns into a
 * ContactsError before anything changes.
 */
#pragma once

// A card store for tests: access, cards and saves under the test's control, and enumerations it
// can hold back and finish in any order.

#include "platform/contacts/CardStore.h"

#include <QPromise>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace vantrelle::test {

class FakeCardStore final : public CardStore {
  public:
    Status current = Status::authorised;
    bool grants = true;
    int requests = 0;
    mutable int enumerations = 0;
    int saves = 0;
    mutable std::optional<Order> lastOrder;
    QList<ContactCard> cards;
    std::optional<QString> refusal;
    std::vector<NewContactCard> created;
    // While set, enumerations wait until the test finishes them.
    bool hold = false;
    // While set, enumerations fail with it.
    std::exception_ptr readingFails;
    // Each entry pairs an unfinished promise with the cards as they were when enumerate was
    // called. Entries stay after release, so an index keeps naming the same enumeration.
    mutable std::vector<
        std::pair<std::shared_ptr<QPromise<QList<ContactCard>>>, QList<ContactCard>>>
        held;

    void release(size_t i) {
        auto& [promise, snapshot] = held.at(i);
        promise->addResult(snapshot);
        promise->finish();
    }

    Status status() const override { return current; }
    // A denied request leaves the status as it was.
    bool requestAccess() override {
        ++requests;
        if (grants) current = Status::authorised;
        return grants;
    }
    QFuture<QList<ContactCard>> enumerate(Order order) const override {
        ++enumerations;
        lastOrder = order;
        // Missing access wins over a set failure and over hold, and gives an empty list, not an
        // error.
        if (current != Status::authorised) return QtFuture::makeReadyFuture(QList<ContactCard>());
        if (readingFails) return QtFuture::makeExceptionalFuture<QList<ContactCard>>(readingFails);
        // The temporary copy makes the whole list one result; passing the member itself could
        // select Qt's overload that turns each element into a result.
        if (!hold) return QtFuture::makeReadyFuture(QList<ContactCard>(cards));
        auto promise = std::make_shared<QPromise<QList<ContactCard>>>();
        promise->start();
        held.emplace_back(promise, cards);
        return promise->future();
    }
    ContactCard card(const QString& id) const override {
        return const_cast<FakeCardStore*>(this)->find(id);
    }
    void addUrl(const QString& id, const QString& label, const QString& url) override {
        // A wrong label fails the test but does not stop the save.
        EXPECT_EQ(label, "Vantrelle");
        find(id).urls.append(url);
        ++saves;
    }
    void removeUrls(const QString& id,
                    const std::function<bool(const QString&)>& matches) override {
        find(id).urls.removeIf(matches);
        ++saves;
    }
    QString create(const NewContactCard& card) override {
        if (refusal) throw ContactsError(*refusal);
        created.push_back(card);
        // The card is already in the list here, so the first id is "new-1".
        QString id = QStringLiteral("new-%1").arg(created.size());
        cards.append({id,
                      (card.givenName + ' ' + card.familyName).trimmed(),
                      "",
                      card.homeEmail.isEmpty() ? QStringList() : QStringList{card.homeEmail},
                      {card.url}});
        ++saves;
        return id;
    }

  private:
    // The reference points into the list itself, so callers change the stored card.
    ContactCard& find(const QString& id) {
        if (refusal) throw ContactsError(*refusal);
        for (ContactCard& card : cards)
            if (card.id == id) return card;
        throw ContactsError("No such card.");
    }
};

} // namespace vantrelle::test

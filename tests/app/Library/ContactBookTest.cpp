// The contact book over a fake card store (access, cards and saves under the test's control,
// enumerations it can hold back and finish in any order) and a contacts file in a temporary
// folder; and once over a real vCard folder.

#include "app/Library/ContactBook.h"
#include "FakeCardStore.h"
#include "TestKeys.h"
#include "app/Library/AppError.h"
#include "platform/contacts/VCardFolder.h"
#include "support/QtPrinters.h"

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace vantrelle {

void PrintTo(const Person& person, std::ostream* out) {
    *out << '{' << person.id.toStdString() << ", " << person.name.toStdString() << ", "
         << person.key.shortForm() << (person.onCard ? ", card}" : ", file}");
}

namespace {

using test::keyNumber;

QString textOf(std::uint8_t n) {
    return test::keyText(n);
}

using test::FakeCardStore;

template <typename T> void waitFor(const QFuture<T>& future) {
    ASSERT_TRUE(QTest::qWaitFor([&] { return future.isFinished(); }, 10000));
}

QString failureOf(QFuture<void> future) {
    waitFor(future);
    try {
        future.waitForFinished();
    } catch (const AppError& error) {
        return error.sentence();
    }
    return "(no error)";
}

Person cardPerson(const QString& id, const QString& name, std::uint8_t key,
                  const QStringList& emails = {}) {
    return {id, name, emails, keyNumber(key), true};
}

Person filePerson(const QString& name, std::uint8_t key) {
    return {"name:" + name, name, {}, keyNumber(key), false};
}

class ContactBookTest : public ::testing::Test {
  protected:
    QTemporaryDir dir;
    QString file = dir.filePath("identity/contacts");
    FakeCardStore* fake = new FakeCardStore;
    std::unique_ptr<CardStore> owned{fake};
    QLocale saved;

    void SetUp() override { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }
    void TearDown() override { QLocale::setDefault(saved); }

    std::unique_ptr<ContactBook> book(bool usesCards = true) {
        return std::make_unique<ContactBook>(std::move(owned), file, usesCards);
    }
    void putFile(const QString& text) {
        QDir().mkpath(QFileInfo(file).path());
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(text.toUtf8());
    }
    QString fileText() {
        QFile in(file);
        EXPECT_TRUE(in.open(QIODevice::ReadOnly));
        return QString::fromUtf8(in.readAll());
    }
};

TEST_F(ContactBookTest, NobodyUntilTheFirstReloadAndNobodyWithoutFileOrAccess) {
    putFile("Ann\t" + textOf(1) + "\n");
    fake->cards = {{"c1", "Bob", "", {}, {textOf(2)}}};
    auto contacts = book();
    EXPECT_TRUE(contacts->people().isEmpty());
    EXPECT_EQ(fake->enumerations, 0);

    QFile::remove(file);
    fake->current = CardStore::Status::notDetermined;
    waitFor(contacts->reload());
    EXPECT_TRUE(contacts->people().isEmpty());
    EXPECT_FALSE(contacts->person(keyNumber(1)).has_value());
    EXPECT_EQ(contacts->status(), CardStore::Status::notDetermined);
    EXPECT_EQ(fake->enumerations, 0);
}

TEST_F(ContactBookTest, MergesCardAndFilePeopleByName) {
    putFile("ann\t" + textOf(1) + "\nZed\t" + textOf(2) + "\nbob\t" + textOf(3) + "\n");
    fake->cards = {
        // Keys in capitals or with spaces around are read; entries that are not keys are not.
        {"c1",
         "Ann",
         "Acme",
         {"ann@example.org", "ann@work.example"},
         {" \t" + textOf(3).toUpper(), "https://ann.example", textOf(9).left(30), "x" + textOf(8)}},
        // Without a full name the organisation names the card.
        {"c2", "", "Acme", {}, {textOf(4)}},
        // With neither, the card's keys still count, under an empty name, each a person.
        {"c3", "", "", {}, {textOf(5), textOf(6)}},
    };
    auto contacts = book();
    waitFor(contacts->reload());
    EXPECT_EQ(fake->lastOrder, CardStore::Order::stored);
    QList<Person> expected = {
        cardPerson("c3", "", 5),
        cardPerson("c3", "", 6),
        cardPerson("c2", "Acme", 4),
        // A card person comes before a file person of the same name in other letter case.
        cardPerson("c1", "Ann", 3, {"ann@example.org", "ann@work.example"}),
        filePerson("ann", 1),
        filePerson("bob", 3),
        filePerson("Zed", 2),
    };
    EXPECT_EQ(contacts->people(), expected);
    // The same key on a card and in the file: the one that sorts first names it.
    EXPECT_EQ(contacts->person(keyNumber(3)), expected[3]);
    EXPECT_EQ(contacts->person(keyNumber(2)), expected[6]);
    EXPECT_FALSE(contacts->person(keyNumber(7)).has_value());

    // Equal people hash alike; the key is part of the hash.
    EXPECT_EQ(qHash(expected[0]), qHash(cardPerson("c3", "", 5)));
    EXPECT_NE(qHash(expected[0]), qHash(expected[1]));
    EXPECT_EQ(contacts->property("people").value<QList<Person>>(), expected);
}

TEST_F(ContactBookTest, WithoutAccessOrWithAnIdentityOnlyTheFileCounts) {
    putFile("Ann\t" + textOf(1) + "\n");
    fake->cards = {{"c1", "Bob", "", {}, {textOf(2)}}};
    {
        fake->current = CardStore::Status::denied;
        auto contacts = book();
        waitFor(contacts->reload());
        EXPECT_EQ(contacts->people(), QList<Person>{filePerson("Ann", 1)});
        QFuture<QList<Card>> cards = contacts->cards();
        waitFor(cards);
        EXPECT_TRUE(cards.result().isEmpty());
        EXPECT_EQ(fake->enumerations, 0);
    }
    fake = new FakeCardStore;
    owned.reset(fake);
    fake->cards = {{"c1", "Bob", "", {}, {textOf(2)}}};
    auto identity = book(false);
    EXPECT_FALSE(identity->usesCards());
    waitFor(identity->requestAccess());
    waitFor(identity->reload());
    QFuture<QList<Card>> cards = identity->cards();
    waitFor(cards);
    EXPECT_TRUE(cards.result().isEmpty());
    EXPECT_EQ(identity->people(), QList<Person>{filePerson("Ann", 1)});
    EXPECT_EQ(fake->enumerations, 0);
    EXPECT_EQ(fake->requests, 0);
    // Nor are the cards changed on the identity's behalf.
    const QString refusal =
        "This identity keeps its keys in its own contacts file, not on contact cards.";
    EXPECT_EQ(failureOf(identity->add(keyNumber(3), "c1")), refusal);
    EXPECT_EQ(failureOf(identity->create("Carl", "", keyNumber(3))), refusal);
    EXPECT_EQ(failureOf(identity->remove(cardPerson("c1", "Bob", 2))), refusal);
    EXPECT_EQ(fake->saves, 0);
}

TEST_F(ContactBookTest, LosingAccessDropsCardPeopleAndChangesFail) {
    fake->cards = {{"c1", "Bob", "", {}, {textOf(2)}}};
    auto contacts = book();
    waitFor(contacts->reload());
    EXPECT_EQ(contacts->people().size(), 1);

    QSignalSpy statusChanges(contacts.get(), &ContactBook::statusChanged);
    fake->current = CardStore::Status::denied;
    fake->refusal = "The contacts folder /x cannot be read and written.";
    waitFor(contacts->reload());
    EXPECT_TRUE(contacts->people().isEmpty());
    EXPECT_EQ(contacts->status(), CardStore::Status::denied);
    EXPECT_EQ(statusChanges.size(), 1);
    EXPECT_EQ(failureOf(contacts->add(keyNumber(3), "c1")), *fake->refusal);
}

TEST_F(ContactBookTest, AccessIsAskedForThenEverythingReloads) {
    fake->current = CardStore::Status::notDetermined;
    fake->cards = {{"c1", "Bob", "", {}, {textOf(2)}}};
    auto contacts = book();
    EXPECT_EQ(contacts->status(), CardStore::Status::notDetermined);
    QSignalSpy statusChanges(contacts.get(), &ContactBook::statusChanged);
    waitFor(contacts->requestAccess());
    EXPECT_EQ(fake->requests, 1);
    EXPECT_EQ(contacts->status(), CardStore::Status::authorised);
    EXPECT_EQ(statusChanges.size(), 1);
    EXPECT_EQ(contacts->people(), QList<Person>{cardPerson("c1", "Bob", 2)});

    // A refusal is not an error; the status says it.
    fake->current = CardStore::Status::denied;
    fake->grants = false;
    waitFor(contacts->requestAccess());
    EXPECT_EQ(contacts->status(), CardStore::Status::denied);
    EXPECT_TRUE(contacts->people().isEmpty());
}

// Two reloads overlap: whichever enumeration ends last, `people` ends as the newer one read,
// and neither caller is told it has finished before `people` shows that. An enumeration the
// test finishes has been handled once the events it posted have been delivered, so each check
// below follows that, and never a pause that a slow machine might not fill.
TEST_F(ContactBookTest, OnlyTheNewestReloadSetsPeople) {
    for (bool newerFinishesFirst : {true, false}) {
        SCOPED_TRACE(newerFinishesFirst ? "newer first" : "older first");
        fake = new FakeCardStore;
        owned.reset(fake);
        fake->hold = true;
        fake->cards = {{"c1", "Old", "", {}, {textOf(1)}}};
        auto contacts = book();
        QSignalSpy changes(contacts.get(), &ContactBook::peopleChanged);

        QFuture<void> older = contacts->reload();
        fake->cards = {{"c1", "New", "", {}, {textOf(2)}}};
        QFuture<void> newer = contacts->reload();
        ASSERT_EQ(fake->held.size(), 2u);

        fake->release(newerFinishesFirst ? 1 : 0);
        QCoreApplication::sendPostedEvents();
        if (newerFinishesFirst) {
            waitFor(older);
            waitFor(newer);
        } else {
            EXPECT_FALSE(older.isFinished());
            EXPECT_TRUE(contacts->people().isEmpty());
        }
        fake->release(newerFinishesFirst ? 0 : 1);
        waitFor(older);
        waitFor(newer);
        QCoreApplication::sendPostedEvents();
        EXPECT_EQ(contacts->people(), QList<Person>{cardPerson("c1", "New", 2)});
        EXPECT_EQ(changes.size(), 1);
    }
}

// An observer that reloads when the list changes gets a reload of its own, which finishes
// only once its own reading has.
TEST_F(ContactBookTest, AReloadStartedByAnObserverFinishesOnItsOwn) {
    fake->hold = true;
    fake->cards = {{"c1", "Bob", "", {}, {textOf(2)}}};
    auto contacts = book();
    std::optional<QFuture<void>> nested;
    QObject::connect(contacts.get(), &ContactBook::peopleChanged, contacts.get(), [&] {
        if (!nested) nested = contacts->reload();
    });
    QFuture<void> first = contacts->reload();
    fake->release(0);
    waitFor(first);
    ASSERT_TRUE(nested.has_value());
    QCoreApplication::sendPostedEvents();
    EXPECT_FALSE(nested->isFinished());
    fake->release(1);
    waitFor(*nested);
}

// The cards are read in the background; a book gone before the reading ends is not touched.
TEST_F(ContactBookTest, ABookGoneBeforeItsReadingEndsIsLeftAlone) {
    fake->hold = true;
    auto contacts = book();
    QFuture<void> reload = contacts->reload();
    auto held = fake->held;
    contacts.reset();
    held.at(0).first->addResult(QList<ContactCard>{{"c1", "Bob", "", {}, {textOf(2)}}});
    held.at(0).first->finish();
    QCoreApplication::sendPostedEvents();
    EXPECT_TRUE(reload.isCanceled());
}

// Reading the cards fails with something other than a contacts error: the cards read count as
// none, and every operation still finishes, the changes after their own reload.
TEST_F(ContactBookTest, CardsThatCannotBeReadLeaveNoOperationWaiting) {
    putFile("Ann\t" + textOf(1) + "\n");
    fake->cards = {{"c1", "Bob", "", {}, {textOf(2)}}};
    fake->readingFails = std::make_exception_ptr(std::runtime_error("Input/output error"));
    auto contacts = book();
    const std::pair<const char*, std::function<QFuture<void>()>> operations[] = {
        {"reload", [&] { return contacts->reload(); }},
        {"requestAccess", [&] { return contacts->requestAccess(); }},
        {"name", [&] { return contacts->name(keyNumber(3), "Cy"); }},
        {"add", [&] { return contacts->add(keyNumber(4), "c1"); }},
        {"create", [&] { return contacts->create("Di Ng", "", keyNumber(5)); }},
        {"remove", [&] { return contacts->remove(filePerson("Cy", 3)); }},
    };
    for (const auto& [name, operation] : operations) {
        SCOPED_TRACE(name);
        QFuture<void> done = operation();
        waitFor(done);
        ASSERT_TRUE(done.isFinished());
        EXPECT_EQ(failureOf(done), "(no error)");
        ASSERT_FALSE(contacts->people().isEmpty());
        EXPECT_EQ(contacts->people().front(), filePerson("Ann", 1));
    }
    EXPECT_EQ(fake->saves, 2);
    QFuture<QList<Card>> cards = contacts->cards();
    waitFor(cards);
    ASSERT_TRUE(cards.isFinished());
    EXPECT_EQ(cards.result(), QList<Card>());
}

TEST_F(ContactBookTest, NotifiesOnlyRealChanges) {
    putFile("Ann\t" + textOf(1) + "\n");
    auto contacts = book();
    QSignalSpy people(contacts.get(), &ContactBook::peopleChanged);
    QSignalSpy status(contacts.get(), &ContactBook::statusChanged);
    waitFor(contacts->reload());
    waitFor(contacts->reload());
    EXPECT_EQ(people.size(), 1);
    EXPECT_EQ(status.size(), 0);

    // A change of one field of one person is a change of `people`.
    putFile("Ann\t" + textOf(2) + "\n");
    waitFor(contacts->reload());
    EXPECT_EQ(people.size(), 2);
    fake->current = CardStore::Status::restricted;
    waitFor(contacts->reload());
    waitFor(contacts->reload());
    EXPECT_EQ(status.size(), 1);
    EXPECT_EQ(people.size(), 2);
}

TEST_F(ContactBookTest, AddingAKeyToACard) {
    fake->cards = {{"caps", "Caps", "", {}, {textOf(1).toUpper()}},
                   {"spaced", "Spaced", "", {}, {" " + textOf(1)}}};
    auto contacts = book();
    waitFor(contacts->reload());
    const int reads = fake->enumerations;

    // The key is there already in other letter case: nothing is saved or reloaded.
    QFuture<void> same = contacts->add(keyNumber(1), "caps");
    EXPECT_TRUE(same.isFinished());
    EXPECT_EQ(fake->saves, 0);
    EXPECT_EQ(fake->enumerations, reads);

    // With spaces around, the stored value is not the key text: a second entry comes.
    EXPECT_EQ(failureOf(contacts->add(keyNumber(1), "spaced")), "(no error)");
    EXPECT_EQ(fake->cards[1].urls, QStringList({" " + textOf(1), textOf(1)}));
    EXPECT_EQ(fake->enumerations, reads + 1);
    EXPECT_EQ(contacts->people().size(), 3);

    // The store's error is the failure, unchanged; nothing reloads.
    EXPECT_EQ(failureOf(contacts->add(keyNumber(2), "gone")), "No such card.");
    EXPECT_EQ(fake->enumerations, reads + 1);
}

TEST_F(ContactBookTest, CreatingACardSplitsTheName) {
    struct Case {
        QString name;
        QString given;
        QString family;
    };
    const Case cases[] = {
        {"Ann Marie Lee", "Ann", "Marie Lee"},
        {"Ann", "Ann", ""},
        {"  Ann  Lee ", "Ann", " Lee "},
        {"", "", ""},
        {"   ", "   ", ""},
    };
    auto contacts = book();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        EXPECT_EQ(failureOf(contacts->create(c.name, "", keyNumber(1))), "(no error)");
        const NewContactCard& made = fake->created.back();
        EXPECT_EQ(made.givenName, c.given);
        EXPECT_EQ(made.familyName, c.family);
        EXPECT_EQ(made.homeEmail, "");
        EXPECT_EQ(made.urlLabel, "Vantrelle");
        EXPECT_EQ(made.url, textOf(1));
    }
    EXPECT_EQ(failureOf(contacts->create("Bea Fox", "bea@example.org", keyNumber(2))),
              "(no error)");
    EXPECT_EQ(fake->created.back().homeEmail, "bea@example.org");
    EXPECT_EQ(contacts->person(keyNumber(2)),
              cardPerson("new-6", "Bea Fox", 2, {"bea@example.org"}));

    fake->refusal = "Refused.";
    EXPECT_EQ(failureOf(contacts->create("Carl", "", keyNumber(3))), "Refused.");
}

TEST_F(ContactBookTest, RemovingAKeyFromACardOrTheFile) {
    putFile("Ann\t" + textOf(1) + "\nann\t" + textOf(2) + "\n");
    fake->cards = {{"c1",
                    "Bob",
                    "",
                    {},
                    {textOf(3), "https://bob.example", " " + textOf(3).toUpper() + "\t", textOf(4),
                     "wembix:not-a-key"}}};
    auto contacts = book();
    waitFor(contacts->reload());
    ASSERT_EQ(contacts->people().size(), 5);

    // Every entry holding that person's key goes; the card's other key stays.
    EXPECT_EQ(failureOf(contacts->remove(cardPerson("c1", "Bob", 3))), "(no error)");
    EXPECT_EQ(fake->cards[0].urls,
              QStringList({"https://bob.example", textOf(4), "wembix:not-a-key"}));
    EXPECT_EQ(contacts->people(), QList<Person>({filePerson("Ann", 1), filePerson("ann", 2),
                                                 cardPerson("c1", "Bob", 4)}));
    // The card is saved even when no entry matched.
    EXPECT_EQ(failureOf(contacts->remove(cardPerson("c1", "Bob", 3))), "(no error)");
    EXPECT_EQ(fake->saves, 2);

    // A file person goes by the exact name.
    EXPECT_EQ(failureOf(contacts->remove(filePerson("ann", 2))), "(no error)");
    EXPECT_EQ(fileText(), "Ann\t" + textOf(1) + "\n");
    EXPECT_EQ(contacts->people(),
              QList<Person>({filePerson("Ann", 1), cardPerson("c1", "Bob", 4)}));
}

TEST_F(ContactBookTest, NamingAKeyStoresItInTheFile) {
    auto contacts = book();
    EXPECT_EQ(failureOf(contacts->name(keyNumber(1), "  Ann\t")), "(no error)");
    EXPECT_EQ(contacts->people(), QList<Person>{filePerson("Ann", 1)});
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(file).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(QFile::encodeName(QFileInfo(file).path()).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);

    // A refused name changes nothing and reloads nothing.
    QSignalSpy changes(contacts.get(), &ContactBook::peopleChanged);
    const int reads = fake->enumerations;
    EXPECT_EQ(failureOf(contacts->name(keyNumber(2), "Bob\nZed\t" + textOf(3))),
              "A name cannot contain a tab or a line break.");
    EXPECT_EQ(fileText(), "Ann\t" + textOf(1) + "\n");
    EXPECT_EQ(fake->enumerations, reads);
    EXPECT_EQ(changes.size(), 0);
}

// The real vCard folder, from access to a key put on a card and taken off again.
TEST(ContactBookOnVCardsTest, AddReloadRemove) {
    QTemporaryDir dir;
    const QString root = dir.filePath("contacts");
    const QByteArray card = "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Ann Lee\r\n"
                            "EMAIL;TYPE=HOME:ann@example.org\r\nEND:VCARD\r\n";
    ContactBook contacts(std::make_unique<VCardFolder>(root), dir.filePath("file"), true);
    EXPECT_EQ(contacts.status(), CardStore::Status::notDetermined);
    waitFor(contacts.requestAccess());
    EXPECT_EQ(contacts.status(), CardStore::Status::authorised);
    {
        QFile out(QDir(root).filePath("ann.vcf"));
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(card);
    }
    QFuture<QList<Card>> cards = contacts.cards();
    waitFor(cards);
    EXPECT_EQ(cards.result(), QList<Card>({{"ann.vcf", "Ann Lee", {"ann@example.org"}}}));

    EXPECT_EQ(failureOf(contacts.add(keyNumber(1), "ann.vcf")), "(no error)");
    ASSERT_EQ(contacts.people(),
              QList<Person>{cardPerson("ann.vcf", "Ann Lee", 1, {"ann@example.org"})});
    EXPECT_EQ(failureOf(contacts.remove(contacts.people().first())), "(no error)");
    EXPECT_TRUE(contacts.people().isEmpty());
    QFile in(QDir(root).filePath("ann.vcf"));
    ASSERT_TRUE(in.open(QIODevice::ReadOnly));
    EXPECT_EQ(in.readAll(), card);
}

} // namespace
} // namespace vantrelle

// The fork sheet on a real Library: its texts and rows for forks at the first and a later hop,
// captions that follow the contacts, "Accept" adding the arrival as one more version, and
// "Refuse", Escape or closing dropping it.

#include "app/Window/Fork/ForkView.h"
#include "app/Window/Parties.h"

#include "app/Library/LibraryFixture.h"
#include "app/Window/Shared/DateText.h"

#include <QCoreApplication>
#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <functional>

namespace vantrelle::test {
namespace {

Disk handed(const Disk& disk, const KeyPair& from, const KeyPair& to, std::int64_t time) {
    return Disk::receive(disk.send(from, to.publicKey(), cheapSend(false, time)), to,
                         cheapVerify());
}

QString fromFriend(std::int64_t time) {
    return QStringLiteral("From Friend, ") + dateText(time);
}

class ForkViewTest : public LibraryFixture {
  protected:
    // The friend's disk, handed to me twice from the same point.
    const Disk minted = Disk::mint(friendKey(), std::nullopt, 1700000000);
    const Disk first = handed(minted, friendKey(), me(), 1700000100);
    const Disk second = handed(minted, friendKey(), me(), 1700086400);

    std::unique_ptr<Library> startAsMe(const std::vector<Disk>& held) {
        put(QStringLiteral("../key"), QByteArray::fromStdString(me().secretText()));
        putContacts({{"Friend", friendKey()}});
        putDisksInTurn(held);
        auto library = start();
        reload(*library);
        return library;
    }
    void putContacts(const std::vector<std::pair<const char*, KeyPair>>& people) {
        QByteArray text;
        for (const auto& [name, key] : people)
            text +=
                QByteArray(name) + '\t' + QByteArray::fromStdString(key.publicKey().text()) + '\n';
        put(QStringLiteral("../contacts"), text);
    }
    static void reload(Library& library) {
        QFuture<void> done = library.contacts()->reload();
        ASSERT_TRUE(QTest::qWaitFor([&] { return done.isFinished(); }));
        QCoreApplication::processEvents();
    }

    // The sheet's lines in layout order, top to bottom: its texts, and each version row as
    // its caption. Rows the sheet let go have left the layout already.
    static QStringList lines(const ForkView& sheet) {
        QStringList texts;
        collect(sheet.layout(), texts);
        return texts;
    }
    static void collect(const QLayout* layout, QStringList& texts) {
        for (int i = 0; i < layout->count(); ++i) {
            QLayoutItem* item = layout->itemAt(i);
            if (const QLayout* inner = item->layout()) collect(inner, texts);
            const QWidget* widget = item->widget();
            if (!widget) continue;
            if (const auto* label = qobject_cast<const QLabel*>(widget)) texts << label->text();
            if (const auto* caption = widget->findChild<QLabel*>(QStringLiteral("caption")))
                texts << caption->text();
        }
    }
    static void click(const ForkView& sheet, const char* name) {
        QTest::mouseClick(sheet.findChild<QPushButton*>(QString::fromLatin1(name)), Qt::LeftButton);
    }
};

TEST_F(ForkViewTest, AForkAtTheFirstHopShowsTheHeldVersionsThenTheArrival) {
    auto library = startAsMe({first});
    ForkView sheet(*library, {QUuid::createUuid(), second});
    EXPECT_EQ(lines(sheet),
              (QStringList{QStringLiteral("You already have one or more different versions of "
                                          "this disk:"),
                           fromFriend(1700000100), QStringLiteral("Accept this one or refuse it?"),
                           fromFriend(1700086400)}));
    EXPECT_EQ(sheet.width(), 480);
}

TEST_F(ForkViewTest, CaptionsNameTheLastSenderByContactOrShortKey) {
    // I passed the friend's disk on to a stranger, who handed it back to me twice.
    const Disk base =
        handed(handed(minted, friendKey(), me(), 1700000100), me(), stranger(), 1700000200);
    const Disk back = handed(base, stranger(), me(), 1700000300);
    const Disk again = handed(base, stranger(), me(), 1700000400);
    const Disk mine = Disk::mint(me());
    auto library = startAsMe({back, mine});
    ForkView sheet(*library, {QUuid::createUuid(), again});

    const QString shortKey = QString::fromStdString(stranger().publicKey().shortForm());
    EXPECT_EQ(sheet.caption(mine), QStringLiteral("Made by you"));
    EXPECT_EQ(sheet.caption(back),
              QStringLiteral("From ") + shortKey + QStringLiteral(", ") + dateText(1700000300));
    // The unrelated disk of mine is no version of this one.
    EXPECT_EQ(lines(sheet).mid(1, 3),
              (QStringList{sheet.caption(back), QStringLiteral("Accept this one or refuse it?"),
                           sheet.caption(again)}));

    // Once the stranger is among the contacts, the captions name them.
    putContacts({{"Friend", friendKey()}, {"Newcomer", stranger()}});
    reload(*library);
    EXPECT_EQ(lines(sheet)[1], QStringLiteral("From Newcomer, ") + dateText(1700000300));
}

TEST_F(ForkViewTest, SeveralHeldVersionsEachGetARowInCaddyOrder) {
    const Disk third = handed(minted, friendKey(), me(), 1700172800);
    // Stored oldest first: the newest is at the front of the caddy.
    auto library = startAsMe({first, second});
    ForkView sheet(*library, {QUuid::createUuid(), third});
    EXPECT_EQ(lines(sheet).mid(1), (QStringList{fromFriend(1700086400), fromFriend(1700000100),
                                                QStringLiteral("Accept this one or refuse it?"),
                                                fromFriend(1700172800)}));
}

TEST_F(ForkViewTest, AcceptAddsTheArrivalAsAnotherVersionAtTheFront) {
    auto library = startAsMe({first});
    const ForkedArrival fork{QUuid::createUuid(), second};
    library->setForked(fork);
    ForkView sheet(*library, fork);
    sheet.open();
    QTest::keyClick(&sheet, Qt::Key_Return);
    EXPECT_FALSE(sheet.isVisible());
    EXPECT_EQ(library->forked(), std::nullopt);
    EXPECT_EQ(namesOf(*library), (QStringList{HeldDisk::name(second), HeldDisk::name(first)}));
    EXPECT_EQ(library->arrived(), HeldDisk::name(second));
    EXPECT_TRUE(
        exists(QStringLiteral("disks/") + HeldDisk::name(second) + QStringLiteral(".wembix")));
}

TEST_F(ForkViewTest, AFailedAcceptShowsTheReasonAndDropsTheArrival) {
    auto library = startAsMe({first});
    const ForkedArrival fork{QUuid::createUuid(), second};
    library->setForked(fork);
    // Every write into the caddy's folder fails.
    ASSERT_TRUE(QDir(path(QStringLiteral("disks"))).removeRecursively());
    put(QStringLiteral("disks"), "not a folder");
    ForkView sheet(*library, fork);
    sheet.open();
    click(sheet, "accept");
    EXPECT_EQ(library->forked(), std::nullopt);
    ASSERT_TRUE(library->problem());
    EXPECT_FALSE(library->problem()->isEmpty());
    EXPECT_EQ(namesOf(*library), QStringList{HeldDisk::name(first)});
}

TEST_F(ForkViewTest, RefuseEscapeAndClosingDropTheArrivalAndKeepTheHeldVersion) {
    const std::vector<std::pair<const char*, std::function<void(ForkView&)>>> ways = {
        {"Refuse", [](ForkView& sheet) { click(sheet, "refuse"); }},
        {"Escape", [](ForkView& sheet) { QTest::keyClick(&sheet, Qt::Key_Escape); }},
        {"closing", [](ForkView& sheet) { sheet.close(); }},
    };
    auto library = startAsMe({first});
    for (const auto& [name, way] : ways) {
        SCOPED_TRACE(name);
        const ForkedArrival fork{QUuid::createUuid(), second};
        library->setForked(fork);
        ForkView sheet(*library, fork);
        sheet.open();
        way(sheet);
        EXPECT_FALSE(sheet.isVisible());
        EXPECT_EQ(library->forked(), std::nullopt);
        EXPECT_EQ(namesOf(*library), QStringList{HeldDisk::name(first)});
        EXPECT_EQ(entries(QStringLiteral("disks")).size(), 1);
    }

    // A newer arrival that replaced the sheet's own is left for its own sheet.
    const ForkedArrival old{QUuid::createUuid(), second};
    ForkView sheet(*library, old);
    sheet.open();
    const ForkedArrival newer{QUuid::createUuid(), second};
    library->setForked(newer);
    sheet.close();
    ASSERT_TRUE(library->forked());
    EXPECT_EQ(library->forked()->id, newer.id);
}

// I sent my first version on to the stranger, who hands it back; it forks from the second
// version I hold. Deciding on it, either way, forgets the outbox entry it continues, all three
// files; a failed "Accept" and a sheet replaced by a newer arrival leave it waiting.
TEST_F(ForkViewTest, DecidingAForkForgetsTheOutboxEntryItContinues) {
    const Disk back =
        handed(handed(first, me(), stranger(), 1700000200), stranger(), me(), 1700000300);
    const QString entry = QStringLiteral("outgoing/") + HeldDisk::name(first);
    const QStringList files = {HeldDisk::name(first) + QStringLiteral(".kept"),
                               HeldDisk::name(first) + QStringLiteral(".png"),
                               HeldDisk::name(first) + QStringLiteral(".wembix")};
    struct Case {
        const char* name;
        std::function<void(ForkView&, Library&)> decide;
        bool forgotten;
    };
    const Case cases[] = {
        {"Accept", [](ForkView& sheet, Library&) { QTest::keyClick(&sheet, Qt::Key_Return); },
         true},
        {"Refuse", [](ForkView& sheet, Library&) { click(sheet, "refuse"); }, true},
        {"Escape", [](ForkView& sheet, Library&) { QTest::keyClick(&sheet, Qt::Key_Escape); },
         true},
        {"a failed Accept",
         [this](ForkView& sheet, Library&) {
             ASSERT_TRUE(QDir(path(QStringLiteral("disks"))).removeRecursively());
             put(QStringLiteral("disks"), "not a folder");
             click(sheet, "accept");
         },
         false},
        {"replaced by a newer arrival",
         [](ForkView& sheet, Library& library) {
             library.setForked(ForkedArrival{QUuid::createUuid(), sheet.arrival().disk});
             sheet.close();
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir fresh;
        dir.swap(fresh);
        put(entry + QStringLiteral(".wembix"),
            bytesOf(first.send(me(), stranger().publicKey(), cheapSend())));
        put(entry + QStringLiteral(".kept"), bytesOf(DiskFile::save(first)));
        put(entry + QStringLiteral(".png"), "picture");
        auto library = startAsMe({second});
        ASSERT_EQ(library->outgoing().size(), 1u);
        const ForkedArrival fork{QUuid::createUuid(), back};
        library->setForked(fork);
        ForkView sheet(*library, fork);
        sheet.open();
        c.decide(sheet, *library);
        EXPECT_FALSE(sheet.isVisible());
        EXPECT_EQ(library->outgoing().empty(), c.forgotten);
        EXPECT_EQ(entries(QStringLiteral("outgoing")), c.forgotten ? QStringList() : files);
    }
}

TEST_F(ForkViewTest, PortraitsFillTheSquaresOneAfterAnother) {
    auto library = startAsMe({first});
    ForkView sheet(*library, {QUuid::createUuid(), second});
    QSignalSpy done(&sheet, &ForkView::portraitsDone);
    sheet.open();
    // The sheet is on screen before any picture is drawn.
    for (const Disk& disk : {first, second}) {
        const auto* square =
            sheet.findChild<QLabel*>(QStringLiteral("picture:") + HeldDisk::name(disk));
        ASSERT_NE(square, nullptr);
        EXPECT_TRUE(square->pixmap().isNull());
    }
    ASSERT_TRUE(done.wait(60000));
    for (const Disk& disk : {first, second}) {
        const auto* square =
            sheet.findChild<QLabel*>(QStringLiteral("picture:") + HeldDisk::name(disk));
        EXPECT_FALSE(square->pixmap().isNull());
    }
    QDir().mkpath(QStringLiteral(VANTRELLE_ARTEFACTS));
    sheet.grab().save(QStringLiteral(VANTRELLE_ARTEFACTS "/fork-sheet.png"));
}

} // namespace
} // namespace vantrelle::test

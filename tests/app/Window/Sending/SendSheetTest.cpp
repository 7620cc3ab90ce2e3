// The send sheet on a real Library: the chooser's lines for pasted keys and contacts, the
// stamping view with its count and "Stop", errors, a send that outlives its sheet or is cut
// short by quitting, and a finished send that opens the outbox's share menu once.

#include "app/Window/Sending/SendSheet.h"
#include "SendingFixture.h"

#include "app/Window/Sending/DockedDisk.h"
#include "app/Window/Sending/OutboxDock.h"
#include "app/Window/Sending/StampProgress.h"
#include "support/QtPrinters.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QToolButton>

#include <algorithm>
#include <thread>

namespace vantrelle::test {
namespace {

// Looks through the whole widget tree under `parent` for an object name and the type T. A miss
// records a test failure and still returns null, because EXPECT does not stop the caller, so the
// helpers below that use the result directly need the widget to exist.
template <typename T> T* child(const QWidget& parent, const char* name) {
    T* found = parent.findChild<T*>(QString::fromLatin1(name));
    EXPECT_TRUE(found) << name;
    return found;
}

// `isVisibleTo` asks whether the widget would show if the sheet were on screen, so a hidden
// container hides its children here too, while a closed sheet alone changes nothing. A missing
// widget counts as not shown, on top of the failure `child` records.
bool shows(const QWidget& sheet, const char* name) {
    const QWidget* widget = child<QWidget>(sheet, name);
    return widget && widget->isVisibleTo(&sheet);
}

// The press and release are delivered before this returns, so a test can look at the sheet's state
// on its next line, before the event loop has run.
void click(const QWidget& sheet, const char* name) {
    QTest::mouseClick(child<QPushButton>(sheet, name), Qt::LeftButton);
}

// Picks an entry as a user would. A failed assertion here leaves only this helper, and the test
// goes on with the old choice.
void choose(const QWidget& sheet, const QString& entry) {
    auto* picker = child<QComboBox>(sheet, "recipient");
    const int index = picker->findText(entry);
    ASSERT_GE(index, 0) << entry.toStdString();
    picker->setCurrentIndex(index);
    // `setCurrentIndex` does not emit `activated`, which Qt keeps for a choice made by the user,
    // so it is emitted by hand.
    Q_EMIT picker->activated(index);
}

QString keyText(const KeyPair& key) {
    return QString::fromStdString(key.publicKey().text());
}

// The key text with one character of its body changed, which its checksum catches.
QString misspelt(const KeyPair& key) {
    QString text = keyText(key);
    // Swapping to `b` when the character is already `a` makes sure that the text really changes,
    // whichever key the fixture gives.
    text[10] = text[10] == u'a' ? u'b' : u'a';
    return text;
}

class SendSheetTest : public SendingFixture {
  protected:
    // Waits for the send under way to end, one way or another.
    static void settle(const SendSheet& sheet) {
        // Waiting runs the event loop, which lets the end of the send reach the sheet. The limit
        // of 120 s is generous because a stamp is found by search and takes no fixed time.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !sheet.isStamping(); }, 120000));
    }
};

TEST_F(SendSheetTest, WithoutContactsAPastedKeyIsTheRecipient) {
    auto library = startAsMe({});
    SendSheet sheet(*library, name, std::nullopt);
    sheet.open();
    EXPECT_EQ(sheet.width(), 440);
    EXPECT_TRUE(shows(sheet, "nobody"));
    EXPECT_EQ(child<QLabel>(sheet, "nobody")->text(),
              QStringLiteral("Nobody in your contacts has a Vantrelle key yet. Paste one below, "
                             "or add one under Contacts."));
    EXPECT_TRUE(shows(sheet, "pastedKey"));
    EXPECT_EQ(child<QLineEdit>(sheet, "pastedKey")->placeholderText(), QStringLiteral("wembix:…"));

    struct Case {
        const char* name;
        QString pasted;
        bool typo;
        QString ownKey;
        bool sendable;
    };
    // The rows run in order on one sheet, so each also checks that the lines of the row before are
    // gone: "my own key" follows a typo and expects the typo line hidden again.
    const Case cases[] = {
        {"nothing pasted", QString(), false, QString(), false},
        {"a friend's key in capitals among blanks",
         QStringLiteral("  ") + keyText(friendKey()).toUpper() + QStringLiteral("\n"), false,
         QString(), true},
        {"a key cut short", keyText(friendKey()).left(30), true, QString(), false},
        {"a key with a typo", misspelt(friendKey()), true, QString(), false},
        {"my own key", keyText(me()), false, QStringLiteral("That is your own key."), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        child<QLineEdit>(sheet, "pastedKey")->setText(c.pasted);
        EXPECT_EQ(shows(sheet, "typo"), c.typo);
        // The typo sentence is the same in every row and is checked even while its label is
        // hidden. The own-key sentence depends on where the key came from, so it is compared only
        // in rows that expect it.
        EXPECT_EQ(child<QLabel>(sheet, "typo")->text(),
                  QStringLiteral("That is not a whole key, or it has a typo in it."));
        EXPECT_EQ(shows(sheet, "ownKey"), !c.ownKey.isEmpty());
        if (!c.ownKey.isEmpty()) {
            EXPECT_EQ(child<QLabel>(sheet, "ownKey")->text(), c.ownKey);
        }
        EXPECT_EQ(child<QPushButton>(sheet, "send")->isEnabled(), c.sendable);
    }
}

// Walks one sheet from a contact to the key field, to a card with an unusable key and back, since
// what matters is what each change of recipient hides, shows and keeps.
TEST_F(SendSheetTest, WithContactsTheFirstIsChosenAndTheKeyFieldKeepsItsText) {
    auto library = startAsMe({{"Friend", friendKey()}, {"Me", me()}});
    SendSheet sheet(*library, name, std::nullopt);
    sheet.open();
    EXPECT_FALSE(shows(sheet, "nobody"));
    EXPECT_EQ(child<QComboBox>(sheet, "recipient")->currentText(), QStringLiteral("Friend"));
    EXPECT_FALSE(shows(sheet, "pastedKey"));
    EXPECT_EQ(sheet.target(), friendKey().publicKey());
    EXPECT_TRUE(child<QPushButton>(sheet, "send")->isEnabled());

    choose(sheet, QStringLiteral("Someone else…"));
    EXPECT_TRUE(shows(sheet, "pastedKey"));
    // The key field has just appeared and is empty, so there is nobody to send to yet. An empty
    // field is not called a typo; the half key set next is.
    EXPECT_FALSE(child<QPushButton>(sheet, "send")->isEnabled());
    child<QLineEdit>(sheet, "pastedKey")->setText(QStringLiteral("wembix:half"));
    EXPECT_TRUE(shows(sheet, "typo"));

    // A card that carries my own key names its person.
    choose(sheet, QStringLiteral("Me"));
    EXPECT_FALSE(shows(sheet, "pastedKey"));
    // The half key is still in the hidden field, but its typo line goes with it, because the
    // recipient is now the card and not the pasted text.
    EXPECT_FALSE(shows(sheet, "typo"));
    EXPECT_EQ(child<QLabel>(sheet, "ownKey")->text(),
              QStringLiteral("The key on Me's card is your own key. Put theirs on it under "
                             "Contacts."));
    EXPECT_TRUE(shows(sheet, "ownKey"));
    EXPECT_FALSE(child<QPushButton>(sheet, "send")->isEnabled());

    choose(sheet, QStringLiteral("Someone else…"));
    EXPECT_EQ(child<QLineEdit>(sheet, "pastedKey")->text(), QStringLiteral("wembix:half"));
}

TEST_F(SendSheetTest, AGivenRecipientIsChosenEvenFromOutsideTheContacts) {
    const Person newcomer{QStringLiteral("name:Newcomer"),
                          QStringLiteral("Newcomer"),
                          {},
                          stranger().publicKey(),
                          false};
    // Without contacts a sheet would normally show the "nobody" line and the key field. A given
    // recipient must replace both, and must stand ahead of "Friend" when there are contacts.
    for (const bool withContacts : {true, false}) {
        SCOPED_TRACE(withContacts ? "with contacts" : "without contacts");
        auto library = startAsMe(withContacts ? People{{"Friend", friendKey()}} : People{});
        SendSheet sheet(*library, name, newcomer);
        sheet.open();
        EXPECT_TRUE(shows(sheet, "recipient"));
        EXPECT_FALSE(shows(sheet, "nobody"));
        EXPECT_FALSE(shows(sheet, "pastedKey"));
        EXPECT_EQ(child<QComboBox>(sheet, "recipient")->currentText(), QStringLiteral("Newcomer"));
        EXPECT_EQ(sheet.target(), stranger().publicKey());

        // Leaving the newcomer for the empty key field leaves no target. Choosing the name again
        // must bring the key back, so the entry has to stay in the list after it is left.
        choose(sheet, QStringLiteral("Someone else…"));
        EXPECT_EQ(sheet.target(), std::nullopt);
        choose(sheet, QStringLiteral("Newcomer"));
        EXPECT_EQ(sheet.target(), stranger().publicKey());
        // The Library ends before its folder is deleted, and the next round's `startAsMe` writes
        // the key, contacts and disk afresh.
        library.reset();
        ASSERT_TRUE(QDir(folder()).removeRecursively());
    }
}

TEST_F(SendSheetTest, TheSealToggleShowsTheOpenNoteAndEscapeCloses) {
    auto library = startAsMe({{"Friend", friendKey()}});
    SendSheet sheet(*library, name, std::nullopt);
    sheet.open();
    EXPECT_TRUE(child<QCheckBox>(sheet, "sealed")->isChecked());
    EXPECT_FALSE(shows(sheet, "openNote"));
    child<QCheckBox>(sheet, "sealed")->click();
    EXPECT_TRUE(shows(sheet, "openNote"));
    EXPECT_EQ(child<QLabel>(sheet, "openNote")->text(),
              QStringLiteral("Sent open, anyone who gets hold of the file can read the disk."));
    child<QCheckBox>(sheet, "sealed")->click();
    EXPECT_FALSE(shows(sheet, "openNote"));

    QTest::keyClick(&sheet, Qt::Key_Escape);
    EXPECT_FALSE(sheet.isVisible());
    // A dialog's result is Rejected from the start, so this only rules out Accepted; the
    // visibility check above is what shows that Escape closed the sheet.
    EXPECT_EQ(sheet.result(), QDialog::Rejected);
    EXPECT_EQ(namesOf(*library), QStringList{name});
}

// Where "Send…" stands in the sheet, and how tall the sheet is, once its layout has settled.
std::pair<QPoint, int> placeOfSend(SendSheet& sheet) {
    // Showing or hiding a widget only posts a layout request, and positions stay old until it is
    // delivered. Sending just this kind of event settles the layout without running whatever else
    // is queued.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    // The position is taken relative to the sheet, so moving the window would not count as a jump.
    // The height is compared too, since a sheet could grow below the button without moving it.
    return {child<QPushButton>(sheet, "send")->mapTo(&sheet, QPoint(0, 0)), sheet.height()};
}

// The lines under the chooser keep their room while they say nothing, so the sheet does not
// grow and its buttons do not jump as a red line or the open note comes and goes.
TEST_F(SendSheetTest, TheButtonsStayWhereTheyAreWhileTheLinesComeAndGo) {
    auto library = startAsMe({{"Friend", friendKey()}, {"Me", me()}});
    SendSheet sheet(*library, name, std::nullopt);
    sheet.open();
    const std::pair<QPoint, int> withFriend = placeOfSend(sheet);
    choose(sheet, QStringLiteral("Me"));
    ASSERT_TRUE(shows(sheet, "ownKey"));
    EXPECT_EQ(placeOfSend(sheet), withFriend) << "the card that carries my own key";
    child<QCheckBox>(sheet, "sealed")->click();
    ASSERT_TRUE(shows(sheet, "openNote"));
    EXPECT_EQ(placeOfSend(sheet), withFriend) << "sent open";

    choose(sheet, QStringLiteral("Someone else…"));
    // The key field takes room of its own, so pasting is measured against a new starting place and
    // not against `withFriend`. The open note is still showing from the click above.
    const std::pair<QPoint, int> pasting = placeOfSend(sheet);
    // The texts go through typo, own key, good key, cut short and empty, so that the lines under
    // the chooser change between one measurement and the next.
    for (const QString& pasted : {misspelt(friendKey()), keyText(me()), keyText(friendKey()),
                                  keyText(friendKey()).left(30), QString()}) {
        SCOPED_TRACE(pasted.toStdString());
        child<QLineEdit>(sheet, "pastedKey")->setText(pasted);
        EXPECT_EQ(placeOfSend(sheet), pasting);
    }
}

TEST_F(SendSheetTest, AFailedSendLeavesTheButtonsWhereTheyWere) {
    auto library = startAsMe({{"Friend", friendKey()}});
    // No disk in the caddy has this name, which makes the send fail without any need to break the
    // Library.
    SendSheet sheet(*library, QString(64, u'e'), std::nullopt);
    sheet.open();
    const std::pair<QPoint, int> before = placeOfSend(sheet);
    click(sheet, "send");
    settle(sheet);
    ASSERT_TRUE(shows(sheet, "error"));
    EXPECT_EQ(placeOfSend(sheet), before);
}

// Tests the counter by itself, without a sheet or a Library. The control that workers report to
// and the progress that is read share one state, in both directions: totals go one way and the
// stop goes the other.
TEST_F(SendSheetTest, TheCountKeepsTheLargestTotalAWorkerReported) {
    std::shared_ptr<StampProgress> progress = StampProgress::make();
    StampControl control = progress->control();
    EXPECT_GE(control.workers(), 1);
    control.tries(5);
    control.tries(3);
    EXPECT_EQ(progress->tries(), 5);
    // Totals arriving from several threads in no order leave the largest.
    std::vector<std::thread> workers;
    for (int w = 0; w < 4; ++w)
        workers.emplace_back([&control, w] {
            // Each thread counts down in steps of 4 from its own start: 1000, 999, 998 and 997.
            // The largest total therefore comes early and is followed by hundreds of smaller ones,
            // which would overwrite it if the last report won.
            for (std::int64_t n = 1000 - w; n > 0; n -= 4) control.tries(n);
        });
    // All threads are joined before the total is read, so 1000 is the final value and not a
    // passing one.
    for (std::thread& worker : workers) worker.join();
    EXPECT_EQ(progress->tries(), 1000);
    EXPECT_FALSE(control.isCancelled());
    progress->stop();
    EXPECT_TRUE(control.isCancelled());
}

TEST_F(SendSheetTest, ASendShowsAGrowingCountThenClosesAndNamesTheEntryForSharing) {
    auto library = startAsMe({{"Friend", friendKey()}});
    SendSheet sheet(*library, name, std::nullopt);
    sheet.open();
    click(sheet, "send");
    ASSERT_TRUE(sheet.isStamping());
    EXPECT_TRUE(shows(sheet, "stamping"));
    EXPECT_FALSE(shows(sheet, "chooser"));
    // The event loop has not run since the click, so the label still has its starting text.
    EXPECT_EQ(child<QLabel>(sheet, "tries")->text(), QStringLiteral("0 tries"));
    // Escape does not close the sheet while stamping.
    QTest::keyClick(&sheet, Qt::Key_Escape);
    EXPECT_TRUE(sheet.isVisible());

    std::vector<std::int64_t> seen;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            // The count is sampled before the visibility check, so the poll that finds the sheet
            // closed adds its last total as well. The sorted check below then shows that the count
            // never went back.
            seen.push_back(sheet.shownTries());
            return !sheet.isVisible();
        },
        120000));
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
    EXPECT_EQ(child<QLabel>(sheet, "tries")->text(),
              QString::number(sheet.shownTries()) + QStringLiteral(" tries"));
    EXPECT_EQ(sheet.result(), QDialog::Accepted);
    EXPECT_FALSE(sheet.isStamping());
    EXPECT_EQ(library->sharing(), name);
    // The disk has moved from the caddy to the outbox: it is in `outgoing` and no longer in
    // `disks`.
    EXPECT_TRUE(library->disks().empty());
    ASSERT_EQ(library->outgoing().size(), 1u);
    EXPECT_EQ(library->outgoing()[0].to, friendKey().publicKey());
}

TEST_F(SendSheetTest, StopBringsTheChooserBackAndLeavesTheDiskHeld) {
    auto library = startAsMe({{"Friend", friendKey()}});
    // "Stop" is pressed in the same turn as "Send…", before any worker can have finished a
    // try; a stamp found by luck in the first round would still make the send succeed, and
    // then the disk is taken back, the share offer it made is dropped, and the stop tried
    // again.
    for (int attempt = 0; attempt < 5; ++attempt) {
        // Each attempt needs a new sheet, since a send that succeeds closes the one it was started
        // from.
        SendSheet sheet(*library, name, std::nullopt);
        sheet.open();
        // Return presses "Send…".
        QTest::keyClick(&sheet, Qt::Key_Return);
        ASSERT_TRUE(sheet.isStamping());
        click(sheet, "stop");
        settle(sheet);
        // An entry in the outbox means that the stamp was found before the stop took hold. Taking
        // the disk back returns it to the caddy, so the next attempt has something to send.
        if (!library->outgoing().empty()) {
            library->reclaim(name);
            library->setSharing(std::nullopt);
            continue;
        }
        EXPECT_TRUE(sheet.isVisible());
        EXPECT_TRUE(shows(sheet, "chooser"));
        EXPECT_FALSE(shows(sheet, "error"));
        EXPECT_EQ(namesOf(*library), QStringList{name});
        EXPECT_EQ(entries(QStringLiteral("outgoing")), QStringList());
        EXPECT_EQ(library->sharing(), std::nullopt);
        // One attempt that was really stopped is enough. The failure below is reached only when
        // all five sends succeeded.
        return;
    }
    FAIL() << "every attempt found a stamp before it was stopped";
}

TEST_F(SendSheetTest, AFailedSendShowsItsSentenceUnderTheChooser) {
    auto library = startAsMe({{"Friend", friendKey()}});
    SendSheet sheet(*library, QString(64, u'e'), std::nullopt);
    sheet.open();
    click(sheet, "send");
    settle(sheet);
    EXPECT_TRUE(sheet.isVisible());
    EXPECT_TRUE(shows(sheet, "chooser"));
    EXPECT_TRUE(shows(sheet, "error"));
    EXPECT_EQ(child<QLabel>(sheet, "error")->text(),
              QStringLiteral("That disk is not in the caddy."));
    // The failed send named another disk, so the one that is held must be untouched.
    EXPECT_EQ(namesOf(*library), QStringList{name});
    // Saving a picture does not create folders, so the path is made first. The macro has to be a
    // string literal, because it is joined with the file name when compiled.
    QDir().mkpath(QStringLiteral(VANTRELLE_ARTEFACTS));
    sheet.grab().save(QStringLiteral(VANTRELLE_ARTEFACTS "/send-sheet-error.png"));
}

TEST_F(SendSheetTest, ASendOutlivesItsSheet) {
    auto library = startAsMe({{"Friend", friendKey()}});
    auto sheet = std::make_unique<SendSheet>(*library, name, std::nullopt);
    sheet->open();
    click(*sheet, "send");
    // The sheet is destroyed before the event loop runs again, so the end of the send can only be
    // handled without it.
    sheet.reset();
    // `settle` needs a sheet to ask, so this waits on the Library's outbox instead.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !library->outgoing().empty(); }, 120000));
    EXPECT_EQ(library->outgoing()[0].id, name);
    EXPECT_EQ(library->sharing(), name);
}

TEST_F(SendSheetTest, QuittingWhileStampingStopsTheSearchAndKeepsTheDisk) {
    auto library = startAsMe({{"Friend", friendKey()}});
    auto sheet = std::make_unique<SendSheet>(*library, name, std::nullopt);
    sheet->open();
    click(*sheet, "send");
    // The window goes first, then the Library, which stops the search and waits for it; a
    // stamp it found meanwhile is never filed.
    sheet.reset();
    library.reset();
    EXPECT_EQ(entries(QStringLiteral("outgoing")), QStringList());
    // `start` and not `startAsMe`: nothing is written again, so the disk seen here is what the
    // first Library left in the folder.
    library = start();
    EXPECT_EQ(namesOf(*library), QStringList{name});
    EXPECT_TRUE(library->outgoing().empty());
}

TEST_F(SendSheetTest, AFinishedSendOpensTheShareMenuOnceWithOutboxFirst) {
    auto library = startAsMe({{"Friend", friendKey()}});
    QWidget window;
    window.resize(640, 480);
    // The dock is a child of the window and is declared after it, so it is destroyed first and the
    // window does not try to delete an object on the stack.
    OutboxDock dock(*library, &window);
    window.show();
    EXPECT_FALSE(dock.isVisible());
    // The spy starts after the Library is loaded, so the count of two below covers only this send.
    QSignalSpy sharing(library.get(), &Library::sharingChanged);

    auto* sheet = new SendSheet(*library, name, std::nullopt, &window);
    // The sheet deletes itself once the finished send closes it, so the pointer must not be used
    // after the wait below.
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->open();
    click(*sheet, "send");
    QMenu* menu = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return (menu = window.findChild<QMenu*>(QStringLiteral("shareMenu"))); }, 120000));
    EXPECT_TRUE(dock.isVisible());
    EXPECT_EQ(titles(*menu), (QStringList{QStringLiteral("Outbox"), QStringLiteral("Email…"),
                                          QStringLiteral("Save File…")}));
    // Named by the sheet, then taken away by the tile as it opened the menu.
    EXPECT_EQ(sharing.count(), 2);
    EXPECT_EQ(library->sharing(), std::nullopt);

    // Dismissed: the disk waits, and the menu does not come back by itself: once it is gone,
    // nothing posted or due brings another.
    QPointer<QMenu> closing = menu;
    menu->close();
    // A closed menu can still be found by name until it is deleted, so the test waits for the
    // guarded pointer to turn null before it looks for a second one.
    ASSERT_TRUE(QTest::qWaitFor([&] { return closing.isNull(); }));
    QCoreApplication::processEvents();
    EXPECT_EQ(window.findChild<QMenu*>(QStringLiteral("shareMenu")), nullptr);
    ASSERT_EQ(library->outgoing().size(), 1u);

    // The share button offers the menu again, without "Outbox".
    QTest::mouseClick(dock.tile(name)->findChild<QToolButton*>(QStringLiteral("share")),
                      Qt::LeftButton);
    // The menu is there as soon as the click returns, so no wait is needed, and the click does not
    // block until the menu is dismissed.
    menu = window.findChild<QMenu*>(QStringLiteral("shareMenu"));
    ASSERT_TRUE(menu);
    EXPECT_EQ(titles(*menu), (QStringList{QStringLiteral("Email…"), QStringLiteral("Save File…")}));
    menu->close();
}

TEST_F(SendSheetTest, ScreenshotOfTheStampingSheet) {
    auto library = startAsMe({{"Friend", friendKey()}});
    SendSheet sheet(*library, name, std::nullopt);
    sheet.open();
    QDir().mkpath(QStringLiteral(VANTRELLE_ARTEFACTS));
    sheet.grab().save(QStringLiteral(VANTRELLE_ARTEFACTS "/send-sheet.png"));
    click(sheet, "send");
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return sheet.shownTries() > 0 || !sheet.isStamping(); }, 5000));
    sheet.grab().save(QStringLiteral(VANTRELLE_ARTEFACTS "/send-sheet-stamping.png"));
    click(sheet, "stop");
    // Waits for the stopped search to end before the sheet and the Library are destroyed.
    settle(sheet);
}

} // namespace
} // namespace vantrelle::test

// The key panel and the first-run key notice over a Library in a temporary identity folder,
// with a fake owner check.

#include "app/Window/People/KeyPanel.h"
#include "app/Library/LibraryFixture.h"
#include "app/Window/People/KeyNotice.h"
#include "platform/owner/FakeOwnerCheck.h"
#include "support/DrainEvents.h"
#include "support/QtPrinters.h"

#include <QClipboard>
#include <QDialog>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <functional>

#include <sys/stat.h>

namespace vantrelle::test {
namespace {

using Outcome = OwnerCheck::Outcome;

// Drives the key panel and the first-run key notice through their real widgets, on a started
// Library and with a scripted owner check. A test finds widgets by object name, clicks or types,
// drains events where an answer may still be under way, and then compares what is on screen with
// the Library's key and problem, the calls counted by the fake, or a count of the notice's close
// callback. Panels and notices hold references to the Library and the owner check, so those are
// created first and outlive them. Visibility is meaningful only once the parent widget is shown.
class KeyPanelTest : public LibraryFixture {
  protected:
    // Matches on both widget type and object name. A miss is reported with the name but still
    // returns null, so callers that use the result at once rely on the name being right.
    template <typename W> static W* child(QWidget* parent, const char* name) {
        W* widget = parent->findChild<W*>(QString::fromLatin1(name));
        EXPECT_NE(widget, nullptr) << name;
        return widget;
    }
};

TEST_F(KeyPanelTest, TheSecretShowsOnlyAfterConsentAndIsClearedOnClosing) {
    // Nobody to ask is told, with the cause and what helps for it, since nothing else would
    // show; the owner's own refusal is not.
    struct Case {
        // Built from a bare outcome, or from an outcome with polkit's own words, which the message
        // then has to quote.
        OwnerCheck::Answer answer;
        bool shown;
        // Empty means the Library's problem must stay unset.
        std::optional<QString> told;
    };
    // The causes end without a full stop because this tail finishes their last sentence.
    const QString again = ", then choose Show Secret Key again.";
    const Case cases[] = {
        {Outcome::owner, true, std::nullopt},
        {Outcome::refused, false, std::nullopt},
        {Outcome::noSystemBus, false,
         "Your secret key stays hidden: there is no system bus (D-Bus) on this computer over "
         "which to ask for your password. Start the system's D-Bus service" +
             again},
        {Outcome::noService, false,
         "Your secret key stays hidden: polkit, the system service that asks for your password, "
         "does not answer. Install or start polkit (polkitd)" +
             again},
        {Outcome::notInstalled, false,
         "Your secret key stays hidden: polkit, the system service that asks for your password, "
         "does not know Vantrelle's request: the file org.vantrelle.Vantrelle.policy is missing "
         "from polkit's actions folder. Reinstall Vantrelle" +
             again},
        {Outcome::processNotFound, false,
         "Your secret key stays hidden: polkit, the system service that asks for your password, "
         "cannot find Vantrelle among this computer's processes, as when Vantrelle runs in a "
         "container or sandbox of its own. Start Vantrelle outside it" +
             again},
        {Outcome::noAgent, false,
         "Your secret key stays hidden: there is nothing on this desktop to ask for your "
         "password. Start your desktop's authentication agent (polkit agent)" +
             again},
        {{Outcome::polkitSays, "Authorization checks are not supported here"},
         false,
         "Your secret key stays hidden: polkit, the system service that asks for your password, "
         "could not ask for it: “Authorization checks are not supported here”. Put right what "
         "polkit says" +
             again},
    };
    auto library = start();
    // The secret is read through this key on the next line, so the test stops here if there is
    // none.
    ASSERT_TRUE(library->key());
    const QString secret = QString::fromStdString(library->key()->secretText());
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.answer.outcome));
        FakeOwnerCheck owner(c.answer);
        // A fresh panel and owner per case keep the count of questions at 1 and the secret field
        // empty at the start.
        KeyPanel panel(*library, owner);
        panel.show();
        auto* field = child<QLineEdit>(&panel, "secret");
        EXPECT_TRUE(field->isReadOnly());
        QTest::mouseClick(child<QPushButton>(&panel, "showSecret"), Qt::LeftButton);
        drainEvents();
        EXPECT_EQ(owner.asked(), 1);
        EXPECT_EQ(panel.showingSecret(), c.shown);
        EXPECT_EQ(field->isVisible(), c.shown);
        // Being invisible is not enough: while the secret is withheld, the field must not hold its
        // text either.
        EXPECT_EQ(field->text(), c.shown ? secret : QString());
        EXPECT_EQ(child<QPushButton>(&panel, "showSecret")->isVisible(), !c.shown);
        EXPECT_EQ(library->problem(), c.told);
        // The Library is shared by the cases, so its problem is cleared for the next one to be
        // compared with what its own panel sets.
        library->setProblem(std::nullopt);
        // Hiding stands for closing here. The panel object lives on, so its field can still be
        // read to see that the secret is gone, which matters most in the case where it was shown.
        panel.hide();
        EXPECT_FALSE(panel.showingSecret());
        EXPECT_TRUE(field->text().isEmpty());
    }
}

// While the owner is asked, for as long as that takes, the panel says so and offers Cancel in
// place of the button. Cancel, or the panel closing, calls the check off with the key hidden; an
// answer that comes after that changes nothing, even while a newer check is waiting.
TEST_F(KeyPanelTest, WhileTheOwnerIsAskedThePanelWaitsWithCancel) {
    struct Case {
        const char* name;
        // Runs once the check is pending. The fields below give the state expected after it.
        std::function<void(KeyPanel&, FakeOwnerCheck&)> then;
        bool shown;
        bool waiting;
        // How many checks were called off, not how many were asked: cancelling and asking again
        // gives 1, with the second check still open.
        int cancelled;
    };
    const auto cancel = [](KeyPanel& panel) {
        QTest::mouseClick(child<QPushButton>(&panel, "cancel"), Qt::LeftButton);
    };
    const Case cases[] = {
        {"the owner consents", [](KeyPanel&, FakeOwnerCheck& owner) { owner.answerWaiting(true); },
         true, false, 0},
        {"the owner refuses", [](KeyPanel&, FakeOwnerCheck& owner) { owner.answerWaiting(false); },
         false, false, 0},
        {"Cancel, then the owner's late consent",
         [&](KeyPanel& panel, FakeOwnerCheck& owner) {
             cancel(panel);
             owner.answerWaiting(true);
         },
         false, false, 1},
        {"Cancel, a new check, then the first one's late consent",
         [&](KeyPanel& panel, FakeOwnerCheck& owner) {
             cancel(panel);
             QTest::mouseClick(child<QPushButton>(&panel, "showSecret"), Qt::LeftButton);
             // Answers the check that was already called off while the second one waits. The
             // consent must not count for the newer check, so the secret stays hidden and the
             // panel goes on waiting.
             owner.answerFirstWaiting(true);
         },
         false, true, 1},
        {"closed, then the owner's late consent",
         [](KeyPanel& panel, FakeOwnerCheck& owner) {
             panel.hide();
             owner.answerWaiting(true);
             // Lets the late answer arrive while the panel is still closed. The panel is shown
             // again afterwards because children of a hidden widget report themselves as not
             // visible, which would fail the check on the button.
             drainEvents();
             panel.show();
         },
         false, false, 1},
    };
    auto library = start();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Holds its answer back until the test gives it, which keeps the panel in its waiting
        // state.
        FakeOwnerCheck owner(FakeOwnerCheck::later);
        KeyPanel panel(*library, owner);
        panel.show();
        auto* showSecret = child<QPushButton>(&panel, "showSecret");
        auto* waiting = child<QWidget>(&panel, "waiting");
        EXPECT_FALSE(waiting->isVisible());
        QTest::mouseClick(showSecret, Qt::LeftButton);
        drainEvents();
        EXPECT_TRUE(waiting->isVisible());
        EXPECT_FALSE(showSecret->isVisible());
        EXPECT_TRUE(child<QPushButton>(&panel, "cancel")->isVisible());
        // The keyboard's focus moves from the button to Cancel.
        EXPECT_EQ(panel.focusWidget(), child<QPushButton>(&panel, "cancel"));
        c.then(panel, owner);
        drainEvents();
        EXPECT_EQ(panel.showingSecret(), c.shown);
        EXPECT_EQ(child<QLineEdit>(&panel, "secret")->isVisible(), c.shown);
        EXPECT_EQ(child<QLineEdit>(&panel, "secret")->text().isEmpty(), !c.shown);
        EXPECT_EQ(waiting->isVisible(), c.waiting);
        // The button, the waiting part and the secret take turns. After a refusal both flags are
        // false and the button is back; with a second check pending, waiting is true and it stays
        // hidden.
        EXPECT_EQ(showSecret->isVisible(), !c.shown && !c.waiting);
        EXPECT_EQ(owner.cancelled(), c.cancelled);
        // Neither a refusal nor a cancelled check is reported as a problem.
        EXPECT_FALSE(library->problem());
    }
}

TEST_F(KeyPanelTest, CopyPutsThePublicKeyOnTheClipboard) {
    auto library = start();
    FakeOwnerCheck owner;
    KeyPanel panel(*library, owner);
    panel.show();
    auto* copy = child<QPushButton>(&panel, "copy");
    EXPECT_EQ(copy->text(), "Copy");
    QTest::mouseClick(copy, Qt::LeftButton);
    EXPECT_EQ(copy->text(), "Copied");
    // The clipboard and the label are both compared with the Library's own key text, so agreeing
    // with each other on a wrong text would not pass.
    const QString text = QString::fromStdString(library->key()->publicKey().text());
    EXPECT_EQ(QGuiApplication::clipboard()->text(), text);
    EXPECT_EQ(child<QLabel>(&panel, "publicKey")->text(), text);
}

// The search works on text alone, so no Library or fixture is needed.
TEST(KeyNotice, FindsTheFirstSecretLine) {
    const QString good = "wembix-secret:" + QString(55, u'a');
    struct Case {
        const char* name;
        QString text;
        // The text from the prefix up to the next white space, a no-break space included. It is
        // not checked as a key: "wembix-secret:oops" is returned as it stands, and the good key on
        // the next line is not reached.
        std::optional<QString> found;
    };
    const Case cases[] = {
        {"inside a sentence", "Dear me, here is " + good + " keep it.\nBye", good},
        {"after a tab and a no-break space", "key:\t" + good + QChar(0x00a0) + "x", good},
        {"capital prefix", "WEMBIX-SECRET:" + QString(55, u'a'), std::nullopt},
        {"first one damaged", "wembix-secret:oops\n" + good, QString("wembix-secret:oops")},
        {"none", "nothing here", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(KeyNotice::secret(c.text), c.found) << c.name;
}

TEST_F(KeyPanelTest, TheNoticeSaysWhereTheKeyIsAndOffersTheFormWhileNothingIsHeld) {
    auto library = start();
    int closed = 0;
    KeyNotice notice(*library, [&] { ++closed; });
    notice.show();
    EXPECT_EQ(child<QLabel>(&notice, "place")->text(),
              "Your secret key is kept in the file " + home() + "/key.");
    EXPECT_TRUE(child<QPushButton>(&notice, "haveKey")->isVisible());
    QTest::mouseClick(child<QPushButton>(&notice, "ok"), Qt::LeftButton);
    EXPECT_EQ(closed, 1);

    // One Library at a time holds the data folder.
    library.reset();
    // The disk is put in place before the second Library starts. With something held, the notice
    // no longer offers the form.
    putDisk("held", diskWithHops(0));
    auto holding = start();
    KeyNotice busy(*holding, [] {});
    busy.show();
    EXPECT_FALSE(child<QPushButton>(&busy, "haveKey")->isVisible());
}

TEST_F(KeyPanelTest, UseThisKeyRefusesBadTextsAndTakesAGoodOne) {
    auto library = start();
    int closed = 0;
    KeyNotice notice(*library, [&] { ++closed; });
    notice.show();
    notice.useKeyForm();
    auto* pasted = child<QLineEdit>(&notice, "pasted");
    // One text lacks the prefix, the other has it but is no key. Both must give the same message
    // and leave the notice open.
    for (const QString& bad : {QString("hello"), QString("wembix-secret:short")}) {
        pasted->setText(bad);
        notice.useThisKey();
        EXPECT_EQ(notice.message(), "That isn't a Vantrelle secret key.") << bad.toStdString();
    }
    EXPECT_EQ(closed, 0);
    // "Back" clears the message and keeps the text for the next visit.
    notice.back();
    notice.useKeyForm();
    EXPECT_FALSE(notice.message());
    EXPECT_EQ(pasted->text(), "wembix-secret:short");

    const KeyPair mine = keyFrom(7);
    // The key is picked out of the words around it, so a whole pasted sentence will do.
    pasted->setText("My key is " + QString::fromStdString(mine.secretText()) + " thanks");
    notice.useThisKey();
    EXPECT_EQ(closed, 1);
    ASSERT_TRUE(library->key());
    // Started with a key of its own, the Library must now hold the pasted one.
    EXPECT_EQ(library->key()->publicKey(), mine.publicKey());
}

// The red line of the form keeps its room while it says nothing: in the window's sheet, sized
// by its content, the buttons stay where they are as it comes and goes.
TEST_F(KeyPanelTest, TheFormsButtonsStayWhereTheyAreWhileItsRedLineComesAndGoes) {
    auto library = start();
    QDialog sheet;
    // The sheet is the parent and deletes the notice.
    auto* notice = new KeyNotice(
        *library, [] {}, &sheet);
    auto* stack = new QVBoxLayout(&sheet);
    stack->setContentsMargins(0, 0, 0, 0);
    // Makes the sheet follow its content's size hint, so a red line that gave up its room when
    // hidden would change the sheet's height.
    stack->setSizeConstraint(QLayout::SetFixedSize);
    stack->addWidget(notice);
    sheet.show();
    QTest::mouseClick(child<QPushButton>(notice, "haveKey"), Qt::LeftButton);
    // Layout changes are posted as events, so they are delivered before measuring; otherwise the
    // old geometry would be read. Position and height are taken together, since either could
    // change alone.
    const auto place = [&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        return std::pair(child<QPushButton>(notice, "useKey")->mapTo(&sheet, QPoint(0, 0)),
                         sheet.height());
    };
    const auto before = place();
    child<QLineEdit>(notice, "pasted")->setText("hello");
    notice->useThisKey();
    // Without the line on screen, the comparison below would prove nothing.
    ASSERT_TRUE(child<QLabel>(notice, "message")->isVisible());
    EXPECT_EQ(place(), before);
    QDir().mkpath(QStringLiteral(VANTRELLE_ARTEFACTS));
    sheet.grab().save(QStringLiteral(VANTRELLE_ARTEFACTS "/key-notice-form-refused.png"));
    // Going back clears the message, so the second comparison measures the form with the line gone
    // again.
    notice->back();
    notice->useKeyForm();
    EXPECT_EQ(place(), before);
}

// Return in the notice's sheet answers the page on screen, once: "OK" on the notice and "Use
// This Key" on the form, also from its field.
TEST_F(KeyPanelTest, ReturnIsOneActionOfThePageOnScreen) {
    struct Case {
        const char* name;
        bool form;
        QString pasted;
        // An exact count, because Return typed in a field can reach both the field and the
        // dialog's default button; handling it twice would give 2.
        int closed;
        std::optional<QString> message;
    };
    const QString good = QString::fromStdString(keyFrom(9).secretText());
    const Case cases[] = {
        {"the notice", false, "", 1, std::nullopt},
        {"the form, a good key", true, good, 1, std::nullopt},
        {"the form, no key", true, "hello", 0, "That isn't a Vantrelle secret key."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new Library for each case, since a good key is taken into it. The one before is gone
        // by then, as the data folder allows one at a time.
        auto library = start();
        int closed = 0;
        // Declared after the Library and the counter, so the sheet and the notice inside it are
        // destroyed before what they refer to.
        QDialog sheet;
        auto* notice = new KeyNotice(
            *library, [&] { ++closed; }, &sheet);
        (new QVBoxLayout(&sheet))->addWidget(notice);
        sheet.show();
        if (c.form) {
            QTest::mouseClick(child<QPushButton>(notice, "haveKey"), Qt::LeftButton);
            auto* pasted = child<QLineEdit>(notice, "pasted");
            pasted->setText(c.pasted);
            QTest::keyClick(pasted, Qt::Key_Return);
        } else {
            QTest::keyClick(&sheet, Qt::Key_Return);
        }
        EXPECT_EQ(closed, c.closed);
        EXPECT_EQ(notice->message(), c.message);
        // Back on the notice, Return is "OK" again.
        if (c.form && !c.closed) {
            QTest::mouseClick(child<QPushButton>(notice, "back"), Qt::LeftButton);
            QTest::keyClick(&sheet, Qt::Key_Return);
            EXPECT_EQ(closed, 1);
        }
    }
}

TEST_F(KeyPanelTest, OpenAFileReadsOnlyASmallRegularFile) {
    auto library = start();
    KeyNotice notice(*library, [] {});
    notice.useKeyForm();
    auto* pasted = child<QLineEdit>(&notice, "pasted");
    const QString good = QString::fromStdString(keyFrom(8).secretText());
    // The file is closed when the lambda returns, so its bytes are written out before the notice
    // reads the path.
    auto write = [&](const QString& name, const QByteArray& bytes) {
        const QString path = dir.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    };

    notice.takeFile(write("none.txt", "no key here"));
    EXPECT_EQ(pasted->text(), "");
    EXPECT_EQ(notice.message(), "That isn't a Vantrelle secret key.");
    // The key sits on the second line and ends at the line break. Taking it also clears the
    // message left by the file before.
    notice.takeFile(write("key.txt", "my key:\n" + good.toUtf8() + "\n"));
    EXPECT_EQ(pasted->text(), good);
    EXPECT_FALSE(notice.message());

    // Nothing changes for a file that is not text, too large, or not a regular file.
    const QString fifo = dir.filePath("pipe");
    // Opening a pipe that has no writer would normally block, so a notice that opened it like a
    // plain file could hang here.
    ASSERT_EQ(mkfifo(fifo.toLocal8Bit().constData(), 0600), 0);
    // The first holds bytes that are not valid UTF-8, the second is 15 bytes over the limit, and
    // the others are a folder and the pipe. Both files contain the key prefix, so reading them
    // anyway would show in the field.
    const QString refused[] = {
        write("binary", "\xff\xfe wembix-secret:x"),
        write("large", QByteArray(KeyNotice::largestKeyFile, ' ') + "wembix-secret:x"), dir.path(),
        fifo};
    for (const QString& path : refused) {
        notice.takeFile(path);
        // The good key and the absent message were left by the last accepted file, so a change to
        // either gives away a file that was not ignored.
        EXPECT_EQ(pasted->text(), good) << path.toStdString();
        EXPECT_FALSE(notice.message());
    }
}

} // namespace
} // namespace vantrelle::test

// The contacts panel over a contact book with a fake card store and a contacts file in a
// temporary folder, driven through its own controls.

#include "app/Window/People/ContactsPanel.h"
#include "app/Library/ContactBook.h"
#include "app/Library/FakeCardStore.h"
#include "app/Library/TestKeys.h"
#include "support/DrainEvents.h"
#include "support/QtPrinters.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDesktopServices>
#include <QDialog>
#include <QDir>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTextDocumentFragment>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <algorithm>

namespace vantrelle {
namespace {

// Stands in for the desktop's opener of files: keeps what a view asked to open.
class UrlCatcher : public QObject {
    Q_OBJECT

  public:
    QList<QUrl> opened;

  public slots:
    void open(const QUrl& url) { opened << url; }
};

using test::FakeCardStore;
using test::keyNumber;
using test::keyText;
using Status = ContactBook::Status;

constexpr std::uint8_t ownKey = 9;

template <typename T> void waitFor(const QFuture<T>& future) {
    ASSERT_TRUE(QTest::qWaitFor([&] { return future.isFinished(); }, 10000));
}

class ContactsPanelTest : public ::testing::Test {
  protected:
    QTemporaryDir dir;
    FakeCardStore* store = nullptr;
    std::unique_ptr<ContactBook> book;
    // The sheet the panel sits in, as in the window, when a test asks for one; the panel goes
    // first.
    std::unique_ptr<QDialog> sheet;
    std::unique_ptr<ContactsPanel> panel;
    int closed = 0;

    void open(bool usesCards = true, Status status = Status::authorised,
              QList<ContactCard> cards = {}, bool inSheet = false) {
        // Every case of a table starts with no contacts file.
        panel.reset();
        sheet.reset();
        book.reset();
        QFile::remove(dir.filePath("contacts"));
        auto fake = std::make_unique<FakeCardStore>();
        store = fake.get();
        store->current = status;
        store->cards = std::move(cards);
        book = std::make_unique<ContactBook>(std::move(fake), dir.filePath("contacts"), usesCards);
        waitFor(book->reload());
        if (inSheet) sheet = std::make_unique<QDialog>();
        panel = std::make_unique<ContactsPanel>(
            *book, [] { return std::optional(keyNumber(ownKey)); }, [this] { ++closed; },
            sheet.get());
        if (sheet) {
            // Sized by its content, as the window's sheets are.
            auto* stack = new QVBoxLayout(sheet.get());
            stack->setSizeConstraint(QLayout::SetFixedSize);
            stack->addWidget(panel.get());
            sheet->show();
        }
        panel->show();
        // The panel reads the cards when it comes on screen.
        test::drainEvents();
    }

    template <typename W> W* child(const char* name) {
        W* widget = panel->findChild<W*>(QString::fromLatin1(name));
        EXPECT_NE(widget, nullptr) << name;
        return widget;
    }
    QLineEdit* field(const char* name) { return child<QLineEdit>(name); }
    QPushButton* push(const char* name) { return child<QPushButton>(name); }
    QCheckBox* toggle() { return child<QCheckBox>("onCard"); }
    QComboBox* picker() { return child<QComboBox>("picker"); }
    QString message() { return panel->message().value_or("(none)"); }
    bool shows(const QString& text) {
        for (QLabel* label : panel->findChildren<QLabel*>())
            if (label->text() == text) return label->isVisible();
        return false;
    }
    void finishAndSettle() {
        panel->finish();
        // Saving and reading the book back take a turn of the event loop or two; the fake
        // card store answers at once, so nothing waits on another thread.
        test::drainEvents();
    }
    QString contactsFile() {
        QFile file(dir.filePath("contacts"));
        if (!file.open(QIODevice::ReadOnly)) return {};
        return QString::fromUtf8(file.readAll());
    }
};

const ContactCard bea{"bea.vcf", "Bea Lund", "", {"bea@example.org"}, {}};

// "Done" with each state of the form: whether the panel closes, what the message line says,
// and where the key went.
TEST_F(ContactsPanelTest, DoneOutcomes) {
    enum class Went { nowhere, file, card, newCard };
    struct Case {
        const char* name;
        bool usesCards;
        Status status;
        QString key;
        bool onCard;
        int pick; // picker index: 0 "Someone new", 1 Bea
        QString newName;
        bool refuse;
        bool closes;
        QString message;
        Went went;
    };
    const QString key = keyText(1);
    const QString refusal = "The disk is full.";
    const Case cases[] = {
        {"empty key closes", true, Status::authorised, "", false, 0, "Ann", false, true, "(none)",
         Went::nowhere},
        {"spaces only close", true, Status::authorised, "   ", false, 0, "", false, true, "(none)",
         Went::nowhere},
        {"typo stays silent", true, Status::authorised, key.chopped(1), false, 0, "Ann", false,
         false, "(none)", Went::nowhere},
        {"own key stays silent", true, Status::authorised, keyText(ownKey), false, 0, "Me", false,
         false, "(none)", Went::nowhere},
        {"no access yet", true, Status::notDetermined, key, true, 0, "Ann", false, false,
         "Allow access to Contacts first, or untick “Put it on their card in Contacts”.",
         Went::nowhere},
        {"access denied", true, Status::denied, key, true, 0, "Ann", false, false,
         "Allow access to Contacts first, or untick “Put it on their card in Contacts”.",
         Went::nowhere},
        {"no name", true, Status::authorised, key, false, 0, "", false, false,
         "Give the key a name.", Went::nowhere},
        {"blank name", true, Status::authorised, key, false, 0, " \t ", false, false,
         "Give the key a name.", Went::nowhere},
        {"file, padded key", true, Status::authorised, "  " + key + "\n", false, 0, "Ann", false,
         true, "Added Ann.", Went::file},
        {"identity folder", false, Status::authorised, key, true, 0, "Dee", false, true,
         "Added Dee.", Went::file},
        {"chosen card needs no name", true, Status::authorised, key, true, 1, "", false, true,
         "Added to Bea Lund.", Went::card},
        {"someone new", true, Status::authorised, key, true, 0, "Cy Moss", false, true,
         "Made a card for Cy Moss.", Went::newCard},
        {"card refused", true, Status::authorised, key, true, 1, "", true, false,
         "Contacts would not save it: " + refusal, Went::nowhere},
        {"file refused", true, Status::authorised, key, false, 0, "A\tB", false, false,
         "A name cannot contain a tab or a line break.", Went::nowhere},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        closed = 0;
        open(c.usesCards, c.status, {bea});
        if (c.refuse) store->refusal = refusal;
        toggle()->setChecked(c.onCard);
        picker()->setCurrentIndex(c.pick);
        field("newName")->setText(c.newName);
        field("newEmail")->setText(c.went == Went::newCard ? "cy@example.org" : "");
        field("theirKey")->setText(c.key);
        finishAndSettle();

        EXPECT_EQ(closed, c.closes ? 1 : 0);
        EXPECT_EQ(message(), c.message);
        const bool inFile = contactsFile().contains(key.mid(7), Qt::CaseInsensitive);
        EXPECT_EQ(inFile, c.went == Went::file);
        const bool onBea = !store->cards.isEmpty() && store->cards[0].urls.contains(key);
        EXPECT_EQ(onBea, c.went == Went::card);
        EXPECT_EQ(store->created.size(), c.went == Went::newCard ? 1u : 0u);
        if (c.went == Went::newCard && !store->created.empty()) {
            EXPECT_EQ(store->created[0].givenName, "Cy");
            EXPECT_EQ(store->created[0].homeEmail, "cy@example.org");
        }
        // Only a stored key empties the form; a failure keeps what was typed.
        EXPECT_EQ(field("theirKey")->text().isEmpty(), c.went != Went::nowhere || c.key.isEmpty());
        if (c.went == Went::nowhere) {
            EXPECT_EQ(field("newName")->text(), c.newName);
        }
    }
}

// Return in any field of the sheet is one "Done": one key stored, one closing. The second
// "Done" of a field that ran it too would start while the first add is still saving.
TEST_F(ContactsPanelTest, ReturnInAFieldIsOneDone) {
    struct Case {
        const char* name;
        const char* field;
        bool usesCards;
    };
    const Case cases[] = {
        {"key field, new card", "theirKey", true},
        {"name field, new card", "newName", true},
        {"email field, new card", "newEmail", true},
        {"key field, contacts file", "theirKey", false},
        {"name field, contacts file", "newName", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        closed = 0;
        open(c.usesCards, Status::authorised, {bea}, true);
        toggle()->setChecked(c.usesCards);
        field("newName")->setText("Cy Moss");
        if (c.usesCards) field("newEmail")->setText("cy@example.org");
        field("theirKey")->setText(keyText(1));
        QTest::keyClick(field(c.field), Qt::Key_Return);
        ASSERT_TRUE(QTest::qWaitFor([&] { return closed > 0; }, 5000));
        // Everything the key set off has run: a second add would have landed.
        test::drainEvents();
        EXPECT_EQ(closed, 1);
        EXPECT_EQ(store->created.size(), c.usesCards ? 1u : 0u);
        EXPECT_EQ(book->people().size(), 1);
        EXPECT_EQ(contactsFile().count(QStringLiteral("Cy Moss")), c.usesCards ? 0 : 1);
    }
}

// What the form shows under the toggle for each access status, and when "Add" may be pressed.
TEST_F(ContactsPanelTest, AccessRows) {
    struct Case {
        const char* name;
        bool usesCards;
        Status status;
        bool onCard;
        bool allow, explains, picker, email, add;
    };
    const Case cases[] = {
        {"toggle off", true, Status::denied, false, false, false, false, false, true},
        {"not determined", true, Status::notDetermined, true, true, false, false, false, false},
        {"denied", true, Status::denied, true, false, true, false, false, false},
        {"restricted", true, Status::restricted, true, false, true, false, false, false},
        {"authorised", true, Status::authorised, true, false, false, true, true, true},
        {"identity folder", false, Status::authorised, false, false, false, false, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        open(c.usesCards, c.status, {bea});
        toggle()->setChecked(c.onCard);
        field("theirKey")->setText(keyText(2));
        field("newName")->setText("Eve");
        EXPECT_EQ(toggle()->isVisible(), c.usesCards);
        EXPECT_EQ(push("allowAccess")->isVisible(), c.allow);
        EXPECT_EQ(push("openFolder")->isVisible(), c.explains);
        EXPECT_EQ(shows("Vantrelle is not allowed to see your contacts. Check that the contacts "
                        "folder ~/.contacts can be read and written."),
                  c.explains);
        EXPECT_EQ(picker()->isVisible(), c.picker);
        EXPECT_EQ(field("newEmail")->isVisible(), c.email);
        EXPECT_TRUE(field("newName")->isVisible());
        EXPECT_EQ(push("add")->isEnabled(), c.add);
    }
}

TEST_F(ContactsPanelTest, AllowingAccessOffersTheCards) {
    open(true, Status::notDetermined, {bea});
    toggle()->setChecked(true);
    QTest::mouseClick(push("allowAccess"), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return picker()->isVisible(); }, 5000));
    EXPECT_EQ(store->requests, 1);
    EXPECT_FALSE(push("allowAccess")->isVisible());
    ASSERT_TRUE(QTest::qWaitFor([&] { return picker()->count() == 2; }, 5000));
    EXPECT_EQ(picker()->itemText(0), "Someone new");
    EXPECT_EQ(picker()->itemText(1), "Bea Lund");
    // A chosen card needs neither name nor e-mail.
    picker()->setCurrentIndex(1);
    EXPECT_FALSE(field("newName")->isVisible());
    EXPECT_FALSE(field("newEmail")->isVisible());
}

TEST_F(ContactsPanelTest, OpenTheContactsFolderOpensItInTheFileManager) {
    const QString folder = dir.filePath("cards");
    qputenv("VANTRELLE_CONTACTS", folder.toUtf8());
    open(true, Status::denied);
    toggle()->setChecked(true);
    UrlCatcher catcher;
    QDesktopServices::setUrlHandler("file", &catcher, "open");
    QTest::mouseClick(push("openFolder"), Qt::LeftButton);
    QDesktopServices::unsetUrlHandler("file");
    qunsetenv("VANTRELLE_CONTACTS");
    EXPECT_EQ(catcher.opened, QList<QUrl>{QUrl::fromLocalFile(folder)});
}

TEST_F(ContactsPanelTest, ANewCardIsOfferedWhileTheChoiceStaysSomeoneNew) {
    open(true, Status::authorised, {bea});
    toggle()->setChecked(true);
    field("theirKey")->setText(keyText(3));
    field("newName")->setText("Cy Moss");
    QFuture<bool> added = panel->add();
    waitFor(added);
    EXPECT_TRUE(added.result());
    EXPECT_EQ(message(), "Made a card for Cy Moss.");
    EXPECT_EQ(panel->cards().size(), 2);
    EXPECT_EQ(picker()->count(), 3);
    EXPECT_EQ(picker()->currentIndex(), 0);
}

TEST_F(ContactsPanelTest, AFailedAddKeepsTheFormAndASecondAddTriesAgain) {
    open(true, Status::authorised, {bea});
    toggle()->setChecked(true);
    field("theirKey")->setText(keyText(4));
    field("newName")->setText("Flo");
    field("newEmail")->setText("flo@example.org");
    store->refusal = "The folder is read-only.";
    QFuture<bool> first = panel->add();
    waitFor(first);
    EXPECT_FALSE(first.result());
    EXPECT_EQ(message(), "Contacts would not save it: The folder is read-only.");
    EXPECT_EQ(field("theirKey")->text(), keyText(4));
    EXPECT_EQ(field("newEmail")->text(), "flo@example.org");
    store->refusal.reset();
    QFuture<bool> second = panel->add();
    waitFor(second);
    EXPECT_TRUE(second.result());
    EXPECT_EQ(message(), "Made a card for Flo.");
    EXPECT_TRUE(field("newEmail")->text().isEmpty());
}

TEST_F(ContactsPanelTest, RedLinesUnderTheKeyField) {
    open();
    const QString typo = "That is not a whole key, or it has a typo in it.";
    const QString mine = "That is your own key. Paste the one they gave you.";
    field("theirKey")->setText("   ");
    EXPECT_TRUE(shows(typo));
    field("theirKey")->setText(" " + keyText(ownKey) + "\n");
    EXPECT_FALSE(shows(typo));
    EXPECT_TRUE(shows(mine));
    field("theirKey")->setText(keyText(5));
    EXPECT_FALSE(shows(typo));
    EXPECT_FALSE(shows(mine));
}

// The red line and the message line keep their room while they are hidden: the sheet keeps
// its height and "Done" its place as the user types, adds and removes.
TEST_F(ContactsPanelTest, DoneStaysWhereItIsWhileTheLinesComeAndGo) {
    open(true, Status::authorised, {}, true);
    // The list of people is on screen already, as it is from the first contact on.
    waitFor(book->name(keyNumber(1), "A"));
    waitFor(book->name(keyNumber(2), "B"));
    test::drainEvents();
    const auto doneAt = [&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        return push("done")->mapTo(sheet.get(), QPoint(0, 0));
    };
    const QPoint at = doneAt();
    const int height = sheet->height();
    for (const QString& text : {QString("wembix:typo"), keyText(ownKey), keyText(5), QString()}) {
        SCOPED_TRACE(text.toStdString());
        field("theirKey")->setText(text);
        EXPECT_EQ(doneAt(), at);
        EXPECT_EQ(sheet->height(), height);
    }

    field("theirKey")->setText(keyText(3));
    field("newName")->setText("C");
    waitFor(panel->add());
    EXPECT_EQ(message(), "Added C.");
    EXPECT_EQ(doneAt(), at);
    EXPECT_EQ(sheet->height(), height);
    const QList<Person> people = book->people();
    const auto b = std::find_if(people.begin(), people.end(),
                                [](const Person& person) { return person.name == "B"; });
    ASSERT_NE(b, people.end());
    panel->remove(*b);
    ASSERT_TRUE(QTest::qWaitFor([&] { return message() == "Removed B."; }));
    EXPECT_EQ(doneAt(), at);
    EXPECT_EQ(sheet->height(), height);
}

// A message longer than the panel is wide, a name or the system's sentence of any length among
// them, leaves "Done" where it was and the sheet as high: the line keeps room for the panel's
// longest sentence in the desktop's font, whatever its size, and a part of any length is
// shortened in its middle to fit in it, whole in the line's tooltip.
TEST_F(ContactsPanelTest, DoneStaysWhereItIsForAMessageThatWraps) {
    const QString longName = "Maximiliana Theodora Wilhelmina von Oberhausen-Riedenstein "
                             "zu Kastelruth und Hohenems-Vaduz, called Mimi by her friends";
    const QString oneWord = QString(30, u'x') + "@" + QString(90, u'y');
    const QString refusal = "Could not write the card "
                            "/home/maximiliana/.contacts/f81c5a1e-3b7d-4c2e-9a44-0c6f2b1d8e7a/"
                            "a-rather-long-address-book-name/2f7e0c4d.vcf: No space left on device";
    struct Case {
        const char* name;
        Status status;
        bool onCard;
        QString newName;
        bool refuse;
        QString message;
        // The desktop's font, as many times its size.
        qreal larger = 1;
    };
    const Case cases[] = {
        {"a long name", Status::authorised, false, longName, false, "Added " + longName + "."},
        {"a name of one long word", Status::authorised, false, oneWord, false,
         "Added " + oneWord + "."},
        {"a new card with a long name", Status::authorised, true, longName, false,
         "Made a card for " + longName + "."},
        {"the system's long sentence", Status::authorised, true, "Ann", true,
         "Contacts would not save it: " + refusal},
        {"the panel's own longest sentence", Status::notDetermined, true, "Ann", false,
         "Allow access to Contacts first, or untick “Put it on their card in Contacts”.", 3},
    };
    const QFont desktops = QApplication::font();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QFont font = desktops;
        font.setPointSizeF(font.pointSizeF() * c.larger);
        QApplication::setFont(font);
        open(true, c.status, {}, true);
        // The list of people is on screen already, as it is from the first contact on.
        waitFor(book->name(keyNumber(1), "A"));
        test::drainEvents();
        if (c.refuse) store->refusal = refusal;
        toggle()->setChecked(c.onCard);
        field("newName")->setText(c.newName);
        field("newEmail")->setText(c.onCard ? "ann@example.org" : "");
        field("theirKey")->setText(keyText(3));
        const auto doneAt = [&] {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
            return std::pair(push("done")->mapTo(sheet.get(), QPoint(0, 0)), sheet->height());
        };
        const auto before = doneAt();
        auto* line = child<QLabel>("message");
        // The message does not fit on one line of the panel.
        ASSERT_GT(line->fontMetrics().horizontalAdvance(c.message), line->width());
        finishAndSettle();
        ASSERT_EQ(message(), c.message);
        EXPECT_EQ(doneAt(), before);
        // Shown whole, or shortened with the whole message a pointer's rest away.
        if (line->text() != c.message) {
            EXPECT_TRUE(line->text().contains(u'…')) << line->text().toStdString();
            EXPECT_EQ(QTextDocumentFragment::fromHtml(line->toolTip()).toPlainText(), c.message);
        }
        if (c.larger == 1) {
            QDir().mkpath(VANTRELLE_ARTEFACTS);
            sheet->grab().save(VANTRELLE_ARTEFACTS "/contacts-panel-long-message.png");
        }
    }
    QApplication::setFont(desktops);
}

// The application's font while it lives: the bundled Comic Neue at a fixed size, alone, so that a
// character it lacks is drawn as its own box rather than in whatever font the machine has for
// it. A text then takes the same room, and is cut at the same place, on every machine.
class BundledFont {
  public:
    BundledFont() {
        static const int id = QFontDatabase::addApplicationFont(
            QStringLiteral(VANTRELLE_SOURCE_DIR "/resources/fonts/ComicNeue-Light.otf"));
        EXPECT_GE(id, 0) << "the bundled font is missing";
        QFont font(QFontDatabase::applicationFontFamilies(id).value(0), 10);
        font.setStyleStrategy(QFont::NoFontMerging);
        QApplication::setFont(font);
    }
    ~BundledFont() { QApplication::setFont(desktops_); }
    BundledFont(const BundledFont&) = delete;
    BundledFont& operator=(const BundledFont&) = delete;

  private:
    const QFont desktops_ = QApplication::font();
};

// A name shortened to fit the message line is never wider than the line nor higher than the room
// it keeps, and loses only whole characters as a person sees them: a letter with its accents, an
// emoji with its skin tone, a flag's two letters, a family joined by zero-width joiners. In the
// machine's own fonts, where the cut falls, and so whether a cut inside a character would show,
// depends on which fonts are installed: the test pins its font.
TEST_F(ContactsPanelTest, AShortenedNameFitsItsLineAndKeepsItsCharactersWhole) {
    const BundledFont font;
    struct Case {
        const char* name;
        // The run the name repeats, and the places in it that fall between two characters.
        QString run;
        QList<qsizetype> between;
    };
    const Case cases[] = {
        {"letters with two accents", QStringLiteral("e\u0301\u0323"), {0}},
        {"emoji with a skin tone", QStringLiteral("\U0001F44D\U0001F3FD"), {0}},
        {"flags", QStringLiteral("\U0001F1EB\U0001F1F7"), {0}},
        {"a family joined by zero-width joiners",
         QStringLiteral("\U0001F469\u200D\U0001F469\u200D\U0001F467"),
         {0}},
        {"each of them after a plain letter",
         QStringLiteral("Ae\u0301\U0001F44D\U0001F3FD\U0001F1F3\U0001F1F4"),
         {0, 1, 3, 7}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        open(true, Status::authorised, {}, true);
        const QString name = c.run.repeated(400);
        toggle()->setChecked(false);
        field("newName")->setText(name);
        field("theirKey")->setText(keyText(3));
        finishAndSettle();
        ASSERT_EQ(message(), "Added " + name + ".");
        auto* line = child<QLabel>("message");
        const QString shown = line->text();
        ASSERT_TRUE(shown.startsWith("Added ") && shown.endsWith(u'.')) << shown.toStdString();
        const QString part = shown.mid(6, shown.size() - 7);
        const qsizetype ellipsis = part.indexOf(u'…');
        ASSERT_GE(ellipsis, 0) << "not shortened: " << shown.toStdString();
        const QString head = part.left(ellipsis);
        const QString tail = part.mid(ellipsis + 1);
        ASSERT_FALSE(head.isEmpty() || tail.isEmpty())
            << "nothing kept to cut: " << shown.toStdString();
        EXPECT_TRUE(name.startsWith(head));
        EXPECT_TRUE(name.endsWith(tail));
        EXPECT_TRUE(c.between.contains(head.size() % c.run.size())) << head.size();
        EXPECT_TRUE(c.between.contains((name.size() - tail.size()) % c.run.size())) << tail.size();
        // Measured as the line lays its text out.
        const QRect room = line->contentsRect();
        const QRect box = line->fontMetrics().boundingRect(
            QRect(0, 0, room.width(), QWIDGETSIZE_MAX),
            int(line->alignment() & ~(Qt::AlignVCenter | Qt::AlignHCenter)) | Qt::TextWordWrap,
            shown);
        EXPECT_LE(box.width(), room.width());
        EXPECT_LE(box.height(), room.height());
    }
}

TEST_F(ContactsPanelTest, PeopleListCopyAndRemove) {
    open(true, Status::authorised, {{"gus.vcf", "Gus Ek", "", {}, {}}});
    EXPECT_FALSE(panel->findChild<QListWidget*>("people")->isVisible());
    EXPECT_TRUE(shows("Nobody yet. When someone gives you their key, add it below."));
    field("theirKey")->setText(keyText(7));
    field("newName")->setText("Hal");
    waitFor(panel->add());
    waitFor(book->add(keyNumber(6), "gus.vcf"));

    auto* list = panel->findChild<QListWidget*>("people");
    ASSERT_TRUE(list->isVisible());
    ASSERT_EQ(list->count(), 2);
    EXPECT_FALSE(shows("Nobody yet. When someone gives you their key, add it below."));
    EXPECT_TRUE(shows(QString::fromStdString(keyNumber(6).shortForm())));
    QDir().mkpath(VANTRELLE_ARTEFACTS);
    panel->grab().save(VANTRELLE_ARTEFACTS "/contacts-panel.png");

    // The row's menu copies the whole key, not its short form, and leaves the message alone.
    const QString before = message();
    emit list->customContextMenuRequested(list->visualItemRect(list->item(0)).center());
    QMenu* menu = panel->findChild<QMenu*>();
    ASSERT_NE(menu, nullptr);
    ASSERT_EQ(menu->actions().size(), 2);
    EXPECT_EQ(menu->actions()[1]->text(), "Remove Key from Card");
    menu->actions()[0]->trigger();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), keyText(6));
    EXPECT_EQ(message(), before);
    menu->close();

    const Person gus = book->people()[0];
    const Person hal = book->people()[1];
    panel->remove(gus);
    ASSERT_TRUE(QTest::qWaitFor([&] { return message() == "Took the key off Gus Ek's card."; }));
    panel->remove(hal);
    ASSERT_TRUE(QTest::qWaitFor([&] { return message() == "Removed Hal."; }));
    ASSERT_TRUE(QTest::qWaitFor([&] { return book->people().isEmpty(); }));
    EXPECT_TRUE(shows("Nobody yet. When someone gives you their key, add it below."));

    store->refusal = "The card is locked.";
    panel->remove(gus);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return message() == "Contacts would not save it: The card is locked."; }));
}

} // namespace
} // namespace vantrelle

#include "ContactsPanelTest.moc"

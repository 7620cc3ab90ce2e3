// The main view on a real Library in a temporary identity folder, with the caddy as a plain
// area (the offscreen platform draws no OpenGL): the toolbar, the empty caddy, the reactions to
// the Library, the caddy's reports, the panel sheet, the first-run notice and the fork sheet.

#include "Parties.h"

#include "app/Library/LibraryFixture.h"
#include "app/Library/Words.h"
#include "app/Window/ContentView.h"
#include "app/Window/DiskPanel/DiskPanel.h"
#include "app/Window/Fork/ForkView.h"
#include "app/Window/People/DoorstepView.h"
#include "app/Window/People/KeyNotice.h"
#include "core/DiskFile.h"
#include "platform/owner/FakeOwnerCheck.h"

#include <QAction>
#include <QDialog>
#include <QGuiApplication>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSplitter>
#include <QToolBar>
#include <QUuid>

#include <functional>

namespace vantrelle::test {
namespace {

using Panel = ContentView::Panel;

class ContentViewTest : public LibraryFixture {
  protected:
    // A Library with the user's key; `noticed` writes the first-run marker beforehand.
    std::unique_ptr<Library> startAsMe(bool noticed = true) {
        put(QStringLiteral("../key"), QByteArray::fromStdString(me().secretText()));
        if (noticed) put(QStringLiteral("key-noticed"), QByteArray());
        return start();
    }

    // The view on screen over `library`.
    std::unique_ptr<ContentView> show(Library& library) {
        auto view = std::make_unique<ContentView>(library, owner, ContentView::Caddy::plain);
        view->resize(1000, 600);
        view->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(view.get()));
        // Sheets come once the window is on screen and drawn.
        EXPECT_TRUE(QTest::qWaitFor([&] { return view->onScreen(); }));
        return view;
    }

    // Held disks of the user's own, made through the Library, front first.
    static void mint(Library& library, int count) {
        for (int i = 0; i < count; ++i) ASSERT_EQ(library.mint(), 0);
    }

    // A file a stranger sent the user, which waits at the doorstep.
    static QByteArray fromStranger() {
        return bytesOf(Disk::mint(stranger()).send(stranger(), me().publicKey(), cheapSend()));
    }

    static QStringList toolbarTitles(const ContentView& view) {
        QStringList titles;
        for (QAction* action : view.toolbar()->actions())
            if (action->isVisible()) titles << action->text();
        return titles;
    }
    static QAction* tool(const ContentView& view, const QString& title) {
        for (QAction* action : view.toolbar()->actions())
            if (action->text() == title) return action;
        return nullptr;
    }

    // Lets the queued reactions and the sheets' closing run.
    static void settle() {
        for (int i = 0; i < 3; ++i) {
            QCoreApplication::processEvents();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }

    // How many windows of this kind are on screen.
    template <typename Window> static int visible() {
        int count = 0;
        for (QWidget* window : QApplication::topLevelWidgets())
            if (qobject_cast<Window*>(window) && window->isVisible()) ++count;
        return count;
    }

    FakeOwnerCheck owner;
};

TEST_F(ContentViewTest, TheToolbarFollowsTheDiskInHandAndTheDoorstep) {
    auto library = startAsMe();
    auto view = show(*library);
    EXPECT_EQ(toolbarTitles(*view),
              (QStringList{"New Disk", "Receive", "Send", "Contacts", "Your Key"}));
    QAction* send = tool(*view, "Send");
    EXPECT_FALSE(send->isEnabled());
    EXPECT_EQ(send->toolTip(), "Send the disk you are holding");
    for (QAction* action : view->toolbar()->actions()) EXPECT_FALSE(action->icon().isNull());

    // "New Disk" takes the new disk in hand, and "Send" asks the disk panel to send it.
    tool(*view, "New Disk")->trigger();
    ASSERT_EQ(library->disks().size(), 1u);
    EXPECT_EQ(view->held(), library->disks()[0].id());
    EXPECT_TRUE(send->isEnabled());
    send->trigger();
    EXPECT_EQ(view->request().value(), std::nullopt);
    ASSERT_NE(view->diskPanel()->dialog(), nullptr);
    EXPECT_TRUE(view->diskPanel()->dialog()->inherits("vantrelle::SendSheet"));
    view->diskPanel()->dialog()->reject();

    ASSERT_TRUE(library->receive(fromStranger()));
    ASSERT_TRUE(library->receive(fromStranger()));
    EXPECT_EQ(toolbarTitles(*view), (QStringList{"New Disk", "Receive", "Send", "At the Door (2)",
                                                 "Contacts", "Your Key"}));
    view->setPanel(std::nullopt);
    library->refuse(library->doorstep()[0]);
    library->refuse(library->doorstep()[0]);
    EXPECT_EQ(toolbarTitles(*view),
              (QStringList{"New Disk", "Receive", "Send", "Contacts", "Your Key"}));

    view->onPutBack();
    EXPECT_FALSE(send->isEnabled());
}

TEST_F(ContentViewTest, AnEmptyCaddyOffersToMakeADisk) {
    auto library = startAsMe();
    auto view = show(*library);
    QWidget* box = view->emptyCaddy();
    ASSERT_TRUE(box->isVisible());
    auto* make = box->findChild<QPushButton*>("makeDisk");
    ASSERT_NE(make, nullptr);
    EXPECT_EQ(make->text(), "Make a Disk");
    EXPECT_EQ(box->findChild<QLabel*>()->text(), "The caddy is empty.");
    EXPECT_EQ(view->diskPanel(), nullptr);

    QTest::mouseClick(make, Qt::LeftButton);
    ASSERT_EQ(library->disks().size(), 1u);
    EXPECT_FALSE(box->isVisible());
    EXPECT_EQ(view->held(), library->disks()[0].id());
    EXPECT_EQ(view->selection(), 0);
    ASSERT_NE(view->diskPanel(), nullptr);
    EXPECT_TRUE(view->diskPanel()->isVisible());
    EXPECT_EQ(view->diskPanel()->held(), library->disks()[0]);
    EXPECT_GE(view->diskPanel()->width(), 400);

    // Throwing the only disk away brings the box back and the panel goes.
    library->bin(library->disks()[0].id());
    settle();
    EXPECT_TRUE(box->isVisible());
    EXPECT_EQ(view->selection(), 0);
    EXPECT_EQ(view->held(), std::nullopt);
    EXPECT_EQ(view->diskPanel(), nullptr);
}

// The disk panel keeps one width, whatever its texts say, as disks are taken in hand and as
// what it shows of one changes: the caddy beside it does not jump. A width the user gave it by
// the splitter stays too.
TEST_F(ContentViewTest, TheDiskPanelKeepsOneWidth) {
    const Disk friends = Disk::mint(friendKey(), std::nullopt, 1700000000);
    auto handed = [&](std::int64_t time) {
        return Disk::receive(friends.send(friendKey(), me().publicKey(), cheapSend(false, time)),
                             me(), cheapVerify());
    };
    const Disk mine = Disk::mint(me(), std::nullopt, 1700000000);
    const Disk first = handed(1700000100), second = handed(1700000200);
    const Disk third = handed(1700000300);
    for (const Disk& disk : {mine, first, second, third}) putDisk(HeldDisk::name(disk), disk);
    put(QStringLiteral("../contacts"),
        "Bartholomew Featherstonehaugh-Cholmondeley of the Long Name and the Far Hill\t" +
            QByteArray::fromStdString(friendKey().publicKey().text()) + '\n');
    auto library = startAsMe();
    QFuture<void> reload = library->contacts()->reload();
    ASSERT_TRUE(QTest::qWaitFor([&] { return reload.isFinished(); }));
    auto view = show(*library);
    const auto widths = [&] {
        settle();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        return std::pair(view->diskPanel()->width(), view->caddy()->width());
    };
    const auto inHand = [&](const Disk& disk) {
        view->onPickUp(int(*library->index(HeldDisk::name(disk))));
        return widths();
    };
    const auto given = inHand(mine);
    EXPECT_EQ(given.first, 440);
    for (const Disk& disk : {first, mine, second, first}) {
        SCOPED_TRACE(view->diskPanel()
                         ->findChild<QLabel*>(QStringLiteral("versionLine"))
                         ->text()
                         .toStdString());
        EXPECT_EQ(inHand(disk), given);
    }
    // The friend's long name, in hand last, wraps within that width, all of it on screen.
    const QLabel* origin = view->diskPanel()->findChild<QLabel*>(QStringLiteral("origin"));
    ASSERT_NE(origin, nullptr);
    const int wrapped = origin->heightForWidth(origin->width());
    EXPECT_GT(wrapped, origin->fontMetrics().height());
    EXPECT_GE(origin->height(), wrapped);
    EXPECT_LE(origin->minimumSizeHint().width(), origin->width());
    // The versions going shorten the version line of the one in hand.
    for (const Disk& disk : {second, third}) {
        library->bin(HeldDisk::name(disk));
        EXPECT_EQ(widths(), given);
    }

    auto* split = view->findChild<QSplitter*>();
    split->setSizes({split->sizes()[0] + split->sizes()[1] - 500, 500});
    const auto dragged = widths();
    EXPECT_EQ(dragged.first, 500);
    EXPECT_EQ(inHand(mine), dragged);
    EXPECT_EQ(inHand(first), dragged);
}

// Counts the times a widget is resized.
class Resizes final : public QObject {
  public:
    explicit Resizes(QWidget& widget) { widget.installEventFilter(this); }
    int count = 0;

  protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Resize) ++count;
        return false;
    }
};

// The caddy draws itself again at every change of its size: a disk taken out resizes it once,
// straight to the room the panel leaves it, and putting the disk back once again.
TEST_F(ContentViewTest, TakingADiskOutResizesTheCaddyOnce) {
    auto library = startAsMe();
    mint(*library, 2);
    auto view = show(*library);
    settle();
    const int whole = view->caddy()->width();
    Resizes caddy(*view->caddy());
    for (int disk : {0, 1}) {
        caddy.count = 0;
        view->onPickUp(disk);
        settle();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        EXPECT_EQ(caddy.count, 1);
        EXPECT_EQ(view->diskPanel()->width(), 440);
        EXPECT_LT(view->caddy()->width(), whole - 440);
        view->onPutBack();
        settle();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        EXPECT_EQ(caddy.count, 2);
        EXPECT_EQ(view->caddy()->width(), whole);
    }
}

TEST_F(ContentViewTest, WithoutAKeyThereIsNoNoticeAndNoNewDisk) {
    put(QStringLiteral("../key"), "not a key");
    auto library = start();
    ASSERT_FALSE(library->key());
    ASSERT_TRUE(library->problem()->startsWith(Words::keyUnreadable));
    auto view = show(*library);
    EXPECT_EQ(view->panel(), std::nullopt);
    EXPECT_FALSE(library->keyNoticed());
    QTest::mouseClick(view->emptyCaddy()->findChild<QPushButton*>("makeDisk"), Qt::LeftButton);
    EXPECT_TRUE(library->disks().empty());
    EXPECT_EQ(view->held(), std::nullopt);
}

// Each rule runs only when its value changes, on the Library's state after the operation.
TEST_F(ContentViewTest, ReactionsToTheLibrary) {
    struct Case {
        const char* name;
        int disks;
        int selection;
        std::optional<int> held;
        std::optional<Panel> panel;
        std::function<void(Library&, ContentView&)> act;
        int wantSelection;
        // Index into the disks after the act, or none.
        std::optional<int> wantHeld;
        std::optional<Panel> wantPanel;
    };
    const auto binAt = [](int index) {
        return [index](Library& l, ContentView&) { l.bin(l.disks()[std::size_t(index)].id()); };
    };
    const auto stranger = [](Library& l, ContentView&) { ASSERT_TRUE(l.receive(fromStranger())); };
    const Case cases[] = {
        {"throwing away the last disk moves the selection onto the new last", 3, 2, std::nullopt,
         std::nullopt, binAt(2), 1, std::nullopt, std::nullopt},
        {"throwing away the disk in hand puts nothing in hand", 3, 0, 1, std::nullopt, binAt(1), 0,
         std::nullopt, std::nullopt},
        {"throwing away another disk keeps the one in hand", 3, 0, 2, std::nullopt, binAt(0), 0, 1,
         std::nullopt},
        {"throwing away the only disk selects 0", 1, 0, 0, std::nullopt, binAt(0), 0, std::nullopt,
         std::nullopt},
        {"a disk arriving is selected and taken in hand", 2, 1, std::nullopt, std::nullopt,
         [](Library& l, ContentView&) { l.put(Disk::mint(me()), std::nullopt); }, 0, 0,
         std::nullopt},
        {"an arrival named again is not taken again", 2, 0, std::nullopt, std::nullopt,
         [](Library& l, ContentView& v) {
             const Disk disk = Disk::mint(me());
             l.put(disk, std::nullopt);
             v.onPutBack();
             v.setSelection(1);
             l.bin(HeldDisk::name(disk));
             l.put(disk, std::nullopt);
         },
         1, std::nullopt, std::nullopt},
        {"a stranger's disk opens the doorstep panel", 1, 0, std::nullopt, std::nullopt, stranger,
         0, std::nullopt, Panel::door},
        {"it replaces the contacts panel", 1, 0, std::nullopt, Panel::contacts, stranger, 0,
         std::nullopt, Panel::door},
        {"a disk leaving the doorstep opens nothing", 1, 0, std::nullopt, std::nullopt,
         [](Library& l, ContentView& v) {
             ASSERT_TRUE(l.receive(fromStranger()));
             v.setPanel(Panel::key);
             l.refuse(l.doorstep()[0]);
         },
         0, std::nullopt, Panel::key},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir fresh;
        dir.swap(fresh);
        auto library = startAsMe();
        mint(*library, c.disks);
        auto view = show(*library);
        view->setSelection(c.selection);
        if (c.held) view->onPickUp(*c.held);
        if (c.panel) view->setPanel(*c.panel);
        c.act(*library, *view);
        settle();
        EXPECT_EQ(view->selection(), c.wantSelection);
        if (c.wantHeld) {
            ASSERT_LT(std::size_t(*c.wantHeld), library->disks().size());
            EXPECT_EQ(view->held(), library->disks()[std::size_t(*c.wantHeld)].id());
            ASSERT_NE(view->diskPanel(), nullptr);
            EXPECT_EQ(view->diskPanel()->held().id(), view->held());
        } else {
            EXPECT_EQ(view->held(), std::nullopt);
            EXPECT_EQ(view->diskPanel(), nullptr);
        }
        EXPECT_EQ(view->panel(), c.wantPanel);
        EXPECT_EQ(view->panelSheet() != nullptr, c.wantPanel.has_value());
        view->setPanel(std::nullopt);
    }
}

TEST_F(ContentViewTest, TheCaddysReportsReachTheLibraryAndTheDiskPanel) {
    auto library = startAsMe();
    mint(*library, 3);
    auto view = show(*library);
    const QStringList names = namesOf(*library);

    // The caddy is told each disk by its name, label and shell.
    const std::vector<CaddyDisk> shown = ContentView::caddyDisks(library->disks());
    ASSERT_EQ(shown.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        const Disk& disk = library->disks()[i].disk;
        EXPECT_EQ(shown[i].id, names[qsizetype(i)].toStdString());
        EXPECT_EQ(shown[i].labelPixels, disk.label().pixels());
        EXPECT_EQ(
            shown[i].shell,
            CaddyDisk::Shell::palette()[std::stoul(disk.idHex().substr(0, 2), nullptr, 16) % 10]);
    }

    view->onPickUp(1);
    EXPECT_EQ(view->held(), names[1]);
    view->onPickUp(7);
    EXPECT_EQ(view->held(), std::nullopt) << "an index out of the list holds nothing";
    view->onPickUp(2);
    ASSERT_NE(view->diskPanel(), nullptr);
    EXPECT_EQ(view->diskPanel()->held().id(), names[2]);

    // The context menu's three entries, and a double click on the label: each becomes a
    // request that the disk panel on screen takes at once and answers with its dialog.
    const std::vector<CaddyMenuItem> items = view->menu();
    ASSERT_EQ(items.size(), 3u);
    const auto opened = [&](const char* className) {
        QDialog* dialog = view->diskPanel()->dialog();
        const bool right = dialog && dialog->inherits(className);
        if (dialog) dialog->reject();
        QCoreApplication::processEvents();
        return right;
    };
    const std::pair<const char*, const char*> expected[] = {{"Attach…", "QFileDialog"},
                                                            {"Send…", "vantrelle::SendSheet"},
                                                            {"History", "vantrelle::HistorySheet"}};
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(items[i].title, expected[i].first);
        EXPECT_TRUE(items[i].children.empty());
        items[i].action();
        EXPECT_EQ(view->request().value(), std::nullopt);
        EXPECT_TRUE(opened(expected[i].second)) << expected[i].first;
    }
    view->onEditLabel();
    EXPECT_EQ(view->request().value(), std::nullopt);
    EXPECT_TRUE(opened("vantrelle::LabelEditor"));

    view->onReorder({names[2].toStdString(), names[0].toStdString(), names[1].toStdString()});
    EXPECT_EQ(namesOf(*library), (QStringList{names[2], names[0], names[1]}));

    view->onPutBack();
    EXPECT_EQ(view->held(), std::nullopt);
    settle();
    EXPECT_EQ(view->diskPanel(), nullptr);
}

TEST_F(ContentViewTest, DropsOnTheCaddy) {
    auto library = startAsMe();
    auto view = show(*library);

    // A link is only explained.
    view->onDropLink(QUrl("https://mail.example/attachment?id=1"));
    EXPECT_EQ(library->problem(),
              "That was a link to the attachment, not the file. Some browsers drag attachments "
              "out that way, and the link only works with your mail login. Download the "
              "attachment first, then drag it in or double-click it.");
    library->setProblem(std::nullopt);

    // Two files dropped are both received: here they wait at the doorstep.
    const QString first = dir.filePath("one.wembix"), second = dir.filePath("two.wembix");
    for (const QString& path : {first, second}) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(fromStranger());
    }
    EXPECT_TRUE(view->onDropFile(QUrl::fromLocalFile(first)));
    EXPECT_TRUE(view->onDropFile(QUrl::fromLocalFile(second)));
    EXPECT_EQ(library->doorstep().size(), 2u);
    EXPECT_EQ(library->problem(), std::nullopt);

    // A file that cannot be read is refused with the system's words, naming the file.
    EXPECT_FALSE(view->onDropFile(QUrl::fromLocalFile(dir.filePath("gone.wembix"))));
    EXPECT_EQ(library->problem(),
              "The file “gone.wembix” could not be read: No such file or directory.");
    library->setProblem(std::nullopt);
    // A file the Library refuses answers false with the Library's reason.
    QFile junk(dir.filePath("junk.wembix"));
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write("not a disk");
    junk.close();
    EXPECT_FALSE(view->onDropFile(QUrl::fromLocalFile(junk.fileName())));
    EXPECT_TRUE(library->problem());
}

TEST_F(ContentViewTest, OnePanelSheetAtATime) {
    auto library = startAsMe();
    auto view = show(*library);
    struct Case {
        const char* tool;
        Panel panel;
        // The sheet's own "Done" under the panel, or the panel's.
        bool sheetsDone;
    };
    const Case cases[] = {{"Your Key", Panel::key, true}, {"Contacts", Panel::contacts, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tool);
        tool(*view, c.tool)->trigger();
        EXPECT_EQ(view->panel(), c.panel);
        QDialog* sheet = view->panelSheet();
        ASSERT_NE(sheet, nullptr);
        EXPECT_TRUE(sheet->isVisible());
        EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
        auto* done = sheet->findChild<QPushButton*>("done");
        ASSERT_NE(done, nullptr);
        EXPECT_EQ(done->parentWidget() == sheet, c.sheetsDone);
        EXPECT_TRUE(done->isDefault());
        QTest::mouseClick(done, Qt::LeftButton);
        settle();
        EXPECT_EQ(view->panel(), std::nullopt);
        EXPECT_EQ(view->panelSheet(), nullptr);
    }

    // Escape dismisses a panel; the doorstep panel has its "Done" too.
    ASSERT_TRUE(library->receive(fromStranger()));
    ASSERT_EQ(view->panel(), Panel::door);
    ASSERT_NE(view->panelSheet()->findChild<DoorstepView*>(), nullptr);
    EXPECT_TRUE(view->panelSheet()->findChild<QPushButton*>("done")->isDefault());
    QTest::keyClick(view->panelSheet(), Qt::Key_Escape);
    settle();
    EXPECT_EQ(view->panel(), std::nullopt);
    EXPECT_EQ(visible<QDialog>(), 0);
}

// Return goes to the sheet's default button; each page of a panel sheet has exactly one on
// screen, its own, so that Return is neither lost nor taken twice.
TEST_F(ContentViewTest, EachPageOfAPanelSheetHasOneDefaultButton) {
    auto defaults = [](QDialog* sheet) {
        QStringList names;
        for (QPushButton* button : sheet->findChildren<QPushButton*>())
            if (button->isDefault() && button->isVisible()) names << button->objectName();
        return names;
    };
    auto library = startAsMe(false);
    auto view = show(*library);
    ASSERT_EQ(view->panel(), Panel::notice);
    EXPECT_EQ(defaults(view->panelSheet()), QStringList{"ok"});
    QTest::mouseClick(view->panelSheet()->findChild<QPushButton*>("haveKey"), Qt::LeftButton);
    EXPECT_EQ(defaults(view->panelSheet()), QStringList{"useKey"});
    QTest::mouseClick(view->panelSheet()->findChild<QPushButton*>("back"), Qt::LeftButton);
    EXPECT_EQ(defaults(view->panelSheet()), QStringList{"ok"});
    QTest::keyClick(view->panelSheet(), Qt::Key_Return);
    settle();
    EXPECT_EQ(view->panel(), std::nullopt) << "Return is OK";

    for (const Panel panel : {Panel::key, Panel::contacts}) {
        view->setPanel(panel);
        EXPECT_EQ(defaults(view->panelSheet()), QStringList{"done"});
    }
    view->setPanel(std::nullopt);
    ASSERT_TRUE(library->receive(fromStranger()));
    ASSERT_EQ(view->panel(), Panel::door);
    EXPECT_EQ(defaults(view->panelSheet()), QStringList{"done"});
}

TEST_F(ContentViewTest, TheFirstRunNoticeComesOnceAndClosingItWelcomes) {
    auto library = startAsMe(false);
    ASSERT_FALSE(library->keyNoticed());
    {
        auto view = show(*library);
        EXPECT_TRUE(library->keyNoticed()) << "the marker is written before anything shows";
        ASSERT_EQ(view->panel(), Panel::notice);
        QDialog* sheet = view->panelSheet();
        ASSERT_NE(sheet->findChild<KeyNotice*>(), nullptr);
        EXPECT_EQ(sheet->findChild<QPushButton*>("done"), nullptr);
        // Only its own buttons end the notice.
        QTest::keyClick(sheet, Qt::Key_Escape);
        sheet->close();
        settle();
        EXPECT_EQ(view->panel(), Panel::notice);
        EXPECT_TRUE(sheet->isVisible());

        QTest::mouseClick(sheet->findChild<QPushButton*>("ok"), Qt::LeftButton);
        settle();
        EXPECT_EQ(view->panel(), std::nullopt);
        ASSERT_EQ(library->disks().size(), 1u) << "the welcome disk";
    }
    // A later start in the same folder shows no notice.
    library.reset();
    library = start();
    auto view = show(*library);
    EXPECT_EQ(view->panel(), std::nullopt);
}

// A stranger's disk arriving while the notice is up must not take its place: the notice
// shows only once, so the doorstep panel waits for it.
TEST_F(ContentViewTest, TheDoorstepWaitsForTheFirstRunNotice) {
    auto library = startAsMe(false);
    auto view = show(*library);
    ASSERT_EQ(view->panel(), Panel::notice);
    ASSERT_TRUE(library->receive(fromStranger()));
    settle();
    EXPECT_EQ(view->panel(), Panel::notice);
    ASSERT_NE(view->panelSheet()->findChild<KeyNotice*>(), nullptr);
    EXPECT_EQ(tool(*view, "At the Door (1)")->isVisible(), true);

    QTest::mouseClick(view->panelSheet()->findChild<QPushButton*>("ok"), Qt::LeftButton);
    settle();
    EXPECT_EQ(view->panel(), Panel::door);
    ASSERT_NE(view->panelSheet(), nullptr);
    EXPECT_NE(view->panelSheet()->findChild<DoorstepView*>(), nullptr);
    EXPECT_EQ(library->disks().size(), 1u) << "the welcome disk was made too";
}

TEST_F(ContentViewTest, TheForkSheetShowsTheArrivalAndWaitsForAPanel) {
    auto library = startAsMe();
    mint(*library, 1);
    auto view = show(*library);
    const ForkedArrival first{QUuid::createUuid(), Disk::mint(friendKey())};

    // While a panel is up the fork sheet waits for it.
    view->setPanel(Panel::key);
    library->setForked(first);
    settle();
    EXPECT_EQ(view->forkSheet(), nullptr);
    QTest::mouseClick(view->panelSheet()->findChild<QPushButton*>("done"), Qt::LeftButton);
    settle();
    ASSERT_NE(view->forkSheet(), nullptr);
    EXPECT_TRUE(view->forkSheet()->isVisible());
    EXPECT_EQ(view->forkSheet()->arrival().id, first.id);

    // A newer arrival takes the place of the one on screen, which stays in the field.
    const ForkedArrival second{QUuid::createUuid(), Disk::mint(friendKey())};
    library->setForked(second);
    settle();
    ASSERT_NE(view->forkSheet(), nullptr);
    EXPECT_EQ(view->forkSheet()->arrival().id, second.id);
    EXPECT_EQ(library->forked()->id, second.id);
    EXPECT_EQ(visible<ForkView>(), 1);

    // Dismissing it without choosing empties the field: nothing of the arrival is stored.
    QTest::keyClick(view->forkSheet(), Qt::Key_Escape);
    settle();
    EXPECT_EQ(library->forked(), std::nullopt);
    EXPECT_EQ(view->forkSheet(), nullptr);
    EXPECT_EQ(library->disks().size(), 1u);
}

// The window shows one sheet at a time, whoever asks for it: an arrival handed over while one
// of the disk panel's sheets is up, and a panel asked for after it, wait for it in turn.
TEST_F(ContentViewTest, TheDiskPanelsSheetsAndTheViewsTakeTurns) {
    auto library = startAsMe();
    mint(*library, 1);
    auto view = show(*library);
    view->onPickUp(0);
    ASSERT_NE(view->diskPanel(), nullptr);
    for (const DiskRequest::Kind kind : {DiskRequest::Kind::send, DiskRequest::Kind::label}) {
        SCOPED_TRACE(int(kind));
        view->request().set(DiskRequest{kind, std::nullopt});
        const QPointer<QDialog> sheet = view->diskPanel()->dialog();
        ASSERT_NE(sheet, nullptr);
        const ForkedArrival arrival{QUuid::createUuid(), Disk::mint(friendKey())};
        library->setForked(arrival);
        settle();
        view->setPanel(Panel::key);
        settle();
        EXPECT_EQ(view->forkSheet(), nullptr);
        EXPECT_EQ(view->panelSheet(), nullptr);
        EXPECT_EQ(visible<QDialog>(), 1);

        sheet->done(QDialog::Rejected);
        settle();
        ASSERT_NE(view->forkSheet(), nullptr);
        EXPECT_EQ(view->forkSheet()->arrival().id, arrival.id);
        EXPECT_EQ(view->panelSheet(), nullptr);
        EXPECT_EQ(visible<QDialog>(), 1);

        QTest::keyClick(view->forkSheet(), Qt::Key_Escape);
        settle();
        ASSERT_NE(view->panelSheet(), nullptr);
        EXPECT_EQ(view->panel(), Panel::key);
        EXPECT_EQ(visible<QDialog>(), 1);
        view->setPanel(std::nullopt);
        settle();
        EXPECT_EQ(visible<QDialog>(), 0);
    }
}

TEST_F(ContentViewTest, ContactsAreReloadedOnShowingAndOnComingBack) {
    auto library = startAsMe();
    ContentView view(*library, owner, ContentView::Caddy::plain);
    const auto know = [&](const KeyPair& key, const char* name) {
        put(QStringLiteral("../contacts"),
            QByteArray(name) + '\t' + QByteArray::fromStdString(key.publicKey().text()) + '\n');
    };
    know(friendKey(), "Friend");
    EXPECT_FALSE(library->contacts()->person(friendKey().publicKey()));
    view.show();
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return library->contacts()->person(friendKey().publicKey()).has_value(); }));

    know(stranger(), "Met Today");
    emit qGuiApp->applicationStateChanged(Qt::ApplicationActive);
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return library->contacts()->person(stranger().publicKey()).has_value(); }));
}

} // namespace
} // namespace vantrelle::test

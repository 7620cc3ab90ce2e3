// The disk panel on a real Library: the header's texts, adding files by the chooser and by
// drops (all or nothing), opening, saving and removing attachments, erasing and throwing away
// through their confirmations, the README editor's pending save around a send and an erase,
// the main view's requests, and the label, send and history sheets.

#include "app/Window/DiskPanel/DiskPanel.h"
#include "app/Window/Parties.h"

#include "app/Label/LabelEditor.h"
#include "app/Library/DiskEdits.h"
#include "app/Library/LibraryFixture.h"
#include "app/Library/TemporaryFolders.h"
#include "app/Library/WelcomeDisk.h"
#include "app/Library/Words.h"
#include "app/Readme/LinkPrompt.h"
#include "app/Readme/LinkTextView.h"
#include "app/Readme/ReadmeEditor.h"
#include "app/Window/DiskPanel/AttachmentList.h"
#include "app/Window/DiskPanel/History/HistorySheet.h"
#include "app/Window/Sending/SendSheet.h"
#include "core/Format.h"
#include "core/Rtf.h"
#include "support/OneWidth.h"

#include <QAction>
#include <QCoreApplication>
#include <QCursor>
#include <QDir>
#include <QDropEvent>
#include <QFile>
#include <QFileDialog>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTest>
#include <QThreadPool>
#include <QToolButton>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vantrelle::test {
namespace {

Disk handed(const Disk& disk, const KeyPair& from, const KeyPair& to, std::int64_t time) {
    return Disk::receive(disk.send(from, to.publicKey(), cheapSend(false, time)), to,
                         cheapVerify());
}

// Stands in for the main view: holds the pending request and gives the panel the Library's
// newer copy of the disk in hand whenever the held disks change.
struct Hand {
    DiskRequestSlot request;
    std::unique_ptr<DiskPanel> panel;
    std::vector<QUrl> opened;

    Hand(Library& library, qsizetype index = 0) {
        panel = std::make_unique<DiskPanel>(library, library.disks()[std::size_t(index)], request);
        panel->setOpener([this](const QUrl& url) {
            opened.push_back(url);
            return true;
        });
        QObject::connect(&library, &Library::disksChanged, panel.get(), [this, &library] {
            if (std::optional<qsizetype> at = library.index(panel->held().id()))
                panel->setHeld(library.disks()[std::size_t(*at)]);
        });
    }

    void show() {
        panel->resize(460, 640);
        panel->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(panel.get()));
    }

    QString text(const char* name) const {
        return panel->findChild<QLabel*>(QLatin1String(name))->text();
    }
    QStringList rows() const {
        QStringList names;
        auto* list = panel->findChild<AttachmentList*>();
        for (int i = 0; i < list->topLevelItemCount(); ++i) names << list->topLevelItem(i)->text(0);
        return names;
    }
    QTreeWidgetItem* row(const QString& name) const {
        auto* list = panel->findChild<AttachmentList*>();
        return list->findItems(name, Qt::MatchExactly).value(0);
    }
    // Chooses an item of a row's context menu, as the user does.
    void choose(const QString& rowName, const QString& item) const {
        QMenu* menu = panel->findChild<AttachmentList*>()->menuFor(*row(rowName));
        for (QAction* action : menu->actions())
            if (action->text() == item) action->trigger();
        delete menu;
    }
    void click(const char* name) const {
        QTest::mouseClick(panel->findChild<QPushButton*>(QLatin1String(name)), Qt::LeftButton);
    }
    void menu(const char* name) const {
        panel->findChild<QAction*>(QLatin1String(name))->trigger();
    }
    // Presses a button of the dialog on screen, by its text.
    void answer(const QString& button) const {
        QDialog* dialog = panel->dialog();
        ASSERT_TRUE(dialog);
        for (QAbstractButton* b : dialog->findChildren<QAbstractButton*>())
            if (b->text().remove(u'&') == button) {
                b->click();
                return;
            }
        FAIL() << "no button " << button.toStdString();
    }
    // Drags the URLs over the panel and drops them, as a file manager does. True when the
    // panel took the drag.
    bool drop(const QList<QUrl>& urls, QWidget* target = nullptr) const {
        if (!target) target = panel.get();
        QMimeData data;
        data.setUrls(urls);
        QDragEnterEvent enter(QPoint(20, 20), Qt::CopyAction, &data, Qt::LeftButton,
                              Qt::NoModifier);
        QCoreApplication::sendEvent(target, &enter);
        const bool taken = enter.isAccepted() && panel->dropping();
        QDropEvent event(QPointF(20, 20), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(target, &event);
        QCoreApplication::processEvents();
        return taken;
    }
    void type(const QString& text) const {
        LinkTextView* view = panel->readmeEditor()->textView();
        view->setFocus();
        QTest::keyClicks(view, text);
    }
};

class DiskPanelTest : public LibraryFixture {
  protected:
    void SetUp() override { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }
    void TearDown() override { QLocale::setDefault(QLocale::system()); }

    std::unique_ptr<Library> startAsMe(const std::vector<Disk>& held) {
        put(QStringLiteral("../key"), QByteArray::fromStdString(me().secretText()));
        put(QStringLiteral("../contacts"),
            "Friend\t" + QByteArray::fromStdString(friendKey().publicKey().text()) + '\n');
        putDisksInTurn(held);
        auto library = start();
        QFuture<void> done = library->contacts()->reload();
        EXPECT_TRUE(QTest::qWaitFor([&] { return done.isFinished(); }));
        QCoreApplication::processEvents();
        return library;
    }
    // A fresh disk of mine, held alone.
    std::unique_ptr<Library> startWithMine() { return startAsMe({Disk::mint(me())}); }

    static const Disk& inHand(const Library& library) { return library.disks().at(0).disk; }
    static std::vector<std::string> attached(const Library& library) {
        std::vector<std::string> names;
        for (const Attachment& a : inHand(library).volume().attachments())
            names.push_back(a.name());
        return names;
    }
};

TEST_F(DiskPanelTest, HeaderSaysWhereTheDiskCameFromWhatIsOnItAndWhichVersionItIs) {
    const Disk friends = Disk::mint(friendKey(), std::nullopt, 1700000000);
    Disk fromFriend = handed(friends, friendKey(), me(), 1700000100);
    const Disk fromStranger =
        handed(Disk::mint(stranger(), std::nullopt, 1700000000), stranger(), me(), 1700000100);
    Disk mine = Disk::mint(me(), std::nullopt, 1700000000);
    mine.volume().setReadme(Rtf::fromPlainText("Hello"));
    mine.volume().put("one.txt", Bytes(1000, 'x'), 0);
    // Three versions of the friend's disk: handed to me three times from the same point.
    const Disk second = handed(friends, friendKey(), me(), 1700000200);
    const Disk third = handed(friends, friendKey(), me(), 1700000300);

    auto library = startAsMe({fromStranger, mine, second, third, fromFriend});
    auto idOf = [](const Disk& disk) {
        return QStringLiteral("Disk ") + QString::fromStdString(disk.idHex().substr(0, 8));
    };
    const struct {
        const char* what;
        const Disk& disk;
        QString origin, summary, version;
    } cases[] = {
        {"a disk from a contact, one of three versions", fromFriend, "From Friend",
         "No README, 0 attachments. 1,474,560 bytes free.",
         idOf(fromFriend) + QStringLiteral(", one of 3 versions")},
        {"a disk of mine with a README and one attachment", mine, "Made by you",
         "A README, 1 attachment. " +
             QLocale().toString(qulonglong(Format::contentCapBytes - mine.volume().usedBytes())) +
             " bytes free.",
         idOf(mine)},
        {"a disk from a key no contact has", fromStranger,
         "From " + QString::fromStdString(stranger().publicKey().shortForm()),
         "No README, 0 attachments. 1,474,560 bytes free.", idOf(fromStranger)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::optional<qsizetype> at = library->index(HeldDisk::name(c.disk));
        ASSERT_TRUE(at);
        Hand hand(*library, *at);
        hand.show();
        EXPECT_EQ(hand.text("origin"), c.origin);
        EXPECT_EQ(hand.text("summary"), c.summary);
        EXPECT_EQ(hand.text("versionLine"), c.version);
        // The label's front, stretched into the header.
        EXPECT_EQ(hand.panel->findChild<QLabel*>(QStringLiteral("thumbnail"))->pixmap().size(),
                  QSize(84, 65));
        // Below the README, the attachments only while there are some.
        EXPECT_EQ(hand.panel->findChild<AttachmentList*>()->isVisibleTo(hand.panel.get()),
                  !c.disk.volume().attachments().empty());
    }

    // The sender's name follows the contacts.
    const std::optional<qsizetype> at = library->index(HeldDisk::name(fromStranger));
    Hand hand(*library, *at);
    put(QStringLiteral("../contacts"),
        "Newcomer\t" + QByteArray::fromStdString(stranger().publicKey().text()) + '\n');
    QFuture<void> done = library->contacts()->reload();
    ASSERT_TRUE(QTest::qWaitFor([&] { return done.isFinished(); }));
    QCoreApplication::processEvents();
    EXPECT_EQ(hand.text("origin"), QStringLiteral("From Newcomer"));
}

TEST_F(DiskPanelTest, DroppedFilesAreAddedAllOrNothing) {
    auto library = startWithMine();
    Hand hand(*library);
    hand.show();
    const QString a = scratch(QStringLiteral("b.txt"), "bee");
    const QString c = scratch(QStringLiteral("a.txt"), "ay");
    const QString folder = dir.filePath(QStringLiteral("scratch/Photos"));
    ASSERT_TRUE(QDir().mkpath(folder));
    const QByteArray stored =
        contentOf(QStringLiteral("disks/") + hand.panel->held().id() + QStringLiteral(".wembix"));

    // A folder in the middle of the batch: nothing of it is added.
    hand.drop({QUrl::fromLocalFile(a), QUrl::fromLocalFile(folder), QUrl::fromLocalFile(c)});
    EXPECT_EQ(library->problem(),
              QStringLiteral("Photos is a folder. A disk has no folders; attach a zip of it "
                             "instead."));
    EXPECT_TRUE(attached(*library).empty());
    EXPECT_EQ(
        contentOf(QStringLiteral("disks/") + hand.panel->held().id() + QStringLiteral(".wembix")),
        stored);
    EXPECT_TRUE(hand.rows().isEmpty());

    // A name that is not UTF-8 reaches the volume as its bytes and is refused there, rather
    // than added under a name with a replacement character in it.
    const QByteArray raw =
        QFile::encodeName(dir.filePath(QStringLiteral("scratch/"))) + "caf\xe9.txt";
    const int fd = ::open(raw.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    ::close(fd);
    library->setProblem(std::nullopt);
    hand.drop({QUrl::fromLocalFile(a), QUrl::fromEncoded("file://" + raw.toPercentEncoding("/"))});
    EXPECT_EQ(library->problem(), QStringLiteral("A name must be valid UTF-8."));
    EXPECT_TRUE(attached(*library).empty());
    // Qt's own removal cannot name it.
    ::unlink(raw.constData());

    // A drag that carries no file is not taken.
    library->setProblem(std::nullopt);
    EXPECT_FALSE(hand.drop({QUrl(QStringLiteral("https://example.org/a.txt"))}));
    EXPECT_EQ(library->problem(), std::nullopt);
    EXPECT_TRUE(attached(*library).empty());

    // Files alone are all added, listed by name, with their sizes.
    EXPECT_TRUE(hand.drop({QUrl::fromLocalFile(a), QUrl::fromLocalFile(c)}));
    EXPECT_FALSE(hand.panel->dropping());
    EXPECT_EQ(library->problem(), std::nullopt);
    EXPECT_EQ(attached(*library), (std::vector<std::string>{"a.txt", "b.txt"}));
    EXPECT_EQ(hand.rows(), (QStringList{QStringLiteral("a.txt"), QStringLiteral("b.txt")}));
    ASSERT_TRUE(hand.row(QStringLiteral("b.txt")));
    EXPECT_EQ(hand.row(QStringLiteral("b.txt"))->text(1), QStringLiteral("3 bytes"));
    // Sizes are written with digits of one width, so that they line up down the column.
    EXPECT_TRUE(allOneWidth(hand.row(QStringLiteral("b.txt"))->font(1), digits));
    EXPECT_EQ(hand.text("summary"),
              QStringLiteral("No README, 2 attachments. 1,474,555 bytes free."));

    // The same name again replaces the attachment; the list stays in name order.
    const QString again = scratch(QStringLiteral("a.txt"), "again");
    hand.drop({QUrl::fromLocalFile(again)});
    EXPECT_EQ(inHand(*library).volume().find("a.txt")->data(), (Bytes{'a', 'g', 'a', 'i', 'n'}));
    EXPECT_EQ(hand.rows(), (QStringList{QStringLiteral("a.txt"), QStringLiteral("b.txt")}));

    // Files dropped on the README's text are attached too, not written into it.
    const QString onText = scratch(QStringLiteral("c.txt"), "sea");
    EXPECT_TRUE(hand.drop({QUrl::fromLocalFile(onText)},
                          hand.panel->readmeEditor()->textView()->viewport()));
    EXPECT_EQ(attached(*library), (std::vector<std::string>{"a.txt", "b.txt", "c.txt"}));
    EXPECT_TRUE(hand.panel->readmeEditor()->textView()->toPlainText().isEmpty());
}

TEST_F(DiskPanelTest, TheAttachRequestOpensTheChooserOnceAndAddsWhatIsChosen) {
    auto library = startWithMine();
    Hand hand(*library);
    // Made while no panel is on screen, the request waits for one.
    hand.request.set(DiskRequest{DiskRequest::Kind::attach, std::nullopt});
    hand.show();
    EXPECT_EQ(hand.request.value(), std::nullopt);
    auto* chooser = qobject_cast<QFileDialog*>(hand.panel->dialog());
    ASSERT_TRUE(chooser);
    EXPECT_EQ(hand.panel->findChildren<QFileDialog*>().size(), 1);
    EXPECT_EQ(chooser->fileMode(), QFileDialog::ExistingFiles);

    const QString file = scratch(QStringLiteral("chosen.txt"), "picked");
    chooser->setDirectory(QFileInfo(file).path());
    chooser->selectFile(QFileInfo(file).fileName());
    static_cast<QDialog*>(chooser)->accept();
    EXPECT_EQ(attached(*library), (std::vector<std::string>{"chosen.txt"}));

    // Cancelled, the chooser adds nothing; the same command given again opens it again.
    QCoreApplication::processEvents();
    hand.request.set(DiskRequest{DiskRequest::Kind::attach, std::nullopt});
    chooser = qobject_cast<QFileDialog*>(hand.panel->dialog());
    ASSERT_TRUE(chooser);
    chooser->reject();
    EXPECT_EQ(attached(*library), (std::vector<std::string>{"chosen.txt"}));
    EXPECT_EQ(hand.panel->dialog(), nullptr);
}

TEST_F(DiskPanelTest, AttachmentsOpenFromPrivateFoldersSaveAsAndRemove) {
    Disk disk = Disk::mint(me());
    disk.volume().put("notes.txt", Bytes{'h', 'i'}, 1600000000);
    disk.volume().put("photo.png", Bytes(2000, 1), 1600000000);
    auto library = startAsMe({disk});
    Hand hand(*library);
    hand.show();

    // Each opening writes a copy into a new private folder and hands it to the desktop.
    hand.choose(QStringLiteral("notes.txt"), QStringLiteral("Open"));
    emit hand.panel->findChild<AttachmentList*>()->itemDoubleClicked(hand.row("notes.txt"), 0);
    ASSERT_EQ(hand.opened.size(), 2u);
    QStringList folders;
    for (const QUrl& url : hand.opened) {
        const QFileInfo file(url.toLocalFile());
        EXPECT_EQ(file.fileName(), QStringLiteral("notes.txt"));
        // In a folder of its own inside the one made, away from the files that one holds for
        // the application.
        const QString made = QFileInfo(file.path()).path();
        EXPECT_TRUE(QRegularExpression(QStringLiteral("^Vantrelle-[0-9A-F-]{36}$"))
                        .match(QFileInfo(made).fileName())
                        .hasMatch())
            << made.toStdString();
        EXPECT_EQ(made, QDir(QDir::tempPath()).filePath(QFileInfo(made).fileName()));
        for (const QString& folder : {made, file.path()}) {
            struct stat info {};
            ASSERT_EQ(::lstat(QFile::encodeName(folder).constData(), &info), 0);
            EXPECT_TRUE(S_ISDIR(info.st_mode));
            EXPECT_EQ(info.st_mode & 0777, 0700u);
        }
        QFile copy(file.filePath());
        ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
        EXPECT_EQ(copy.readAll(), QByteArray("hi"));
        folders << made;
    }
    EXPECT_NE(folders[0], folders[1]);
    for (const QString& folder : folders) QDir(folder).removeRecursively();

    // "Save As…" writes the data where the user says.
    hand.choose(QStringLiteral("photo.png"), QStringLiteral("Save As…"));
    auto* saver = qobject_cast<QFileDialog*>(hand.panel->dialog());
    ASSERT_TRUE(saver);
    EXPECT_EQ(saver->acceptMode(), QFileDialog::AcceptSave);
    const QString target = dir.filePath(QStringLiteral("saved.png"));
    saver->selectFile(target);
    static_cast<QDialog*>(saver)->accept();
    QFile saved(target);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_EQ(saved.readAll(), QByteArray(2000, 1));
    QCoreApplication::processEvents();

    // A failed write is shown.
    hand.choose(QStringLiteral("photo.png"), QStringLiteral("Save As…"));
    saver = qobject_cast<QFileDialog*>(hand.panel->dialog());
    ASSERT_TRUE(saver);
    saver->selectFile(dir.filePath(QStringLiteral("no/such/folder/photo.png")));
    static_cast<QDialog*>(saver)->done(QDialog::Accepted);
    EXPECT_TRUE(library->problem().has_value());
    library->setProblem(std::nullopt);
    QCoreApplication::processEvents();

    // "Remove from Disk" acts at once.
    hand.choose(QStringLiteral("notes.txt"), QStringLiteral("Remove from Disk"));
    EXPECT_EQ(attached(*library), (std::vector<std::string>{"photo.png"}));
    EXPECT_EQ(hand.rows(), (QStringList{QStringLiteral("photo.png")}));
    hand.choose(QStringLiteral("photo.png"), QStringLiteral("Remove from Disk"));
    EXPECT_TRUE(attached(*library).empty());
    EXPECT_FALSE(hand.panel->findChild<AttachmentList*>()->isVisibleTo(hand.panel.get()));
}

// Keeps TMPDIR as it was when the test ends.
struct TmpdirKept {
    std::optional<QByteArray> tmpdir =
        qEnvironmentVariableIsSet("TMPDIR") ? std::optional(qgetenv("TMPDIR")) : std::nullopt;
    ~TmpdirKept() {
        if (tmpdir)
            qputenv("TMPDIR", *tmpdir);
        else
            qunsetenv("TMPDIR");
    }
};

// A disk's sender names its attachments, and may name one like a file that the folder of an
// opened copy holds for the application. Opened first in a run, whose later folders join the
// first one's lock, it replaces none of them: every folder of the run stays held, and another
// run's start a week later leaves every copy.
TEST_F(DiskPanelTest, AnAttachmentNamedLikeAFileOfItsFolderReplacesNothingThere) {
    const QStringList names = {".vantrelle-held", ".vantrelle-made", "copy"};
    Disk disk = Disk::mint(me());
    for (const QString& name : names)
        disk.volume().put(name.toStdString(), Bytes{'o', 'u', 't'}, 1600000000);
    disk.volume().put("notes.txt", Bytes{'h', 'i'}, 1600000000);
    auto library = startAsMe({disk});
    Hand hand(*library);
    hand.show();
    const QString temporary = dir.filePath(QStringLiteral("tmp"));
    ASSERT_TRUE(QDir().mkdir(temporary));
    TmpdirKept kept;
    qputenv("TMPDIR", QFile::encodeName(temporary));
    const auto open = [&](const QString& name) {
        emit hand.panel->findChild<AttachmentList*>()->itemDoubleClicked(hand.row(name), 0);
    };
    for (const QString& name : names) {
        SCOPED_TRACE(name.toStdString());
        hand.opened.clear();
        open(name);
        open(QStringLiteral("notes.txt"));
        open(QStringLiteral("notes.txt"));
        EXPECT_EQ(library->problem(), std::nullopt);
        ASSERT_EQ(hand.opened.size(), 3u);

        TemporaryFolders::sweep(std::chrono::system_clock::now() + std::chrono::hours(8 * 24));
        for (std::size_t i = 0; i < hand.opened.size(); ++i) {
            QFile copy(hand.opened[i].toLocalFile());
            EXPECT_EQ(QFileInfo(copy).fileName(), i == 0 ? name : QStringLiteral("notes.txt"));
            ASSERT_TRUE(copy.open(QIODevice::ReadOnly)) << copy.fileName().toStdString();
            EXPECT_EQ(copy.readAll(), i == 0 ? QByteArray("out") : QByteArray("hi"));
        }
        // Once the run lets them go, nothing is left: the next name opens first again.
        for (const QUrl& url : hand.opened)
            TemporaryFolders::remove(QFileInfo(url.toLocalFile()).path());
        EXPECT_EQ(QDir(temporary).entryList(QDir::AllEntries | QDir::Hidden | QDir::System |
                                            QDir::NoDotAndDotDot),
                  QStringList());
        for (const QString& left : QDir(temporary).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
            QDir(temporary + u'/' + left).removeRecursively();
    }
}

// Where another user can take each folder made for a copy to open (a temporary folder open to
// others without the sticky bit), the alert says so in a whole sentence that names the
// attachment and what to do. An ordinary temporary folder, sticky, is never blamed: a failure
// there is told in the system's words.
TEST_F(DiskPanelTest, AnOpenThatATemporaryFolderOpenToOthersBlocksSaysWhyAndWhatToDo) {
    Disk disk = Disk::mint(me());
    disk.volume().put("notes.txt", Bytes{'h', 'i'}, 1600000000);
    auto library = startAsMe({disk});
    Hand hand(*library);
    hand.show();
    TmpdirKept kept;
    struct Case {
        const char* what;
        mode_t mode;
        bool blamed;
    };
    const Case cases[] = {
        {"open to others without the sticky bit (0777)", 0777, true},
        {"open to others with the sticky bit (1777)", 01777, false},
    };
    int taken = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString temporary = dir.filePath(QString::number(c.mode, 8));
        ASSERT_EQ(::mkdir(QFile::encodeName(temporary).constData(), 0700), 0);
        ASSERT_EQ(::chmod(QFile::encodeName(temporary).constData(), c.mode), 0);
        qputenv("TMPDIR", QFile::encodeName(temporary));
        // The other user renames each folder away as soon as it is made.
        TemporaryFolders::setAfterMaking([&](const QString& folder) {
            QFile::rename(folder, dir.filePath(QStringLiteral("taken-%1").arg(++taken)));
        });
        library->setProblem(std::nullopt);
        emit hand.panel->findChild<AttachmentList*>()->itemDoubleClicked(hand.row("notes.txt"), 0);
        TemporaryFolders::setAfterMaking({});
        EXPECT_TRUE(hand.opened.empty());
        EXPECT_EQ(library->problem(),
                  c.blamed ? QStringLiteral(
                                 "Vantrelle cannot make a folder of its own in the temporary "
                                 "folder %1, where it puts the copy of “notes.txt” to open: The "
                                 "temporary folder is open to others without the sticky bit, so "
                                 "they can rename or remove what Vantrelle makes there. Set TMPDIR "
                                 "to a folder of your own and start Vantrelle again.")
                                 .arg(QDir(temporary).canonicalPath())
                           : QStringLiteral("No such file or directory"));
    }
}

TEST_F(DiskPanelTest, EraseThroughItsConfirmationDropsThePendingReadmeSave) {
    Disk disk = Disk::mint(me());
    disk.volume().setReadme(Rtf::fromPlainText("Old words"));
    disk.volume().put("notes.txt", Bytes{'h', 'i'}, 1600000000);
    auto library = startAsMe({disk});
    auto hand = std::make_unique<Hand>(*library);
    hand->show();
    const Bytes label = inHand(*library).label().pixels();

    // "Cancel" changes nothing.
    hand->menu("erase");
    ASSERT_TRUE(qobject_cast<QMessageBox*>(hand->panel->dialog()));
    EXPECT_EQ(static_cast<QMessageBox*>(hand->panel->dialog())->text(),
              QStringLiteral("Erase the README and every attachment?"));
    hand->answer(QStringLiteral("Cancel"));
    EXPECT_EQ(inHand(*library).volume(), disk.volume());

    // An edit still waiting to be saved goes with the rest.
    hand->type(QStringLiteral(" and new ones"));
    ASSERT_TRUE(hand->panel->readmeEditor()->isSavePending());
    QPointer<ReadmeEditor> before = hand->panel->readmeEditor();
    QCoreApplication::processEvents();
    hand->menu("erase");
    hand->answer(QStringLiteral("Erase"));
    EXPECT_TRUE(inHand(*library).volume().isEmpty());
    EXPECT_EQ(inHand(*library).label().pixels(), label);
    EXPECT_EQ(HeldDisk::name(inHand(*library)), HeldDisk::name(disk));
    EXPECT_EQ(hand->text("summary"),
              QStringLiteral("No README, 0 attachments. 1,474,560 bytes free."));
    // A new editor shows the emptied README.
    EXPECT_TRUE(before.isNull());
    ASSERT_TRUE(hand->panel->readmeEditor());
    EXPECT_TRUE(hand->panel->readmeEditor()->textView()->toPlainText().isEmpty());
    EXPECT_FALSE(hand->panel->readmeEditor()->isSavePending());

    // Nothing is left to bring the erased text back, however long it waits: an editor saves
    // only what it has pending, and the old one went with its own. Nor does the panel going
    // away.
    for (const ReadmeEditor* editor : hand->panel->findChildren<ReadmeEditor*>())
        EXPECT_FALSE(editor->isSavePending());
    hand.reset();
    EXPECT_TRUE(inHand(*library).volume().isEmpty());
}

// A disk put back right after a key while its large README opens: the panel goes at once and
// what was typed is saved with the README once that is in, only over the README it was typed
// over (not over one erased meanwhile) and only while the Library is there. A panel made for
// the disk again meanwhile takes what was typed over and saves it.
TEST_F(DiskPanelTest, WhatWasTypedAsTheDiskWasPutBackIsSavedWithItsReadme) {
    RtfDocument large;
    for (int i = 0; i < 1000; ++i)
        large.paragraphs.push_back({RtfAlignment::left, {{.text = std::string(100, 'w')}}});
    Disk disk = Disk::mint(me());
    disk.volume().setReadme(Rtf::write(large));
    ASSERT_GT(disk.volume().readme().size(), ReadmeEditor::readAtOnce);
    RtfDocument typed = large;
    typed.paragraphs[0].runs[0].text.insert(0, "Hi ");
    const struct Case {
        const char* name;
        // What happens between the put-back and the README coming in.
        void (*meanwhile)(std::unique_ptr<Library>&, std::unique_ptr<Hand>&);
        // The README then: as typed, as erased, or the Library gone.
        enum { typed, erased, gone } readme;
    } cases[] = {
        {"nothing", [](std::unique_ptr<Library>&, std::unique_ptr<Hand>&) {}, Case::typed},
        {"erased",
         [](std::unique_ptr<Library>& library, std::unique_ptr<Hand>&) {
             ASSERT_TRUE(library->change(library->disks()[0].id(), DiskEdits::erase()));
         },
         Case::erased},
        {"taken out again",
         [](std::unique_ptr<Library>& library, std::unique_ptr<Hand>& hand) {
             hand = std::make_unique<Hand>(*library);
             EXPECT_EQ(hand->panel->readmeEditor()->textView()->toPlainText(),
                       QStringLiteral("Hi "));
         },
         Case::typed},
        {"the Library gone",
         [](std::unique_ptr<Library>& library, std::unique_ptr<Hand>&) { library.reset(); },
         Case::gone},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<Library> library = startAsMe({disk});
        std::unique_ptr<Hand> hand = std::make_unique<Hand>(*library);
        // The README is held back as its reading begins, until the panel has gone.
        std::mutex mutex;
        std::condition_variable opened;
        bool open = false;
        ReadmeEditor::setOnReadingBegun([&] {
            std::unique_lock lock(mutex);
            opened.wait_for(lock, std::chrono::seconds(10), [&] { return open; });
        });
        hand->type(QStringLiteral("Hi "));
        ASSERT_FALSE(hand->panel->readmeEditor()->isFilled());
        hand.reset();
        EXPECT_EQ(inHand(*library).volume().readme(), disk.volume().readme());
        c.meanwhile(library, hand);
        {
            const std::lock_guard lock(mutex);
            open = true;
        }
        opened.notify_all();
        // Whatever was left to be saved is now, its README waited for.
        ReadmeEditor::saveWhatWasLeft();
        if (c.readme != Case::gone) {
            const auto stored = [&library] { return inHand(*library).volume().readme(); };
            if (c.readme == Case::erased) {
                EXPECT_TRUE(stored().empty());
            } else {
                EXPECT_TRUE(QTest::qWaitFor([&] { return Rtf::parse(stored()) == typed; }, 60000));
                hand.reset();
                EXPECT_EQ(Rtf::parse(stored()), typed);
            }
        }
        hand.reset();
        ReadmeEditor::readingThread().waitForDone();
        ReadmeEditor::setOnReadingBegun(nullptr);
        QCoreApplication::processEvents();
    }
}

TEST_F(DiskPanelTest, ThrowAwayThroughItsConfirmation) {
    auto library = startAsMe({Disk::mint(me()), Disk::mint(me())});
    Hand hand(*library);
    hand.show();
    const QString name = hand.panel->held().id();
    const QString file = QStringLiteral("disks/") + name + QStringLiteral(".wembix");

    hand.menu("throwAway");
    ASSERT_TRUE(qobject_cast<QMessageBox*>(hand.panel->dialog()));
    EXPECT_EQ(static_cast<QMessageBox*>(hand.panel->dialog())->informativeText(),
              QStringLiteral("It is gone for good. Nobody else holds it."));
    hand.answer(QStringLiteral("Cancel"));
    QCoreApplication::processEvents();
    EXPECT_EQ(library->disks().size(), 2u);

    hand.menu("throwAway");
    hand.answer(QStringLiteral("Throw Away"));
    QCoreApplication::processEvents();
    EXPECT_EQ(library->disks().size(), 1u);
    EXPECT_FALSE(library->index(name));
    EXPECT_FALSE(exists(file));
}

TEST_F(DiskPanelTest, AnUnsavedReadmeEditIsSavedBeforeTheSendSheetOpens) {
    auto library = startWithMine();
    Hand hand(*library);
    hand.show();
    hand.type(QStringLiteral("For you"));
    ASSERT_TRUE(hand.panel->readmeEditor()->isSavePending());
    ASSERT_TRUE(inHand(*library).volume().readme().empty());

    hand.click("send");
    EXPECT_TRUE(qobject_cast<SendSheet*>(hand.panel->dialog()));
    EXPECT_EQ(inHand(*library).volume().readmeText(), "For you");
    EXPECT_FALSE(hand.panel->readmeEditor()->isSavePending());
}

TEST_F(DiskPanelTest, RequestsOpenTheirSheetsAndAreClearedFirst) {
    auto library = startAsMe({Disk::mint(me())});
    Hand hand(*library);
    hand.show();
    const Person friendPerson = *library->contacts()->person(friendKey().publicKey());

    hand.request.set(DiskRequest{DiskRequest::Kind::send, friendPerson});
    EXPECT_EQ(hand.request.value(), std::nullopt);
    ASSERT_TRUE(hand.panel->sheet());
    EXPECT_EQ(hand.panel->sheet()->kind, DiskPanel::DiskSheet::Kind::send);
    EXPECT_EQ(hand.panel->sheet()->to, friendPerson);
    ASSERT_TRUE(qobject_cast<SendSheet*>(hand.panel->dialog()));

    // A request made while a sheet is on screen waits for it to close.
    hand.request.set(DiskRequest{DiskRequest::Kind::history, std::nullopt});
    EXPECT_EQ(hand.request.value(), std::nullopt);
    ASSERT_TRUE(qobject_cast<SendSheet*>(hand.panel->dialog()));
    hand.panel->dialog()->reject();
    ASSERT_TRUE(qobject_cast<HistorySheet*>(hand.panel->dialog()));
    EXPECT_EQ(hand.panel->sheet()->kind, DiskPanel::DiskSheet::Kind::history);
    // The history of the disk in hand: one row, its maker's.
    EXPECT_EQ(hand.panel->dialog()->findChildren<QLabel*>(QStringLiteral("historyLine")).size(), 1);
    EXPECT_EQ(hand.panel->dialog()->findChild<QLabel*>(QStringLiteral("historyLine"))->text(),
              QStringLiteral("Made it, has it now"));
    hand.answer(QStringLiteral("Done"));
    EXPECT_EQ(hand.panel->sheet(), std::nullopt);
    EXPECT_EQ(hand.panel->dialog(), nullptr);

    hand.request.set(DiskRequest{DiskRequest::Kind::label, std::nullopt});
    EXPECT_TRUE(qobject_cast<LabelEditor*>(hand.panel->dialog()));
    EXPECT_EQ(hand.panel->sheet()->kind, DiskPanel::DiskSheet::Kind::label);
}

TEST_F(DiskPanelTest, TheLabelSheetStartsFromTheDraftThatMatchesAndAppliesThroughTheLibrary) {
    auto library = startWithMine();
    Hand hand(*library);
    hand.show();
    const Bytes before = inHand(*library).label().pixels();
    auto editor = [&] { return qobject_cast<LabelEditor*>(hand.panel->dialog()); };

    // "Cancel" changes nothing.
    hand.click("editLabel");
    ASSERT_TRUE(editor());
    editor()->reject();
    EXPECT_EQ(hand.panel->dialog(), nullptr);
    EXPECT_EQ(inHand(*library).label().pixels(), before);
    QCoreApplication::processEvents();

    // "Save" sets the label and keeps the draft beside the disk; the sheet closes.
    hand.click("editLabel");
    ASSERT_TRUE(editor());
    EXPECT_TRUE(editor()->model().layers().empty());
    editor()->model().writeFront(QStringLiteral("Summer"));
    hand.answer(QStringLiteral("Save"));
    EXPECT_EQ(hand.panel->dialog(), nullptr);
    EXPECT_NE(inHand(*library).label().pixels(), before);
    EXPECT_TRUE(QFileInfo::exists(library->draftPath(hand.panel->held().id())));
    QCoreApplication::processEvents();

    // The draft made with this label brings its layers back.
    hand.click("editLabel");
    ASSERT_TRUE(editor());
    EXPECT_EQ(editor()->model().layers().size(), 1u);
    editor()->reject();
    QCoreApplication::processEvents();

    // A draft that is a symbolic link is never followed, though it leads to the same draft.
    const QString draft = library->draftPath(hand.panel->held().id());
    QTemporaryDir outside;
    ASSERT_TRUE(QFile::rename(draft, outside.filePath(QStringLiteral("draft.label"))));
    ASSERT_TRUE(QFile::link(outside.filePath(QStringLiteral("draft.label")), draft));
    hand.click("editLabel");
    ASSERT_TRUE(editor());
    EXPECT_TRUE(editor()->model().layers().empty());
    editor()->reject();
    QCoreApplication::processEvents();
    ASSERT_TRUE(QFile::remove(draft));

    // A damaged draft is no draft.
    put(QStringLiteral("disks/") + hand.panel->held().id() + QStringLiteral(".label"), "junk");
    hand.click("editLabel");
    ASSERT_TRUE(editor());
    EXPECT_TRUE(editor()->model().layers().empty());

    // A label the Library does not take leaves the editor open: here the disk went meanwhile.
    library->bin(hand.panel->held().id());
    editor()->model().writeFront(QStringLiteral("Late"));
    hand.answer(QStringLiteral("Save"));
    EXPECT_TRUE(editor());
}

TEST_F(DiskPanelTest, ACtrlClickedLinkAsksBeforeItOpens) {
    auto library = startWithMine();
    Hand hand(*library);
    hand.show();
    hand.panel->readmeEditor()->textView()->onLink(QStringLiteral("https://example.org/"));
    ASSERT_TRUE(hand.panel->linkPrompt()->alert());
    EXPECT_EQ(hand.panel->linkPrompt()->link(), QStringLiteral("https://example.org/"));
    for (QAbstractButton* b : hand.panel->linkPrompt()->alert()->buttons())
        if (b->text() == QStringLiteral("Open")) b->click();
    EXPECT_EQ(hand.opened, (std::vector<QUrl>{QUrl(QStringLiteral("https://example.org/"))}));
    EXPECT_EQ(hand.panel->linkPrompt()->link(), std::nullopt);
}

// Keeps PATH as it was when the test ends.
struct PathKept {
    QByteArray path = qgetenv("PATH");
    ~PathKept() { qputenv("PATH", path); }
};

// A link or an attachment that the desktop finds no program for is said, as "Email…" says a
// missing mail program; the pointer shows at once that the open is under way, until it is
// settled: when the program ends, or once its time to find an opener is up, after which it is
// the opener that runs and how it ends is not the user's news. The desktop's opener is a
// stand-in, alone on PATH, that notes what it was given: the link or the copy, as one argument
// whatever the name.
TEST_F(DiskPanelTest, AnOpenThatNothingTakesIsTold) {
    const QString odd = QStringLiteral("-n a \"b\" $(id) 'c'.txt");
    Disk disk = Disk::mint(me());
    disk.volume().put("notes.txt", Bytes{'h', 'i'}, 1600000000);
    disk.volume().put(odd.toStdString(), Bytes{'o', 'd', 'd'}, 1600000000);
    auto library = startAsMe({disk});
    Hand hand(*library);
    hand.panel->setOpener(nullptr);
    hand.show();
    const QString bin = dir.filePath(QStringLiteral("bin"));
    ASSERT_TRUE(QDir().mkpath(bin));
    // Found while PATH is the system's: the stand-in waits with it.
    const QByteArray sleep = QFile::encodeName(QStandardPaths::findExecutable("sleep"));
    ASSERT_FALSE(sleep.isEmpty());
    PathKept kept;
    qputenv("PATH", QFile::encodeName(bin));
    const QString given = dir.filePath(QStringLiteral("given"));
    const QString letGo = dir.filePath(QStringLiteral("let-go"));

    const auto openLink = [&] {
        hand.panel->readmeEditor()->textView()->onLink(QStringLiteral("https://example.org/"));
        ASSERT_TRUE(hand.panel->linkPrompt()->alert());
        for (QAbstractButton* b : hand.panel->linkPrompt()->alert()->buttons())
            if (b->text() == QStringLiteral("Open")) b->click();
    };
    const auto openAttachment = [&](const QString& name) {
        return [&hand, name] {
            emit hand.panel->findChild<AttachmentList*>()->itemDoubleClicked(hand.row(name), 0);
        };
    };
    const QString noProgramForNotes = Words::noProgramForFile(QStringLiteral("notes.txt"));
    const QByteArray afterAWhile = "'" + sleep + "' 2\nexit 4";
    const QByteArray untilLetGo =
        "while [ ! -e '" + QFile::encodeName(letGo) + "' ]; do '" + sleep + "' 0.1; done\nexit 4";
    struct Case {
        const char* name;
        std::function<void()> open;
        // The stand-in's last lines, or none when there is no xdg-open at all.
        std::optional<QByteArray> ends;
        std::optional<QString> told;
        // The attachment opened, or none for the link.
        std::optional<QString> attachment;
        // Whether the stand-in still runs once its time is up, until the test lets it go.
        bool outlasts = false;
    };
    const QString notes = QStringLiteral("notes.txt");
    const Case cases[] = {
        {"a link, xdg-open not installed", openLink, std::nullopt, Words::noProgramForLink,
         std::nullopt},
        {"a link, no program for its scheme", openLink, "exit 3", Words::noProgramForLink,
         std::nullopt},
        {"a link that opened", openLink, "exit 0", std::nullopt, std::nullopt},
        {"an attachment, xdg-open not installed", openAttachment(notes), std::nullopt,
         noProgramForNotes, notes},
        {"an attachment, no program for its type", openAttachment(notes), "exit 3",
         noProgramForNotes, notes},
        {"an attachment whose program failed", openAttachment(notes), "exit 4", noProgramForNotes,
         notes},
        {"an attachment that opened", openAttachment(notes), "exit 0", std::nullopt, notes},
        {"an attachment named like options and shell text, opened", openAttachment(odd), "exit 0",
         std::nullopt, odd},
        {"an attachment whose program failed after a while", openAttachment(notes), afterAWhile,
         noProgramForNotes, notes},
        {"an attachment whose opener is still open when the time is up, and fails later",
         openAttachment(notes), untilLetGo, std::nullopt, notes, true},
    };
    const auto running = [] {
        return !QCoreApplication::instance()
                    ->findChildren<QProcess*>(QString(), Qt::FindDirectChildrenOnly)
                    .isEmpty();
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        library->setProblem(std::nullopt);
        QFile::remove(given);
        QFile::remove(letGo);
        QFile script(bin + QStringLiteral("/xdg-open"));
        QFile::remove(script.fileName());
        if (c.ends) {
            ASSERT_TRUE(script.open(QIODevice::WriteOnly));
            script.write("#!/bin/sh\nprintf '%s\\0' \"$@\" > '" + QFile::encodeName(given) + "'\n" +
                         *c.ends + '\n');
            script.close();
            script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        }
        c.open();
        ASSERT_TRUE(QGuiApplication::overrideCursor());
        EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::BusyCursor);
        if (c.outlasts) {
            // Freed well before a minute of waiting, while the opener still runs.
            EXPECT_TRUE(QTest::qWaitFor([] { return !QGuiApplication::overrideCursor(); }, 20000));
            EXPECT_TRUE(running());
            QFile(letGo).open(QIODevice::WriteOnly);
        }
        ASSERT_TRUE(QTest::qWaitFor([&] { return !running(); }, 10000));
        QCoreApplication::processEvents();
        EXPECT_EQ(library->problem(), c.told);
        EXPECT_FALSE(QGuiApplication::overrideCursor());
        if (!c.ends) continue;
        QFile noted(given);
        ASSERT_TRUE(noted.open(QIODevice::ReadOnly));
        const QList<QByteArray> arguments = noted.readAll().split('\0');
        ASSERT_EQ(arguments.size(), 2) << "one argument, each followed by its zero byte";
        if (!c.attachment) {
            EXPECT_EQ(arguments[0], "https://example.org/");
            continue;
        }
        QFile copy(QUrl::fromEncoded(arguments[0]).toLocalFile());
        EXPECT_EQ(QFileInfo(copy).fileName(), *c.attachment);
        ASSERT_TRUE(copy.open(QIODevice::ReadOnly)) << arguments[0].toStdString();
        EXPECT_EQ(copy.readAll(), *c.attachment == odd ? QByteArray("odd") : QByteArray("hi"));
    }
}

// A held disk read from its file keeps its label as the stored bytes until something keeps the
// pixels. The panel only borrows them, for its thumbnail and for the label sheet: pixels kept
// for it would stay with the held disk after it is put back, 300 KB for every disk ever taken
// out in a session.
TEST_F(DiskPanelTest, LeavesTheLabelOfTheDiskAsItWasStored) {
    struct Case {
        const char* name;
        bool labelSheet;
    };
    auto library = startWithMine();
    const auto kept = [&] { return inHand(*library).label().sharedPixels().made(); };
    ASSERT_FALSE(kept());
    for (const Case& c :
         {Case{"shown", false}, Case{"its label sheet opened and cancelled", true}}) {
        SCOPED_TRACE(c.name);
        {
            Hand hand(*library);
            hand.show();
            EXPECT_EQ(hand.panel->findChild<QLabel*>(QStringLiteral("thumbnail"))->pixmap().size(),
                      QSize(84, 65));
            if (c.labelSheet) {
                hand.click("editLabel");
                auto* editor = qobject_cast<LabelEditor*>(hand.panel->dialog());
                ASSERT_TRUE(editor);
                editor->reject();
                QCoreApplication::processEvents();
            }
        }
        EXPECT_FALSE(kept());
    }
}

TEST_F(DiskPanelTest, KeepsAPictureOfAPanelWithAReadmeAndAttachments) {
    Disk disk = Disk::mint(me(), WelcomeDisk::label());
    disk.volume().setReadme(Rtf::fromPlainText(
        "Photos from the trip, and the notes I promised.\nThe zip has the raw files."));
    disk.volume().put("notes.txt", Bytes(1200, 'n'), 1600000000);
    disk.volume().put("photo.png", Bytes(350000, 1), 1600000000);
    disk.volume().put("a rather long name for the raw files of the whole trip.zip",
                      Bytes(600000, 2), 1600000000);
    auto library = startAsMe(
        {handed(handed(disk, me(), friendKey(), 1700000100), friendKey(), me(), 1700000200)});
    Hand hand(*library);
    hand.show();
    const QString artefacts = QStringLiteral(VANTRELLE_ARTEFACTS);
    QDir().mkpath(artefacts);
    EXPECT_TRUE(hand.panel->grab().save(artefacts + QStringLiteral("/disk-panel.png")));
}

} // namespace
} // namespace vantrelle::test

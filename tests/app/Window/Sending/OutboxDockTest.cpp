// The outbox dock on a real Library whose outbox is read from stored entries: tiles and their
// names and pictures, the end of a drag, the share menu with "Email…" and "Save File…", the
// automatic offer, "Take It Back", and a picture of the dock with two tiles.

#include "app/Window/Sending/OutboxDock.h"
#include "SendingFixture.h"

#include "app/Caddy/DiskPortrait.h"
#include "app/Library/TemporaryFolders.h"
#include "app/Library/Words.h"
#include "app/Window/Sending/DockedDisk.h"
#include "app/Window/Sending/DragSource.h"
#include "support/QtPrinters.h"

#include <QBuffer>
#include <QCursor>
#include <QDir>
#include <QDrag>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QMimeData>
#include <QPointer>
#include <QProcess>
#include <QThread>
#include <QToolButton>
#include <QUrl>

#include <csignal>
#include <functional>
#include <optional>
#include <sys/resource.h>

namespace vantrelle::test {
namespace {

// A picture of a disk as the outbox keeps one: the caddy's portrait, or where this machine
// cannot render one, a plain square.
QByteArray pictureOf(const Disk& disk) {
    const std::string id = disk.idHex();
    try {
        return DiskPortrait::png(
            CaddyDisk{id, disk.label().pixels(), CaddyDisk::Shell::fromDiskIdHex(id)}, 900);
    } catch (const std::exception&) {
        QImage square(64, 64, QImage::Format_RGB32);
        square.fill(Qt::darkCyan);
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        square.save(&buffer, "PNG");
        return png;
    }
}

class OutboxDockTest : public SendingFixture {
  protected:
    // Two disks of mine, sent to the friend and to a stranger; stored oldest first.
    const Disk toFriend = Disk::mint(me(), std::nullopt, 1700000000);
    const Disk toStranger = Disk::mint(me(), std::nullopt, 1700000001);
    const QString friendId = HeldDisk::name(toFriend);
    const QString strangerId = HeldDisk::name(toStranger);

    void putEntry(const Disk& kept, const KeyPair& to, bool picture) {
        const QString stem = QStringLiteral("outgoing/") + HeldDisk::name(kept);
        put(stem + QStringLiteral(".wembix"),
            bytesOf(kept.send(me(), to.publicKey(), cheapSend(true))));
        put(stem + QStringLiteral(".kept"), bytesOf(DiskFile::save(kept)));
        if (picture) put(stem + QStringLiteral(".png"), pictureOf(kept));
        QThread::msleep(15);
    }
    std::unique_ptr<Library> startWithOutbox() {
        putEntry(toFriend, friendKey(), true);
        putEntry(toStranger, stranger(), false);
        return startAsMe({{"Friend", friendKey()}});
    }
    const OutgoingDisk* entry(const Library& library, const QString& id) const {
        for (const OutgoingDisk& sent : library.outgoing())
            if (sent.id == id) return &sent;
        return nullptr;
    }

    // The copies handed out go into a temporary folder of the test's own.
    const QByteArray savedTmpdir = qgetenv("TMPDIR");
    const bool tmpdirWasSet = qEnvironmentVariableIsSet("TMPDIR");
    QString temporary() const { return dir.filePath(QStringLiteral("tmp")); }
    void SetUp() override {
        ASSERT_TRUE(QDir().mkpath(temporary()));
        qputenv("TMPDIR", QFile::encodeName(temporary()));
    }
    void TearDown() override {
        if (tmpdirWasSet)
            qputenv("TMPDIR", savedTmpdir);
        else
            qunsetenv("TMPDIR");
    }
    QStringList copies() const {
        return QDir(temporary()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    }

    QWidget window;
    void show(OutboxDock& dock) {
        window.resize(400, 600);
        window.show();
        dock.move(window.width() - dock.width() - 12, 12);
    }
    static QMenu* shareMenu(const DockedDisk& tile) {
        return tile.findChild<QMenu*>(QStringLiteral("shareMenu"));
    }
};

// Keeps PATH as it was when the test ends.
struct PathKept {
    QByteArray path = qgetenv("PATH");
    ~PathKept() { qputenv("PATH", path); }
};

TEST_F(OutboxDockTest, TheDockShowsATilePerEntryOnlyWhileThereAreAny) {
    auto library = startWithOutbox();
    OutboxDock dock(*library, &window);
    show(dock);
    EXPECT_TRUE(dock.isVisible());
    EXPECT_EQ(dock.width(), 124);
    DockedDisk* first = dock.tile(friendId);
    DockedDisk* second = dock.tile(strangerId);
    ASSERT_TRUE(first && second);
    EXPECT_LT(first->y(), second->y()) << "oldest first";
    EXPECT_EQ(first->width(), 104);

    library->forget(friendId);
    library->forget(strangerId);
    EXPECT_FALSE(dock.isVisible());
    EXPECT_EQ(dock.tile(friendId), nullptr);
}

TEST_F(OutboxDockTest, ATileNamesTheRecipientByContactOrShortKeyAndFollowsTheContacts) {
    auto library = startWithOutbox();
    OutboxDock dock(*library, &window);
    const QString shortKey = QString::fromStdString(stranger().publicKey().shortForm());
    DockedDisk* tile = dock.tile(strangerId);
    EXPECT_EQ(tile->who(), shortKey);
    EXPECT_EQ(tile->findChild<QLabel*>(QStringLiteral("to"))->toolTip(),
              QStringLiteral("To ") + shortKey);
    // Too long for the tile, the key gives way in the middle: its own characters show at both
    // ends, the prefix every key shares does not.
    const QString shown = tile->findChild<QLabel*>(QStringLiteral("to"))->text();
    EXPECT_TRUE(shown.startsWith(QStringLiteral("To ") + shortKey.mid(7, 1)))
        << shown.toStdString();
    EXPECT_TRUE(shown.endsWith(shortKey.right(1))) << shown.toStdString();
    EXPECT_EQ(dock.tile(friendId)->dragSource()->toolTip(),
              QStringLiteral("Drag this into an email or a chat to send it to Friend."));
    EXPECT_EQ(tile->findChild<QToolButton*>(QStringLiteral("share"))->toolTip(),
              QStringLiteral("Send it by email, chat or anything else that shares a file."));

    put(QStringLiteral("../contacts"),
        "Newcomer\t" + QByteArray::fromStdString(stranger().publicKey().text()) + '\n');
    QFuture<void> reload = library->contacts()->reload();
    ASSERT_TRUE(QTest::qWaitFor([&] { return reload.isFinished(); }));
    QCoreApplication::processEvents();
    EXPECT_EQ(tile->who(), QStringLiteral("Newcomer"));
    EXPECT_EQ(tile->dragSource()->toolTip(),
              QStringLiteral("Drag this into an email or a chat to send it to Newcomer."));
}

// A tile names a recipient known only by key by the key's own characters, without the prefix
// every key shares: as many as fit, taken in turn from its start and its end around an
// ellipsis. A contact's name is cut at its end.
TEST_F(OutboxDockTest, ATileFitsTheKeyFromBothEndsAndANameFromItsStart) {
    auto library = startWithOutbox();
    OutboxDock dock(*library, &window);
    const QLabel& to = *dock.tile(strangerId)->findChild<QLabel*>(QStringLiteral("to"));
    const QFontMetrics metrics = to.fontMetrics();
    const PublicKey key = stranger().publicKey();
    const QString body = QString::fromStdString(key.text()).mid(7);
    const QString ellipsis(QChar(0x2026));
    const auto width = [&](const QString& text) { return metrics.horizontalAdvance(text); };
    // The tile's own room: its width less its padding and the two small buttons.
    const int tile = 104 - 2 * 6 - 2 * (18 + 2);
    struct Case {
        const char* name;
        int room;
        std::optional<QString> contact;
    };
    const Case cases[] = {
        {"the tile's room", tile, std::nullopt},
        {"room for the whole key", width("To " + body), std::nullopt},
        {"one pixel short of it", width("To " + body) - 1, std::nullopt},
        {"room for five characters", width("To " + body.left(3) + ellipsis + body.right(2)),
         std::nullopt},
        {"no room at all", 1, std::nullopt},
        {"a name too long for the tile", tile, QStringLiteral("Bartholomew Featherstonehaugh")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString line = DockedDisk::toLine(c.contact, key, metrics, c.room);
        ASSERT_TRUE(line.startsWith("To ")) << line.toStdString();
        if (c.contact) {
            EXPECT_EQ(line, metrics.elidedText("To " + *c.contact, Qt::ElideRight, c.room));
            continue;
        }
        EXPECT_FALSE(line.contains("wembix")) << line.toStdString();
        if (!line.contains(ellipsis)) {
            EXPECT_EQ(line, "To " + body);
            EXPECT_LE(width(line), c.room);
            continue;
        }
        const QString start = line.mid(3).section(ellipsis, 0, 0);
        const QString end = line.mid(3).section(ellipsis, 1);
        EXPECT_TRUE(body.startsWith(start)) << line.toStdString();
        EXPECT_TRUE(body.endsWith(end)) << line.toStdString();
        EXPECT_TRUE(start.size() == end.size() || start.size() == end.size() + 1)
            << line.toStdString();
        // As far as they fit: one character more would not.
        const qsizetype kept = start.size() + end.size();
        EXPECT_TRUE(kept == 0 || width(line) <= c.room) << line.toStdString();
        const QString more =
            "To " + body.left((kept + 2) / 2) + ellipsis + body.right((kept + 1) / 2);
        EXPECT_GT(width(more), c.room) << line.toStdString();
    }
    EXPECT_EQ(to.text(), DockedDisk::toLine(std::nullopt, key, metrics, tile));
    EXPECT_GE(to.text().section(ellipsis, 0, 0).size(), 4) << "To and a character";
}

TEST_F(OutboxDockTest, ATileShowsTheOutboxPictureOrTheDataIcon) {
    auto library = startWithOutbox();
    OutboxDock dock(*library, &window);
    QImage stored;
    ASSERT_TRUE(stored.loadFromData(*entry(*library, friendId)->picture, "PNG"));
    EXPECT_EQ(dock.tile(friendId)->picture(), stored);
    ASSERT_FALSE(entry(*library, strangerId)->picture);
    EXPECT_FALSE(dock.tile(strangerId)->picture().isNull());
}

// The person presses on the tile's picture, drags and lets go; the program dropped on answers
// whether it took the drop, at the release or later.
struct DraggedOut {
    QPointer<QDrag> drag;
    std::function<void(bool taken)> answer;
};
DraggedOut dragOut(DragSource& source) {
    DraggedOut out;
    source.setRunner([&](QDrag& drag, std::function<void(bool)> answered) {
        out.drag = &drag;
        out.answer = std::move(answered);
    });
    QTest::mousePress(&source, Qt::LeftButton, {}, QPoint(10, 10));
    QTest::mouseMove(&source, QPoint(40, 40));
    QTest::mouseRelease(&source, Qt::LeftButton, {}, QPoint(40, 40));
    return out;
}
QPointer<QDrag> dragOut(DragSource& source, bool taken) {
    DraggedOut out = dragOut(source);
    if (out.answer) out.answer(taken);
    return out.drag;
}

// On X11 the drag is over for the source at the release, and the receiver asks for the URL,
// opens the file and says whether it took the drop only after: the entry waits for that answer,
// and the file outlasts the tile's hand-over.
TEST_F(OutboxDockTest, ADragEndsTheEntryOnceTheDestinationSaysItTookIt) {
    struct Case {
        const char* name;
        // The destination's answer, if it gives one; and whether it comes after the release.
        std::optional<bool> taken;
        bool later;
    };
    const Case cases[] = {
        {"taken at the release", true, false},
        {"taken, answered after the release", true, true},
        {"refused or dropped nowhere", false, false},
        {"refused at the drop, answered after the release", false, true},
        {"never answered", std::nullopt, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto library = startWithOutbox();
        const QByteArray sent = bytesOf(entry(*library, friendId)->file);
        {
            OutboxDock dock(*library, &window);
            show(dock);
            QPointer<DockedDisk> tile = dock.tile(friendId);
            DraggedOut dragged = dragOut(*tile->dragSource());
            ASSERT_TRUE(dragged.drag && dragged.answer);
            const QList<QUrl> urls = dragged.drag->mimeData()->urls();
            ASSERT_EQ(urls.size(), 1);
            if (c.later) {
                // The drag is over; the destination is still at work on the drop.
                QCoreApplication::processEvents();
                EXPECT_FALSE(tile->dragSource()->inDrag());
                EXPECT_TRUE(entry(*library, friendId));
                EXPECT_EQ(dock.tile(friendId), tile.data());
                EXPECT_EQ(copies().size(), 1);
            }
            if (c.taken) dragged.answer(*c.taken);
            if (c.taken.value_or(false)) {
                // The hand-over: the entry is forgotten and its tile goes.
                ASSERT_TRUE(QTest::qWaitFor([&] { return tile.isNull(); }));
                EXPECT_FALSE(entry(*library, friendId));
                EXPECT_FALSE(
                    exists(QStringLiteral("outgoing/") + friendId + QStringLiteral(".wembix")));
                // The receiver may ask for the drag's data and read the file after.
                ASSERT_TRUE(dragged.drag) << "the drag's data went with the tile";
                EXPECT_EQ(dragged.drag->mimeData()->urls(), urls);
                QFile file(urls[0].toLocalFile());
                ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << file.fileName().toStdString();
                EXPECT_EQ(file.readAll(), sent);
                EXPECT_EQ(copies().size(), 1);
            } else {
                QCoreApplication::processEvents();
                EXPECT_TRUE(entry(*library, friendId));
                EXPECT_TRUE(
                    exists(QStringLiteral("outgoing/") + friendId + QStringLiteral(".wembix")));
                EXPECT_EQ(dock.tile(friendId), tile.data());
                // A refused copy goes with the drag; one never answered for may still be read.
                EXPECT_EQ(copies().size(), c.taken ? 0 : 1);
            }
            EXPECT_TRUE(entry(*library, strangerId));
            // Qt deletes the drag once the receiver is done.
            delete dragged.drag.data();
        }
        library.reset();
        ASSERT_TRUE(QDir(folder()).removeRecursively());
        ASSERT_TRUE(QDir(temporary()).removeRecursively() && QDir().mkpath(temporary()));
    }
}

// Another program answers whenever it is done: after the tile has gone, taken back meanwhile,
// or after the Library itself has.
TEST_F(OutboxDockTest, AnAnswerAfterTheTileOrTheLibraryHasGoneChangesNothing) {
    auto library = startWithOutbox();
    std::function<void(bool)> tookIt, tookTheOther;
    {
        OutboxDock dock(*library, &window);
        show(dock);
        tookIt = dragOut(*dock.tile(friendId)->dragSource()).answer;
        tookTheOther = dragOut(*dock.tile(strangerId)->dragSource()).answer;
        ASSERT_TRUE(tookIt && tookTheOther);
        library->reclaim(friendId);
        QCoreApplication::processEvents();
        EXPECT_EQ(dock.tile(friendId), nullptr);
    }
    tookIt(true);
    QCoreApplication::processEvents();
    EXPECT_FALSE(entry(*library, friendId));
    EXPECT_TRUE(library->index(friendId)) << "taken back, it stays in the caddy";
    library.reset();
    tookTheOther(true);
    QCoreApplication::processEvents();
    for (const QString& copy : copies()) TemporaryFolders::remove(temporary() + u'/' + copy);
}

int openDescriptors() {
    return int(QDir(QStringLiteral("/proc/self/fd"))
                   .entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)
                   .size());
}

// A long session: thousands of drags started and let go where nothing takes them, and as many
// attachments opened (each a copy in a folder of its own that stays while it may be open).
// None of it may cost a descriptor for good; the process has 1,024.
TEST_F(OutboxDockTest, ThousandsOfDragsAndOpenedFilesCostNoDescriptors) {
    auto library = startWithOutbox();
    OutboxDock dock(*library, &window);
    show(dock);
    DragSource* source = dock.tile(friendId)->dragSource();
    const int before = openDescriptors();
    for (int i = 0; i < 2000; ++i) {
        delete dragOut(*source, false).data();
        const QString opened = TemporaryFolders::make();
        QFile notes(opened + QStringLiteral("/notes.txt"));
        ASSERT_TRUE(notes.open(QIODevice::WriteOnly));
    }
    QCoreApplication::processEvents();
    EXPECT_LE(openDescriptors(), before + 2);
    EXPECT_TRUE(entry(*library, friendId));
    EXPECT_EQ(copies().size(), 2000);
    for (const QString& copy : copies()) TemporaryFolders::remove(temporary() + u'/' + copy);
}

TEST_F(OutboxDockTest, APressThatMovesFarEnoughStartsOneDragWithTheFile) {
    auto library = startWithOutbox();
    OutboxDock dock(*library, &window);
    show(dock);
    DragSource* source = dock.tile(friendId)->dragSource();
    int files = 0;
    source->setFile([&] {
        ++files;
        return library->dragFile(friendId);
    });
    QTest::mousePress(source, Qt::LeftButton, {}, QPoint(10, 10));
    QTest::mouseMove(source, QPoint(11, 11));
    EXPECT_EQ(files, 0) << "not yet a drag";
    QTest::mouseMove(source, QPoint(40, 40));
    QTest::mouseRelease(source, Qt::LeftButton, {}, QPoint(40, 40));
    EXPECT_EQ(files, 1);
    // Nothing took it here.
    EXPECT_TRUE(entry(*library, friendId));
}

TEST_F(OutboxDockTest, ADismissedMenuOrOutboxLeavesTheDiskWaiting) {
    auto library = startWithOutbox();
    OutboxDock dock(*library, &window);
    show(dock);
    DockedDisk* tile = dock.tile(friendId);

    tile->share(false);
    ASSERT_TRUE(shareMenu(*tile));
    shareMenu(*tile)->close();
    QCoreApplication::processEvents();

    tile->share(true);
    QMenu* menu = shareMenu(*tile);
    ASSERT_TRUE(menu);
    EXPECT_EQ(titles(*menu).value(0), QStringLiteral("Outbox"));
    // With no icon theme, as here, the drawn one.
    EXPECT_FALSE(action(*menu, QStringLiteral("Outbox"))->icon().isNull());
    QPointer<QMenu> closing = menu;
    action(*menu, QStringLiteral("Outbox"))->trigger();
    menu->close();
    // Once the menu is gone, whatever its closing set off has run.
    ASSERT_TRUE(QTest::qWaitFor([&] { return closing.isNull(); }));
    QCoreApplication::processEvents();
    EXPECT_TRUE(entry(*library, friendId));
    EXPECT_EQ(dock.tile(friendId), tile);
    // Offering the menu hands nothing out.
    EXPECT_EQ(copies(), QStringList());
}

// Whether every mail program the tiles started has ended and its process object has gone.
bool mailsGone() {
    return QTest::qWaitFor(
        [] {
            return QCoreApplication::instance()
                ->findChildren<QProcess*>(QString(), Qt::FindDirectChildrenOnly)
                .isEmpty();
        },
        10000);
}

TEST_F(OutboxDockTest, EmailHandsTheFileToXdgEmailAndTheDiskWaits) {
    auto library = startWithOutbox();
    OutboxDock dock(*library, &window);
    show(dock);
    // A stand-in for the desktop's mail program, first on PATH, that notes its arguments.
    const QString bin = dir.filePath(QStringLiteral("bin"));
    const QString record = dir.filePath(QStringLiteral("xdg-email.args"));
    ASSERT_TRUE(QDir().mkpath(bin));
    QFile script(bin + QStringLiteral("/xdg-email"));
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    script.write("#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + record.toUtf8() + ".part'\nmv '" +
                 record.toUtf8() + ".part' '" + record.toUtf8() + "'\n");
    script.close();
    script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    PathKept kept;
    qputenv("PATH", bin.toUtf8() + ':' + kept.path);

    DockedDisk* tile = dock.tile(friendId);
    tile->share(false);
    ASSERT_TRUE(shareMenu(*tile));
    action(*shareMenu(*tile), QStringLiteral("Email…"))->trigger();
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFileInfo::exists(record); }, 10000));
    QFile args(record);
    ASSERT_TRUE(args.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(args.readAll()).split(u'\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(lines[0], QStringLiteral("--attach"));
    EXPECT_EQ(QFileInfo(lines[1]).fileName(), QStringLiteral("wembix-for-friend.wembix"));
    QFile attached(lines[1]);
    ASSERT_TRUE(attached.open(QIODevice::ReadOnly));
    EXPECT_EQ(attached.readAll(), bytesOf(entry(*library, friendId)->file));
    EXPECT_TRUE(entry(*library, friendId));
    EXPECT_EQ(copies().size(), 1);

    // The mail program may read it only when the mail goes: the copy outlives the entry.
    library->reclaim(friendId);
    EXPECT_FALSE(entry(*library, friendId));
    ASSERT_TRUE(attached.seek(0));
    QFile again(lines[1]);
    ASSERT_TRUE(again.open(QIODevice::ReadOnly));
    EXPECT_EQ(again.readAll(), attached.readAll());
    EXPECT_EQ(copies().size(), 1);
    EXPECT_FALSE(library->problem());
    EXPECT_TRUE(mailsGone());
}

// "Email…" that reaches no mail program says so; what the user then does in one is theirs.
TEST_F(OutboxDockTest, EmailSaysSoWhenNoMailProgramCouldBeOpened) {
    auto library = startWithOutbox();
    OutboxDock dock(*library, &window);
    show(dock);
    const QString bin = dir.filePath(QStringLiteral("bin"));
    ASSERT_TRUE(QDir().mkpath(bin));
    PathKept kept;
    // Nothing but the stand-in on PATH: the desktop's own may be installed here.
    qputenv("PATH", QFile::encodeName(bin));
    struct Case {
        const char* name;
        // The stand-in's last line, or none when there is no xdg-email at all.
        const char* ends;
        bool said;
    };
    const Case cases[] = {
        {"xdg-email is not installed", nullptr, true},
        {"no tool to open a mail with (xdg-email's 3)", "exit 3", true},
        {"the mail program did not open (xdg-email's 4)", "exit 4", true},
        {"a mail program opened", "exit 0", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        library->setProblem(std::nullopt);
        const QString pid = dir.filePath(QStringLiteral("xdg-email.pid"));
        QFile::remove(pid);
        QFile script(bin + QStringLiteral("/xdg-email"));
        QFile::remove(script.fileName());
        if (c.ends) {
            ASSERT_TRUE(script.open(QIODevice::WriteOnly));
            script.write("#!/bin/sh\necho $$ > '" + pid.toUtf8() + "'\n" + c.ends + "\n");
            script.close();
            script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        }
        DockedDisk* tile = dock.tile(friendId);
        tile->share(false);
        ASSERT_TRUE(shareMenu(*tile));
        action(*shareMenu(*tile), QStringLiteral("Email…"))->trigger();
        // At once, the pointer shows that the mail is on its way.
        ASSERT_TRUE(QGuiApplication::overrideCursor());
        EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::BusyCursor);
        shareMenu(*tile)->close();
        if (c.said) {
            ASSERT_TRUE(QTest::qWaitFor([&] { return library->problem().has_value(); }, 10000));
            EXPECT_EQ(*library->problem(), Words::noMailProgram);
            continue;
        }
        // Once the stand-in has ended and been heard of, nothing was said.
        QByteArray process;
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                QFile read(pid);
                if (read.open(QIODevice::ReadOnly)) process = read.readAll();
                return process.endsWith('\n');
            },
            10000));
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return !QFileInfo::exists(QStringLiteral("/proc/") + process.trimmed()); },
            10000));
        QCoreApplication::processEvents();
        EXPECT_FALSE(library->problem());
    }
    EXPECT_TRUE(mailsGone());
    EXPECT_FALSE(QGuiApplication::overrideCursor());
}

TEST_F(OutboxDockTest, SaveFileWritesTheFileAsSentThenForgetsTheEntry) {
    auto library = startWithOutbox();
    OutboxDock dock(*library, &window);
    show(dock);
    DockedDisk* tile = dock.tile(friendId);
    const QByteArray sent = bytesOf(entry(*library, friendId)->file);
    auto panel = [&] { return tile->findChild<QFileDialog*>(QStringLiteral("savePanel")); };

    // Cancelled: nothing changes.
    tile->save();
    ASSERT_TRUE(panel());
    EXPECT_EQ(QFileInfo(panel()->selectedFiles().value(0)).fileName(),
              QStringLiteral("wembix-for-friend.wembix"));
    panel()->reject();
    QCoreApplication::processEvents();
    EXPECT_TRUE(entry(*library, friendId));

    // A place that cannot be written: the reason goes to the problem, and the disk waits.
    tile->save();
    ASSERT_TRUE(QTest::qWaitFor([&] { return panel() && panel()->isVisible(); }));
    panel()->selectFile(dir.filePath(QStringLiteral("missing/disk.wembix")));
    static_cast<QDialog*>(panel())->accept();
    EXPECT_EQ(
        library->problem(),
        QStringLiteral("The file “disk.wembix” could not be saved: No such file or directory."));
    EXPECT_TRUE(entry(*library, friendId));
    QCoreApplication::processEvents();

    // A file it would replace, and a write that fails part way as on a full disk: the file
    // stays as it was, and the disk waits.
    const QString chosen = dir.filePath(QStringLiteral("for-friend.wembix"));
    {
        QFile earlier(chosen);
        ASSERT_TRUE(earlier.open(QIODevice::WriteOnly));
        earlier.write(QByteArray(8000, 'e'));
    }
    rlimit unlimited{};
    ::getrlimit(RLIMIT_FSIZE, &unlimited);
    const auto handler = std::signal(SIGXFSZ, SIG_IGN);
    const rlimit full{qMin<rlim_t>(4096, rlim_t(sent.size() / 2)), unlimited.rlim_max};
    ::setrlimit(RLIMIT_FSIZE, &full);
    // The panel's own question before replacing a file is not what is tested here.
    auto replace = [&] {
        ASSERT_TRUE(QTest::qWaitFor([&] { return panel() && panel()->isVisible(); }));
        panel()->setOption(QFileDialog::DontConfirmOverwrite);
        panel()->selectFile(chosen);
        static_cast<QDialog*>(panel())->accept();
    };
    tile->save();
    replace();
    ::setrlimit(RLIMIT_FSIZE, &unlimited);
    std::signal(SIGXFSZ, handler);
    EXPECT_EQ(library->problem(),
              QStringLiteral("The file “for-friend.wembix” could not be saved: File too large."));
    EXPECT_TRUE(entry(*library, friendId));
    QFile earlier(chosen);
    ASSERT_TRUE(earlier.open(QIODevice::ReadOnly));
    EXPECT_EQ(earlier.readAll(), QByteArray(8000, 'e'));
    QCoreApplication::processEvents();

    tile->save();
    replace();
    QFile saved(chosen);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_EQ(saved.readAll(), sent);
    EXPECT_FALSE(entry(*library, friendId));
    EXPECT_FALSE(exists(QStringLiteral("outgoing/") + friendId + QStringLiteral(".wembix")));
    // Proposing a name handed nothing out.
    EXPECT_EQ(copies(), QStringList());
}

TEST_F(OutboxDockTest, TakeItBackPutsTheDiskAtTheFrontAndInHand) {
    auto library = startWithOutbox();
    OutboxDock dock(*library, &window);
    show(dock);
    DockedDisk* tile = dock.tile(friendId);
    QTest::mouseClick(tile->findChild<QToolButton*>(QStringLiteral("more")), Qt::LeftButton);
    QMenu* more = tile->findChild<QMenu*>(QStringLiteral("moreMenu"));
    ASSERT_TRUE(more);
    EXPECT_TRUE(more->isVisible());
    EXPECT_EQ(titles(*more),
              (QStringList{QStringLiteral("Save File…"), QStringLiteral("Take It Back")}));
    action(*more, QStringLiteral("Take It Back"))->trigger();
    more->close();
    EXPECT_EQ(namesOf(*library), (QStringList{friendId, name}));
    EXPECT_EQ(library->arrived(), friendId);
    EXPECT_FALSE(entry(*library, friendId));
    EXPECT_EQ(dock.tile(friendId), nullptr);
}

TEST_F(OutboxDockTest, AnEntryNamedForSharingOffersItsMenuOnce) {
    auto library = startWithOutbox();
    // Named before the dock exists, and named again once it does: one menu.
    library->setSharing(friendId);
    OutboxDock dock(*library, &window);
    show(dock);
    library->setSharing(std::nullopt);
    library->setSharing(friendId);
    // The offers are queued together: the one that takes the request away runs with the rest.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !library->sharing(); }));
    QCoreApplication::processEvents();
    const QList<QMenu*> menus = dock.findChildren<QMenu*>(QStringLiteral("shareMenu"));
    ASSERT_EQ(menus.size(), 1);
    EXPECT_EQ(titles(*menus[0]).value(0), QStringLiteral("Outbox"));
    EXPECT_EQ(dock.tile(strangerId)->findChild<QMenu*>(QStringLiteral("shareMenu")), nullptr);
    menus[0]->close();
}

TEST_F(OutboxDockTest, ScreenshotOfTheDockWithTwoTiles) {
    auto library = startWithOutbox();
    OutboxDock dock(*library, &window);
    show(dock);
    QCoreApplication::processEvents();
    QDir().mkpath(QStringLiteral(VANTRELLE_ARTEFACTS));
    EXPECT_TRUE(dock.grab().save(QStringLiteral(VANTRELLE_ARTEFACTS "/outbox-dock.png")));
    window.grab().save(QStringLiteral(VANTRELLE_ARTEFACTS "/outbox-dock-over-window.png"));
}

} // namespace
} // namespace vantrelle::test

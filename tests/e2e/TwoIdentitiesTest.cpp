// Two people on one machine hand a disk to each other and back, each in the real
// application with an identity folder of their own, on one X server. Every step is taken in
// the windows; files go from one to the other only by "Save File…" and by launching the
// application with the file, as a file manager would. Afterwards every file both data
// folders hold is read back with the core.

#include "Identity.h"

#include "core/Disk.h"
#include "core/DiskFile.h"
#include "core/Envelope.h"
#include "core/KeyPair.h"
#include "core/Volume.h"
#include "support/RuntimeFolder.h"

#include <QDirIterator>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QPoint>
#include <QProcess>
#include <QTemporaryDir>
#include <QUuid>

#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <iostream>

#include <fcntl.h>
#include <sys/stat.h>

namespace vantrelle::e2e {
namespace {

Bytes bytesOf(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    const QByteArray all = file.readAll();
    return Bytes(all.begin(), all.end());
}

KeyPair keyOf(const Identity& identity) {
    const Bytes text = bytesOf(QDir(identity.home()).filePath(QStringLiteral("key")));
    return KeyPair::fromSecretText(std::string(text.begin(), text.end()));
}

QStringList filesUnder(const QString& folder) {
    QStringList files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) files.append(QDir(folder).relativeFilePath(it.next()));
    files.sort();
    return files;
}

// Every disk the identity holds verifies at rest, stamps and all, and is held by its key.
// Returns the held disks.
std::vector<Disk> heldDisks(const Identity& identity, const KeyPair& key) {
    std::vector<Disk> disks;
    const QString folder = QDir(identity.data()).filePath(QStringLiteral("disks"));
    for (const QString& name : QDir(folder).entryList({QStringLiteral("*.wembix")}, QDir::Files)) {
        SCOPED_TRACE(name.toStdString());
        try {
            Disk disk = DiskFile::load(bytesOf(folder + u'/' + name), VerifyOptions::standard());
            EXPECT_EQ(disk.holder(), key.publicKey());
            disks.push_back(std::move(disk));
        } catch (const std::exception& e) {
            ADD_FAILURE() << identity.name().toStdString()
                          << " holds a disk that does not verify: " << e.what();
        }
    }
    return disks;
}

// A picture for the label, drawn here so the test needs no file of its own.
QString picture(const QString& folder) {
    QImage image(120, 90, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(QColor(0xE0, 0x40, 0x30));
    painter.drawEllipse(QRectF(10, 10, 70, 70));
    painter.setBrush(QColor(0x30, 0x80, 0xE0));
    painter.drawRect(QRectF(60, 30, 50, 50));
    painter.end();
    const QString path = QDir(folder).filePath(QStringLiteral("sun-and-box.png"));
    image.save(path);
    return path;
}

QString note(const QString& folder) {
    const QString path = QDir(folder).filePath(QStringLiteral("notes.txt"));
    QFile file(path);
    if (file.open(QIODevice::WriteOnly)) file.write("Back to you, with a note.\n");
    return path;
}

// Takes a step and ends the test at the first one that fails: the later steps need it.
#define STEP(result, who, ...)                                                                     \
    const std::optional<QString> result = (who).step(__VA_ARGS__);                                 \
    if (!result) return

TEST(TwoIdentities, HandADiskOverAndBack) {
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const test::RuntimeFolder runtimeFolder;
    const QString runtime = runtimeFolder.path();
    QDir(VANTRELLE_ARTEFACTS "/e2e").removeRecursively();

    Identity a(QStringLiteral("a"), root.path(), runtime);
    Identity b(QStringLiteral("b"), root.path(), runtime);
    // A folder of A's own, untouched for more than a week, that has come to bear the name of
    // one the application makes: no start of A sweeps what it did not make.
    const QString usersFolder =
        QStringLiteral("Vantrelle-") + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    const QString leftover = QDir(a.temporary()).filePath(usersFolder);
    ASSERT_TRUE(QDir().mkpath(leftover));
    QFile(leftover + QStringLiteral("/wembix-for-old.wembix")).open(QIODevice::WriteOnly);
    ASSERT_EQ(::chmod(QFile::encodeName(leftover).constData(), 0700), 0);
    const timespec weekAgo[2] = {{0, UTIME_OMIT}, {::time(nullptr) - 8 * 24 * 3600, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(leftover).constData(), weekAgo, 0), 0);
    a.start();
    b.start();
    STEP(aTitle, a, "start");
    EXPECT_EQ(*aTitle, QStringLiteral("Vantrelle: a"));
    STEP(bTitle, b, "start");
    EXPECT_EQ(*bTitle, QStringLiteral("Vantrelle: b"));
    const KeyPair aKey = keyOf(a), bKey = keyOf(b);

    // B reads its key off the key panel and gives it to A.
    STEP(bKeyText, b, "own-key");
    EXPECT_EQ(bKeyText->toStdString(), bKey.publicKey().text());

    STEP(added, a, "add-contact", {"Bea", *bKeyText});
    STEP(made, a, "new-disk");
    STEP(readme, a, "write-readme",
         {"Hello B, this disk is for you. Read about it on", "the project page",
          "https://example.org/vantrelle"});
    STEP(labelled, a, "draw-label", {"For B", picture(root.path())});
    STEP(sentOff, a, "send");
    std::cout << "A's send, stamping included, took " << sentOff->toStdString() << "\n";
    const QString sent = root.filePath(QStringLiteral("for-bea.wembix"));
    STEP(saved, a, "save-file", {sent});

    // The saved file is sealed to B and carries what A wrote.
    const Bytes sentBytes = bytesOf(sent);
    EXPECT_TRUE(Envelope::parse(sentBytes).sealed);
    const Disk arriving = Disk::receive(sentBytes, bKey, VerifyOptions::received());
    EXPECT_EQ(arriving.chain().size(), 1u);

    // B's file manager opens it: a second launch hands it to B's running application.
    EXPECT_TRUE(b.launchWith(sent));
    STEP(waiting, b, "doorstep");
    EXPECT_EQ(waiting->toStdString(), aKey.publicKey().text());
    STEP(letIn, b, "let-in");
    STEP(read, b, "read-readme");
    EXPECT_TRUE(read->contains(*readme)) << read->toStdString();
    EXPECT_TRUE(read->endsWith(QStringLiteral("| https://example.org/vantrelle")))
        << read->toStdString();
    STEP(attached, b, "attach", {note(root.path())});
    STEP(sentBack, b, "send", {QString::fromStdString(aKey.publicKey().text())});
    std::cout << "B's send, stamping included, took " << sentBack->toStdString() << "\n";
    const QString back = root.filePath(QStringLiteral("back-to-a.wembix"));
    STEP(savedBack, b, "save-file", {back});

    // A is told of it the same way; B is A's contact, so it comes straight in.
    EXPECT_TRUE(a.launchWith(back));
    STEP(arrived, a, "arrival", {"Bea"});
    STEP(history, a, "history");
    EXPECT_EQ(*history,
              QStringLiteral("You: Made it, changed what was on it, gave it to Bea / "
                             "Bea: Got it from you, changed what was on it, gave it to you / "
                             "You: Got it from Bea, has it now"));
    STEP(aQuit, a, "quit");
    STEP(bQuit, b, "quit");
    EXPECT_TRUE(a.ended());
    EXPECT_TRUE(b.ended());

    // A holds the disk with both hand-overs; B holds only its welcome disk.
    const std::vector<Disk> aDisks = heldDisks(a, aKey), bDisks = heldDisks(b, bKey);
    const auto returned = std::find_if(aDisks.begin(), aDisks.end(),
                                       [&](const Disk& d) { return d.id() == arriving.id(); });
    ASSERT_NE(returned, aDisks.end());
    EXPECT_EQ(returned->chain().size(), 2u);
    EXPECT_EQ(returned->volume().attachments().size(), 1u);
    for (const Disk& disk : bDisks) EXPECT_NE(disk.id(), arriving.id());

    // Both files were saved and so left the outboxes; nothing else is left over.
    for (const Identity* who : {&a, &b}) {
        SCOPED_TRACE(who->name().toStdString());
        EXPECT_TRUE(filesUnder(QDir(who->data()).filePath(QStringLiteral("outgoing"))).isEmpty());
        for (const QString& file : filesUnder(who->data()))
            EXPECT_FALSE(file.contains(QStringLiteral(".tmp")) || file.startsWith(u'.'))
                << file.toStdString();
    }
    // Offering the share menu and saving hand no copy out, and A's start left A's own folder
    // as it was: nothing else is in the temporary folders.
    EXPECT_EQ(filesUnder(a.temporary()),
              QStringList{usersFolder + QStringLiteral("/wembix-for-old.wembix")});
    EXPECT_EQ(filesUnder(b.temporary()), QStringList());
}

// Runs xdotool, the stand-in for the person's hand on the mouse; true when it ended well.
bool xdotool(const QStringList& arguments) {
    QProcess run;
    run.setProcessChannelMode(QProcess::ForwardedChannels);
    run.start(QStringLiteral("xdotool"), arguments);
    return run.waitForFinished(30000) && run.exitStatus() == QProcess::NormalExit &&
           run.exitCode() == 0;
}

QPoint pointOf(const QString& text) {
    const QStringList numbers = text.split(u' ');
    return QPoint(numbers.value(0).toInt(), numbers.value(1).toInt());
}

bool moveTo(const QPoint& at) {
    return xdotool({QStringLiteral("mousemove"), QStringLiteral("--sync"), QString::number(at.x()),
                    QString::number(at.y())});
}

bool moveAlong(const QPoint& from, const QPoint& to) {
    for (int part = 1; part <= 8; ++part)
        if (!moveTo(from + (to - from) * part / 8)) return false;
    return true;
}

QStringList outgoingFiles(const Identity& identity) {
    return filesUnder(QDir(identity.data()).filePath(QStringLiteral("outgoing")));
}

// A drags disks it sent out of its outbox, in two windows side by side, with the mouse: onto
// B's caddy, which refuses one addressed to someone else and takes one addressed to B, and
// past B's caddy to the bare screen, where nothing takes it. Only a drop the receiving program
// says it took ends the entry; the program asks for the file only after the drop, and B holds
// the disk once it has let it in, while the copy A handed over stays where it was given.
TEST(TwoIdentities, DragADiskFromTheOutboxOntoTheOtherCaddy) {
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const test::RuntimeFolder runtimeFolder;
    Identity a(QStringLiteral("a"), root.path(), runtimeFolder.path());
    Identity b(QStringLiteral("b"), root.path(), runtimeFolder.path());
    a.leaveLeaksUnchecked();
    b.leaveLeaksUnchecked();
    a.start();
    b.start();
    STEP(aTitle, a, "start");
    STEP(bTitle, b, "start");
    const KeyPair aKey = keyOf(a), bKey = keyOf(b);
    const KeyPair someone = KeyPair::generate();
    const QString someoneShort = QString::fromStdString(someone.publicKey().shortForm());
    STEP(bKeyText, b, "own-key");
    STEP(added, a, "add-contact", {"Bea", *bKeyText});
    STEP(made, a, "new-disk");
    STEP(sentElsewhere, a, "send", {QString::fromStdString(someone.publicKey().text())});
    STEP(keptElsewhere, a, "keep-in-outbox");
    STEP(madeForBea, a, "new-disk");
    STEP(sentOff, a, "send");
    STEP(aPlaced, a, "place", {"0 0 790 720"});
    STEP(bPlaced, b, "place", {"805 0 790 720"});
    STEP(tile, a, "keep-in-outbox");
    STEP(caddy, b, "caddy-spot");
    const QPoint onCaddy = pointOf(*caddy);
    // Under B's window, where the screen shows bare.
    const QPoint bare(onCaddy.x(), 900);
    const QStringList bothFiles = outgoingFiles(a);
    ASSERT_EQ(bothFiles.size(), 6) << bothFiles.join(u' ').toStdString();

    struct Drop {
        const char* name;
        QString tile;
        // Released on B's caddy, or carried on from it to the bare screen.
        bool onB;
        // B's answer: the alert it shows, or the disk at its door; or nothing.
        enum { refused, taken, nothing } b;
        // The tiles A's outbox shows afterwards.
        QString left;
    };
    const QString both = someoneShort + QStringLiteral("|Bea");
    const Drop drops[] = {
        {"addressed to someone else, refused by B's caddy", someoneShort, true, Drop::refused,
         both},
        {"carried over B's caddy and released on the bare screen", QStringLiteral("Bea"), false,
         Drop::nothing, both},
        {"addressed to B, taken by B's caddy", QStringLiteral("Bea"), true, Drop::taken,
         someoneShort},
    };
    for (const Drop& drop : drops) {
        SCOPED_TRACE(drop.name);
        STEP(at, a, "tile", {drop.tile});
        const QPoint from = pointOf(*at);
        // Pressed on the tile and moved past the drag distance, the drag starts.
        ASSERT_TRUE(moveTo(from));
        ASSERT_TRUE(xdotool({QStringLiteral("mousedown"), QStringLiteral("1")}));
        for (const int step : {4, 12, 24}) ASSERT_TRUE(moveTo(from + QPoint(step, step)));
        STEP(dragging, a, "in-drag");
        // Across to B's caddy, and about on it, so that B can answer that it takes the drop.
        ASSERT_TRUE(moveAlong(from, onCaddy));
        for (const QPoint nudge : {QPoint(3, 0), QPoint(3, 3), QPoint(0, 3), QPoint(0, 0)})
            ASSERT_TRUE(moveTo(onCaddy + nudge));
        // A busy B answers late; released before it answered at all, the drop never happens.
        STEP(over, b, "drag-over");
        if (!drop.onB) {
            ASSERT_TRUE(moveAlong(onCaddy, bare));
        }
        ASSERT_TRUE(xdotool({QStringLiteral("mouseup"), QStringLiteral("1")}));
        STEP(released, a, "released");

        if (drop.b == Drop::refused) {
            STEP(refusal, b, "problem");
            EXPECT_TRUE(refusal->contains(QStringLiteral("addressed to someone else")))
                << refusal->toStdString();
        } else if (drop.b == Drop::taken) {
            // A stranger's disk waits at B's door.
            STEP(waiting, b, "doorstep");
            EXPECT_EQ(waiting->toStdString(), aKey.publicKey().text());
        }
        STEP(left, a, "dropped");
        EXPECT_EQ(left->toStdString(), drop.left.toStdString());
        // An entry that stays keeps its three files.
        EXPECT_EQ(outgoingFiles(a).size(), 3 * qsizetype(drop.left.count(u'|') + 1));
    }
    STEP(letIn, b, "let-in");
    STEP(aQuit, a, "quit");
    STEP(bQuit, b, "quit");
    EXPECT_TRUE(a.ended());
    EXPECT_TRUE(b.ended());

    const std::vector<Disk> bDisks = heldDisks(b, bKey);
    EXPECT_TRUE(std::any_of(bDisks.begin(), bDisks.end(), [&](const Disk& disk) {
        return disk.chain().size() == 1 && disk.chain().front().to() == bKey.publicKey();
    })) << "B does not hold the disk A dragged over";
    EXPECT_EQ(bDisks.size(), 2u) << "B holds its welcome disk and the disk A dragged over";
    // What stays in A's outbox is the refused disk, all of it.
    const QStringList left = outgoingFiles(a);
    EXPECT_EQ(left.size(), 3) << left.join(u' ').toStdString();
    for (const QString& file : left) EXPECT_TRUE(bothFiles.contains(file)) << file.toStdString();
    // The copy A handed over stays after A has ended: the next start of A, within a week,
    // leaves it too. The copies nobody took went with their drags.
    const QStringList copies = filesUnder(a.temporary());
    EXPECT_EQ(copies.filter(QStringLiteral(".wembix")),
              copies.filter(QStringLiteral("/wembix-for-bea.wembix")));
    EXPECT_EQ(copies.filter(QStringLiteral(".wembix")).size(), 1)
        << copies.join(u' ').toStdString();
}

} // namespace
} // namespace vantrelle::e2e

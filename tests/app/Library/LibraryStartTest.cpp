// Start-up: the folders, the key file, the held disks that load or are skipped, their order,
// the renames to disk names and the outbox.

#include "FileFaults.h"
#include "LibraryFixture.h"

#include "app/Library/Identity.h"
#include "app/Library/Words.h"
#include "core/DiskError.h"
#include "core/Rtf.h"

#include <sys/stat.h>
#include <unistd.h>

namespace vantrelle::test {
namespace {

// The mask keeps the permission, set-id and sticky bits and drops the file type. stat follows
// links, so for a link this is the mode of its target. When stat fails the check fails and the
// result is 0.
mode_t modeOf(const QString& path) {
    struct stat info {};
    EXPECT_EQ(::stat(QFile::encodeName(path).constData(), &info), 0) << path.toStdString();
    return info.st_mode & 07777;
}

class LibraryStartTest : public LibraryFixture {};

TEST_F(LibraryStartTest, FirstStartMakesPrivateFoldersAndAKeyFileAndNothingElse) {
    auto library = start();
    EXPECT_EQ(library->problem(), std::nullopt);
    ASSERT_TRUE(library->key());
    EXPECT_EQ(library->folder(), folder());
    EXPECT_TRUE(library->holdsNothing());
    EXPECT_EQ(entries("disks"), QStringList());
    EXPECT_EQ(entries("outgoing"), QStringList());
    // No disk is held, so there is no order to write down yet.
    EXPECT_FALSE(exists("order"));
    for (const QString& made : {home(), folder(), path("disks"), path("outgoing")})
        EXPECT_EQ(modeOf(made), 0700u) << made.toStdString();
    const QString keyFile = home() + QStringLiteral("/key");
    EXPECT_EQ(modeOf(keyFile), 0600u);
    QFile file(keyFile);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The file is exactly the secret text and one newline, compared as bytes so that anything
    // extra would show.
    EXPECT_EQ(file.readAll(), QByteArray::fromStdString(library->key()->secretText() + "\n"));

    // Copied out before the library goes, to show that the second start reads the stored key and
    // does not make a new one.
    const std::string first = library->key()->secretText();
    library.reset();
    EXPECT_EQ(start()->key()->secretText(), first);
}

TEST_F(LibraryStartTest, AKeyFileThatCannotGiveAKeyIsTheProblemAndIsLeftAlone) {
    const std::string secret = keyFrom(7).secretText();
    struct Case {
        const char* name;
        QByteArray content;
        // Empty: the core's sentence for the content; else the file system's message.
        QString reason;
        // When set, a folder is made at the key file's path and `content` is not used.
        bool folder = false;
        // A symbolic link in the key file's place, to a file outside the identity folder that
        // holds `content`, or to nothing when `content` is empty.
        bool link = false;
    };
    // A key that would load if it were read: the link to it has to be refused for being a link,
    // not for what it leads to.
    const QByteArray goodKey = QByteArray::fromStdString(secret) + '\n';
    // The system's message for ELOOP, which an open that refuses links reports for a single link
    // as well. None of the links below forms a loop.
    const QString loop = QStringLiteral("Too many levels of symbolic links");
    // The typo swaps the character at index 20 for "b" when it is "a" and for "a" otherwise, so
    // the text differs from the secret whatever the key is. The oversized file is refused with a
    // file system message, not with the core's sentence about its text.
    const Case cases[] = {
        {"damaged text", "wembix-secret:abc\n", {}},
        {"a typo",
         QByteArray::fromStdString(secret).replace(20, 1, secret[20] == 'a' ? "b" : "a") + '\n',
         {}},
        {"not UTF-8", "wembix-secret:\xff\xfe\n", {}},
        {"far too large", QByteArray(5000, 'a'), QStringLiteral("File too large")},
        {"a folder", {}, QStringLiteral("Is a directory"), true},
        // Neither read through nor narrowed: the file elsewhere keeps its mode and content.
        {"a link to a key file", goodKey, loop, false, true},
        {"a dangling link", {}, loop, false, true},
    };
    const Disk disk = diskWithHops(1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir fresh;
        dir.swap(fresh);
        // Stored in each round so that the test can show that held disks load without a usable
        // key.
        putDisk(QStringLiteral("stored"), disk);
        const QString keyFile = home() + QStringLiteral("/key");
        // Taken after the swap, so that it points into this round's folder.
        const QString target = dir.filePath(QStringLiteral("scratch/key"));
        if (c.folder) {
            ASSERT_TRUE(QDir().mkpath(keyFile));
        } else if (c.link) {
            ASSERT_TRUE(QDir().mkpath(home()));
            if (!c.content.isEmpty()) {
                scratch(QStringLiteral("key"), c.content);
                // Deliberately wider than 0600: if start-up narrowed the mode through the link,
                // the check on the target below would see it.
                ASSERT_EQ(::chmod(QFile::encodeName(target).constData(), 0644), 0);
            }
            ASSERT_EQ(::symlink(QFile::encodeName(target).constData(),
                                QFile::encodeName(keyFile).constData()),
                      0);
        } else {
            put(QStringLiteral("../key"), c.content);
        }
        auto library = start();
        // The expected sentence comes from the core itself, given the same content. For the bytes
        // that are not UTF-8, fromUtf8 puts replacement characters in their place first.
        const QString reason =
            c.reason.isEmpty()
                ? QString::fromStdString(coreSentenceOf(QString::fromUtf8(c.content).toStdString()))
                : c.reason;
        EXPECT_EQ(library->problem(), Words::keyUnreadable + reason);
        EXPECT_FALSE(library->key());
        EXPECT_EQ(library->disks().size(), 1u) << "stored disks load all the same";
        if (c.link) {
            // The link must still be there with its old target, neither removed nor replaced by a
            // new key file.
            EXPECT_EQ(QFileInfo(keyFile).symLinkTarget(), target);
            if (c.content.isEmpty()) {
                EXPECT_FALSE(QFileInfo::exists(target)) << "nothing made through the link";
            } else {
                EXPECT_EQ(modeOf(target), 0644u);
                QFile file(target);
                ASSERT_TRUE(file.open(QIODevice::ReadOnly));
                EXPECT_EQ(file.readAll(), c.content);
            }
        } else if (!c.folder) {
            EXPECT_EQ(contentOf(QStringLiteral("../key")), c.content);
        }
    }
}

TEST_F(LibraryStartTest, AKeyFileWithSpacesAndBlankLinesGivesItsKey) {
    const KeyPair pair = keyFrom(9);
    // Blank lines and spaces surround the secret, as an editor or a paste might leave them, and
    // must be trimmed before the key is read.
    put(QStringLiteral("../key"), "\n  " + QByteArray::fromStdString(pair.secretText()) + " \n\n");
    auto library = start();
    EXPECT_EQ(library->problem(), std::nullopt);
    ASSERT_TRUE(library->key());
    EXPECT_EQ(library->key()->publicKey(), pair.publicKey());
}

// A key file that others may read or write (copied in by hand) is made the owner's alone as it
// is read, as the application writes it; one whose mode cannot be changed still gives its key.
TEST_F(LibraryStartTest, AKeyFileOthersMayReadIsMadeTheOwnersAlone) {
    const KeyPair pair = keyFrom(9);
    const QString keyFile = home() + QStringLiteral("/key");
    put(QStringLiteral("../key"), QByteArray::fromStdString(pair.secretText() + "\n"));
    // Sets the mode, starts once and checks the key and the mode that results. The mode has to be
    // set each time, because the start before has narrowed it. In a failure's trace it is printed
    // in decimal: 0644 appears as 420.
    const auto startWithMode = [&](mode_t mode, std::optional<int> fchmodFails) {
        SCOPED_TRACE(mode);
        ASSERT_EQ(::chmod(QFile::encodeName(keyFile).constData(), mode), 0);
        std::unique_ptr<Library> library;
        {
            // The fault lasts for this block only, so that just the start meets it and the checks
            // afterwards see the ordinary file system.
            FileFaults faults(home());
            faults.failFchmod = fchmodFails;
            library = start();
        }
        EXPECT_EQ(library->problem(), std::nullopt);
        ASSERT_TRUE(library->key());
        EXPECT_EQ(library->key()->publicKey(), pair.publicKey());
        // With a failing fchmod the file keeps the mode it had; otherwise it ends at 0600,
        // whichever mode it began with.
        EXPECT_EQ(modeOf(keyFile), fchmodFails ? mode : 0600u);
    };
    // The last mode is already the right one and must come through unchanged.
    for (const mode_t mode : {0644u, 0640u, 0604u, 0666u, 0600u}) startWithMode(mode, std::nullopt);
    // The start must neither fail nor report a problem merely because the mode could not be
    // changed.
    startWithMode(0644u, EPERM);
}

TEST_F(LibraryStartTest, HeldFilesThatAreNoDiskAtRestAreSkippedAndLeftInPlace) {
    const KeyPair a = keyFrom(1), b = keyFrom(2);
    const Disk good = diskWithHops(2);
    const Disk other = diskWithHops(0);
    // Valid content, used again for the cases with a wrong file name, so that the name alone is
    // what keeps them from loading.
    const QByteArray atRest = bytesOf(DiskFile::save(good));
    struct Case {
        const char* name;
        QString file;
        QByteArray content;
    };
    // The first cases have a proper extension and content that must be refused; the last three
    // have good content under a name that does not end in ".wembix" in small letters after a stem.
    // The forged one joins the chain of one disk to the label of another, so it can be read but
    // does not verify.
    const Case cases[] = {
        {"in transit", "transit.wembix", bytesOf(good.send(a, b.publicKey(), cheapSend()))},
        {"sealed in transit", "sealed.wembix",
         bytesOf(good.send(a, b.publicKey(), cheapSend(true)))},
        {"damaged", "cut.wembix", atRest.left(atRest.size() - 9)},
        {"not a disk at all", "text.wembix", "hello"},
        {"empty", ".wembix", ""},
        {"fails verification", "forged.wembix",
         bytesOf(DiskFile::save(withParts(good, good.chain(), other.label())))},
        {"extension in capitals", "caps.WEMBIX", atRest},
        {"another extension", "copy.wembix.bak", atRest},
        {"no extension", "wembix", atRest},
    };
    for (const Case& c : cases) put(QStringLiteral("disks/") + c.file, c.content);
    // A folder with the right extension must be passed over, not opened as a disk.
    ASSERT_TRUE(QDir().mkpath(path(QStringLiteral("disks/folder.wembix"))));
    putDisk(QStringLiteral("good"), good);

    auto library = start();
    EXPECT_EQ(library->problem(), std::nullopt);
    // The misnamed copies hold this same disk, so loading one of them would add its name to the
    // list a second time.
    EXPECT_EQ(namesOf(*library), QStringList{HeldDisk::name(good)});
    for (const Case& c : cases)
        EXPECT_EQ(contentOf(QStringLiteral("disks/") + c.file), c.content) << c.name;
    EXPECT_TRUE(QFileInfo(path(QStringLiteral("disks/folder.wembix"))).isDir());
}

TEST_F(LibraryStartTest, HeldDisksAreOrderedByTheOrderFileAfterTheUnlistedNewestFirst) {
    // Five disks stored oldest first; d[4] has a hop and can be listed by its id.
    std::vector<Disk> d;
    for (int i = 0; i < 4; ++i) d.push_back(diskWithHops(0));
    d.push_back(diskWithHops(1));
    // Short form for the expected lists: n(2) is the name of the third disk stored.
    auto n = [&](int i) { return HeldDisk::name(d[size_t(i)]); };
    // An order file may hold this id in place of the name; the last two cases depend on the two
    // being different texts.
    const QString idOf4 = QString::fromStdString(d[4].idHex());
    struct Case {
        const char* name;
        std::optional<QStringList> order;
        QStringList expected;
    };
    // With only 1 and 3 listed, the unlisted 4, 2 and 0 come first, newest first, and then 1 and
    // 3. In the case with repeats the second 3, the unknown name and the empty line drop out,
    // leaving 3, 0, 1, 4, 2. In the last case the fifth disk's id is on the first line and its
    // name on the last, and the name decides, so it comes last.
    const Case cases[] = {
        {"no order file: newest first", std::nullopt, {n(4), n(3), n(2), n(1), n(0)}},
        {"fully listed", QStringList{n(2), n(0), n(4), n(1), n(3)}, {n(2), n(0), n(4), n(1), n(3)}},
        {"unlisted first, newest first", QStringList{n(1), n(3)}, {n(4), n(2), n(0), n(1), n(3)}},
        {"a repeat counts at its first line; unknown names are ignored",
         QStringList{n(3), QString(64, u'f'), n(0), n(3), n(1), QString(), n(4), n(2)},
         {n(3), n(0), n(1), n(4), n(2)}},
        {"a disk listed by its id while its chain was empty",
         QStringList{n(0), idOf4, n(1), n(2), n(3)},
         {n(0), n(4), n(1), n(2), n(3)}},
        {"its name wins over its id",
         QStringList{idOf4, n(0), n(1), n(2), n(3), n(4)},
         {n(0), n(1), n(2), n(3), n(4)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir fresh;
        dir.swap(fresh);
        // The disks are written one after the other, so that d[0] is the oldest and d[4] the
        // newest, which is what "newest first" is measured by.
        putDisksInTurn(d);
        if (c.order) put(QStringLiteral("order"), c.order->join(u'\n').toLatin1());
        auto library = start();
        EXPECT_EQ(namesOf(*library), c.expected);
        // Start-up writes the order it settled on back as names, so ids, repeats and unknown lines
        // are gone from the file afterwards.
        EXPECT_EQ(contentOf(QStringLiteral("order")), orderOf(c.expected));
    }
}

TEST_F(LibraryStartTest, WithoutAHeldDiskTheOrderFileIsLeftAlone) {
    put(QStringLiteral("order"), "abc\n");
    // The library is destroyed at the end of this statement, so the check covers both start-up and
    // closing.
    start();
    EXPECT_EQ(contentOf(QStringLiteral("order")), "abc\n");
}

TEST_F(LibraryStartTest, DisksMoveToTheirNamesWithTheirDraftsButNeverOverAFile) {
    // Stored under a stem that is not its name, with that name still free: disk and draft both
    // have to move.
    const Disk moved = diskWithHops(1);
    const Disk twice = diskWithHops(2);
    putDisk(QStringLiteral("old"), moved);
    put(QStringLiteral("disks/old.label"), "draft");
    putDisk(HeldDisk::name(twice), twice);
    // The name this copy should move to is taken by the file above. It must stay where it is with
    // its own draft, or one of the two drafts would be lost.
    putDisk(QStringLiteral("copy"), twice);
    put(QStringLiteral("disks/copy.label"), "other draft");
    put(QStringLiteral("disks/") + HeldDisk::name(twice) + QStringLiteral(".label"), "draft 2");

    auto library = start();
    const QString name = HeldDisk::name(moved);
    QStringList expected{QStringLiteral("copy.label"),
                         QStringLiteral("copy.wembix"),
                         name + QStringLiteral(".label"),
                         name + QStringLiteral(".wembix"),
                         HeldDisk::name(twice) + QStringLiteral(".label"),
                         HeldDisk::name(twice) + QStringLiteral(".wembix")};
    // The names come from the disks' content, so their place in the listing is not known
    // beforehand.
    expected.sort();
    EXPECT_EQ(entries(QStringLiteral("disks")), expected);
    EXPECT_EQ(contentOf(QStringLiteral("disks/") + name + QStringLiteral(".label")), "draft");
    EXPECT_EQ(
        contentOf(QStringLiteral("disks/") + HeldDisk::name(twice) + QStringLiteral(".label")),
        "draft 2");
    // The copy that could not move is held all the same: one version, held twice.
    EXPECT_EQ(library->disks().size(), 3u);
    // Both files of the same version count, though only one of them has the right name.
    EXPECT_EQ(library->versions(twice), 2);
}

// Symbolic links in the data folder, made by anyone: none is followed, read, renamed or
// removed, wherever it is and whatever it points at. Each points at a file that, followed,
// would show: a disk held, an outbox entry, a picture, another order.
TEST_F(LibraryStartTest, LinksInTheDataFolderAreNeverFollowedAndStayAsTheyAre) {
    const Disk mine = diskWithHops(1);
    const Disk older = diskWithHops(3);
    const Disk elsewhere = diskWithHops(2);
    // Minted by the second key and passed to the first, which can therefore send it on below.
    const Disk sent = pass(Disk::mint(keyFrom(2)), keyFrom(2), keyFrom(1));
    const QByteArray sentBytes =
        bytesOf(sent.send(keyFrom(1), keyFrom(2).publicKey(), cheapSend()));
    const QByteArray keptBytes = bytesOf(DiskFile::save(sent));
    QTemporaryDir outside;
    // Writes a file outside the data folder and returns its full path for use as a link target.
    // The file is closed when the lambda ends, so its bytes are on disk before anything links to
    // it.
    const auto outsideFile = [&](const QString& name, const QByteArray& bytes) {
        QFile file(outside.filePath(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return file.fileName();
    };
    const QString otherDisk = outsideFile("other.wembix", bytesOf(DiskFile::save(elsewhere)));
    const QString keptCopy = outsideFile("copy.kept", keptBytes);
    const QString sentFile = outsideFile("sent.wembix", sentBytes);
    const QString picture = outsideFile("picture.png", "a picture");
    // Followed, it would put the older disk first.
    const QByteArray otherOrder = orderOf({HeldDisk::name(older), HeldDisk::name(mine)});
    const QString order = outsideFile("order", otherOrder);

    struct Link {
        QString at;
        QString target;
    };
    // `at` is relative to the data folder. Two of the links lead to the same valid disk, one under
    // that disk's proper name and one under another, so neither a fitting name nor good content
    // may get a link read.
    const Link links[] = {
        {QStringLiteral("disks/") + HeldDisk::name(elsewhere) + QStringLiteral(".wembix"),
         otherDisk},
        {QStringLiteral("disks/another.wembix"), otherDisk},
        {QStringLiteral("disks/passwd.wembix"), QStringLiteral("/etc/passwd")},
        // A label draft beside a disk stored under another stem: the disk moves, the link not.
        {QStringLiteral("disks/old.label"), QStringLiteral("/etc/passwd")},
        // A sent file whose kept copy is a file, a kept copy whose sent file is one, and the
        // picture of an entry that is whole without it.
        {QStringLiteral("outgoing/linked.wembix"), sentFile},
        {QStringLiteral("outgoing/real.kept"), keptCopy},
        {QStringLiteral("outgoing/pictured.png"), picture},
        {QStringLiteral("order"), order},
    };
    // Stored before `mine`, which makes it the older of the two. Without an order file `mine`
    // comes first, the opposite of what the linked order says, so the result shows whether the
    // link was followed.
    putDisksInTurn({older});
    putDisk(QStringLiteral("old"), mine);
    put(QStringLiteral("outgoing/linked.kept"), keptBytes);
    put(QStringLiteral("outgoing/real.wembix"), sentBytes);
    put(QStringLiteral("outgoing/pictured.wembix"), sentBytes);
    put(QStringLiteral("outgoing/pictured.kept"), keptBytes);
    // Made last, once the writes above have created the folders that hold them.
    for (const Link& link : links)
        ASSERT_EQ(::symlink(QFile::encodeName(link.target).constData(),
                            QFile::encodeName(path(link.at)).constData()),
                  0);

    auto library = start();
    EXPECT_EQ(namesOf(*library), (QStringList{HeldDisk::name(mine), HeldDisk::name(older)}));
    // Only "pictured" has both a sent file and a kept copy that are real files. "linked" lacks the
    // first and "real" the second, so neither becomes an entry.
    ASSERT_EQ(library->outgoing().size(), 1u);
    EXPECT_EQ(library->outgoing()[0].id, HeldDisk::name(sent));
    EXPECT_EQ(library->outgoing()[0].picture, std::nullopt);
    for (const Link& link : links) {
        // The order link is the exception: start-up puts a file in its place, which is checked
        // separately below.
        if (link.at == QStringLiteral("order")) continue;
        EXPECT_EQ(QFileInfo(path(link.at)).symLinkTarget(), link.target) << link.at.toStdString();
    }
    EXPECT_EQ(contentOf(QStringLiteral("outgoing/linked.kept")), keptBytes);
    EXPECT_EQ(contentOf(QStringLiteral("outgoing/real.wembix")), sentBytes);
    // The order file is ours to write: the link gives way to a file, its target untouched.
    EXPECT_FALSE(QFileInfo(path(QStringLiteral("order"))).isSymLink());
    EXPECT_EQ(contentOf(QStringLiteral("order")),
              orderOf({HeldDisk::name(mine), HeldDisk::name(older)}));
    // Opened at its own path outside the folder, to show that the new order was not written
    // through the link.
    QFile target(order);
    ASSERT_TRUE(target.open(QIODevice::ReadOnly));
    EXPECT_EQ(target.readAll(), otherOrder);
}

// What a process killed in the middle of a write, a send or a forgetting leaves, and what
// start-up removes of it: only the temporaries and outbox files of names it writes itself, in
// the data folder and in the identity folder (a first key, a key brought in, the contacts).
TEST_F(LibraryStartTest, StartUpRemovesTheLeftoversOfAnInterruptedRunAndNothingElse) {
    // A name of the right form with no disk stored under it, so that a label, sent file or picture
    // bearing it belongs to nothing.
    const QString hex = HeldDisk::name(diskWithHops(3));
    const QString other = HeldDisk::name(diskWithHops(4));
    // A temporary is a dot, the name of a file the library writes, another dot and six letters or
    // digits. Both the name and the folder have to fit for it to be removed. The entries without a
    // leading dot are not temporaries but files whose disk or kept copy is absent.
    const QStringList removed{
        QStringLiteral(".order.AbC123"),
        QStringLiteral(".welcomed.x1Y2z3"),
        QStringLiteral(".key-noticed.000000"),
        QStringLiteral(".welcoming.w3lc0m"),
        QStringLiteral(".instance.Zz9Yy8"),
        QStringLiteral("../.key.Qz81aB"),
        QStringLiteral("../.contacts.9xYzAb"),
        QStringLiteral("disks/.") + hex + QStringLiteral(".wembix.Qw3rTy"),
        QStringLiteral("disks/.") + hex + QStringLiteral(".label.123456"),
        QStringLiteral("disks/") + hex + QStringLiteral(".label"), // its disk is gone
        QStringLiteral("outgoing/.") + hex + QStringLiteral(".kept.aaaaaa"),
        QStringLiteral("outgoing/.") + hex + QStringLiteral(".png.BBBBBB"),
        QStringLiteral("outgoing/") + hex + QStringLiteral(".wembix"), // no kept copy
        QStringLiteral("outgoing/") + hex + QStringLiteral(".png"),
    };
    // Near misses, each a small step from a name that would be removed: five characters at the
    // end, a hyphen as the sixth, a name the library does not write, no leading dot, a file type
    // that belongs to the other folder, or the disk name in capitals. The lone kept copy stays
    // because it may be the last copy of a disk.
    const QStringList kept{
        QStringLiteral(".order.AbC12"),
        QStringLiteral(".order.AbC12-"),
        QStringLiteral(".notes.AbC123"),
        QStringLiteral("order.AbC123"),
        QStringLiteral("../.key.Qz81a"),
        QStringLiteral("../.keys.Qz81aB"),
        QStringLiteral("../.notes.9xYzAb"),
        QStringLiteral("../contacts.9xYzAb"),
        QStringLiteral("disks/.") + hex + QStringLiteral(".kept.ABCDEF"),
        QStringLiteral("disks/.") + hex.toUpper() + QStringLiteral(".wembix.ABCDEF"),
        QStringLiteral("disks/") + hex + QStringLiteral(".txt"),
        QStringLiteral("disks/notes.label"),
        QStringLiteral("outgoing/") + other + QStringLiteral(".kept"), // a lone kept copy
        QStringLiteral("outgoing/notes.wembix"),
        QStringLiteral("outgoing/notes.png"),
    };
    // The content is one letter, so none of these files can load as a disk or an entry; what
    // happens to them rests on their names.
    for (const QString& file : removed + kept) put(file, "x");
    // Not regular files: left as they are.
    const QStringList strange{QStringLiteral(".order.LINKED"), QStringLiteral("outgoing/") +
                                                                   HeldDisk::name(diskWithHops(5)) +
                                                                   QStringLiteral(".wembix")};
    // Both names would be removed if they were regular files, so the kind of file is what saves
    // them.
    for (const QString& link : strange)
        ASSERT_EQ(::symlink("/etc/passwd", QFile::encodeName(path(link)).constData()), 0);
    // The same for a folder: its name has the form of a temporary, down to the six characters at
    // the end.
    ASSERT_TRUE(
        QDir().mkpath(path(QStringLiteral("disks/.") + hex + QStringLiteral(".wembix.FOLDER"))));

    auto library = start();
    for (const QString& file : removed) EXPECT_FALSE(exists(file)) << file.toStdString();
    for (const QString& file : kept) EXPECT_TRUE(exists(file)) << file.toStdString();
    for (const QString& link : strange)
        EXPECT_TRUE(QFileInfo(path(link)).isSymLink()) << link.toStdString();
    EXPECT_TRUE(exists(QStringLiteral("disks/.") + hex + QStringLiteral(".wembix.FOLDER")));
}

// Cut off between storing the outbox entry and dropping the held copy, the send completes: the
// held copy goes. A held copy that differs from the kept one was changed after a taking back
// whose forgetting failed: both stay, and taking the entry back keeps those changes.
TEST_F(LibraryStartTest, AVersionBothHeldAndWaitingIsLeftWaitingUnlessChangedSince) {
    const KeyPair a = keyFrom(1), b = keyFrom(2);
    const Disk disk = pass(Disk::mint(b), b, a);
    // Built in a lambda called on the spot, so that the edited copy can be const afterwards.
    const Disk changed = [&] {
        Disk edited = disk;
        edited.volume().setReadme(Rtf::fromPlainText("Written after taking it back"));
        return edited;
    }();
    const QString name = HeldDisk::name(disk);
    // The readme is not part of what a name is made from. If it were, the two versions would lie
    // under different names and never meet, and the second round would test nothing.
    ASSERT_EQ(HeldDisk::name(changed), name);
    // Two rounds with the same outbox entry: first the held file equals the kept copy, then it has
    // the changed readme.
    for (const Disk* held : {&disk, &changed}) {
        const bool same = held == &disk;
        SCOPED_TRACE(same ? "the same disk" : "changed since");
        QTemporaryDir fresh;
        dir.swap(fresh);
        putDisk(name, *held);
        put(QStringLiteral("disks/") + name + QStringLiteral(".label"), "draft");
        put(QStringLiteral("outgoing/") + name + QStringLiteral(".wembix"),
            bytesOf(disk.send(a, b.publicKey(), cheapSend())));
        put(QStringLiteral("outgoing/") + name + QStringLiteral(".kept"),
            bytesOf(DiskFile::save(disk)));
        auto library = start();
        EXPECT_EQ(idsOf(*library), QStringList{name});
        // Equal copies mean that the send was cut off after storing its entry, so start-up
        // finishes it: held file, draft and order line all go.
        if (same) {
            EXPECT_TRUE(library->disks().empty());
            EXPECT_EQ(entries(QStringLiteral("disks")), QStringList());
            EXPECT_EQ(contentOf(QStringLiteral("order")), QByteArray());
            continue;
        }
        ASSERT_EQ(library->disks().size(), 1u);
        EXPECT_EQ(library->disks()[0].disk, changed);
        EXPECT_EQ(contentOf(QStringLiteral("disks/") + name + QStringLiteral(".label")), "draft");

        // The kept copy is the older version here. Writing it to the held file, as for an ordinary
        // taking back, would lose the readme written since.
        library->reclaim(name);
        EXPECT_TRUE(library->outgoing().empty());
        EXPECT_EQ(namesOf(*library), QStringList{name});
        EXPECT_EQ(library->disks()[0].disk, changed);
        EXPECT_EQ(contentOf(QStringLiteral("disks/") + name + QStringLiteral(".wembix")),
                  bytesOf(DiskFile::save(changed)));
        EXPECT_EQ(library->arrived(), name);
        EXPECT_EQ(library->problem(), std::nullopt);
    }
}

// Fixture for the outbox: it builds entries as a finished send leaves them and lets a test leave
// out the kept copy or the picture.
class LibraryOutboxTest : public LibraryFixture {
  protected:
    const KeyPair a = keyFrom(1), b = keyFrom(2);

    // The two halves of an entry: the disk as the sender keeps it and the bytes of the file
    // addressed to the receiver.
    struct Entry {
        Disk kept;
        QByteArray sent;
    };
    // A disk held by `a`, and the file `a` sent of it to `b`.
    Entry entry() const {
        // Minted by `b` and passed to `a`, so that `a` is the holder and can send it back.
        Disk kept = pass(Disk::mint(b), b, a);
        QByteArray sent = bytesOf(kept.send(a, b.publicKey(), cheapSend(true)));
        return {kept, sent};
    }
    // The stem is free to choose. One that is not the kept copy's name lets a test watch the files
    // move, and also keeps start-up from clearing incomplete entries away as leftovers.
    void putEntry(const QString& stem, const Entry& e, bool kept = true, bool picture = true) {
        put(QStringLiteral("outgoing/") + stem + QStringLiteral(".wembix"), e.sent);
        if (kept)
            put(QStringLiteral("outgoing/") + stem + QStringLiteral(".kept"),
                bytesOf(DiskFile::save(e.kept)));
        if (picture) put(QStringLiteral("outgoing/") + stem + QStringLiteral(".png"), "PNG");
    }
};

TEST_F(LibraryOutboxTest, AnEntryLoadsAndMovesItsThreeFilesToTheKeptCopysName) {
    const Entry e = entry();
    putEntry(QStringLiteral("sent"), e);
    auto library = start();
    ASSERT_EQ(library->outgoing().size(), 1u);
    const OutgoingDisk& out = library->outgoing()[0];
    const QString name = HeldDisk::name(e.kept);
    EXPECT_EQ(out.id, name);
    EXPECT_EQ(bytesOf(out.file), e.sent);
    EXPECT_EQ(out.picture, QByteArray("PNG"));
    EXPECT_EQ(out.kept, e.kept);
    // The receiver is recovered from the stored files, as nothing else in the folder names it.
    EXPECT_EQ(out.to, b.publicKey());
    EXPECT_TRUE(out.sentAt.isValid());
    EXPECT_EQ(entries(QStringLiteral("outgoing")),
              (QStringList{name + QStringLiteral(".kept"), name + QStringLiteral(".png"),
                           name + QStringLiteral(".wembix")}));
    // No disk is held here, so an outbox entry by itself is enough for the library to count as
    // holding something.
    EXPECT_FALSE(library->holdsNothing());
}

TEST_F(LibraryOutboxTest, IncompleteEntriesAreSkippedAndTheirFilesStay) {
    const Entry good = entry();
    const Entry other = entry();
    // The one entry of this test that must load: a picture is optional, while the sent file and
    // the kept copy are not.
    putEntry(QStringLiteral("nopicture"), good, true, false);
    putEntry(QStringLiteral("nokept"), entry(), false);
    // The kept copy fails verification: its label belongs to another disk.
    putEntry(QStringLiteral("forged"), entry(), false);
    // The kept copy takes the chain of one disk and the label of another, so it is readable but
    // must be refused, though a sent file lies beside it.
    put(QStringLiteral("outgoing/forged.kept"),
        bytesOf(DiskFile::save(withParts(good.kept, good.kept.chain(), other.kept.label()))));
    // The sent file carries no hop.
    putEntry(QStringLiteral("athome"), Entry{other.kept, bytesOf(DiskFile::save(other.kept))});
    // A kept copy and a picture without a sent file make no entry either, and both files stay.
    put(QStringLiteral("outgoing/lone.kept"), bytesOf(DiskFile::save(other.kept)));
    put(QStringLiteral("outgoing/lone.png"), "PNG");
    const QStringList before = entries(QStringLiteral("outgoing"));

    auto library = start();
    ASSERT_EQ(library->outgoing().size(), 1u);
    EXPECT_EQ(library->outgoing()[0].id, HeldDisk::name(good.kept));
    EXPECT_EQ(library->outgoing()[0].picture, std::nullopt);
    // The expected listing is the earlier one with just two names changed, those of the entry that
    // loaded. Sorting again is needed because the new names may belong elsewhere in the list.
    QStringList after = before;
    after.replace(after.indexOf(QStringLiteral("nopicture.kept")),
                  HeldDisk::name(good.kept) + QStringLiteral(".kept"));
    after.replace(after.indexOf(QStringLiteral("nopicture.wembix")),
                  HeldDisk::name(good.kept) + QStringLiteral(".wembix"));
    after.sort();
    EXPECT_EQ(entries(QStringLiteral("outgoing")), after);
}

TEST_F(LibraryOutboxTest, EntriesAreListedOldestFirst) {
    std::vector<Entry> sent;
    for (int i = 0; i < 3; ++i) {
        sent.push_back(entry());
        // Stems run 2, 1, 0 while the entries get newer, so a list sorted by the stored file names
        // would come out newest first and fail.
        putEntry(QString::number(2 - i), sent.back());
        // Keeps the writing times of the entries apart, so that oldest first has one clear answer.
        QThread::msleep(15);
    }
    auto library = start();
    ASSERT_EQ(library->outgoing().size(), 3u);
    for (size_t i = 0; i < 3; ++i)
        EXPECT_EQ(library->outgoing()[i].id, HeldDisk::name(sent[i].kept)) << i;
}

} // namespace
} // namespace vantrelle::test

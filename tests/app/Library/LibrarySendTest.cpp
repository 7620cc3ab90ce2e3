// Sending: refusals, a stop while stamping, the outbox files of a finished send, the
// Library going away mid-search, drag files and their names.

#include "FileFaults.h"
#include "LibraryFixture.h"

#include "app/Library/AppError.h"
#include "core/DiskError.h"

#include <QImage>
#include <QSignalSpy>
#include <QTest>

#include <atomic>
#include <functional>
#include <sys/stat.h>

namespace vantrelle::test {
namespace {

// The sender. The fixture mints its disk with this key and starts the library with it, so every
// call has to give the same pair.
KeyPair me() {
    return keyFrom(20);
}
// The receiver. Its public half is the contact's key, and its secret half opens the file that was
// sent.
KeyPair friendKey() {
    return keyFrom(21);
}

// What a finished send's future holds, or the sentence and code it failed with.
struct Outcome {
    std::optional<OutgoingDisk> entry;
    QString error;
    // Set only when the send ended in a VantrelleError; any other exception leaves just the
    // sentence in `error`.
    std::optional<DiskError> code;
};

// Turns a send's future into a value, so that tests can compare failures as easily as successes.
// Waiting through qWaitFor keeps this thread's event loop running, which a plain blocking wait
// would not. The limit is two minutes; past it the check fails, and result() then blocks until the
// future settles.
Outcome await(QFuture<OutgoingDisk> future) {
    EXPECT_TRUE(QTest::qWaitFor([&] { return future.isFinished(); }, 120000));
    Outcome outcome;
    try {
        // Rethrows here whatever exception the send stored in the future, which is why the call
        // stands inside the try.
        outcome.entry = future.result();
    } catch (const VantrelleError& error) {
        outcome.error = QString::fromStdString(error.message());
        outcome.code = error.code();
    } catch (const std::exception& error) {
        outcome.error = sentenceOf(error);
    }
    return outcome;
}

class LibrarySendTest : public LibraryFixture {
  protected:
    Disk mine = Disk::mint(me());
    // Computed from `mine`, so it must stay declared after it: members are initialised in the
    // order of their declaration.
    QString name = HeldDisk::name(mine);

    // Writes the disk and a label draft first and starts the library afterwards, since held disks
    // are read at start-up. The draft is there so that a send can be seen to drop it together with
    // the disk. The contact's name matters too: the names of drag files are made from it.
    std::unique_ptr<Library> startHolding() {
        putDisk(name, mine);
        put(QStringLiteral("disks/") + name + QStringLiteral(".label"), "draft");
        return startWith(me(), "Front Desk's Laptop", friendKey().publicKey());
    }
};

TEST_F(LibrarySendTest, RefusalsChangeNothing) {
    auto library = startHolding();
    // One refused send: the disk asked for, the key it should go to and the exact sentence
    // expected.
    struct Case {
        const char* name;
        QString disk;
        PublicKey to;
        QString error;
    };
    const Case cases[] = {
        {"a disk not held", QString(64, u'e'), friendKey().publicKey(),
         QStringLiteral("That disk is not in the caddy.")},
        {"to my own key", name, me().publicKey(), QStringLiteral("That is your own key.")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome outcome = await(library->send(c.disk, c.to, true, StampControl::none()));
        EXPECT_FALSE(outcome.entry);
        EXPECT_EQ(outcome.error, c.error);
    }
    // Checked once after both refusals, on the same library: the disk is still held and no entry
    // was made by either.
    EXPECT_EQ(namesOf(*library), QStringList{name});
    EXPECT_TRUE(library->outgoing().empty());

    // The path climbs out of the data folder to the key file beside it. The running library has
    // read its key already, so the damage counts only from the next start.
    put(QStringLiteral("../key"), "damaged");
    // Destroyed before the next start. With the assignment alone, start() would run while the old
    // library still had the folder open to it.
    library.reset();
    library = start();
    EXPECT_EQ(await(library->send(name, friendKey().publicKey(), true, StampControl::none())).error,
              QStringLiteral("That disk is not in the caddy."))
        << "without a key";
}

TEST_F(LibrarySendTest, AStopWhileStampingLeavesTheDiskHeldAndNoFile) {
    auto library = startHolding();
    // Stopped at its first question: a stamp found by luck cannot make the send succeed.
    std::atomic<int> asked = 0;
    // The counter goes from 0 to 1 at the first question, so the answer is to stop from the very
    // beginning. It is atomic because the stamping may ask from another thread.
    const StampControl stop([&] { return ++asked > 0; }, {}, 2);
    const Outcome outcome = await(library->send(name, friendKey().publicKey(), true, stop));
    // Shows that the search did ask. Without this, a send that failed before stamping could be
    // taken for a stopped one.
    EXPECT_GT(asked.load(), 0);
    EXPECT_EQ(outcome.code, DiskError::cancelled);
    EXPECT_EQ(namesOf(*library), QStringList{name});
    EXPECT_TRUE(library->outgoing().empty());
    EXPECT_EQ(entries(QStringLiteral("outgoing")), QStringList());
}

TEST_F(LibrarySendTest, ASendStoresTheOutboxFilesAndDropsTheHeldCopy) {
    auto library = startHolding();
    QSignalSpy outgoing(library.get(), &Library::outgoingChanged);
    // Holds the last number of tries reported. Atomic, since the report may come from a thread
    // other than the test's.
    std::atomic<std::int64_t> tries = 0;
    const StampControl counted(
        {}, [&](std::int64_t n) { tries = n; }, 0);
    const Outcome outcome = await(library->send(name, friendKey().publicKey(), true, counted));
    ASSERT_TRUE(outcome.entry) << outcome.error.toStdString();
    // Refers to the copy inside `outcome`, not to the library's own entry, so it can still be
    // compared after the entry has been taken back.
    const OutgoingDisk& entry = *outcome.entry;
    EXPECT_GT(tries.load(), 0);
    EXPECT_EQ(entry.id, name);
    // The kept copy is the disk as it was before the send. The hop is only in the sent file, whose
    // chain has one where the minted disk had none.
    EXPECT_EQ(entry.kept, mine);
    EXPECT_EQ(entry.to, friendKey().publicKey());
    // The file as sent is addressed to the friend, who can open it.
    EXPECT_EQ(Disk::receive(entry.file, friendKey()).chain().size(), 1u);

    EXPECT_TRUE(library->disks().empty());
    EXPECT_FALSE(exists(QStringLiteral("disks/") + name + QStringLiteral(".label")));
    ASSERT_EQ(library->outgoing().size(), 1u);
    // One signal for the whole send, however many files it wrote.
    EXPECT_EQ(outgoing.count(), 1);
    EXPECT_EQ(contentOf(QStringLiteral("outgoing/") + name + QStringLiteral(".wembix")),
              bytesOf(entry.file));
    EXPECT_EQ(contentOf(QStringLiteral("outgoing/") + name + QStringLiteral(".kept")),
              bytesOf(DiskFile::save(mine)));
    // An assertion that ends the test, because the lines below dereference the picture.
    ASSERT_TRUE(entry.picture);
    EXPECT_EQ(contentOf(QStringLiteral("outgoing/") + name + QStringLiteral(".png")),
              *entry.picture);
    EXPECT_EQ(QImage::fromData(*entry.picture).size(), QSize(900, 900));

    // Two drags of the entry: two folders, one name from the contact's.
    const QString first = library->dragFile(name);
    const QString second = library->dragFile(name);
    // The files share one name, so each drag needs a folder of its own; in a common folder the
    // second would replace the first.
    EXPECT_NE(QFileInfo(first).path(), QFileInfo(second).path());
    for (const QString& file : {first, second}) {
        EXPECT_EQ(QFileInfo(file).fileName(),
                  QStringLiteral("wembix-for-front-desk-s-laptop.wembix"));
        EXPECT_TRUE(QFileInfo(file).path().contains(QStringLiteral("/Vantrelle-")));
        QFile read(file);
        ASSERT_TRUE(read.open(QIODevice::ReadOnly));
        EXPECT_EQ(read.readAll(), bytesOf(entry.file));
        struct stat info {};
        // The mode is read from the folder around the file: 0700 keeps other users out whatever
        // the mode of the file itself.
        ASSERT_EQ(::stat(QFile::encodeName(QFileInfo(file).path()).constData(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0700u);
    }
    EXPECT_EQ(library->dragFileName(name), QStringLiteral("wembix-for-front-desk-s-laptop.wembix"));

    // Taking it back returns the kept copy under its name and forgets the entry.
    library->reclaim(name);
    EXPECT_EQ(namesOf(*library), QStringList{name});
    EXPECT_TRUE(library->outgoing().empty());
    EXPECT_EQ(entries(QStringLiteral("outgoing")), QStringList());
    EXPECT_EQ(library->arrived(), name);
    // The copies handed out stay: their receivers may read them only now.
    for (const QString& file : {first, second}) {
        // The bytes are compared with the entry saved in `outcome`, as the library no longer has
        // one. dropDragFile then has to remove the folder made for the drag as well as the file.
        QFile read(file);
        ASSERT_TRUE(read.open(QIODevice::ReadOnly));
        EXPECT_EQ(read.readAll(), bytesOf(entry.file));
        Library::dropDragFile(file);
        EXPECT_FALSE(QFileInfo::exists(QFileInfo(file).path()));
    }
    // Both calls must throw once the entry is gone. Reaching the line after handOver() means that
    // nothing was thrown, and this is recorded as a failure.
    for (const auto& handOver : std::initializer_list<std::function<void()>>{
             [&] { library->dragFile(name); }, [&] { library->dragFileName(name); }}) {
        try {
            handOver();
            ADD_FAILURE() << "a hand-over of a disk not waiting";
        } catch (const AppError& error) {
            EXPECT_EQ(error.sentence(), QStringLiteral("That disk is not waiting to go."));
        }
    }
}

TEST_F(LibrarySendTest, ALibraryGoingAwayStopsItsSearch) {
    auto library = startHolding();
    QFuture<OutgoingDisk> future =
        library->send(name, friendKey().publicKey(), true, StampControl::none());
    // Destroys the library while its send may still be searching. The future shares its state with
    // the sender and can be asked afterwards.
    library.reset();
    // Either answer will do, as the search may end by itself before the reset. In both cases no
    // sent file may be found in the outbox.
    EXPECT_TRUE(future.isFinished() || future.isCanceled());
    EXPECT_FALSE(exists(QStringLiteral("outgoing/") + name + QStringLiteral(".wembix")));
}

TEST_F(LibrarySendTest, ForgettingDeletesTheFilesOfADiskNameEvenWithoutAnEntry) {
    // Left by a send whose kept copy could not be written: no entry loads from it.
    put(QStringLiteral("outgoing/") + name + QStringLiteral(".wembix"), "sent");
    put(QStringLiteral("outgoing/") + name + QStringLiteral(".png"), "PNG");
    put(QStringLiteral("outgoing/other.wembix"), "other");
    auto library = startHolding();
    QSignalSpy outgoing(library.get(), &Library::outgoingChanged);
    // "other" is no disk name, so this call must neither delete other.wembix nor emit the signal;
    // the single signal counted below belongs to the second call.
    library->forget(QStringLiteral("other"));
    library->forget(name);
    EXPECT_EQ(entries(QStringLiteral("outgoing")), QStringList{QStringLiteral("other.wembix")});
    EXPECT_EQ(outgoing.count(), 1) << "only a disk name is forgotten";
    EXPECT_EQ(namesOf(*library), QStringList{name});
}

// Every change a send makes to the data folder, in turn: the process killed just before it
// (the folder as it was then, started again), and the change failing with a full disk. The
// disk is always held or waiting, never both or neither, and nothing is left that belongs to
// neither.
TEST_F(LibrarySendTest, CutOffOrFailingAtEachChangeTheDiskIsHeldOrWaiting) {
    // Checks library and folder against each other. Held means one disk and no entry, waiting
    // means one entry and no disk; since each condition also demands that the other list is empty,
    // a disk in both places or in neither fails.
    const auto expectWhole = [&](const Library& library, const QString& folder) {
        const bool held = namesOf(library) == QStringList{name} && idsOf(library).isEmpty();
        const bool waiting = namesOf(library).isEmpty() && idsOf(library) == QStringList{name};
        EXPECT_TRUE(held || waiting) << listed(namesOf(library)) << " / " << listed(idsOf(library));
        // Temporaries of unfinished writes have names that begin with a dot, so one left behind
        // would show up here.
        EXPECT_EQ(hiddenIn(folder), QStringList());
        const QString stem = name + u'.';
        const QStringList outbox = filesIn(folder + QStringLiteral("/outgoing"));
        EXPECT_EQ(outbox.isEmpty(), !waiting) << listed(outbox);
        EXPECT_TRUE(!waiting || outbox.contains(stem + QStringLiteral("kept")));
        const QStringList caddy = filesIn(folder + QStringLiteral("/disks"));
        // Listed in alphabetical order, label before wembix, because the comparison below is
        // between whole lists.
        const QStringList heldFiles{stem + QStringLiteral("label"),
                                    stem + QStringLiteral("wembix")};
        EXPECT_EQ(caddy, held ? heldFiles : QStringList());
    };
    const auto sendNow = [&](Library& library) {
        return await(library.send(name, friendKey().publicKey(), false, StampControl::none()));
    };

    QTemporaryDir snapshots;
    auto library = startHolding();
    // Runs the send once, copying the folders before each change, and returns how many changes
    // there were. That number sets the range of both passes that follow.
    const int changes = copyAtEachChange(dir.path(), home(), snapshots.path(),
                                         [&] { EXPECT_TRUE(sendNow(*library).entry); });
    library.reset();
    // The outbox's three files, dropping the held copy and its draft, the order.
    ASSERT_GE(changes, 6);
    startEachCopy(snapshots.path(), changes, expectWhole);

    for (int change = 0; change < changes; ++change) {
        SCOPED_TRACE("change " + std::to_string(change) + " failing");
        QTemporaryDir fresh;
        // The fixture's folder becomes a new empty one, and the used one is removed with `fresh`
        // at the end of the round. No library may be alive at the swap, hence the resets before
        // the loop and within it.
        dir.swap(fresh);
        // Started outside failingChange, so that the writes of start-up are not counted and change
        // 0 is the first one of the send.
        library = startHolding();
        Outcome outcome;
        failingChange(dir.path(), change, [&] { outcome = sendNow(*library); });
        const QString full = QStringLiteral("The disk for the outbox could not be saved: ") +
                             systemError(ENOSPC).sentence() + u'.';
        // A failing change need not fail the send, so the sentence is checked only when no entry
        // came back. Whether the disk is then held or waiting must agree with that result.
        if (!outcome.entry) {
            EXPECT_EQ(outcome.error, full);
        }
        const bool held = namesOf(*library) == QStringList{name};
        EXPECT_EQ(held, !outcome.entry);
        EXPECT_EQ(idsOf(*library), held ? QStringList() : QStringList{name});
        library.reset();
        auto restarted = start();
        expectWhole(*restarted, folder());
        // expectWhole accepts either state, so this adds that the restart did not move the disk
        // from one to the other.
        EXPECT_EQ(namesOf(*restarted).size(), held ? 1 : 0) << "as before the restart";
    }
}

TEST(LibrarySlug, NamesBecomeFileNames) {
    struct Case {
        QString name;
        QString slug;
    };
    // Letters are lowered, each run of other characters becomes one hyphen, and hyphens at the
    // ends go: "  --Ünïcödé 42!  " loses its leading and trailing runs and gives "ünïcödé-42". A
    // combining accent stays with its letter. The last name has characters that take two UTF-16
    // units, which must not be split. With no letter or digit the slug is empty.
    const Case cases[] = {
        {QStringLiteral("Front Desk's Laptop"), QStringLiteral("front-desk-s-laptop")},
        {QStringLiteral("José"), QStringLiteral("josé")},
        {QStringLiteral("Jose\u0301 A."), QStringLiteral("jose\u0301-a")},
        {QStringLiteral("wembix:abcdef..wxyz"), QStringLiteral("wembix-abcdef-wxyz")},
        {QStringLiteral("  --Ünïcödé 42!  "), QStringLiteral("ünïcödé-42")},
        {QStringLiteral("*** !!"), QString()},
        {QStringLiteral("𝔸lpha 𝟙"), QStringLiteral("𝔸lpha-𝟙").toLower()},
    };
    for (const Case& c : cases) EXPECT_EQ(Library::slug(c.name), c.slug) << c.name.toStdString();
}

} // namespace
} // namespace vantrelle::test

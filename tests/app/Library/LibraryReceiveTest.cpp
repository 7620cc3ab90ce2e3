// Receiving: refusals, the doorstep, taking in (new, continuing, already held, forked), files
// of the outbox coming back, and outbox entries that an arrival continues. Files a contact
// sends carry real stamps, made once for all tests; the rest carry the cheapest.

#include "FileFaults.h"
#include "LibraryFixture.h"

#include "app/Library/AppError.h"
#include "core/Envelope.h"
#include "core/Wrappers.h"

#include <QSignalSpy>
#include <QTest>

namespace vantrelle::test {
namespace {

KeyPair me() {
    return keyFrom(10);
}
KeyPair friendKey() {
    return keyFrom(11);
}
KeyPair stranger() {
    return keyFrom(12);
}

Bytes sentWithRealStamp(const Disk& disk, const KeyPair& from, const KeyPair& to,
                        std::int64_t time) {
    SendOptions options;
    options.sealed = true;
    options.now = time;
    return disk.send(from, to.publicKey(), options);
}

// The friend's disk, sent to me twice from the same point (a fork), and sent back to me
// after I passed it on to the friend (a continuation). Stamping takes a second or so, once.
struct RealFiles {
    Disk minted = Disk::mint(friendKey(), std::nullopt, 1700000000);
    Bytes first = sentWithRealStamp(minted, friendKey(), me(), 1700000100);
    Bytes sibling = sentWithRealStamp(minted, friendKey(), me(), 1700000200);
    Disk held = Disk::receive(first, me());
    Disk passedOn = pass(held, me(), friendKey());
    Bytes continued = sentWithRealStamp(passedOn, friendKey(), me(), 1700000300);
    Disk continuedDisk = Disk::receive(continued, me());
};
const RealFiles& real() {
    static const RealFiles files;
    return files;
}

QByteArray wrap(const Bytes& bytes) {
    return bytesOf(bytes);
}

class LibraryReceiveTest : public LibraryFixture {
  protected:
    std::unique_ptr<Library> startAsMe() {
        return startWith(me(), "Friend", friendKey().publicKey());
    }

    // An outbox entry of mine for `kept`, sent to the friend, as its files on disk.
    Bytes putOutboxEntry(const Disk& kept) {
        const Bytes sent = kept.send(me(), friendKey().publicKey(), cheapSend());
        const QString stem = QStringLiteral("outgoing/") + HeldDisk::name(kept);
        put(stem + QStringLiteral(".wembix"), bytesOf(sent));
        put(stem + QStringLiteral(".kept"), bytesOf(DiskFile::save(kept)));
        return sent;
    }

    // Makes every later write into the caddy's folder fail.
    void breakDisksFolder() {
        ASSERT_TRUE(QDir(path(QStringLiteral("disks"))).removeRecursively());
        put(QStringLiteral("disks"), "not a folder");
    }
};

std::string parseRefusal(const Bytes& file) {
    const auto error = errorOf([&] { Envelope::parse(file); });
    return error ? error->message() : std::string();
}

TEST_F(LibraryReceiveTest, RefusedFilesLeaveASentenceAndChangeNothing) {
    const Disk minted = Disk::mint(friendKey());
    const Bytes cut = Bytes(real().first.begin(), real().first.end() - 3);
    struct Case {
        const char* name;
        Bytes file;
        QString problem;
    };
    const Case cases[] = {
        {"not a disk", {'h', 'i'}, QStringLiteral("This is not a disk file.")},
        {"a cut file", cut, QString::fromStdString(parseRefusal(cut))},
        {"a disk at rest", DiskFile::save(minted),
         QStringLiteral("That is a disk at rest, not one sent to you. Only its holder's own app "
                        "opens it.")},
        {"addressed to a stranger()", minted.send(friendKey(), stranger().publicKey(), cheapSend()),
         QStringLiteral("That disk is addressed to someone else (") +
             QString::fromStdString(stranger().publicKey().shortForm()) + QStringLiteral(").")},
        {"addressed to a contact",
         Disk::mint(stranger()).send(stranger(), friendKey().publicKey(), cheapSend()),
         QStringLiteral("That disk is addressed to someone else (Friend).")},
    };
    auto library = startAsMe();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        library->setProblem(std::nullopt);
        EXPECT_FALSE(library->receive(wrap(c.file)));
        EXPECT_EQ(library->problem(), c.problem);
        EXPECT_TRUE(library->holdsNothing());
    }
    EXPECT_EQ(entries(QStringLiteral("disks")), QStringList());
}

TEST_F(LibraryReceiveTest, WithoutAKeyNothingHappens) {
    put(QStringLiteral("../key"), "damaged");
    auto library = start();
    const std::optional<QString> problem = library->problem();
    EXPECT_FALSE(library->receive(wrap(real().first)));
    EXPECT_FALSE(library->receive("hello"));
    EXPECT_EQ(library->problem(), problem);
    EXPECT_TRUE(library->holdsNothing());
}

TEST_F(LibraryReceiveTest, AStrangersFileWaitsUncheckedUntilLetIn) {
    // A stamp made with the cheapest parameters, which the real check refuses.
    Bytes file;
    do {
        file = Disk::mint(stranger()).send(stranger(), me().publicKey(), cheapSend());
    } while (hopOf(file).verifyStamp(StampParams::v1));
    const Bytes other = Disk::mint(stranger()).send(stranger(), me().publicKey(), cheapSend());

    auto library = startAsMe();
    QSignalSpy doorstep(library.get(), &Library::doorstepChanged);
    EXPECT_TRUE(library->receive(wrap(file)));
    EXPECT_TRUE(library->receive(wrap(file)));
    ASSERT_EQ(library->doorstep().size(), 1u) << "the same file waits once";
    EXPECT_TRUE(library->receive(wrap(other)));
    ASSERT_EQ(library->doorstep().size(), 2u);
    EXPECT_EQ(doorstep.count(), 2);
    EXPECT_EQ(library->doorstep()[0].file, file);
    EXPECT_EQ(library->doorstep()[0].from, stranger().publicKey());
    EXPECT_FALSE(library->holdsNothing());
    EXPECT_EQ(library->problem(), std::nullopt);

    EXPECT_EQ(library->admit(library->doorstep()[0]), std::nullopt);
    EXPECT_EQ(library->problem(), QStringLiteral("The envelope is not stamped."));
    ASSERT_EQ(library->doorstep().size(), 1u) << "a refused arrival is gone";
    library->refuse(library->doorstep()[0]);
    EXPECT_TRUE(library->doorstep().empty());
    EXPECT_TRUE(library->disks().empty());
}

TEST_F(LibraryReceiveTest, AContactsDiskIsTakenInContinuedAndForked) {
    const RealFiles& files = real();
    auto library = startAsMe();
    QSignalSpy arrived(library.get(), &Library::arrivedChanged);
    const QString first = HeldDisk::name(files.held);

    EXPECT_TRUE(library->receive(wrap(files.first)));
    EXPECT_EQ(namesOf(*library), QStringList{first});
    EXPECT_EQ(library->arrived(), first);
    EXPECT_EQ(contentOf(QStringLiteral("disks/") + first + QStringLiteral(".wembix")),
              bytesOf(DiskFile::save(files.held)));
    EXPECT_EQ(contentOf(QStringLiteral("order")), orderOf({first}));

    EXPECT_FALSE(library->receive(wrap(files.first)));
    EXPECT_EQ(library->problem(),
              QStringLiteral("You already have this disk, with this history or a longer one."));
    library->setProblem(std::nullopt);

    // The same disk sent to me twice from the same point: the second is set aside.
    EXPECT_TRUE(library->receive(wrap(files.sibling)));
    ASSERT_TRUE(library->forked());
    EXPECT_EQ(library->forked()->disk.chain().back(), hopOf(files.sibling));
    EXPECT_EQ(library->problem(), std::nullopt);
    EXPECT_EQ(namesOf(*library), QStringList{first});
    EXPECT_EQ(entries(QStringLiteral("disks")).size(), 1);

    // The fork sheet accepts it as one more version.
    const Disk fork = library->forked()->disk;
    library->setForked(std::nullopt);
    library->put(fork, std::nullopt);
    EXPECT_EQ(namesOf(*library), (QStringList{HeldDisk::name(fork), first}));
    EXPECT_EQ(library->versions(fork), 2);

    // Two hops beyond the first version: it replaces that version, not the fork.
    EXPECT_TRUE(library->receive(wrap(files.continued)));
    const QString next = HeldDisk::name(files.continuedDisk);
    EXPECT_EQ(namesOf(*library), (QStringList{next, HeldDisk::name(fork)}));
    EXPECT_EQ(library->arrived(), next);
    EXPECT_FALSE(exists(QStringLiteral("disks/") + first + QStringLiteral(".wembix")));
    EXPECT_EQ(arrived.count(), 3);
}

TEST_F(LibraryReceiveTest, ASentFileThatComesBackInAnyWrappingIsTakenBack) {
    const Disk kept = pass(Disk::mint(friendKey()), friendKey(), me());
    const QString name = HeldDisk::name(kept);
    struct Case {
        const char* name;
        std::function<QByteArray(const Bytes&)> wrapping;
    };
    const Case cases[] = {
        {"raw", [](const Bytes& b) { return bytesOf(b); }},
        {"zipped", [](const Bytes& b) { return bytesOf(Wrappers::zip(b, "disk.wembix")); }},
        {"armoured", [](const Bytes& b) { return QByteArray::fromStdString(Wrappers::armor(b)); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir fresh;
        dir.swap(fresh);
        const Bytes sent = putOutboxEntry(kept);
        auto library = startAsMe();
        ASSERT_EQ(library->outgoing().size(), 1u);
        EXPECT_TRUE(library->receive(c.wrapping(sent)));
        EXPECT_TRUE(library->outgoing().empty());
        EXPECT_EQ(entries(QStringLiteral("outgoing")), QStringList());
        EXPECT_EQ(namesOf(*library), QStringList{name});
        EXPECT_EQ(library->arrived(), name);
        EXPECT_TRUE(exists(QStringLiteral("disks/") + name + QStringLiteral(".wembix")));
    }

    // Taking back fails to write: the entry waits on, and the file still counts as received.
    QTemporaryDir fresh;
    dir.swap(fresh);
    const Bytes sent = putOutboxEntry(kept);
    auto library = startAsMe();
    breakDisksFolder();
    EXPECT_TRUE(library->receive(bytesOf(sent)));
    EXPECT_EQ(library->problem(), QStringLiteral("The disk could not be saved: Not a directory."));
    EXPECT_EQ(library->outgoing().size(), 1u);
    EXPECT_EQ(entries(QStringLiteral("outgoing")).size(), 2);
}

TEST_F(LibraryReceiveTest, AnArrivalForgetsTheOutboxEntryItContinuesOnlyOnceItIsStored) {
    const RealFiles& files = real();
    // I sent my first version to the friend, who sends it back two hops on.
    putOutboxEntry(files.held);
    auto library = startAsMe();
    ASSERT_EQ(library->outgoing().size(), 1u);
    breakDisksFolder();
    EXPECT_FALSE(library->receive(wrap(files.continued)));
    EXPECT_EQ(library->problem(), QStringLiteral("The disk could not be saved: Not a directory."));
    EXPECT_EQ(library->outgoing().size(), 1u) << "the kept copy must not be lost";
    EXPECT_EQ(entries(QStringLiteral("outgoing")).size(), 2);

    ASSERT_TRUE(QFile::remove(path(QStringLiteral("disks"))));
    ASSERT_TRUE(QDir().mkpath(path(QStringLiteral("disks"))));
    EXPECT_TRUE(library->receive(wrap(files.continued)));
    EXPECT_TRUE(library->outgoing().empty());
    EXPECT_EQ(entries(QStringLiteral("outgoing")), QStringList());
    EXPECT_EQ(namesOf(*library), QStringList{HeldDisk::name(files.continuedDisk)});
}

// Every change a receive makes to the data folder, in turn: the process killed just before it
// (the folder as it was then, started again), and the change failing with a full disk. The
// arrival continues my first version, which waits in the outbox or is held. Either version
// is always there, and nothing is left that belongs to neither.
TEST_F(LibraryReceiveTest, CutOffOrFailingAtEachChangeNoVersionIsLost) {
    const RealFiles& files = real();
    const QString first = HeldDisk::name(files.held);
    const QString next = HeldDisk::name(files.continuedDisk);
    for (const bool waiting : {true, false}) {
        SCOPED_TRACE(waiting ? "waiting in the outbox" : "held");
        const auto prepare = [&] {
            QTemporaryDir fresh;
            dir.swap(fresh);
            if (waiting)
                putOutboxEntry(files.held);
            else
                putDisk(first, files.held);
            return startAsMe();
        };
        // With `folder`, its files too: what a start-up leaves.
        const auto expectWhole = [&](const Library& library, const QString& folder = {}) {
            const bool firstThere =
                waiting ? idsOf(library).contains(first) : namesOf(library).contains(first);
            EXPECT_TRUE(firstThere || namesOf(library).contains(next))
                << listed(namesOf(library)) << " / " << listed(idsOf(library));
            if (folder.isEmpty()) return;
            EXPECT_EQ(hiddenIn(folder), QStringList());
            const QStringList outbox = filesIn(folder + QStringLiteral("/outgoing"));
            EXPECT_TRUE(outbox.isEmpty() || outbox.contains(first + QStringLiteral(".kept")))
                << listed(outbox);
        };

        QTemporaryDir snapshots;
        auto library = prepare();
        const int changes = copyAtEachChange(dir.path(), home(), snapshots.path(), [&] {
            EXPECT_TRUE(library->receive(wrap(files.continued)));
        });
        EXPECT_EQ(namesOf(*library), QStringList{next});
        EXPECT_TRUE(library->outgoing().empty());
        library.reset();
        startEachCopy(snapshots.path(), changes, expectWhole);

        for (int change = 0; change < changes; ++change) {
            SCOPED_TRACE("change " + std::to_string(change) + " failing");
            library = prepare();
            bool taken = false;
            failingChange(dir.path(), change,
                          [&] { taken = library->receive(wrap(files.continued)); });
            const QString full = systemError(ENOSPC).sentence() + u'.';
            // What failed is said, so that a disk taken in whose order was not saved does not
            // read as a file refused.
            if (!taken) {
                EXPECT_EQ(library->problem(),
                          QStringLiteral("The disk could not be saved: ") + full);
            } else if (library->problem()) {
                EXPECT_EQ(*library->problem(),
                          QStringLiteral("The order of your disks could not be saved: ") + full);
            }
            expectWhole(*library);
            library.reset();
            auto restarted = start();
            expectWhole(*restarted, folder());
        }
    }
}

} // namespace
} // namespace vantrelle::test

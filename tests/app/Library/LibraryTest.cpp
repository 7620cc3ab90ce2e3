// The Library's fields and the operations on the held list: notifications, reordering,
// throwing away, versions, the marker, the user's key and the data folder's lock.

#include "FileFaults.h"
#include "LibraryFixture.h"

#include "app/Library/AppError.h"
#include "app/Library/Identity.h"
#include "app/Library/Words.h"
#include "core/DiskError.h"
#include "platform/keychain/KeychainError.h"
#include "support/ChildProcess.h"

#include <QSignalSpy>

#include <cstdlib>
#include <sys/stat.h>

namespace vantrelle::test {
namespace {

// A keyring in memory that records what is asked of it.
class FakeKeychain final : public Keychain {
  public:
    // Empty means the keyring has no item for the account. When set, it comes first in what load
    // returns, and it is the one text that save and replace write.
    std::optional<std::string> item;
    // Items that a restore or another tool added beside the first.
    std::vector<std::string> others;
    // When set, load, save and replace all throw a KeychainError with this text before they change
    // anything, so a refused call leaves the items and both counts as they were.
    std::optional<std::string> refusal;
    // Counts only the saves that stored something: a save that throws, for a refusal or an item
    // already there, does not reach the increment.
    int saves = 0;
    int replaces = 0;

    // Gives the texts with `item` first and the others after it in their order, or an empty list
    // when there is neither.
    std::vector<std::string> load() override {
        refuseIfAsked();
        std::vector<std::string> texts;
        if (item) texts.push_back(*item);
        texts.insert(texts.end(), others.begin(), others.end());
        return texts;
    }
    // Throws when `item` is set, so a Library that tried to add a key beside an existing one would
    // show up as a refusal and not as a silent overwrite. The others are not looked at.
    void save(std::string_view text) override {
        refuseIfAsked();
        if (item) throw KeychainError("An item for this account exists already.", 0);
        item = std::string(text);
        ++saves;
    }
    // Writes `item` whether or not there was one and leaves the others alone, so a test can
    // compare both with what it put in.
    void replace(std::string_view text) override {
        refuseIfAsked();
        item = std::string(text);
        ++replaces;
    }

  private:
    void refuseIfAsked() const {
        if (refusal) throw KeychainError(*refusal, 0);
    }
};

class LibraryTest : public LibraryFixture {
  protected:
    // A Library without an identity folder, its key in `keychain`.
    std::unique_ptr<Library> startWithKeyring(std::shared_ptr<Keychain> keychain) {
        Library::Setup setup;
        setup.folder = folder();
        setup.keychain = std::move(keychain);
        setup.contacts = contactBook();
        return std::make_unique<Library>(std::move(setup));
    }

    // Three held disks, front first A, B, C.
    std::vector<Disk> d{diskWithHops(0), diskWithHops(1), diskWithHops(0)};
    // The name of d[i], as the order file lists it and as its file in the disks folder is called.
    QString n(int i) const { return HeldDisk::name(d[size_t(i)]); }
    std::unique_ptr<Library> startWithThree() {
        // The disk put last ends up in front, so they are put in as C, B, A to be held as A, B, C.
        putDisksInTurn({d[2], d[1], d[0]});
        return start();
    }
};

// Two rules for notifying: a text field signals only when its value differs from the one before,
// while the forked field and the list signal at every assignment, changed or not.
TEST_F(LibraryTest, TextFieldsSignalOnlyChangesListsAndForkedEveryAssignment) {
    auto library = start();
    QSignalSpy problem(library.get(), &Library::problemChanged);
    QSignalSpy sharing(library.get(), &Library::sharingChanged);
    QSignalSpy forked(library.get(), &Library::forkedChanged);
    QSignalSpy disks(library.get(), &Library::disksChanged);
    // The values are a, a, none, none. Only the first and the third differ from what the field
    // held, which makes 2 signals from 4 assignments.
    for (const std::optional<QString>& value :
         {std::optional<QString>(QStringLiteral("a")), std::optional<QString>(QStringLiteral("a")),
          std::optional<QString>(), std::optional<QString>()}) {
        library->setProblem(value);
        library->setSharing(value);
        // The value is none each time and so never changes, yet all 4 assignments are counted
        // below.
        library->setForked(std::nullopt);
    }
    EXPECT_EQ(problem.count(), 2);
    EXPECT_EQ(sharing.count(), 2);
    EXPECT_EQ(forked.count(), 4);
    EXPECT_EQ(library->problem(), std::nullopt);
    // With nothing held, an empty sequence covers the caddy and is applied. With three disks held,
    // the same empty sequence leaves disks out and is dropped without a signal, as the next test's
    // last case shows.
    library->reorder({});
    EXPECT_EQ(disks.count(), 1) << "assigning the same empty list still notifies";
}

// A sequence is applied only if each held disk is in it. Names that are not held are dropped from
// it, and one that falls short changes neither the list nor the file and sends no signal.
TEST_F(LibraryTest, ReorderAppliesOnlyASequenceThatCoversTheCaddy) {
    const QString unknown(64, u'e');
    struct Case {
        const char* name;
        QStringList given;
        QStringList expected;
        // Whether reorder writes the order file. Applying the order the caddy already has signals
        // but writes nothing, even though the file has been removed by then: what counts is the
        // list in memory, not what is on disk.
        bool written;
        int signalled;
    };
    const Case cases[] = {
        {"a permutation", {n(2), n(0), n(1)}, {n(2), n(0), n(1)}, true, 1},
        {"the current order", {n(0), n(1), n(2)}, {n(0), n(1), n(2)}, false, 1},
        {"one missing", {n(2), n(0)}, {n(0), n(1), n(2)}, false, 0},
        {"an extra name not held", {n(1), unknown, n(2), n(0)}, {n(1), n(2), n(0)}, true, 1},
        // Counting a repeat twice would push another disk out of the caddy.
        {"a repeat in place of a held disk", {n(1), n(1), n(0)}, {n(0), n(1), n(2)}, false, 0},
        {"nothing", {}, {n(0), n(1), n(2)}, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir fresh;
        // The fixture now works in the new folder, and `fresh` holds the one from the case before.
        // That one is deleted at the end of this turn, when the Library that used it is long gone.
        dir.swap(fresh);
        auto library = startWithThree();
        ASSERT_EQ(namesOf(*library), (QStringList{n(0), n(1), n(2)}));
        // The start has written this file already. Without it, any order file found after the call
        // can only come from reorder.
        QFile::remove(path(QStringLiteral("order")));
        QSignalSpy changed(library.get(), &Library::disksChanged);
        library->reorder(c.given);
        EXPECT_EQ(namesOf(*library), c.expected);
        EXPECT_EQ(contentOf(QStringLiteral("order")),
                  c.written ? orderOf(c.expected) : QByteArray("(missing)"));
        EXPECT_EQ(changed.count(), c.signalled);
    }
}

// A name can be held more than once, from files with different names. One call takes out all its
// entries, but on disk only the file called by the name, and the draft beside it.
TEST_F(LibraryTest, BinRemovesEveryEntryOfANameWithItsFileAndDraft) {
    auto library = startWithThree();
    put(QStringLiteral("disks/") + n(1) + QStringLiteral(".label"), "draft");
    // A plain assignment would run start() while the old Library still exists, with both on the
    // same folder. The old one goes first, and the copy is then found by the new start.
    library.reset();
    putDisk(QStringLiteral("copy"), d[1]);
    library = start();
    ASSERT_EQ(library->versions(d[1]), 2);

    QSignalSpy changed(library.get(), &Library::disksChanged);
    const QStringList before = entries(QStringLiteral("disks"));
    library->bin(QString(64, u'e'));
    // Names are compared exactly, so the upper-case form of a held name matches nothing. Like the
    // unknown name before it, it is ignored without a signal or a change to the files.
    library->bin(n(0).toUpper());
    EXPECT_EQ(changed.count(), 0);
    EXPECT_EQ(entries(QStringLiteral("disks")), before);

    library->bin(n(1));
    // Two entries went, but the list is assigned once and so signals once.
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(namesOf(*library), (QStringList{n(0), n(2)}));
    EXPECT_EQ(contentOf(QStringLiteral("order")), orderOf({n(0), n(2)}));
    EXPECT_FALSE(exists(QStringLiteral("disks/") + n(1) + QStringLiteral(".wembix")));
    EXPECT_FALSE(exists(QStringLiteral("disks/") + n(1) + QStringLiteral(".label")));
    EXPECT_TRUE(exists(QStringLiteral("disks/copy.wembix"))) << "only the disk name's file goes";
}

TEST_F(LibraryTest, IndexVersionsAndTheDraftsPlace) {
    // d[1] is the next version of a disk whose first version is also held.
    const Disk first = diskWithHops(0);
    // The same disk handed on from key 1 to key 2. It has a name of its own, but counts as a
    // version of the same disk.
    const Disk next = pass(first, keyFrom(1), keyFrom(2));
    putDisksInTurn({first, next});
    auto library = start();
    // The disk put last is in front, so the later version has index 0 and the first one index 1.
    EXPECT_EQ(library->index(HeldDisk::name(next)), 0);
    EXPECT_EQ(library->index(HeldDisk::name(first)), 1);
    // d[0] was made by the fixture but never put into this folder, so it has no index here and,
    // below, 0 versions.
    EXPECT_EQ(library->index(n(0)), std::nullopt);
    EXPECT_EQ(library->versions(first), 2);
    EXPECT_EQ(library->versions(d[0]), 0);
    // The path is built from the name alone: nothing called abc is held.
    EXPECT_EQ(library->draftPath(QStringLiteral("abc")), path(QStringLiteral("disks/abc.label")));
}

TEST_F(LibraryTest, TheKeyNoticedMarker) {
    auto library = start();
    EXPECT_FALSE(library->keyNoticed());
    library->noteKeyNoticed();
    EXPECT_TRUE(library->keyNoticed());
    EXPECT_EQ(contentOf(QStringLiteral("key-noticed")), "");
    // The marker is an empty file, and its existence is the whole answer. Removing it behind the
    // running Library's back changes the next reply, so the answer is not remembered from the
    // start.
    QFile::remove(path(QStringLiteral("key-noticed")));
    EXPECT_FALSE(library->keyNoticed());
}

TEST_F(LibraryTest, UseKeyStoresTheCanonicalTextOnlyWhileTheLibraryHoldsNothing) {
    const KeyPair pair = keyFrom(5);
    const QString keyFile = home() + QStringLiteral("/key");
    auto library = start();
    // The first start found no key file and made a key of its own. This is what a refused text
    // must leave in place.
    const std::string first = library->key()->secretText();
    QSignalSpy changed(library.get(), &Library::keyChanged);

    expectRefusal([&] { library->useKey("wembix-secret:abc"); }, DiskError::badKey,
                  coreSentenceOf("wembix-secret:abc"));
    EXPECT_EQ(library->key()->secretText(), first);

    // Spaces around the key and a Windows line end are accepted, but what is stored is the key's
    // own text with a single newline.
    library->useKey("  " + pair.secretText() + "\r\n");
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(library->key()->publicKey(), pair.publicKey());
    EXPECT_EQ(contentOf(QStringLiteral("../key")),
              QByteArray::fromStdString(pair.secretText() + "\n"));

    library.reset();
    // From here on the Library holds a disk, and useKey does nothing: it neither throws nor
    // replaces key 5 by key 6.
    putDisk(QStringLiteral("held"), d[0]);
    library = start();
    library->useKey(keyFrom(6).secretText());
    EXPECT_EQ(library->key()->publicKey(), pair.publicKey()) << "a Library holding a disk";
    EXPECT_EQ(library->keyPlace(), QStringLiteral("in the file ") + keyFile);
}

TEST_F(LibraryTest, TheKeyringGivesTheKeyOrANewOneOnlyWhenItHasNoItem) {
    auto keyring = std::make_shared<FakeKeychain>();
    auto library = startWithKeyring(keyring);
    EXPECT_EQ(library->problem(), std::nullopt);
    ASSERT_TRUE(library->key());
    // An empty keyring is the one case in which a start makes a key, and it is added with save,
    // not replace.
    EXPECT_EQ(keyring->saves, 1);
    EXPECT_EQ(keyring->item, library->key()->secretText());
    EXPECT_EQ(library->keyPlace(), Words::keyInKeyring);
    EXPECT_FALSE(QFileInfo::exists(home() + QStringLiteral("/key"))) << "no key file is made";

    library.reset();
    library = startWithKeyring(keyring);
    // The second start finds the item and uses it. The count still stands at 1, so no second key
    // was made.
    EXPECT_EQ(keyring->saves, 1);
    EXPECT_EQ(library->key()->secretText(), keyring->item);

    library->useKey(" " + keyFrom(5).secretText() + "\n");
    // The item made at the first start is still there, and save would throw on it, so a key
    // brought in goes through replace. It is trimmed first, and unlike the key file the item has
    // no newline at its end.
    EXPECT_EQ(keyring->replaces, 1);
    EXPECT_EQ(keyring->item, keyFrom(5).secretText());
}

TEST_F(LibraryTest, ARefusingKeyringIsTheProblemAndNeverGetsANewKey) {
    const KeyPair pair = keyFrom(3);
    struct Case {
        const char* name;
        std::optional<std::string> item;
        std::optional<std::string> refusal;
        // What follows the fixed opening of the problem: the keyring's own words after a refusal,
        // or the core's sentence when the item was read but is no key.
        QString reason;
    };
    const Case cases[] = {
        {"locked", pair.secretText(), "The keyring is locked.",
         QStringLiteral("The keyring refused: The keyring is locked.")},
        {"no item, and adding fails", std::nullopt, "Cannot create an item.",
         QStringLiteral("The keyring refused: Cannot create an item.")},
        {"a damaged item", "wembix-secret:abc", std::nullopt,
         QString::fromStdString(coreSentenceOf("wembix-secret:abc"))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir fresh;
        dir.swap(fresh);
        auto keyring = std::make_shared<FakeKeychain>();
        keyring->item = c.item;
        keyring->refusal = c.refusal;
        putDisk(QStringLiteral("held"), d[0]);
        auto library = startWithKeyring(keyring);
        EXPECT_EQ(library->problem(), Words::keyUnreadable + c.reason);
        EXPECT_FALSE(library->key());
        EXPECT_EQ(keyring->item, c.item);
        EXPECT_EQ(keyring->saves, 0);
        // A key that cannot be read does not keep the disks from loading; the Library starts with
        // the disk and without a key.
        EXPECT_EQ(library->disks().size(), 1u);
    }
}

// Several items that do not all hold one key: two different keys, or an item beside the key
// that holds none. Which one is the user's cannot be told, so none is used, the problem says
// what is wrong, and a key brought in replaces none of them. A lone item that holds no key is
// what a key brought in mends.
TEST_F(LibraryTest, ItemsThatDoNotAllHoldOneKeyAreTheProblemAndNoneIsUsedOrOverwritten) {
    const std::string mine = keyFrom(3).secretText();
    const QString damaged = QString::fromStdString(coreSentenceOf("wembix-secret:abc"));
    const QString notAKey = QString::fromStdString(coreSentenceOf("notes"));
    struct Case {
        const char* name;
        // The items beside `item`, which holds my key in each case.
        std::vector<std::string> others;
        // None: my key is used.
        std::optional<QString> problem;
    };
    // Keys are compared after reading, so a copy with spaces around it is the same key. Two
    // different keys outrank an unreadable item beside them. With my key, notes and
    // wembix-secret:abc, the sentence counts 3 items and quotes the reason for notes, the first
    // that cannot be read.
    const Case cases[] = {
        {"the same key twice, once written otherwise", {mine, " " + mine + "\n"}, std::nullopt},
        {"another key", {keyFrom(4).secretText()}, Words::twoKeysInKeyring},
        {"the same key, then another", {mine, keyFrom(4).secretText()}, Words::twoKeysInKeyring},
        {"an item that holds no key",
         {"wembix-secret:abc"},
         QStringLiteral("The keyring holds two items as “Vantrelle secret key”, and one of them "
                        "is no key that Vantrelle can read (“") +
             damaged +
             QStringLiteral("”), so Vantrelle cannot tell which one is yours. Keep the one you "
                            "use, remove the other with your keyring manager, and start Vantrelle "
                            "again.")},
        {"two that hold none",
         {"notes", "wembix-secret:abc"},
         Words::unreadableKeyringItem(3, notAKey)},
        {"one that holds none and another key",
         {"notes", keyFrom(4).secretText()},
         Words::twoKeysInKeyring},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir fresh;
        dir.swap(fresh);
        auto keyring = std::make_shared<FakeKeychain>();
        keyring->item = mine;
        keyring->others = c.others;
        auto library = startWithKeyring(keyring);
        if (!c.problem) {
            EXPECT_EQ(library->problem(), std::nullopt);
            ASSERT_TRUE(library->key());
            EXPECT_EQ(library->key()->publicKey(), keyFrom(3).publicKey());
            continue;
        }
        EXPECT_EQ(library->problem(), Words::keyUnreadable + *c.problem);
        EXPECT_FALSE(library->key());
        // The user's own key pasted in would overwrite them all: refused too.
        try {
            library->useKey(mine);
            ADD_FAILURE() << "the key was stored";
        } catch (const AppError& refusal) {
            // The refusal is the bare sentence, while the problem shown at the start has the
            // keyUnreadable opening before it.
            EXPECT_EQ(refusal.sentence(), *c.problem);
        }
        EXPECT_FALSE(library->key());
        EXPECT_EQ(keyring->item, mine);
        EXPECT_EQ(keyring->others, c.others);
        // Neither count can be negative, so a sum of 0 means that nothing was saved and nothing
        // replaced.
        EXPECT_EQ(keyring->saves + keyring->replaces, 0);
    }

    QTemporaryDir fresh;
    dir.swap(fresh);
    auto keyring = std::make_shared<FakeKeychain>();
    keyring->item = "wembix-secret:abc";
    auto library = startWithKeyring(keyring);
    EXPECT_EQ(library->problem(), Words::keyUnreadable + damaged);
    // With a single item there is no doubt which one is meant, so the unreadable text is replaced
    // and the key is in use at once, without a new start.
    library->useKey(mine);
    EXPECT_EQ(keyring->item, mine);
    EXPECT_EQ(library->key()->publicKey(), keyFrom(3).publicKey());
}

// A data folder that cannot be written, as on a read-only file system. A start that finds the
// order file listing the caddy as it is writes nothing and says nothing; one that must change
// it, and a reorder, say what could not be saved, then the system's words (a key that cannot
// be read is the problem that stays). The old file stays; the caddy keeps its order this run.
TEST_F(LibraryTest, TheOrderFileIsWrittenOnlyWhenItChangesAndAFailureSaysWhat) {
    // The Library returned here is destroyed at the end of the statement. It stays behind only as
    // files: three disks, a key and the order file that the cases start from.
    startWithThree();
    const QByteArray listed = contentOf(QStringLiteral("order"));
    ASSERT_EQ(listed, orderOf({n(0), n(1), n(2)}));
    const QString unsaved =
        QStringLiteral("The order of your disks could not be saved: Read-only file system.");
    const QString keyProblem =
        Words::keyUnreadable + QString::fromStdString(coreSentenceOf("damaged"));
    struct Case {
        const char* name;
        // None means that there is no order file when the Library starts.
        std::optional<QByteArray> order;
        bool damagedKey;
        std::optional<QString> problem;
    };
    // The third case leaves n(0) out of the file. The start holds it all the same, so the list
    // differs from the file and has to be written, which fails. In the last case the order cannot
    // be saved either, but the key's problem is the one shown.
    const Case cases[] = {
        {"listed as it is", listed, false, std::nullopt},
        {"no order file", std::nullopt, false, unsaved},
        {"one disk not listed", orderOf({n(1), n(2)}), false, unsaved},
        {"and a key that cannot be read", std::nullopt, true, keyProblem},
    };
    // These cases share one folder, so their order matters: the damaged key file stays once it is
    // put there, and its case therefore comes last.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(path(QStringLiteral("order")));
        if (c.order) put(QStringLiteral("order"), *c.order);
        if (c.damagedKey) put(QStringLiteral("../key"), "damaged");
        // Declared outside the block so that the Library outlives the faults: only the start
        // itself runs against a folder that refuses writes.
        std::unique_ptr<Library> library;
        {
            FileFaults faults(dir.path());
            faults.failEvery = true;
            faults.error = EROFS;
            library = start();
        }
        EXPECT_EQ(library->problem(), c.problem);
        EXPECT_EQ(contentOf(QStringLiteral("order")), c.order.value_or("(missing)"));
        EXPECT_EQ(library->disks().size(), 3u);
    }

    put(QStringLiteral("order"), listed);
    // Clears away the damaged key left by the last case. Its problem would otherwise stay and hide
    // the one about the order.
    QFile::remove(home() + QStringLiteral("/key"));
    auto library = start();
    {
        FileFaults faults(dir.path());
        faults.failEvery = true;
        faults.error = EROFS;
        // The new order is taken in memory although its file cannot be written, so the list and
        // the file differ from here on.
        library->reorder({n(2), n(1), n(0)});
    }
    EXPECT_EQ(library->problem(), unsaved);
    EXPECT_EQ(contentOf(QStringLiteral("order")), listed);
    EXPECT_EQ(namesOf(*library), (QStringList{n(2), n(1), n(0)}));
}

// The lock file is 0600 from the moment it exists, whatever the umask: never made with the
// umask's mode and narrowed afterwards.
TEST_F(LibraryTest, TheLockFileIsPrivateFromBirth) {
    // With no umask, a new file has exactly the mode it was created with: one asked for as 0666
    // would show as 0666 and not as a less telling 0644. The umask belongs to the whole process,
    // so the old one is put back after the start.
    const mode_t umask = ::umask(0);
    std::unique_ptr<Library> library;
    QStringList chmodded;
    {
        // No fault is set here; the object is used only to record which files get a chmod.
        FileFaults faults(dir.path());
        library = start();
        chmodded = faults.chmodded();
    }
    ::umask(umask);
    const QString lock = Library::lockFile(folder());
    struct stat info {};
    ASSERT_EQ(::lstat(QFile::encodeName(lock).constData(), &info), 0);
    // The mask 07777 drops the file type and keeps the permissions together with the set-id and
    // sticky bits, none of which may be set.
    EXPECT_EQ(info.st_mode & 07777, 0600u);
    // The right mode at the end is not enough: a file narrowed afterwards would pass the check
    // above but would have been open to others for a moment.
    EXPECT_FALSE(chmodded.contains(lock));
}

// As a child process, holds the lock until its input closes.
void holdLock(const char* folder) {
    auto lock = Library::lockFolder(QString::fromLocal8Bit(folder));
    ASSERT_TRUE(lock);
    // The newline in front gives the word a line of its own, whatever the test runner has printed
    // before it.
    std::printf("\nlocked\n");
    // Output to a pipe is buffered, so without the flush the parent could wait for a line that has
    // not left this process.
    std::fflush(stdout);
    char c;
    // Blocks until the parent closes the pipe: read then returns 0, or -1 on an error, and either
    // ends the loop. The lock is a local and lasts until the function returns.
    while (::read(0, &c, 1) > 0) {
    }
}

TEST_F(LibraryTest, AFolderLockedByAnotherProcessIsNeitherReadNorWritten) {
    // The test plays both parts. The parent runs this same test again in a child with the variable
    // set, and the child goes no further than this line.
    if (const char* folder = std::getenv("VANTRELLE_TEST_LOCK_FOLDER")) return holdLock(folder);
    auto first = startWithThree();
    const std::string secret = first->key()->secretText();
    // Gives up this process's own hold on the folder so that the child can take the lock.
    first.reset();
    // A start that got to the disks would write this file again, so its absence at the end shows
    // that the second Library left the folder alone.
    QFile::remove(path(QStringLiteral("order")));

    ChildTest holder("LibraryTest.AFolderLockedByAnotherProcessIsNeitherReadNorWritten",
                     {"VANTRELLE_TEST_LOCK_FOLDER=" + folder().toStdString()});
    // Until this line arrives the child may not have the lock yet, and the second Library could
    // get it first.
    ASSERT_TRUE(holder.waitForLine("locked"));
    // The holder's write in progress: not a leftover for anyone else to remove.
    put(QStringLiteral("disks/.") + n(0) + QStringLiteral(".wembix.AbC123"), "partial");
    const QStringList before = entries(QStringLiteral("disks"));
    auto second = start();
    EXPECT_EQ(second->problem(),
              QStringLiteral("Another running Vantrelle is using the data folder ") + folder() +
                  QStringLiteral(". Quit it first."));
    EXPECT_FALSE(second->key());
    EXPECT_TRUE(second->disks().empty());
    // Bringing in a key is refused with an error the user sees, while noting the marker is skipped
    // without one. Neither leaves a file.
    EXPECT_THROW(second->useKey(keyFrom(4).secretText()), AppError);
    second->noteKeyNoticed();
    EXPECT_EQ(entries(QStringLiteral("disks")), before);
    EXPECT_FALSE(exists(QStringLiteral("order")));
    EXPECT_FALSE(exists(QStringLiteral("key-noticed")));
    // The key file still holds the first Library's key, although the second one reports that it
    // has none.
    EXPECT_EQ(contentOf(QStringLiteral("../key")), QByteArray::fromStdString(secret + "\n"));
    second.reset();
    EXPECT_TRUE(holder.finish());

    // Once the holder is gone, the folder is free again.
    auto third = start();
    EXPECT_EQ(third->problem(), std::nullopt);
    EXPECT_EQ(third->disks().size(), 3u);
}

// As a child process: the application's own setting, from a fresh process's environment.
void expectStandardSetup(const char* expected) {
    // Made without a Setup, so folder, key and key place all come from the defaults that the
    // environment decides.
    Library library;
    const QString home = QString::fromLocal8Bit(expected);
    EXPECT_EQ(library.folder(), home + QStringLiteral("/app"));
    EXPECT_EQ(library.problem(), std::nullopt);
    EXPECT_TRUE(library.key());
    EXPECT_EQ(library.keyPlace(), QStringLiteral("in the file ") + home + QStringLiteral("/key"));
}

TEST(LibraryStandardSetup, TakesTheIdentityFolderFromTheEnvironment) {
    // The variable does two jobs: its presence makes this process the child, and its value is the
    // folder the child must find in use.
    if (const char* expected = std::getenv("VANTRELLE_TEST_EXPECTED_HOME"))
        return expectStandardSetup(expected);
    QTemporaryDir dir;
    // A folder inside the temporary one that nobody has made yet, so the child's start has to
    // create it.
    const std::string home = QDir(dir.path()).filePath(QStringLiteral("vantrelle-x")).toStdString();
    ChildTest child("LibraryStandardSetup.TakesTheIdentityFolderFromTheEnvironment",
                    {"VANTRELLE_HOME=" + home, "VANTRELLE_TEST_EXPECTED_HOME=" + home});
    EXPECT_TRUE(child.finish());
    // Checked from the parent: the key really was written under the given folder, not only
    // reported there by the child.
    EXPECT_TRUE(QFileInfo::exists(QString::fromStdString(home + "/key")));
}

} // namespace
} // namespace vantrelle::test

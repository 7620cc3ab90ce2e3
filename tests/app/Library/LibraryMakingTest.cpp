// New disks, the welcome disk, and changing held disks through the Library's one edit frame:
// what is held, what is stored, what is reported, and what stays when something fails.

#include "FileFaults.h"
#include "LibraryFixture.h"

#include "app/Label/LabelArt.h"
#include "app/Library/AppError.h"
#include "app/Library/Identity.h"
#include "app/Library/PrivateFiles.h"
#include "core/Format.h"
#include "core/Rtf.h"

#include <QDateTime>
#include <QSignalSpy>
#include <QTest>

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <utime.h>

namespace vantrelle::test {
namespace {

// Makes every file this process writes stop at `bytes`: the system then refuses larger writes
// with "File too large" instead of ending the process. Nothing but the call under test runs
// while it holds, so that the test's own output is never cut.
class FileSizeLimit {
  public:
    // Ignoring the signal comes before lowering the limit, so there is no moment in which an
    // oversized write could still end the process. The handler that was there before is kept for
    // the destructor.
    explicit FileSizeLimit(rlim_t bytes) {
        old_ = std::signal(SIGXFSZ, SIG_IGN);
        ::getrlimit(RLIMIT_FSIZE, &saved_);
        rlimit limited = saved_;
        // Only the soft limit is lowered. The hard limit stays as it was, because a process
        // without privileges may raise its soft limit again only up to the hard one, and the
        // destructor needs to do that.
        limited.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limited);
    }
    // Undone in reverse order: the signal stays ignored until the old limit is back.
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, old_);
    }
    // A copy would put the limit back when it ends, while the original still counts on it.
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

  private:
    rlimit saved_{};
    void (*old_)(int) = nullptr;
};

// Runs the action and returns the text of the exception it throws, or an empty string when it
// throws nothing. Tests provoke a core failure directly and compare its text with what the Library
// reports, so a sentence worded in core is not written out a second time here.
std::string coreSentence(const std::function<void()>& action) {
    try {
        action();
    } catch (const std::exception& error) {
        return error.what();
    }
    return {};
}

class LibraryMakingTest : public LibraryFixture {
  protected:
    // The path is relative to the data folder, as `contentOf` and `path` take it: the name "abc"
    // gives "disks/abc.wembix".
    QString diskFile(const QString& name) const {
        return QStringLiteral("disks/") + name + QStringLiteral(".wembix");
    }
    // A Library whose key file holds a key that does not read: it starts without a key.
    std::unique_ptr<Library> startWithoutKey() {
        EXPECT_TRUE(QDir().mkpath(home()));
        PrivateFiles::write(Identity::keyFile(home()), "wembix-secret:not-a-key\n");
        return start();
    }
    // Builds the Setup by hand so that a test can choose both the user's key and the help
    // contact's key. Without `helpKey`, the Setup keeps its default help contact. The key file has
    // to be written before the Library is made, since the Library finds its key through the home
    // folder.
    std::unique_ptr<Library> startAs(const KeyPair& key, std::optional<QString> helpKey = {}) {
        EXPECT_TRUE(QDir().mkpath(home()));
        Identity::writeHomeKey(key.secretText(), home());
        Library::Setup setup;
        setup.home = home();
        setup.folder = Library::Setup::dataFolder(setup.home);
        setup.contacts = contactBook();
        if (helpKey) setup.help.key = *helpKey;
        return std::make_unique<Library>(std::move(setup));
    }
    // A file with these bytes in the test's scratch folder, modified at `modified`.
    QString scratchFile(const QString& name, const QByteArray& bytes, qint64 modified) const {
        const QString path = dir.filePath(QStringLiteral("scratch/") + name);
        EXPECT_TRUE(QDir().mkpath(QFileInfo(path).path()));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        // Closing flushes the buffered bytes, so it has to come before the times are set: a later
        // write would move the modification time to now.
        file.close();
        const utimbuf times{modified, modified};
        ::utime(QFile::encodeName(path).constData(), &times);
        return path;
    }
    // A file that cannot be opened gives "(missing)", which keeps "no contacts file was written"
    // apart from "an empty one was written".
    QString contactsFile() const {
        QFile file(home() + QStringLiteral("/contacts"));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll())
                                              : QStringLiteral("(missing)");
    }
    // Waits up to ten seconds while still handling events, so work that has to come back to this
    // thread can finish; simply blocking on the future could wait forever. Running out of time
    // fails the test but does not stop it.
    static void finish(QFuture<void> future) {
        EXPECT_TRUE(QTest::qWaitFor([&] { return future.isFinished(); }, 10000));
    }
};

// ---- mint ----

TEST_F(LibraryMakingTest, MintWithoutAKeyDoesNothing) {
    auto library = startWithoutKey();
    // Starting with an unreadable key may already have reported a problem. Clearing it means the
    // check below sees only what `mint` reports.
    library->setProblem(std::nullopt);
    EXPECT_EQ(library->mint(), std::nullopt);
    EXPECT_TRUE(library->disks().empty());
    EXPECT_EQ(library->problem(), std::nullopt);
    EXPECT_TRUE(entries(QStringLiteral("disks")).isEmpty());
}

TEST_F(LibraryMakingTest, MintHoldsNewDisksAtTheFrontWithFreshLabels) {
    auto library = start();
    QSignalSpy changes(library.get(), &Library::disksChanged);
    // The result is the new disk's index. Both calls give 0, because the second disk pushes the
    // first back to index 1.
    ASSERT_EQ(library->mint(), 0);
    ASSERT_EQ(library->mint(), 0);
    ASSERT_EQ(library->disks().size(), 2u);
    EXPECT_EQ(changes.count(), 2);
    // These refer into the Library's own list, so they are taken after the last mint and before
    // anything else could change that list.
    const Disk& newer = library->disks()[0].disk;
    const Disk& older = library->disks()[1].disk;
    EXPECT_NE(newer.id(), older.id());
    for (const Disk* disk : {&newer, &older}) {
        EXPECT_EQ(disk->label().pixels(), LabelArt::newDiskLabel());
        EXPECT_TRUE(disk->chain().empty());
        // Comparing bytes works because saving the same disk twice gives the same file. It shows
        // that the stored disk is the held one, not merely one with the same name.
        EXPECT_EQ(contentOf(diskFile(HeldDisk::name(*disk))), bytesOf(DiskFile::save(*disk)));
    }
    EXPECT_EQ(contentOf(QStringLiteral("order")), orderOf(namesOf(*library)));
    EXPECT_EQ(library->arrived(), std::nullopt);
    EXPECT_EQ(library->problem(), std::nullopt);
}

TEST_F(LibraryMakingTest, MintThatCannotBeStoredHoldsNothing) {
    auto library = start();
    std::optional<qsizetype> minted;
    {
        // A disk file is larger than 64 bytes, so storing it fails partway. The result is declared
        // outside the block so that it can be checked once the limit is gone.
        const FileSizeLimit limit(64);
        minted = library->mint();
    }
    EXPECT_EQ(minted, std::nullopt);
    EXPECT_TRUE(library->disks().empty());
    EXPECT_EQ(library->problem(), QStringLiteral("The disk could not be saved: File too large."));
    EXPECT_TRUE(entries(QStringLiteral("disks")).isEmpty());
}

// ---- welcome ----

TEST_F(LibraryMakingTest, WelcomeMakesTheWelcomeDiskOnceAndAddsTheHelpContact) {
    auto library = start();
    // The reload is finished first so that reading the contacts cannot overlap with the welcome
    // adding one.
    finish(library->contacts()->reload());
    finish(library->welcome());
    ASSERT_EQ(library->disks().size(), 1u);
    const Disk& disk = library->disks()[0].disk;
    EXPECT_TRUE(exists(QStringLiteral("welcomed")));
    EXPECT_EQ(disk.label().pixels(), WelcomeDisk::label());
    // All 200 rounds miss about once in 10^9 welcomes.
    EXPECT_TRUE(WelcomeDisk::hasShell(disk.idHex())) << disk.idHex();
    const WelcomeDisk::HelpContact& help = WelcomeDisk::helpContact();
    EXPECT_EQ(disk.volume().readme(),
              Rtf::fromPlainText(WelcomeDisk::readmeText(help.email).toStdString()));
    EXPECT_EQ(contentOf(diskFile(HeldDisk::name(disk))), bytesOf(DiskFile::save(disk)));
    // A contact is one line: the name, a tab, the key and a newline. Comparing the whole file also
    // shows that nothing else was written.
    EXPECT_EQ(contactsFile(), help.name + u'\t' + help.key + u'\n');
    // The contacts file is complete when the welcome finishes, but the book in memory may catch up
    // later through the event loop, so this waits for it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !library->contacts()->people().isEmpty(); }));
    EXPECT_EQ(library->contacts()->people().front().name, help.name);
    EXPECT_EQ(library->problem(), std::nullopt);

    finish(library->welcome());
    EXPECT_EQ(library->disks().size(), 1u);
    // A new Library on the same folder finds the marker too.
    library.reset();
    library = start();
    finish(library->welcome());
    EXPECT_EQ(library->disks().size(), 1u);
}

TEST_F(LibraryMakingTest, WelcomeWithoutAKeyWritesNoMarker) {
    auto library = startWithoutKey();
    finish(library->welcome());
    // The marker is what stops a second welcome. Leaving it out here keeps the welcome open for a
    // start that has a key.
    EXPECT_FALSE(exists(QStringLiteral("welcomed")));
    EXPECT_TRUE(library->disks().empty());
}

TEST_F(LibraryMakingTest, WelcomeAfterAFailureIsNotTriedAgain) {
    // A help key that does not read fails after the disk is stored: the disk stays.
    auto library = startAs(keyFrom(9), QStringLiteral("wembix:nonsense"));
    finish(library->welcome());
    EXPECT_EQ(library->disks().size(), 1u);
    EXPECT_EQ(library->problem()->toStdString(),
              coreSentence([] { PublicKey::fromText("wembix:nonsense"); }));
    EXPECT_EQ(contactsFile(), QStringLiteral("(missing)"));
    library.reset();

    // A welcome disk that cannot be stored is not held, and the marker stays.
    QFile::remove(path(QStringLiteral("welcomed")));
    // With the marker removed, this start may welcome again. The disk from the first half is still
    // on file, which is why the counts below are compared with `before` and not with zero.
    library = startAs(keyFrom(9));
    const size_t before = library->disks().size();
    QFuture<void> welcomed;
    {
        // The limit covers the call but not the wait for its future. The refusal expected below
        // therefore depends on `welcome` writing the disk before it returns; if that write moved
        // to later work, it would run without the limit and succeed.
        const FileSizeLimit limit(64);
        welcomed = library->welcome();
    }
    finish(welcomed);
    EXPECT_EQ(library->disks().size(), before);
    EXPECT_EQ(library->problem(), QStringLiteral("The disk could not be saved: File too large."));
    EXPECT_TRUE(exists(QStringLiteral("welcomed")));
    library->setProblem(std::nullopt);
    // The limit is gone now, so a second attempt would succeed and add a disk. An unchanged count
    // and no problem show that the marker alone held it back.
    finish(library->welcome());
    EXPECT_EQ(library->disks().size(), before);
    EXPECT_EQ(library->problem(), std::nullopt);
}

// A welcome cut off at any point: the process killed before each change it makes (the
// identity folder as it was then, started again). Once it has left anything, the next start
// finishes it: the help contact is in place, the welcome disk is held at most once, nothing
// hidden is left and the welcome is not made again.
TEST_F(LibraryMakingTest, AWelcomeCutOffAnywhereHasTheHelpContactAfterTheNextStart) {
    auto library = start();
    // Finished before the watching begins, so that changes made by the reload are not counted as
    // steps of the welcome.
    finish(library->contacts()->reload());
    QTemporaryDir snapshots;
    // Copy 0 is the folder before the first change, and the copy numbered `changes` is the folder
    // after the last. With 4 changes there are 5 copies, 0 to 4, so the loop below includes its
    // upper end.
    const int changes =
        copyAtEachChange(dir.path(), home(), snapshots.path(), [&] { finish(library->welcome()); });
    library.reset();
    // Guards against a watch that saw too little: with hardly any copies, the loop would pass
    // without having tested much.
    ASSERT_GT(changes, 3);
    const WelcomeDisk::HelpContact& help = WelcomeDisk::helpContact();
    const QByteArray helpLine = (help.name + u'\t' + help.key + u'\n').toUtf8();
    for (int change = 0; change <= changes; ++change) {
        SCOPED_TRACE("killed before change " + std::to_string(change));
        const QString copy = snapshots.path() + u'/' + QString::number(change);
        const QString data = copy + QStringLiteral("/app");
        // Each round starts on its own copy, so what one restart repairs cannot help the next.
        auto restarted = startAt(copy);
        // The "welcoming" file stands for a welcome that has begun but not ended. The restart
        // finishes the work in the background and removes the file last of all, as far as these
        // checks can see, so they wait for it to go.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return !QFileInfo::exists(data + QStringLiteral("/welcoming")); }, 10000));
        // Lets results already queued for this thread arrive before the Library is looked at.
        QCoreApplication::processEvents();
        QFile contacts(copy + QStringLiteral("/contacts"));
        if (change == 0) {
            // Nothing of the welcome was stored yet: as if it never began.
            EXPECT_FALSE(contacts.exists());
            EXPECT_TRUE(restarted->disks().empty());
        } else {
            ASSERT_TRUE(contacts.open(QIODevice::ReadOnly));
            EXPECT_EQ(contacts.readAll(), helpLine);
            // The count depends on where the cut fell: 0 if the disk was not stored yet, 1 if it
            // was. A result of 2 would mean that the restart made a second disk.
            EXPECT_LE(restarted->disks().size(), 1u);
        }
        EXPECT_EQ(restarted->problem(), std::nullopt);
        // Leftovers can lie in two places, the data folder and the identity folder above it, where
        // the contacts file is. Names starting with a dot are gathered from both, so a failure
        // lists them together.
        QStringList hidden = hiddenIn(data);
        for (const QString& entry : filesIn(copy))
            if (entry.startsWith(u'.')) hidden << entry;
        EXPECT_EQ(hidden, QStringList());
        // Where the marker is absent, as when nothing had begun, another welcome may rightly make
        // a disk, so repeating it is only checked where the marker exists.
        if (QFileInfo::exists(data + QStringLiteral("/welcomed"))) {
            const size_t held = restarted->disks().size();
            finish(restarted->welcome());
            EXPECT_EQ(restarted->disks().size(), held);
        }
    }
}

TEST_F(LibraryMakingTest, HelpContactIsNotAddedWhenKnownOrTheUsersOwn) {
    {
        // The user's own key is the help key.
        const KeyPair own = keyFrom(5);
        // The same key serves as the user's own and as the help contact's, so adding the contact
        // would list the user among their own contacts. The welcome disk is still made; only the
        // contact is left out.
        auto library = startAs(own, QString::fromStdString(own.publicKey().text()));
        finish(library->welcome());
        EXPECT_EQ(library->disks().size(), 1u);
        EXPECT_EQ(contactsFile(), QStringLiteral("(missing)"));
    }
    QFile::remove(path(QStringLiteral("welcomed")));
    // A contact has the help key already, under a name of the user's choosing.
    const QString known = QStringLiteral("Desk\t") + WelcomeDisk::helpContact().key + u'\n';
    PrivateFiles::write(home() + QStringLiteral("/contacts"), known.toUtf8());
    auto library = startAs(keyFrom(5));
    // The book has to know "Desk" before the welcome looks for the help key in it.
    finish(library->contacts()->reload());
    finish(library->welcome());
    // One disk from each half: the first was stored in the block above, and removing the marker
    // let the second welcome add another.
    EXPECT_EQ(library->disks().size(), 2u);
    // The match is by key and not by name. "Desk" differs from the help contact's own name, yet no
    // second line is added and the user's name stays.
    EXPECT_EQ(contactsFile(), known);
    EXPECT_EQ(library->problem(), std::nullopt);
}

// ---- change and its uses ----

TEST_F(LibraryMakingTest, ChangeWithoutAKeyOrAHeldNameDoesNothing) {
    // A real disk is on file, so the first refusal below cannot be put down to an empty folder.
    const Disk stored = Disk::mint(keyFrom(1));
    putDisk(HeldDisk::name(stored), stored);
    auto library = startWithoutKey();
    library->setProblem(std::nullopt);
    int runs = 0;
    // Counts how often the edit runs. It has to stay at 0: without a key or a held disk, `change`
    // returns before it calls the edit, so an edit can rely on being given both.
    const DiskEdit counting = [&](Disk&, const KeyPair&) { ++runs; };
    EXPECT_FALSE(library->change(HeldDisk::name(stored), counting));
    library.reset();
    library = start();
    library->setProblem(std::nullopt);
    EXPECT_FALSE(library->change(QStringLiteral("not-held"), counting));
    EXPECT_EQ(runs, 0);
    EXPECT_EQ(library->problem(), std::nullopt);
}

TEST_F(LibraryMakingTest, AddFilesAttachesEachWithItsTimeAndKeepsThemOnDisk) {
    auto library = start();
    ASSERT_EQ(library->mint(), 0);
    const QString name = library->disks()[0].id();
    // Given as b then a, but expected back as a then b: the disk keeps its attachments in name
    // order. The two times differ, so a time that ended up with the wrong file would show.
    const QStringList files = {scratchFile(QStringLiteral("b.txt"), "bee", 1600000000),
                               scratchFile(QStringLiteral("a.txt"), "ay", 1500000000)};
    QSignalSpy changes(library.get(), &Library::disksChanged);
    ASSERT_TRUE(library->change(name, DiskEdits::addFiles(files)));
    // One edit gives one signal, however many files it attaches. The spy starts after the mint, so
    // the mint's own signal is not counted.
    EXPECT_EQ(changes.count(), 1);
    const Volume& volume = library->disks()[0].disk.volume();
    ASSERT_EQ(volume.attachments().size(), 2u);
    EXPECT_EQ(volume.attachments()[0].name(), "a.txt");
    EXPECT_EQ(volume.attachments()[0].modified(), 1500000000);
    EXPECT_EQ(volume.attachments()[1].data(), (Bytes{'b', 'e', 'e'}));
    EXPECT_EQ(volume.attachments()[1].modified(), 1600000000);
    // Changing the contents leaves the disk's name alone, so the name can be used for one edit
    // after another.
    EXPECT_EQ(library->disks()[0].id(), name);

    // The stored file is the changed disk: a new start holds it as it is now.
    const Disk changed = library->disks()[0].disk;
    library.reset();
    library = start();
    ASSERT_EQ(library->disks().size(), 1u);
    EXPECT_EQ(library->disks()[0].disk, changed);
}

TEST_F(LibraryMakingTest, RefusedEditsLeaveTheHeldDiskAndItsFileUnchanged) {
    auto library = start();
    ASSERT_EQ(library->mint(), 0);
    const QString name = library->disks()[0].id();
    // A good file that comes before the bad one in several cases. If the edit worked on the held
    // disk itself, this file would stay attached after the refusal.
    const QString first = scratchFile(QStringLiteral("first.txt"), "1", 1600000000);
    const QString folder = dir.filePath(QStringLiteral("scratch/Photos"));
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString third = scratchFile(QStringLiteral("third.txt"), "3", 1600000000);
    // A backslash is an ordinary character in a file name on this system, so the file can exist;
    // it is the disk that refuses the name.
    const QString backslash = scratchFile(QStringLiteral("a\\b.txt"), "x", 1600000000);
    const QString pipe = dir.filePath(QStringLiteral("scratch/pipe"));
    // An ordinary open of a pipe for reading waits until something opens it for writing. Nothing
    // here does, so an edit that opened the pipe before checking its kind would hang the test.
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    const QString huge = dir.filePath(QStringLiteral("scratch/huge.bin"));
    {
        QFile file(huge);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // One byte over the cap. Setting the length avoids writing the contents, so the file is
        // quick to make.
        ASSERT_TRUE(file.resize(qint64(Format::contentCapBytes) + 1));
    }
    Volume full;
    full.put("fill", Bytes(Format::contentCapBytes), 0);

    // Each edit with the sentence it should leave. Where core does the refusing, the sentence
    // comes from causing the same failure there; the others are written out. The folder with a
    // trailing slash has its own case because the last part of such a path is empty, yet the
    // sentence still has to say "Photos".
    const struct {
        const char* what;
        DiskEdit edit;
        std::string sentence;
    } cases[] = {
        {"a folder among the files", DiskEdits::addFiles({first, folder, third}),
         "Photos is a folder. A disk has no folders; attach a zip of it instead."},
        {"a folder given with a trailing slash", DiskEdits::addFiles({folder + u'/'}),
         "Photos is a folder. A disk has no folders; attach a zip of it instead."},
        {"a bad name", DiskEdits::addFiles({first, backslash}),
         coreSentence([&] { Volume().put("a\\b.txt", {}, 0); })},
        {"a file larger than any disk", DiskEdits::addFiles({huge}),
         coreSentence([&] { Volume().put("huge.bin", Bytes(Format::contentCapBytes + 1), 0); })},
        {"a file that does not exist", DiskEdits::addFiles({first, dir.filePath("gone")}),
         "The file “gone” could not be read: No such file or directory."},
        {"a pipe", DiskEdits::addFiles({pipe, first}),
         "The file “pipe” could not be read: Not a regular file."},
        {"a README that is not RTF", DiskEdits::saveReadme(Bytes{'h', 'i'}),
         "A README is empty or RTF, and this is neither."},
        {"a README that does not fit",
         DiskEdits::saveReadme(Rtf::fromPlainText(std::string(Format::contentCapBytes, 'x'))),
         "That README does not fit on the disk."},
        {"a label of the wrong size", DiskEdits::setLabel(Bytes(10)),
         coreSentence([] { Disk::mint(keyFrom(1)).setLabel(keyFrom(1), Bytes(10)); })},
    };
    const Disk before = library->disks()[0].disk;
    const QByteArray storedBefore = contentOf(diskFile(name));
    for (const auto& c : cases) {
        // Two neighbouring cases expect the same sentence. Without clearing, the second would pass
        // on what the first left behind, even if it reported nothing.
        library->setProblem(std::nullopt);
        EXPECT_FALSE(library->change(name, c.edit)) << c.what;
        EXPECT_EQ(library->problem().value_or(QString()).toStdString(), c.sentence) << c.what;
        // All cases run on the same disk, one after another, so anything a refused edit left
        // behind would fail this check in the later cases as well.
        EXPECT_EQ(library->disks()[0].disk, before) << c.what;
        EXPECT_EQ(contentOf(diskFile(name)), storedBefore) << c.what;
    }
}

TEST_F(LibraryMakingTest, EraseSaveReadmeAndRemove) {
    auto library = start();
    ASSERT_EQ(library->mint(), 0);
    const QString name = library->disks()[0].id();
    ASSERT_TRUE(library->change(
        name, DiskEdits::addFiles({scratchFile(QStringLiteral("keep.txt"), "k", 1600000000)})));
    const Bytes readme = Rtf::fromPlainText("Hello");
    ASSERT_TRUE(library->change(name, DiskEdits::saveReadme(readme)));
    EXPECT_EQ(library->disks()[0].disk.volume().readme(), readme);

    // A name the disk does not hold still stores the disk.
    ASSERT_TRUE(library->change(name, DiskEdits::removeAttachment(QStringLiteral("other.txt"))));
    EXPECT_EQ(library->disks()[0].disk.volume().attachments().size(), 1u);
    ASSERT_TRUE(library->change(name, DiskEdits::removeAttachment(QStringLiteral("keep.txt"))));
    EXPECT_TRUE(library->disks()[0].disk.volume().attachments().empty());

    // Copied before the erase. The attachments are gone by now but the README is still there, so
    // the erase has something to clear, and the label has to survive it.
    const Label label = library->disks()[0].disk.label();
    ASSERT_TRUE(library->change(name, DiskEdits::erase()));
    const Disk& erased = library->disks()[0].disk;
    EXPECT_TRUE(erased.volume().isEmpty());
    EXPECT_EQ(erased.label(), label);
    EXPECT_EQ(contentOf(diskFile(name)), bytesOf(DiskFile::save(erased)));
}

TEST_F(LibraryMakingTest, VolumeEditsAreNotCheckedAgainstTheHolder) {
    // Handed from key 1 to key 2: the user (a new key) is not its holder.
    const Disk foreign = diskWithHops(1);
    const QString name = HeldDisk::name(foreign);
    putDisk(name, foreign);
    auto library = start();
    ASSERT_EQ(library->disks().size(), 1u);
    // Contents may be changed by whoever has the disk here, even when its chain ends at another
    // key. The label below is stricter: the same user and disk, but the edit is refused.
    EXPECT_TRUE(library->change(name, DiskEdits::saveReadme(Rtf::fromPlainText("mine now"))));

    const Disk before = library->disks()[0].disk;
    // An empty draft is enough, since the call is refused. No ".label" file may exist afterwards,
    // which means the draft must not be written before the label itself is accepted.
    LabelDraft draft;
    EXPECT_FALSE(library->setLabel(name, LabelArt::newDiskLabel(), draft));
    EXPECT_EQ(library->problem(),
              QStringLiteral("Only the current holder can do that. This disk's chain ends at a "
                             "different key."));
    EXPECT_EQ(library->disks()[0].disk, before);
    EXPECT_FALSE(exists(QStringLiteral("disks/") + name + QStringLiteral(".label")));
}

TEST_F(LibraryMakingTest, AWriteThatFailsChangesNothing) {
    auto library = start();
    ASSERT_EQ(library->mint(), 0);
    const QString name = library->disks()[0].id();
    const Disk before = library->disks()[0].disk;
    const QByteArray storedBefore = contentOf(diskFile(name));
    QSignalSpy changes(library.get(), &Library::disksChanged);
    // Starts as true, so that the check below passes only if the call really returned false.
    bool changed = true;
    {
        const FileSizeLimit limit(64);
        changed = library->change(name, DiskEdits::saveReadme(Rtf::fromPlainText("lost")));
    }
    EXPECT_FALSE(changed);
    EXPECT_EQ(library->problem(), QStringLiteral("The disk could not be saved: File too large."));
    EXPECT_EQ(library->disks()[0].disk, before);
    EXPECT_EQ(contentOf(diskFile(name)), storedBefore);
    // Listeners are told of a change only once it is stored. A signal here would make them show a
    // disk that is not the one on file.
    EXPECT_EQ(changes.count(), 0);
    // The original file is the only entry, so the failed write left no partial file beside it.
    EXPECT_EQ(entries(QStringLiteral("disks")), QStringList{name + QStringLiteral(".wembix")});
}

// ---- setLabel ----

LabelDraft draftFor(const Bytes& pixels) {
    LabelDraft draft;
    // The draft carries the hash of the pixels it belongs to, which ties it to one particular
    // label.
    const Hash32 hash = sha256({pixels});
    draft.labelHash = Bytes(hash.begin(), hash.end());
    draft.base = pixels;
    // The two values differ, so a draft that came back with them swapped would not compare equal.
    draft.nextFrontLine = 131;
    draft.nextBackLine = 5;
    return draft;
}

TEST_F(LibraryMakingTest, SetLabelStoresPixelsAndDraftTogether) {
    auto library = start();
    ASSERT_EQ(library->mint(), 0);
    const QString name = library->disks()[0].id();
    Bytes pixels = LabelArt::newDiskLabel();
    pixels[0] = 1;
    const LabelDraft draft = draftFor(pixels);
    ASSERT_TRUE(library->setLabel(name, pixels, draft));
    EXPECT_EQ(library->disks()[0].disk.label().pixels(), pixels);
    EXPECT_EQ(library->disks()[0].id(), name);
    EXPECT_EQ(contentOf(diskFile(name)), bytesOf(DiskFile::save(library->disks()[0].disk)));
    const QByteArray stored = contentOf(QStringLiteral("disks/") + name + QStringLiteral(".label"));
    // Views the stored bytes in place without copying them, so `stored` has to live until the
    // decoding is done.
    const auto decoded = LabelDraft::decode(
        ByteView(reinterpret_cast<const std::uint8_t*>(stored.data()), size_t(stored.size())));
    ASSERT_TRUE(decoded);
    EXPECT_EQ(*decoded, draft);
    EXPECT_EQ(library->problem(), std::nullopt);
}

TEST_F(LibraryMakingTest, SetLabelWhoseDraftCannotBeWrittenIsStillApplied) {
    auto library = start();
    ASSERT_EQ(library->mint(), 0);
    const QString name = library->disks()[0].id();
    const QString draftFile = QStringLiteral("disks/") + name + QStringLiteral(".label");
    // A folder where the draft should go: no file can replace it.
    ASSERT_TRUE(QDir().mkpath(path(draftFile)));
    Bytes pixels = LabelArt::newDiskLabel();
    pixels[3] = 7;
    // The result tells whether the label was applied, and it was: the disk is both held and stored
    // with the new pixels. Losing the draft is reported as a problem but does not undo the label.
    EXPECT_TRUE(library->setLabel(name, pixels, draftFor(pixels)));
    EXPECT_EQ(library->disks()[0].disk.label().pixels(), pixels);
    EXPECT_EQ(contentOf(diskFile(name)), bytesOf(DiskFile::save(library->disks()[0].disk)));
    EXPECT_TRUE(library->problem().has_value());
    EXPECT_TRUE(QFileInfo(path(draftFile)).isDir());
}

} // namespace
} // namespace vantrelle::test

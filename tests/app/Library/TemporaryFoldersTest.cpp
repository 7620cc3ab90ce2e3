// The temporary folders of files handed to other programs: where they go, that each is
// private and goes with what it holds, and that a start removes what ended runs left and
// nothing else.

#include "app/Library/TemporaryFolders.h"

#include "app/Library/AppError.h"
#include "support/QtPrinters.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QUuid>

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <functional>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace vantrelle {
namespace {

// TMPDIR as the test sets it, and as it was once the test ends.
class TemporaryFoldersTest : public ::testing::Test {
  protected:
    QTemporaryDir dir;
    const QByteArray saved = qgetenv("TMPDIR");
    const bool wasSet = qEnvironmentVariableIsSet("TMPDIR");

    void SetUp() override { qputenv("TMPDIR", QFile::encodeName(dir.path())); }
    void TearDown() override {
        if (wasSet)
            qputenv("TMPDIR", saved);
        else
            qunsetenv("TMPDIR");
    }

    QStringList entries(const QString& folder) const {
        QStringList names = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System |
                                                   QDir::NoDotAndDotDot);
        names.sort();
        return names;
    }
    void put(const QString& file) const {
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly)) << file.toStdString();
        out.write("copy");
    }
    QString leftover(const QStringList& made, const QStringList& others = {}) const;
};

QString leftoverName() {
    return QStringLiteral("Vantrelle-") +
           QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

TEST_F(TemporaryFoldersTest, TheRootIsTmpdirWhenItNamesAFolderElseTheSystems) {
    const QString file = dir.filePath(QStringLiteral("file"));
    put(file);
    struct Case {
        const char* what;
        QByteArray tmpdir;
        QString root;
    };
    const Case cases[] = {
        {"a folder", QFile::encodeName(dir.path()), QDir(dir.path()).canonicalPath()},
        {"a folder that does not exist", QFile::encodeName(dir.filePath("gone")), "/tmp"},
        {"a relative name of nothing", "no-such-folder", "/tmp"},
        {"a file", QFile::encodeName(file), "/tmp"},
        {"empty", "", "/tmp"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        qputenv("TMPDIR", c.tmpdir);
        EXPECT_EQ(TemporaryFolders::root(), c.root);
    }

    // The folder itself then goes there too, never beside the current directory.
    qputenv("TMPDIR", QFile::encodeName(dir.filePath("gone")));
    const QString folder = TemporaryFolders::make();
    EXPECT_EQ(QFileInfo(folder).path(), QStringLiteral("/tmp"));
    TemporaryFolders::remove(folder);
    EXPECT_FALSE(QFileInfo::exists(folder));
}

TEST_F(TemporaryFoldersTest, EachFolderIsNewPrivateAndGoesWithItsFiles) {
    const QString first = TemporaryFolders::make();
    const QString second = TemporaryFolders::make();
    EXPECT_NE(first, second);
    for (const QString& folder : {first, second}) {
        EXPECT_EQ(QFileInfo(folder).path(), QDir(dir.path()).canonicalPath());
        EXPECT_TRUE(QRegularExpression(QStringLiteral("^Vantrelle-[0-9A-F]{8}(-[0-9A-F]{4}){3}-"
                                                      "[0-9A-F]{12}$"))
                        .match(QFileInfo(folder).fileName())
                        .hasMatch())
            << folder.toStdString();
        struct stat info {};
        ASSERT_EQ(::lstat(QFile::encodeName(folder).constData(), &info), 0);
        EXPECT_EQ(info.st_mode & 07777, 0700u);
        put(folder + QStringLiteral("/wembix-for-ann.wembix"));
    }
    TemporaryFolders::remove(first);
    EXPECT_EQ(entries(dir.path()), QStringList{QFileInfo(second).fileName()});
    // Removing again, or a folder this process did not make, does nothing.
    TemporaryFolders::remove(first);
    const QString other = dir.filePath(leftoverName());
    ASSERT_TRUE(QDir().mkdir(other));
    TemporaryFolders::remove(other);
    EXPECT_TRUE(QFileInfo::exists(other));
    TemporaryFolders::remove(second);
}

// Sets a folder's time of last modification `days` back, as if nothing had been put in or taken
// out of it since. Its status change time, which a rename sets too, cannot be set back: the
// sweeps below count to a later `now` instead.
void age(const QString& folder, int days) {
    timespec times[2] = {{0, UTIME_OMIT}, {::time(nullptr) - days * 24 * 3600, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(folder).constData(), times, 0), 0);
}

std::chrono::system_clock::time_point daysOn(int days) {
    return std::chrono::system_clock::now() + std::chrono::hours(24 * days);
}

// A folder as an earlier run of `make` left it, for the files `made`, with those files and
// the files `others` in it.
QString TemporaryFoldersTest::leftover(const QStringList& made, const QStringList& others) const {
    const QString folder = dir.filePath(leftoverName());
    EXPECT_EQ(::mkdir(QFile::encodeName(folder).constData(), 0700), 0);
    put(folder + QStringLiteral("/.vantrelle-held"));
    QByteArray note;
    for (const QString& name : made) note.append(QFile::encodeName(name)).append('\0');
    QFile out(folder + QStringLiteral("/.vantrelle-made"));
    EXPECT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(note);
    for (const QString& name : made + others) put(folder + u'/' + name);
    return folder;
}

// What a run that ended left more than a week ago goes; what a running one holds, what its
// receiver may still read, what someone else put there, and whatever is not such a folder of
// this user's, stays.
TEST_F(TemporaryFoldersTest, ASweepRemovesOnlyWhatEndedRunsLeftAWeekAgo) {
    const QString left = leftover({QStringLiteral("wembix-for-ann.wembix")});
    // A socket's folder: the socket is gone, its claim file stays.
    const QString sockets =
        leftover({QStringLiteral("vantrelle-0123"), QStringLiteral("vantrelle-0123.claim")});
    ASSERT_TRUE(QFile::remove(sockets + QStringLiteral("/vantrelle-0123")));
    // Made for nothing, or made without the note by a run that ended as it made it.
    const QString unnamed = leftover({});
    ASSERT_TRUE(QFile::remove(unnamed + QStringLiteral("/.vantrelle-made")));
    // An attachment opened from the folder, and a file the user saved beside it.
    const QString saved =
        leftover({QStringLiteral("plan.odt")}, {QStringLiteral("plan (mine).odt")});
    // Untouched for ten days, but renamed just now: its status changed with the rename.
    const QString renamed = leftover({QStringLiteral("wembix-for-dee.wembix")});
    age(renamed, 10);

    // Held by this run, by another running one (its lock on the folder's lock link), and by a
    // running one of an earlier version (its lock on the folder itself), all for over a week.
    const QString mine = TemporaryFolders::make({QStringLiteral("wembix-for-bo.wembix")});
    put(mine + QStringLiteral("/wembix-for-bo.wembix"));
    const QString theirs = leftover({QStringLiteral("wembix-for-cy.wembix")});
    const int held = ::open(QFile::encodeName(theirs + QStringLiteral("/.vantrelle-held")),
                            O_RDWR | O_CREAT, 0600);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    const QString earlier = dir.filePath(leftoverName());
    ASSERT_TRUE(QDir().mkdir(earlier));
    put(earlier + QStringLiteral("/wembix-for-eve.wembix"));
    const int heldEarlier = ::open(QFile::encodeName(earlier).constData(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(heldEarlier, 0);
    ASSERT_EQ(::flock(heldEarlier, LOCK_EX), 0);

    // Not ours by name, and a link named like ours to a folder elsewhere.
    const QString lowerCase =
        QStringLiteral("Vantrelle-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    const QStringList others = {QStringLiteral("Vantrelle-notes"),
                                QStringLiteral("vantrelle-xvfb.abc"), lowerCase};
    for (const QString& name : others) {
        ASSERT_TRUE(QDir().mkdir(dir.filePath(name)));
        put(dir.filePath(name) + QStringLiteral("/file"));
    }
    const QString elsewhere = dir.filePath(QStringLiteral("elsewhere"));
    ASSERT_TRUE(QDir().mkdir(elsewhere));
    put(elsewhere + QStringLiteral("/file"));
    const QString link = dir.filePath(leftoverName());
    ASSERT_TRUE(QFile::link(elsewhere, link));

    // Six days on, the receivers may still read all of it.
    const QStringList all = entries(dir.path());
    TemporaryFolders::sweep(daysOn(6));
    EXPECT_EQ(entries(dir.path()), all);
    EXPECT_EQ(entries(renamed),
              (QStringList{".vantrelle-held", ".vantrelle-made", "wembix-for-dee.wembix"}));

    TemporaryFolders::sweep(daysOn(8));
    QStringList expected = others;
    expected << QStringLiteral("elsewhere") << QFileInfo(mine).fileName()
             << QFileInfo(theirs).fileName() << QFileInfo(earlier).fileName()
             << QFileInfo(saved).fileName() << QFileInfo(link).fileName();
    expected.sort();
    EXPECT_EQ(entries(dir.path()), expected);
    for (const QString& name : others) EXPECT_EQ(entries(dir.filePath(name)), QStringList{"file"});
    EXPECT_EQ(entries(saved), QStringList{"plan (mine).odt"});
    EXPECT_EQ(entries(mine),
              (QStringList{".vantrelle-held", ".vantrelle-made", "wembix-for-bo.wembix"}));
    EXPECT_EQ(entries(theirs),
              (QStringList{".vantrelle-held", ".vantrelle-made", "wembix-for-cy.wembix"}));
    EXPECT_EQ(entries(earlier), QStringList{"wembix-for-eve.wembix"});
    EXPECT_EQ(entries(elsewhere), QStringList{"file"});

    // Once their runs ended, the other run's folder goes at the next sweep; this run's stays,
    // and so does the earlier version's, which has no note of what it was made for.
    ::close(held);
    ::close(heldEarlier);
    TemporaryFolders::sweep(daysOn(8));
    EXPECT_FALSE(QFileInfo::exists(theirs));
    EXPECT_EQ(entries(earlier), QStringList{"wembix-for-eve.wembix"});
    EXPECT_TRUE(QFileInfo::exists(mine));
    TemporaryFolders::remove(mine);
}

// Where others may write the temporary folder without the sticky bit, another user can rename
// one of the user's own folders there to a name like ours: its files are the user's, however
// old, and stay.
TEST_F(TemporaryFoldersTest, AUsersFolderRenamedLikeOursKeepsItsFiles) {
    const QString letters = dir.filePath(QStringLiteral("letters"));
    ASSERT_TRUE(QDir().mkdir(letters));
    ASSERT_TRUE(
        QFile::setPermissions(letters, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    put(letters + QStringLiteral("/to-ann.odt"));
    put(letters + QStringLiteral("/to-bo.odt"));
    age(letters, 10);
    const QString renamed = dir.filePath(leftoverName());
    ASSERT_TRUE(QFile::rename(letters, renamed));
    const QString left = leftover({QStringLiteral("wembix-for-ann.wembix")});

    for (const int days : {0, 8, 30}) TemporaryFolders::sweep(daysOn(days));
    EXPECT_EQ(entries(dir.path()), QStringList{QFileInfo(renamed).fileName()});
    EXPECT_EQ(entries(renamed), (QStringList{"to-ann.odt", "to-bo.odt"}));
}

// Between a folder's making and its opening, another user may rename it away and put something
// else under its name. Whatever stands there then is neither used nor changed, and the error
// says why: the temporary folder is open to others. Where it is not, the system's words stay.
TEST_F(TemporaryFoldersTest, AFolderTakenAsItIsMadeIsLeftAndTheCauseSaid) {
    const QString cause = QStringLiteral("The temporary folder is open to others without the "
                                         "sticky bit, so they can rename or remove what "
                                         "Vantrelle makes there");
    const QString elsewhere = dir.filePath(QStringLiteral("elsewhere"));
    ASSERT_TRUE(QDir().mkdir(elsewhere));
    using Put = std::function<void(const QString& at)>;
    struct Case {
        const char* what;
        Put put;
        const char* words;
    };
    const Case cases[] = {
        {"nothing", [](const QString&) {}, "No such file or directory"},
        {"a file", [this](const QString& at) { put(at); }, "Not a directory"},
        {"a link to a folder", [&](const QString& at) { ASSERT_TRUE(QFile::link(elsewhere, at)); },
         "Not a directory"},
        {"a folder of the user's with a letter",
         [this](const QString& at) {
             ASSERT_TRUE(QDir().mkdir(at));
             put(at + QStringLiteral("/to-ann.odt"));
         },
         "File exists"},
    };
    struct Root {
        const char* what;
        mode_t mode;
        bool open;
    };
    const Root roots[] = {
        {"open to others (0777)", 0777, true},
        {"the user's own (0700)", 0700, false},
        // As /tmp is: others cannot rename what is not theirs.
        {"open to others with the sticky bit (1777)", 01777, false},
    };
    int taken = 0;
    for (const Root& root : roots) {
        const QString shared = dir.filePath(QString::number(root.mode, 8));
        ASSERT_EQ(::mkdir(QFile::encodeName(shared).constData(), 0700), 0);
        ASSERT_EQ(::chmod(QFile::encodeName(shared).constData(), root.mode), 0);
        qputenv("TMPDIR", QFile::encodeName(shared));
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(root.what) + ", " + c.what);
            QString made;
            const QString away = dir.filePath(QStringLiteral("taken-%1").arg(++taken));
            TemporaryFolders::setAfterMaking([&](const QString& folder) {
                made = folder;
                ASSERT_TRUE(QFile::rename(folder, away));
                c.put(folder);
            });
            QString error;
            try {
                const QString folder = TemporaryFolders::make({QStringLiteral("to-ann.odt")});
                TemporaryFolders::remove(folder);
            } catch (const AppError& e) {
                error = e.sentence();
            }
            TemporaryFolders::setAfterMaking({});
            EXPECT_EQ(error, root.open ? cause : QString::fromLatin1(c.words));
            // What was put there is as it was, and what was made is where it was taken.
            const QStringList there = entries(shared);
            EXPECT_EQ(there, made.isEmpty() || !QFileInfo::exists(made)
                                 ? QStringList()
                                 : QStringList{QFileInfo(made).fileName()});
            if (QFileInfo(made).isDir() && !QFileInfo(made).isSymLink()) {
                EXPECT_EQ(entries(made), QStringList{"to-ann.odt"});
            }
            EXPECT_EQ(entries(away), QStringList());
            for (const QString& name : there) {
                const QFileInfo info(shared + u'/' + name);
                if (info.isDir() && !info.isSymLink())
                    QDir(info.filePath()).removeRecursively();
                else
                    QFile::remove(info.filePath());
            }
        }
    }
    EXPECT_EQ(TemporaryFolders::openToOthers(), std::nullopt);
}

// Where others may rename what is in the temporary folder, another user can rename a run's first
// folder away and put a folder of theirs in its place, with a file of theirs under the lock
// link's name. The run's later folders are held all the same, by the lock itself; so are those
// made once the first has gone, and the other user's folder is left as it is.
TEST_F(TemporaryFoldersTest, LaterFoldersAreHeldWhateverTakesTheFirstOnesPlace) {
    const QString first = TemporaryFolders::make();
    const QString away = dir.filePath(QStringLiteral("away"));
    ASSERT_TRUE(QFile::rename(first, away));
    ASSERT_EQ(::mkdir(QFile::encodeName(first).constData(), 0755), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(first).constData(), 0755), 0);
    put(first + QStringLiteral("/.vantrelle-held"));
    const QString second = TemporaryFolders::make();
    TemporaryFolders::remove(first);
    const QString third = TemporaryFolders::make();

    TemporaryFolders::sweep(daysOn(8));
    for (const QString& folder : {second, third}) {
        SCOPED_TRACE(folder.toStdString());
        const int other =
            ::open(QFile::encodeName(folder + QStringLiteral("/.vantrelle-held")), O_RDONLY);
        ASSERT_GE(other, 0);
        EXPECT_NE(::flock(other, LOCK_EX | LOCK_NB), 0);
        ::close(other);
    }
    EXPECT_EQ(entries(first), QStringList{".vantrelle-held"});
    TemporaryFolders::remove(second);
    TemporaryFolders::remove(third);
    EXPECT_EQ(entries(dir.path()), (QStringList{QFileInfo(first).fileName(), "away"}));
    QDir(away).removeRecursively();
    QDir(first).removeRecursively();
}

// A run that ended left copies of attachments, named by whoever sent their disks: named like the
// files that a folder holds for the application too. A start a week later takes each copy with
// the folder made for it, and leaves a file the user saved beside a copy, whatever a copy held.
TEST_F(TemporaryFoldersTest, ASweepTakesCopiesNamedByOthersAndNothingSavedBesideThem) {
    const QStringList names = {".vantrelle-held", ".vantrelle-made", "copy", "notes.txt"};
    // What would name the user's file, were it read as a note of the files made.
    const QByteArray held = QByteArray("notes (mine).txt") + '\0';
    int out[2];
    ASSERT_EQ(::pipe(out), 0);
    const pid_t run = ::fork();
    ASSERT_GE(run, 0);
    if (run == 0) {
        // The run: each attachment opened twice, the paths handed back, and the end.
        ::close(out[0]);
        QByteArray paths;
        try {
            for (const QString& name : names)
                for (int i = 0; i < 2; ++i) {
                    const QString path =
                        TemporaryFolders::make({name}, TemporaryFolders::Names::outside) + u'/' +
                        name;
                    QFile copy(path);
                    if (!copy.open(QIODevice::WriteOnly) || copy.write(held) != held.size())
                        ::_exit(1);
                    copy.close();
                    paths.append(QFile::encodeName(path)).append('\0');
                }
        } catch (const AppError&) {
            ::_exit(2);
        }
        for (qsizetype done = 0; done < paths.size();) {
            const ssize_t step = ::write(out[1], paths.constData() + done, paths.size() - done);
            if (step <= 0) ::_exit(3);
            done += step;
        }
        ::_exit(0);
    }
    ::close(out[1]);
    QByteArray paths;
    char buffer[4096];
    for (ssize_t got; (got = ::read(out[0], buffer, sizeof buffer)) > 0;) paths.append(buffer, got);
    ::close(out[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(run, &status, 0), run);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    QStringList copies;
    for (const QByteArray& path : paths.split('\0'))
        if (!path.isEmpty()) copies << QFile::decodeName(path);
    ASSERT_EQ(copies.size(), 2 * names.size());

    // The first copy of each beside a file the user saved.
    QStringList kept;
    const QString root = QDir(dir.path()).canonicalPath();
    for (qsizetype i = 0; i < copies.size(); i += 2) {
        put(QFileInfo(copies[i]).path() + QStringLiteral("/notes (mine).txt"));
        kept << QDir(root).relativeFilePath(copies[i]).section(u'/', 0, 0);
    }
    kept.sort();
    TemporaryFolders::sweep(daysOn(8));
    EXPECT_EQ(entries(dir.path()), kept);
    for (qsizetype i = 0; i < copies.size(); i += 2) {
        SCOPED_TRACE(copies[i].toStdString());
        EXPECT_EQ(entries(QFileInfo(copies[i]).path()), QStringList{"notes (mine).txt"});
    }
    for (const QString& folder : kept) QDir(dir.filePath(folder)).removeRecursively();
}

int openDescriptors() {
    return int(QDir(QStringLiteral("/proc/self/fd"))
                   .entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)
                   .size());
}

// A long session hands out thousands of copies: drags that were cancelled, whose folders go
// at once, and attachments opened, whose folders stay. Holding them costs a descriptor or
// two, not one each (the process has 1,024), and each one made is held.
TEST_F(TemporaryFoldersTest, HoldingThousandsOfFoldersCostsNoDescriptorEach) {
    const int before = openDescriptors();
    QStringList kept;
    for (int i = 0; i < 2000; ++i) {
        const QString cancelled = TemporaryFolders::make();
        put(cancelled + QStringLiteral("/wembix-for-ann.wembix"));
        TemporaryFolders::remove(cancelled);
        kept << TemporaryFolders::make();
        put(kept.back() + QStringLiteral("/notes.txt"));
    }
    EXPECT_LE(openDescriptors(), before + 2);
    EXPECT_EQ(entries(dir.path()).size(), 2000);

    // Every one of them is held, the first and the last made as much as any.
    TemporaryFolders::sweep(daysOn(8));
    EXPECT_EQ(entries(dir.path()).size(), 2000);
    for (const QString& folder : {kept.front(), kept.back()}) {
        const int other =
            ::open(QFile::encodeName(folder + QStringLiteral("/.vantrelle-held")), O_RDONLY);
        ASSERT_GE(other, 0);
        EXPECT_NE(::flock(other, LOCK_EX | LOCK_NB), 0);
        ::close(other);
    }

    // The first folder, whose lock link the later ones were linked from, goes first.
    for (const QString& folder : kept) TemporaryFolders::remove(folder);
    EXPECT_EQ(entries(dir.path()), QStringList());
    EXPECT_EQ(openDescriptors(), before);
}

} // namespace
} // namespace vantrelle

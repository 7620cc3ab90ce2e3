// The temporary folders of files handed to other programs: where they go, that each is
// private and goes with what it holds, and that a start removes what ended runs left and
// nothing else.

#include "app/Library/TemporaryFolders.h"
#include "support/QtPrinters.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QUuid>

#include <gtest/gtest.h>

#include <ctime>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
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

// Sets a folder's time of last change `days` back, as if nothing had been put in or taken
// out of it since.
void age(const QString& folder, int days) {
    timespec times[2] = {{0, UTIME_OMIT}, {::time(nullptr) - days * 24 * 3600, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(folder).constData(), times, 0), 0);
}

// What a run that ended left more than a week ago goes; what a running one holds, what its
// receiver may still read, and whatever is not such a folder of this user, stays.
TEST_F(TemporaryFoldersTest, ASweepRemovesOnlyWhatEndedRunsLeftAWeekAgo) {
    const QString left = dir.filePath(leftoverName());
    ASSERT_TRUE(QDir().mkdir(left));
    put(left + QStringLiteral("/wembix-for-ann.wembix"));
    put(left + QStringLiteral("/.vantrelle-held"));
    const QString emptyLeft = dir.filePath(leftoverName());
    ASSERT_TRUE(QDir().mkdir(emptyLeft));
    // Handed over by a run that ended six days ago: the mail may not have gone yet.
    const QString recent = dir.filePath(leftoverName());
    ASSERT_TRUE(QDir().mkdir(recent));
    put(recent + QStringLiteral("/wembix-for-dee.wembix"));

    // Held by this run, by another running one (its lock on the folder's lock link), and by a
    // running one of an earlier version (its lock on the folder itself), all for over a week.
    const QString mine = TemporaryFolders::make();
    put(mine + QStringLiteral("/wembix-for-bo.wembix"));
    const QString theirs = dir.filePath(leftoverName());
    ASSERT_TRUE(QDir().mkdir(theirs));
    put(theirs + QStringLiteral("/wembix-for-cy.wembix"));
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
        age(dir.filePath(name), 8);
    }
    const QString elsewhere = dir.filePath(QStringLiteral("elsewhere"));
    ASSERT_TRUE(QDir().mkdir(elsewhere));
    put(elsewhere + QStringLiteral("/file"));
    age(elsewhere, 8);
    const QString link = dir.filePath(leftoverName());
    ASSERT_TRUE(QFile::link(elsewhere, link));

    for (const QString& folder : {left, emptyLeft, mine, theirs, earlier}) age(folder, 8);
    age(recent, 6);
    TemporaryFolders::sweep();

    QStringList expected = others;
    expected << QStringLiteral("elsewhere") << QFileInfo(mine).fileName()
             << QFileInfo(theirs).fileName() << QFileInfo(earlier).fileName()
             << QFileInfo(recent).fileName() << QFileInfo(link).fileName();
    expected.sort();
    EXPECT_EQ(entries(dir.path()), expected);
    for (const QString& name : others) EXPECT_EQ(entries(dir.filePath(name)), QStringList{"file"});
    EXPECT_EQ(entries(mine), (QStringList{".vantrelle-held", "wembix-for-bo.wembix"}));
    EXPECT_EQ(entries(theirs), (QStringList{".vantrelle-held", "wembix-for-cy.wembix"}));
    EXPECT_EQ(entries(earlier), QStringList{"wembix-for-eve.wembix"});
    EXPECT_EQ(entries(recent), QStringList{"wembix-for-dee.wembix"});
    EXPECT_EQ(entries(elsewhere), QStringList{"file"});

    // Once their runs ended, the others' folders go at the next sweep; this run's stays.
    ::close(held);
    ::close(heldEarlier);
    TemporaryFolders::sweep();
    EXPECT_FALSE(QFileInfo::exists(theirs));
    EXPECT_FALSE(QFileInfo::exists(earlier));
    EXPECT_TRUE(QFileInfo::exists(mine));
    TemporaryFolders::remove(mine);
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
    for (const QString& folder : {kept.front(), kept[1000], kept.back()}) age(folder, 8);
    TemporaryFolders::sweep();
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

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

// What a run that ended left goes; what a running one holds, and whatever is not such a
// folder of this user, stays.
TEST_F(TemporaryFoldersTest, ASweepRemovesOnlyWhatEndedRunsLeft) {
    const QString left = dir.filePath(leftoverName());
    ASSERT_TRUE(QDir().mkdir(left));
    put(left + QStringLiteral("/wembix-for-ann.wembix"));
    put(left + QStringLiteral("/.hidden"));
    const QString emptyLeft = dir.filePath(leftoverName());
    ASSERT_TRUE(QDir().mkdir(emptyLeft));

    // Held by this run, and by another running one (a lock of its own on the folder).
    const QString mine = TemporaryFolders::make();
    put(mine + QStringLiteral("/wembix-for-bo.wembix"));
    const QString theirs = dir.filePath(leftoverName());
    ASSERT_TRUE(QDir().mkdir(theirs));
    put(theirs + QStringLiteral("/wembix-for-cy.wembix"));
    const int held = ::open(QFile::encodeName(theirs).constData(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);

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

    TemporaryFolders::sweep();
    ::close(held);

    QStringList expected = others;
    expected << QStringLiteral("elsewhere") << QFileInfo(mine).fileName()
             << QFileInfo(theirs).fileName() << QFileInfo(link).fileName();
    expected.sort();
    EXPECT_EQ(entries(dir.path()), expected);
    for (const QString& name : others) EXPECT_EQ(entries(dir.filePath(name)), QStringList{"file"});
    EXPECT_EQ(entries(mine), QStringList{"wembix-for-bo.wembix"});
    EXPECT_EQ(entries(theirs), QStringList{"wembix-for-cy.wembix"});
    EXPECT_EQ(entries(elsewhere), QStringList{"file"});

    // Once its run ended, the other's folder goes at the next sweep; this run's stays.
    TemporaryFolders::sweep();
    EXPECT_FALSE(QFileInfo::exists(theirs));
    EXPECT_TRUE(QFileInfo::exists(mine));
    TemporaryFolders::remove(mine);
}

} // namespace
} // namespace vantrelle

// The data folder on its own: its lock and its one-time markers.

#include "FileFaults.h"
#include "LibraryFixture.h"

#include "app/Library/DataFolder.h"

#include <QProcess>

#include <sys/stat.h>

namespace vantrelle::test {
namespace {

class DataFolderTest : public LibraryFixture {};

TEST_F(DataFolderTest, ASecondUserOfALockedFolderIsShutAndWritesNoMarker) {
    DataFolder first(folder(), nullptr);
    ASSERT_TRUE(first.open());
    EXPECT_TRUE(first.locked());
    EXPECT_FALSE(first.shut());

    DataFolder second(folder(), nullptr);
    EXPECT_FALSE(second.open());
    EXPECT_TRUE(second.shut());
    EXPECT_FALSE(second.locked());
    EXPECT_EQ(second.inUseSentence(),
              QStringLiteral("Another running Vantrelle is using the data folder ") + folder() +
                  QStringLiteral(". Quit it first."));
    second.noteKeyNoticed();
    EXPECT_FALSE(first.keyNoticed());

    first.noteKeyNoticed();
    EXPECT_TRUE(second.keyNoticed());
    EXPECT_EQ(contentOf(QStringLiteral("key-noticed")), "");
}

TEST_F(DataFolderTest, TheWelcomeMarkerIsNotedOnce) {
    DataFolder data(folder(), nullptr);
    ASSERT_TRUE(data.open());
    EXPECT_TRUE(data.noteWelcome());
    EXPECT_FALSE(data.noteWelcome());
    EXPECT_EQ(contentOf(QStringLiteral("welcomed")), "");
}

// A lock file left by a process that ended does not keep the folder shut, whatever process
// number it names: here that of a running program (a child of this test), as a number that
// another identity's running Vantrelle has by now. The lock is taken, and the file made private.
TEST_F(DataFolderTest, ALockLeftBehindIsTakenWhateverProcessItNames) {
    QProcess other;
    other.start(QStringLiteral("cat"), {});
    ASSERT_TRUE(other.waitForStarted());
    ASSERT_TRUE(QDir().mkpath(folder()));
    // The holder's number, program and (none: this) host, as such a lock file records them.
    put(QStringLiteral("lock"), QByteArray::number(other.processId()) + "\ncat\n\n");
    ASSERT_TRUE(QFile::setPermissions(path(QStringLiteral("lock")),
                                      QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup |
                                          QFile::ReadOther));

    {
        DataFolder data(folder(), nullptr);
        EXPECT_TRUE(data.open());
        EXPECT_TRUE(data.locked());
        struct stat info {};
        ASSERT_EQ(::lstat(QFile::encodeName(path(QStringLiteral("lock"))).constData(), &info), 0);
        EXPECT_EQ(info.st_mode & 07777, 0600u);
        // Held now: a second taker is told so.
        bool held = false;
        EXPECT_FALSE(DataFolder::lockFolder(folder(), &held));
        EXPECT_TRUE(held);
    }
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("lock")))) << "removed when let go";
    other.closeWriteChannel();
    EXPECT_TRUE(other.waitForFinished());
}

// The lock file is made 0600 by the mode it is created with, never through the umask: the
// umask is the whole process's, and other threads may be making files at the same moment.
TEST_F(DataFolderTest, TakingTheLockLeavesTheUmaskAlone) {
    ASSERT_TRUE(QDir().mkpath(folder()));
    const int before = FileFaults::umaskCalls();
    bool held = true;
    const auto lock = DataFolder::lockFolder(folder(), &held);
    EXPECT_EQ(FileFaults::umaskCalls(), before);
    EXPECT_TRUE(lock);
    EXPECT_FALSE(held);
}

} // namespace
} // namespace vantrelle::test

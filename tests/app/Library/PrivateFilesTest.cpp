/*
 * Exercises PrivateFiles against a real file system: permissions, whole replacement, refusals and
 * error texts. The tests work in their fixture's temporary folder and judge the outcome mostly
 * from outside PrivateFiles, by the modes, bytes and names found on disk, with a thrown AppError
 * turned into a sentence to compare. Failures are provoked with a file-size limit, an injected
 * fchmod error and folder permissions. Umask, resource limits and signal handlers belong to the
 * whole process, so a test changes them briefly and puts them back, or works in a forked child.
 */
#include "app/Library/PrivateFiles.h"
#include "FileFaults.h"
#include "support/QtPrinters.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace vantrelle {
namespace {

// Uses lstat, so a link is judged itself and not its target. The mask 07777 keeps the setuid,
// setgid and sticky bits, so an unexpected one fails the comparison too.
mode_t modeOf(const QString& path) {
    struct stat info {};
    EXPECT_EQ(::lstat(QFile::encodeName(path).constData(), &info), 0) << path.toStdString();
    return info.st_mode & 07777;
}

QByteArray contentOf(const QString& path) {
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    return file.readAll();
}

// Hidden brings in temporary files with a leading dot, System brings in pipes and dangling links.
// QDir sorts by name by default, so callers can compare whole lists.
QStringList entriesOf(const QString& folder) {
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System |
                                  QDir::NoDotAndDotDot);
}

QString errorOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const AppError& error) {
        return error.sentence();
    }
    // A text of its own, so an action that wrongly succeeds can't match an expected message.
    return QStringLiteral("(no error)");
}

class PrivateFilesTest : public ::testing::Test {
  protected:
    QTemporaryDir dir;
    QString path(const char* name) const { return dir.filePath(QString::fromUtf8(name)); }
};

// Even an umask that would leave everything open gives a private file and private folders.
TEST_F(PrivateFilesTest, FoldersAndFilesArePrivateWhateverTheUmask) {
    // With nothing masked, the modes found below are exactly those that were asked for at
    // creation.
    mode_t old = ::umask(0);
    PrivateFiles::makeFolder(path("a/b/c"));
    PrivateFiles::write(path("a/b/c/file"), "one");
    ASSERT_TRUE(PrivateFiles::create(path("a/b/c/marker"), ""));
    ::umask(old);
    for (const char* folder : {"a", "a/b", "a/b/c"}) EXPECT_EQ(modeOf(path(folder)), 0700u);
    EXPECT_EQ(modeOf(path("a/b/c/file")), 0600u);
    EXPECT_EQ(modeOf(path("a/b/c/marker")), 0600u);

    // A file that was wider before is private after the next write; a folder that existed is
    // left as it was.
    QFile::setPermissions(path("a/b/c/file"), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                  QFileDevice::ReadOther);
    ::chmod(QFile::encodeName(path("a")).constData(), 0755);
    PrivateFiles::makeFolder(path("a/b/d"));
    PrivateFiles::write(path("a/b/c/file"), "two");
    EXPECT_EQ(modeOf(path("a/b/c/file")), 0600u);
    EXPECT_EQ(modeOf(path("a")), 0755u);
    EXPECT_EQ(modeOf(path("a/b/d")), 0700u);
    EXPECT_EQ(contentOf(path("a/b/c/file")), "two");
    // Also shows that replacing the file left no temporary file beside it.
    EXPECT_EQ(entriesOf(path("a/b/c")), QStringList({"file", "marker"}));
}

// A process that dies while writing (here: killed by the file-size limit before the rename)
// leaves the old file whole, and the half-written temporary file was private all along.
TEST_F(PrivateFilesTest, WriteInterruptedBeforeRenameLeavesOldFileWhole) {
    const QString file = path("order");
    PrivateFiles::write(file, "old\n");
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The limit lowers the child alone. The signal SIGXFSZ keeps its default action there,
        // which ends the process in the middle of the write.
        rlimit limit{4096, 4096};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        PrivateFiles::write(file, QByteArray(100000, 'x'));
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // A child that got through the write would exit with 0 and fail here, so the checks below run
    // only after a real interruption.
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ);

    EXPECT_EQ(contentOf(file), "old\n");
    QStringList left = entriesOf(dir.path());
    ASSERT_EQ(left.size(), 2);
    left.removeAll("order");
    ASSERT_TRUE(left.first().startsWith(".order.")) << left.first().toStdString();
    EXPECT_EQ(modeOf(path(left.first().toUtf8().constData())), 0600u);
    // The kernel takes the bytes up to the limit, 4096 of the 100000, and raises the signal on the
    // next attempt.
    EXPECT_EQ(QFileInfo(path(left.first().toUtf8().constData())).size(), 4096);
}

// A write that fails like a full disk reports the system's message, keeps the old file and
// leaves nothing behind. Both ways of writing share this path.
TEST_F(PrivateFilesTest, FailedWriteReportsTheSystemsMessageAndKeepsTheOldFile) {
    const QString file = path("key");
    PrivateFiles::write(file, "old\n");
    rlimit saved{};
    ::getrlimit(RLIMIT_FSIZE, &saved);
    // With the signal ignored, a write past the limit fails with EFBIG instead of killing the
    // test.
    auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    // The hard limit stays as it was, since an unprivileged process could not raise it again
    // afterwards.
    rlimit small{4096, saved.rlim_max};
    ::setrlimit(RLIMIT_FSIZE, &small);
    // Both outcomes are kept in strings and compared after the limit is lifted, because it also
    // applies to other files this process writes.
    QString replaced = errorOf([&] { PrivateFiles::write(file, QByteArray(10000, 'x')); });
    QString created = errorOf([&] { PrivateFiles::create(path("new"), QByteArray(10000, 'x')); });
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_EQ(replaced, "File too large");
    EXPECT_EQ(created, "File too large");
    EXPECT_EQ(contentOf(file), "old\n");
    EXPECT_EQ(entriesOf(dir.path()), QStringList({"key"}));
}

// Setting the temporary file's mode fails: it is closed and removed, as every other failure.
TEST_F(PrivateFilesTest, AFailedModeChangeLeavesNoFileAndNoDescriptor) {
    // Listing the folder opens a descriptor itself; it is counted before and after alike, so the
    // comparison holds.
    const auto openDescriptors = [] { return entriesOf(QStringLiteral("/proc/self/fd")).size(); };
    const qsizetype before = openDescriptors();
    QString replaced, created;
    {
        test::FileFaults faults(dir.path());
        faults.failFchmod = EPERM;
        replaced = errorOf([&] { PrivateFiles::write(path("order"), "x"); });
        created = errorOf([&] { PrivateFiles::create(path("welcomed"), ""); });
    }
    EXPECT_EQ(replaced, systemError(EPERM).sentence());
    EXPECT_EQ(created, systemError(EPERM).sentence());
    EXPECT_EQ(entriesOf(dir.path()), QStringList());
    EXPECT_EQ(openDescriptors(), before);
}

// A symbolic link is read through only when the caller allows it.
TEST_F(PrivateFilesTest, OwnFilesAreNeverReadThroughALink) {
    PrivateFiles::write(path("target"), "secret");
    ASSERT_EQ(::symlink(QFile::encodeName(path("target")).constData(),
                        QFile::encodeName(path("link")).constData()),
              0);
    EXPECT_EQ(PrivateFiles::read(path("link"), 100), QByteArray("secret"));
    EXPECT_EQ(errorOf([&] { PrivateFiles::read(path("link"), 100, PrivateFiles::Links::refuse); }),
              systemError(ELOOP).sentence());
    // Refusing links must not get in the way of a plain file.
    EXPECT_EQ(PrivateFiles::read(path("target"), 100, PrivateFiles::Links::refuse),
              QByteArray("secret"));
}

// A name already taken is reported by returning false, not by an exception.
TEST_F(PrivateFilesTest, CreateNeverReplaces) {
    ASSERT_TRUE(PrivateFiles::create(path("welcomed"), "first"));
    EXPECT_FALSE(PrivateFiles::create(path("welcomed"), "second"));
    EXPECT_EQ(contentOf(path("welcomed")), "first");
    // Whatever stands there counts, a folder or a dangling link too.
    PrivateFiles::makeFolder(path("folder"));
    EXPECT_FALSE(PrivateFiles::create(path("folder"), "x"));
    // A test that followed the link would find nothing there and take the name for free.
    ASSERT_EQ(::symlink("nowhere", QFile::encodeName(path("link")).constData()), 0);
    EXPECT_FALSE(PrivateFiles::create(path("link"), "x"));
    EXPECT_EQ(entriesOf(dir.path()), QStringList({"folder", "link", "welcomed"}));
}

TEST_F(PrivateFilesTest, ReadIsBoundedAndTakesOnlyRegularFiles) {
    PrivateFiles::write(path("small"), "12345");
    PrivateFiles::write(path("empty"), "");
    PrivateFiles::makeFolder(path("folder"));
    // Opening a pipe for reading normally waits for a writer. There is none here, so a blocking
    // open would hang the test.
    ASSERT_EQ(::mkfifo(QFile::encodeName(path("pipe")).constData(), 0600), 0);

    // A missing file gives nullopt, while an empty one gives empty data, so callers can tell them
    // apart.
    EXPECT_EQ(PrivateFiles::read(path("missing"), 10), std::nullopt);
    EXPECT_EQ(PrivateFiles::read(path("small"), 5), QByteArray("12345"));
    EXPECT_EQ(PrivateFiles::read(path("empty"), 5), QByteArray(""));
    struct Case {
        const char* name;
        qint64 limit;
        const char* error;
    };
    // The limit is inclusive: five bytes pass with 5 above and fail with 4 here, rather than being
    // cut short.
    const Case cases[] = {
        {"small", 4, "File too large"},
        {"folder", 10, "Is a directory"},
        {"pipe", 10, "Not a regular file"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(errorOf([&] { PrivateFiles::read(path(c.name), c.limit); }), c.error) << c.name;
}

TEST_F(PrivateFilesTest, ErrorsAreTheSystemsOwnMessages) {
    PrivateFiles::write(path("file"), "x");
    EXPECT_EQ(errorOf([&] { PrivateFiles::makeFolder(path("file/sub")); }), "Not a directory");
    // An existing name is accepted by makeFolder only if it is a folder.
    EXPECT_EQ(errorOf([&] { PrivateFiles::makeFolder(path("file")); }), "Not a directory");
    // Unlike makeFolder, write does not create missing parents.
    EXPECT_EQ(errorOf([&] { PrivateFiles::write(path("none/file"), "x"); }),
              "No such file or directory");
    ::chmod(QFile::encodeName(dir.path()).constData(), 0500);
    // Root may write anyway; the message is only checked where the system refuses.
    if (::geteuid() != 0) {
        // The file's own mode would still allow writing; the refusal comes from the folder, where
        // mode 0500 forbids new names.
        EXPECT_EQ(errorOf([&] { PrivateFiles::write(path("file"), "y"); }), "Permission denied");
    }
    ::chmod(QFile::encodeName(dir.path()).constData(), 0700);
}

TEST_F(PrivateFilesTest, RemoveTakesAMissingFile) {
    PrivateFiles::write(path("file"), "x");
    PrivateFiles::remove(path("file"));
    // The second call finds nothing, and an exception from it would fail the test.
    PrivateFiles::remove(path("file"));
    EXPECT_TRUE(entriesOf(dir.path()).isEmpty());
}

} // namespace
} // namespace vantrelle

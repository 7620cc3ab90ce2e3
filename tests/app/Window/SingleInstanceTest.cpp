#include "app/Window/SingleInstance.h"
#include "support/RuntimeFolder.h"

#include "app/Library/Library.h"

#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <thread>

namespace vantrelle {
namespace {

// The runtime folder of the sockets is the test's own.
struct Runtime {
    const QByteArray kept = qgetenv("XDG_RUNTIME_DIR");
    test::RuntimeFolder dir;
    Runtime() { qputenv("XDG_RUNTIME_DIR", QFile::encodeName(dir.path())); }
    ~Runtime() { qputenv("XDG_RUNTIME_DIR", kept); }
};

TEST(SingleInstance, ALaterLaunchHandsItsFilesToTheFirst) {
    Runtime runtime;
    QTemporaryDir folder;
    SingleInstance first(folder.path());
    ASSERT_TRUE(first.claim());
    SingleInstance second(folder.path());
    EXPECT_FALSE(second.claim());

    QSignalSpy arrived(&first, &SingleInstance::filesArrived);
    const QStringList paths{"/tmp/one.wembix", "/tmp/with\nline break.wembix", "/tmp/ü.zip"};
    bool handed = false;
    // The hand-over blocks; the first instance answers from this thread's event loop.
    std::thread launch([&] { handed = SingleInstance::handOver(folder.path(), paths); });
    EXPECT_TRUE(QTest::qWaitFor([&] { return !arrived.isEmpty(); }, 10000));
    launch.join();
    EXPECT_TRUE(handed);
    ASSERT_EQ(arrived.size(), 1);
    EXPECT_EQ(arrived[0][0].toStringList(), paths);
}

TEST(SingleInstance, NobodyAnsweringIsAFailedHandOver) {
    Runtime runtime;
    QTemporaryDir folder;
    EXPECT_FALSE(SingleInstance::handOver(folder.path(), {"/tmp/a.wembix"}, 200));
}

// A socket left by a process that is gone does not keep the next one from listening.
TEST(SingleInstance, AStaleSocketIsReplaced) {
    Runtime runtime;
    QTemporaryDir folder;
    QFile stale(SingleInstance::socketName(folder.path()));
    ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    stale.close();
    SingleInstance first(folder.path());
    EXPECT_TRUE(first.claim());
}

// Hands a path over from a thread of its own while this thread's event loop lets `to` answer.
bool handsOverTo(SingleInstance& to, const QString& folder) {
    QSignalSpy arrived(&to, &SingleInstance::filesArrived);
    bool handed = false;
    std::thread launch([&] { handed = SingleInstance::handOver(folder, {"/tmp/a.wembix"}, 5000); });
    (void)QTest::qWaitFor([&] { return !arrived.isEmpty(); }, 5000);
    launch.join();
    return handed && arrived.size() == 1;
}

// Where no lock file can be made (here: the folder is not there at all, as a read-only one
// refuses it), the socket alone keeps a second instance out, and no claim takes the socket of
// an instance that listens on it, with the lock or without.
TEST(SingleInstance, WithoutALockFileTheSocketAloneDecides) {
    Runtime runtime;
    QTemporaryDir home;
    const QString folder = home.filePath("app");
    SingleInstance first(folder);
    ASSERT_TRUE(first.claim());
    EXPECT_FALSE(QFileInfo::exists(Library::lockFile(folder)));

    SingleInstance second(folder);
    EXPECT_FALSE(second.claim());
    // Now a lock file can be made, but the first still answers.
    ASSERT_TRUE(QDir().mkpath(folder));
    SingleInstance third(folder);
    EXPECT_FALSE(third.claim());
    EXPECT_FALSE(QFileInfo::exists(Library::lockFile(folder))) << "the lock is let go again";
    EXPECT_TRUE(handsOverTo(first, folder));
}

// The real executable, launched a second time with files, hands them over and exits.
TEST(SingleInstance, TheApplicationHandsOverAndExits) {
    Runtime runtime;
    QTemporaryDir home;
    const QString folder = home.filePath("app");
    ASSERT_TRUE(QDir().mkpath(folder));
    SingleInstance first(folder);
    ASSERT_TRUE(first.claim());
    QSignalSpy arrived(&first, &SingleInstance::filesArrived);

    QProcess launch;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("VANTRELLE_HOME", home.path());
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    launch.setProcessEnvironment(environment);
    launch.setWorkingDirectory(home.path());
    launch.start(VANTRELLE_EXECUTABLE, {"a.wembix", "/elsewhere/b.zip"});
    ASSERT_TRUE(QTest::qWaitFor([&] { return !arrived.isEmpty(); }, 20000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return launch.state() == QProcess::NotRunning; }, 20000));
    EXPECT_EQ(launch.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(launch.exitCode(), 0) << launch.readAllStandardError().toStdString();
    EXPECT_EQ(arrived[0][0].toStringList(),
              (QStringList{home.filePath("a.wembix"), "/elsewhere/b.zip"}));
}

} // namespace
} // namespace vantrelle

#include "app/Window/SingleInstance.h"
#include "support/RuntimeFolder.h"

#include "app/Library/AppError.h"
#include "app/Library/Library.h"

#include <QLocalSocket>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <fcntl.h>
#include <functional>
#include <linux/securebits.h>
#include <optional>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace vantrelle {
namespace {

// The runtime folder of the sockets is the test's own.
struct Runtime {
    const QByteArray kept = qgetenv("XDG_RUNTIME_DIR");
    test::RuntimeFolder dir;
    Runtime() { qputenv("XDG_RUNTIME_DIR", QFile::encodeName(dir.path())); }
    ~Runtime() { qputenv("XDG_RUNTIME_DIR", kept); }
};

// An environment variable set, or unset, for the life of the object.
class Variable {
  public:
    Variable(const char* name, const std::optional<QString>& value)
        : name_(name),
          kept_(qEnvironmentVariableIsSet(name) ? std::optional<QByteArray>(qgetenv(name))
                                                : std::nullopt) {
        if (value)
            qputenv(name, QFile::encodeName(*value));
        else
            qunsetenv(name);
    }
    ~Variable() {
        if (kept_)
            qputenv(name_, *kept_);
        else
            qunsetenv(name_);
    }
    Variable(const Variable&) = delete;
    Variable& operator=(const Variable&) = delete;

  private:
    const char* name_;
    std::optional<QByteArray> kept_;
};

QByteArray pathOf(const QString& path) {
    return QFile::encodeName(path);
}

// A local socket's address at `path`.
sockaddr_un addressOf(const QString& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray bytes = pathOf(path);
    EXPECT_LT(std::size_t(bytes.size()), sizeof address.sun_path);
    std::copy(bytes.begin(), bytes.end(), address.sun_path);
    return address;
}

// Runs `action` on a thread of its own whose effective user is another one ("nobody"), so that
// the kernel notes that user for what the action connects or listens on; the thread keeps
// root's other powers, so as to reach the test's private folders. Only that thread changes
// user (the raw system call, not the C library's, which would change every thread), and the
// change ends with it. False, with nothing run, where this process cannot do that: it does
// not run as root.
bool asAnotherUser(const std::function<void()>& action) {
    if (::geteuid() != 0) return false;
    bool ran = false;
    std::thread([&] {
        if (::prctl(PR_SET_SECUREBITS, SECBIT_NO_SETUID_FIXUP) != 0) return;
        constexpr long nobody = 65534, unchanged = -1;
        if (::syscall(SYS_setresuid, unchanged, nobody, unchanged) != 0) return;
        action();
        ran = true;
    }).join();
    return ran;
}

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

// The sockets live in the runtime folder when it is the user's alone, or else in a folder of
// the user's own in the temporary folder, made 0700; a runtime folder that is not (named
// relative, another user's as after `su`, open to others, a link) is passed over, not refused.
// A folder in the temporary one that is not the user's alone is refused before anything is
// made in it or listens there: whoever can write in it could listen under our name first and
// be handed the paths of opened files.
TEST(SingleInstance, TheSocketsFolderIsTheUsersAlone) {
    using Make = std::function<bool(const QByteArray& path)>;
    const Make nothing = [](const QByteArray&) { return true; };
    const auto folderWith = [](mode_t mode) -> Make {
        return [mode](const QByteArray& path) {
            return ::mkdir(path.constData(), 0700) == 0 && ::chmod(path.constData(), mode) == 0;
        };
    };
    const Make link = [](const QByteArray& path) {
        const QByteArray target = path + "-target";
        return ::mkdir(target.constData(), 0700) == 0 &&
               ::symlink(target.constData(), path.constData()) == 0;
    };
    const Make file = [](const QByteArray& path) {
        const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        return fd >= 0 && ::close(fd) == 0;
    };
    const Make anotherUsers = [](const QByteArray& path) {
        return ::mkdir(path.constData(), 0700) == 0 && ::chown(path.constData(), 65534, 65534) == 0;
    };
    enum class Runtime { unset, relative, named };
    enum class Ends { inRuntime, inTemporary, refused };
    struct Case {
        const char* name;
        Runtime runtime;
        // Make what stands at the runtime folder's path and at the temporary one's; false
        // when they could not.
        Make atRuntime;
        Make atTemporary;
        Ends ends;
        bool onlyAsRoot = false;
    };
    const Case cases[] = {
        {"no runtime folder: made", Runtime::unset, nothing, nothing, Ends::inTemporary},
        {"no runtime folder, the user's, 0700", Runtime::unset, nothing, folderWith(0700),
         Ends::inTemporary},
        {"no runtime folder, open to others", Runtime::unset, nothing, folderWith(0755),
         Ends::refused},
        {"no runtime folder, open to the group", Runtime::unset, nothing, folderWith(0770),
         Ends::refused},
        {"no runtime folder, a link to a folder of the user's", Runtime::unset, nothing, link,
         Ends::refused},
        {"no runtime folder, a file", Runtime::unset, nothing, file, Ends::refused},
        {"no runtime folder, another user's", Runtime::unset, nothing, anotherUsers, Ends::refused,
         true},
        {"the user's runtime folder", Runtime::named, folderWith(0700), nothing, Ends::inRuntime},
        {"a relative runtime folder", Runtime::relative, nothing, nothing, Ends::inTemporary},
        {"a runtime folder that is not there", Runtime::named, nothing, nothing, Ends::inTemporary},
        {"a runtime folder open to others", Runtime::named, folderWith(0711), nothing,
         Ends::inTemporary},
        {"a runtime folder that is a link", Runtime::named, link, nothing, Ends::inTemporary},
        {"another user's runtime folder", Runtime::named, anotherUsers, nothing, Ends::inTemporary,
         true},
        {"another user's runtime folder, and open to others in the temporary one", Runtime::named,
         anotherUsers, folderWith(0777), Ends::refused, true},
        {"a runtime folder open to others, and a link in the temporary one", Runtime::named,
         folderWith(0755), link, Ends::refused},
    };
    // One case's failure leaves the others to run.
    const auto run = [&](const Case& c) {
        // A socket's path must fit in 108 bytes: the folders are made in the machine's
        // temporary folder rather than in the test's, which may lie deep in the build folder.
        QTemporaryDir temporary(QStringLiteral("/tmp/vantrelle-test-XXXXXX"));
        const QString named = temporary.filePath(QStringLiteral("run"));
        const QString fallback =
            temporary.filePath(QStringLiteral("vantrelle-%1").arg(::geteuid()));
        const Variable tmpdir("TMPDIR", temporary.path());
        const Variable runtime("XDG_RUNTIME_DIR", c.runtime == Runtime::unset ? std::nullopt
                                                  : c.runtime == Runtime::relative
                                                      ? std::optional<QString>("run")
                                                      : std::optional(named));
        ASSERT_TRUE(c.atRuntime(pathOf(named)));
        ASSERT_TRUE(c.atTemporary(pathOf(fallback)));
        const QString sockets = c.ends == Ends::inRuntime ? named : fallback;
        EXPECT_EQ(SingleInstance::socketFolder(), sockets);
        const QString data = temporary.filePath(QStringLiteral("data"));
        ASSERT_TRUE(QDir().mkpath(data));
        const QString name = SingleInstance::socketName(data);

        SingleInstance first(data);
        if (c.ends == Ends::refused) {
            EXPECT_THROW(first.claim(), AppError);
            EXPECT_FALSE(QFileInfo::exists(Library::lockFile(data)));
            QLocalSocket probe;
            probe.connectToServer(name);
            EXPECT_FALSE(probe.waitForConnected(0)) << "nobody listens";
            return;
        }
        bool claimed = false;
        EXPECT_NO_THROW(claimed = first.claim());
        ASSERT_TRUE(claimed);
        struct stat info {};
        ASSERT_EQ(::lstat(pathOf(sockets).constData(), &info), 0);
        EXPECT_TRUE(S_ISDIR(info.st_mode));
        EXPECT_EQ(info.st_mode & 07777, 0700u);
        EXPECT_EQ(info.st_uid, ::geteuid());
        EXPECT_TRUE(handsOverTo(first, data));
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.onlyAsRoot || ::geteuid() == 0) run(c);
    }
}

// Without a runtime folder, a temporary folder that names nothing, or a relative one, never
// gives a socket path relative to the current folder: the sockets' folder is then in /tmp.
TEST(SingleInstance, TheSocketIsNeverRelative) {
    const QString expected = QStringLiteral("/tmp/vantrelle-%1/").arg(::geteuid());
    struct Case {
        std::optional<QString> tmpdir;
        std::optional<QString> runtime;
    };
    const Case cases[] = {
        {std::nullopt, std::nullopt},
        {QString(), QString()},
        {QStringLiteral("relative"), QStringLiteral("run")},
        {QStringLiteral("/no/such/folder"), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tmpdir.value_or(QStringLiteral("(unset)")).toStdString());
        const Variable tmpdir("TMPDIR", c.tmpdir);
        const Variable runtime("XDG_RUNTIME_DIR", c.runtime);
        EXPECT_TRUE(SingleInstance::socketName(QStringLiteral("/data")).startsWith(expected))
            << SingleInstance::socketName(QStringLiteral("/data")).toStdString();
    }
}

// A process of another user listening under our socket's name is never handed a path.
TEST(SingleInstance, NoPathGoesToAListenerOfAnotherUser) {
    Runtime runtime;
    QTemporaryDir folder;
    const QString name = SingleInstance::socketName(folder.path());
    const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(listener, 0);
    const sockaddr_un address = addressOf(name);
    ASSERT_EQ(::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    bool listening = false;
    if (!asAnotherUser([&] { listening = ::listen(listener, 4) == 0; })) {
        ::close(listener);
        GTEST_SKIP() << "only root can listen as another user";
    }
    ASSERT_TRUE(listening);

    EXPECT_FALSE(SingleInstance::handOver(folder.path(), {"/home/someone/private.wembix"}, 5000));
    // The hand-over connected, and closed its end without a byte.
    const int accepted = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    ASSERT_GE(accepted, 0);
    char byte = 0;
    EXPECT_EQ(::recv(accepted, &byte, 1, 0), 0);
    ::close(accepted);
    ::close(listener);
}

// A process of another user that connects to the running instance hands it no path: the
// instance closes the connection unread and unanswered.
TEST(SingleInstance, NoPathIsTakenFromAProcessOfAnotherUser) {
    Runtime runtime;
    QTemporaryDir folder;
    SingleInstance first(folder.path());
    ASSERT_TRUE(first.claim());
    QSignalSpy arrived(&first, &SingleInstance::filesArrived);
    const sockaddr_un address = addressOf(SingleInstance::socketName(folder.path()));
    const int client = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    ASSERT_GE(client, 0);
    bool connected = false;
    if (!asAnotherUser([&] {
            connected =
                ::connect(client, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
        })) {
        ::close(client);
        GTEST_SKIP() << "only root can connect as another user";
    }
    ASSERT_TRUE(connected);
    // A whole hand-over of one path.
    const QByteArray message = QByteArray("/tmp/planted.wembix") + '\0' + '\0';
    ASSERT_EQ(::send(client, message.constData(), std::size_t(message.size()), MSG_NOSIGNAL),
              message.size());

    ssize_t answer = -1;
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            char byte = 0;
            answer = ::recv(client, &byte, 1, 0);
            return answer >= 0 || errno != EAGAIN;
        },
        10000));
    EXPECT_NE(answer, 1) << "answered as one who took the paths";
    QCoreApplication::processEvents();
    EXPECT_TRUE(arrived.isEmpty());
    ::close(client);
}

// Another launch claims only for the moment its claim takes; one that never lets go (stuck, or
// stopped) keeps this launch waiting no longer than the bound, which then says so.
TEST(SingleInstance, TheWaitForAnotherClaimingLaunchIsBounded) {
    Runtime runtime;
    QTemporaryDir folder;
    const int stuck = ::open(pathOf(SingleInstance::socketName(folder.path()) + ".claim"),
                             O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(stuck, 0);
    ASSERT_EQ(::flock(stuck, LOCK_EX), 0);

    SingleInstance launch(folder.path());
    std::atomic<bool> done = false;
    std::optional<QString> refusal;
    std::thread claiming([&] {
        try {
            launch.claim(100);
        } catch (const AppError& error) {
            refusal = error.sentence();
        }
        done = true;
    });
    const bool bounded = QTest::qWaitFor([&] { return done.load(); }, 10000);
    // Lets a wait without a bound end too, so that the test ends either way.
    ::close(stuck);
    claiming.join();
    EXPECT_TRUE(bounded);
    EXPECT_EQ(refusal, QStringLiteral("Another launch of Vantrelle for the data folder %1 is still "
                                      "starting and does not finish.")
                           .arg(folder.path()));
    SingleInstance later(folder.path());
    EXPECT_TRUE(later.claim());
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

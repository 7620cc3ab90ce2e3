#include "app/Window/SingleInstance.h"
#include "support/RuntimeFolder.h"
#include "support/SilentInstance.h"

#include "app/Library/AppError.h"
#include "app/Library/DataFolder.h"
#include "app/Library/Library.h"
#include "app/Library/TemporaryFolders.h"

#include <QElapsedTimer>
#include <QLocalServer>
#include <QLocalSocket>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <linux/securebits.h>
#include <optional>
#include <sched.h>
#include <sys/file.h>
#include <sys/mount.h>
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

// Mounts seen by the calling thread alone (and threads it starts meanwhile): it gets a mount
// namespace of its own, and goes back to the one it had, and to its current folder, when the
// object ends. Only root can; `ready()` says whether it worked.
class ThreadMounts {
  public:
    ThreadMounts()
        : kept_(::open("/proc/thread-self/ns/mnt", O_RDONLY | O_CLOEXEC)),
          current_(::open(".", O_PATH | O_DIRECTORY | O_CLOEXEC)),
          ready_(kept_ >= 0 && current_ >= 0 && ::unshare(CLONE_NEWNS) == 0 &&
                 ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0) {}
    ~ThreadMounts() {
        // Going back moves the thread to the namespace's root folder.
        if (ready_) {
            EXPECT_EQ(::setns(kept_, CLONE_NEWNS), 0);
            EXPECT_EQ(::fchdir(current_), 0);
        }
        if (kept_ >= 0) ::close(kept_);
        if (current_ >= 0) ::close(current_);
    }
    ThreadMounts(const ThreadMounts&) = delete;
    ThreadMounts& operator=(const ThreadMounts&) = delete;

    bool ready() const { return ready_; }
    // An empty folder over /proc, as on a system where it is not mounted.
    bool hideProc() {
        return ready_ && ::mount("none", "/proc", "tmpfs", MS_NOSUID | MS_NODEV, "size=16k") == 0;
    }
    // `folder` in the place of `place`.
    bool bind(const QString& folder, const QString& place) {
        return ready_ && ::mount(pathOf(folder).constData(), pathOf(place).constData(), nullptr,
                                 MS_BIND, nullptr) == 0;
    }

  private:
    int kept_;
    int current_;
    bool ready_;
};

// Rows of a table that could not run, said once the others have.
class Skipped {
  public:
    void add(const std::string& row, const std::string& why) {
        rows_ += (rows_.empty() ? "" : "; ") + row + " (" + why + ")";
    }
    bool any() const { return !rows_.empty(); }
    const std::string& rows() const { return rows_; }

  private:
    std::string rows_;
};

// What a launch with files says when it could not reach the running instance of `data`.
QString unreachedWith(const QString& data, const QString& tried) {
    return QStringLiteral("Vantrelle is already running for the data folder ") + data +
           QStringLiteral(", but this launch could not reach it: ") + tried +
           QStringLiteral(". Open the files from its window with Receive a Disk…, or quit it and "
                          "open them again.");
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
    std::optional<QString> unreached = QStringLiteral("not tried");
    // The hand-over blocks; the first instance answers from this thread's event loop.
    std::thread launch([&] { unreached = SingleInstance::handOver(folder.path(), paths); });
    EXPECT_TRUE(QTest::qWaitFor([&] { return !arrived.isEmpty(); }, 10000));
    launch.join();
    EXPECT_EQ(unreached, std::nullopt);
    ASSERT_EQ(arrived.size(), 1);
    EXPECT_EQ(arrived[0][0].toStringList(), paths);
}

// A hand-over that cannot happen says what it tried: where the running one notes it listens and
// where one of this launch's session would, and what it found there.
TEST(SingleInstance, AFailedHandOverSaysWhatItTried) {
    Runtime runtime;
    QTemporaryDir home;
    const QString data = home.filePath("app");
    ASSERT_TRUE(QDir().mkpath(data));
    const QString session = *SingleInstance::sessionSocket(data);
    const QString open = home.filePath("open");
    ASSERT_TRUE(QDir().mkpath(open));
    ASSERT_TRUE(QFile::setPermissions(open, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                                QFile::ReadOther | QFile::ExeOther));
    const QString gone = home.filePath("gone/vantrelle-socket");
    struct Case {
        const char* name;
        std::optional<QString> noted;
        bool withRuntime;
        QString tried;
    };
    const Case cases[] = {
        {"nothing noted", std::nullopt, true,
         "it notes no place where it listens, and nothing listens at " + session},
        {"nothing noted, no runtime folder", std::nullopt, false,
         "it notes no place where it listens, and this session has no runtime folder of its own "
         "to look in"},
        {"noted in a folder that is gone", gone, false, "nothing listens at " + gone},
        {"noted in a folder open to others", open + "/vantrelle-socket", true,
         open +
             "/vantrelle-socket was not tried: its folder is not one that belongs to you and "
             "that only you can open, and nothing listens at " +
             session},
        {"noted as a relative path", QStringLiteral("run/vantrelle-socket"), true,
         "it notes no place where it listens, and nothing listens at " + session},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(QDir(data).filePath("instance"));
        if (c.noted) DataFolder::noteListening(data, *c.noted);
        const std::optional<Variable> noRuntime =
            c.withRuntime ? std::nullopt
                          : std::make_optional<Variable>("XDG_RUNTIME_DIR", std::nullopt);
        EXPECT_EQ(SingleInstance::handOver(data, {"/tmp/a.wembix"}, 200),
                  unreachedWith(data, c.tried));
    }

    // A process of this user that answers as the data folder's instance and then drops the
    // connection: the one case where the running one does not answer. Without files to hand
    // over, the sentence says what helps then.
    const test::SilentInstance dropping(data, session);
    ASSERT_TRUE(dropping.listening());
    std::optional<QString> unreached;
    std::thread launch([&] { unreached = SingleInstance::handOver(data, {}, 10000); });
    EXPECT_TRUE(QTest::qWaitFor([&] { return unreached.has_value(); }, 10000));
    launch.join();
    EXPECT_EQ(unreached, "Vantrelle is already running for the data folder " + data +
                             ", but this launch could not reach it: it took the connection at " +
                             session +
                             " but did not answer. Use its window, or quit it and start Vantrelle "
                             "again.");
}

// A socket left by a process that is gone does not keep the next one from listening.
TEST(SingleInstance, AStaleSocketIsReplaced) {
    Runtime runtime;
    QTemporaryDir folder;
    QFile stale(*SingleInstance::sessionSocket(folder.path()));
    ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    stale.close();
    SingleInstance first(folder.path());
    EXPECT_TRUE(first.claim());
}

// Hands a path over from a thread of its own while this thread's event loop lets `to` answer.
bool handsOverTo(SingleInstance& to, const QString& folder, int timeoutMs = 5000) {
    QSignalSpy arrived(&to, &SingleInstance::filesArrived);
    std::optional<QString> unreached = QStringLiteral("not tried");
    std::thread launch(
        [&] { unreached = SingleInstance::handOver(folder, {"/tmp/a.wembix"}, timeoutMs); });
    (void)QTest::qWaitFor([&] { return !arrived.isEmpty(); }, timeoutMs);
    launch.join();
    EXPECT_EQ(unreached, std::nullopt);
    return !unreached && arrived.size() == 1;
}

// What a hand-over that does not happen says, run on a thread of its own while this thread's
// event loop lets whatever listens answer.
std::optional<QString> handOverFailing(const QString& folder, int timeoutMs) {
    std::optional<QString> unreached;
    std::atomic<bool> done = false;
    std::thread launch([&] {
        unreached = SingleInstance::handOver(folder, {"/tmp/a.wembix"}, timeoutMs);
        done = true;
    });
    EXPECT_TRUE(QTest::qWaitFor([&] { return done.load(); }, timeoutMs + 10000));
    launch.join();
    return unreached;
}

// The kernel names no open file for the life of the object, as where /proc is not mounted.
class NoOpenFilesNamed {
  public:
    NoOpenFilesNamed() { SingleInstance::nameOpenFilesIn(empty_.path()); }
    ~NoOpenFilesNamed() { SingleInstance::nameOpenFilesIn(QStringLiteral("/proc/self/fd")); }
    NoOpenFilesNamed(const NoOpenFilesNamed&) = delete;
    NoOpenFilesNamed& operator=(const NoOpenFilesNamed&) = delete;

  private:
    QTemporaryDir empty_;
};

// Where /proc is not mounted the kernel gives no name for an open folder: a launch starts and a
// later one hands over all the same, by the socket's path where nobody else can move its folder
// (the runtime folder), and by its path checked once the socket is made where others could
// (a temporary folder others may write without the sticky bit). A socket whose path is too
// long for that says why it cannot start.
TEST(SingleInstance, WithoutProcALaunchStartsAndALaterOneHandsOver) {
    const auto startsAndHandsOver = [](const QString& data) {
        SingleInstance first(data);
        bool claimed = false;
        EXPECT_NO_THROW(claimed = first.claim());
        ASSERT_TRUE(claimed);
        SingleInstance second(data);
        EXPECT_FALSE(second.claim());
        EXPECT_TRUE(handsOverTo(first, data));
    };
    QTemporaryDir home;
    const QString data = home.filePath("app");
    ASSERT_TRUE(QDir().mkpath(data));
    {
        SCOPED_TRACE("no names for open files, the runtime folder");
        const NoOpenFilesNamed unnamed;
        Runtime runtime;
        startsAndHandsOver(data);
    }
    {
        SCOPED_TRACE("no names for open files, a temporary folder open to others, too long");
        const NoOpenFilesNamed unnamed;
        // Too long for any socket's address.
        const QString open = home.filePath("open" + QString(sizeof sockaddr_un::sun_path, u'-'));
        ASSERT_EQ(::mkdir(pathOf(open).constData(), 0700), 0);
        ASSERT_EQ(::chmod(pathOf(open).constData(), 0777), 0);
        const Variable tmpdir("TMPDIR", open);
        const Variable runtime("XDG_RUNTIME_DIR", std::nullopt);
        SingleInstance first(data);
        std::optional<QString> refusal;
        try {
            first.claim();
        } catch (const AppError& error) {
            refusal = error.sentence();
        }
        ASSERT_TRUE(refusal);
        EXPECT_TRUE(refusal->startsWith("Vantrelle cannot listen for later launches in the "
                                        "folder " +
                                        open + "/Vantrelle-"))
            << refusal->toStdString();
        EXPECT_TRUE(refusal->endsWith(": the path of its socket there is longer than a socket's "
                                      "path may be, and without /proc mounted the folder has no "
                                      "shorter name."))
            << refusal->toStdString();
        EXPECT_TRUE(QDir(open).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System |
                                       QDir::NoDotAndDotDot))
            << "the folder made for the socket is removed";
    }
    // Where /proc itself is gone from this thread's view (and from the launch's thread, made
    // from it).
    Skipped skipped;
    {
        SCOPED_TRACE("no /proc, the runtime folder");
        Runtime runtime;
        ThreadMounts mounts;
        if (mounts.hideProc()) {
            ASSERT_FALSE(QFileInfo::exists("/proc/self/fd"));
            startsAndHandsOver(data);
        } else {
            skipped.add("the runtime folder", "only root can hide /proc");
        }
    }
    {
        SCOPED_TRACE("no /proc, a temporary folder open to others");
        // A short /tmp of the test's own, so that the socket's path fits.
        QTemporaryDir own;
        const Variable runtime("XDG_RUNTIME_DIR", std::nullopt);
        const Variable tmpdir("TMPDIR", QStringLiteral("/tmp/open"));
        ThreadMounts mounts;
        if (mounts.bind(own.path(), "/tmp") && mounts.hideProc()) {
            ASSERT_EQ(::mkdir("/tmp/open", 0700), 0);
            ASSERT_EQ(::chmod("/tmp/open", 0777), 0);
            startsAndHandsOver(data);
        } else {
            skipped.add("a temporary folder open to others", "only root can hide /proc");
        }
    }
    if (skipped.any()) GTEST_SKIP() << "not run: " << skipped.rows();
}

// Lets `server` answer what each of its connections sends with `answer`.
void answerEach(QLocalServer& server, const std::function<void(QLocalSocket&)>& answer) {
    QObject::connect(&server, &QLocalServer::newConnection, &server, [&server, answer] {
        while (QLocalSocket* connection = server.nextPendingConnection())
            QObject::connect(connection, &QLocalSocket::readyRead, connection,
                             [connection, answer] { answer(*connection); });
    });
}

// A note may name a socket where something else of this user listens: another program, or the
// instance of another data folder (a data folder copied with its note). A launch hands its
// files only to the instance of its own data folder, looking on where it finds something else,
// and says what it found when it finds no such instance.
TEST(SingleInstance, AHandOverReachesOnlyTheInstanceOfItsOwnDataFolder) {
    Runtime runtime;
    QTemporaryDir home;
    const QString data = home.filePath("app");
    const QString copy = home.filePath("copy");
    ASSERT_TRUE(QDir().mkpath(data));
    ASSERT_TRUE(QDir().mkpath(copy));
    const QString session = *SingleInstance::sessionSocket(data);
    SingleInstance copied(copy);
    ASSERT_TRUE(copied.claim());
    QSignalSpy copiedArrived(&copied, &SingleInstance::filesArrived);
    // A program that answers whatever it is sent with a line of its own, and one that never
    // answers.
    QLocalServer program;
    ASSERT_TRUE(program.listen(QDir(runtime.dir.path()).filePath("program")));
    answerEach(program, [](QLocalSocket& connection) {
        connection.readAll();
        connection.write("ERR unknown command\n");
    });
    QLocalServer silent;
    ASSERT_TRUE(silent.listen(QDir(runtime.dir.path()).filePath("silent")));
    struct Case {
        const char* name;
        QString noted;
        bool running;
        QString tried;
    };
    const Case cases[] = {
        {"another program", program.fullServerName(), true, {}},
        {"a program that never answers", silent.fullServerName(), true, {}},
        {"the instance of another data folder", copied.socket(), true, {}},
        {"another program, and this folder's instance not running", program.fullServerName(), false,
         "a program that does not answer as Vantrelle for this data folder listens at " +
             program.fullServerName() + ", and nothing listens at " + session},
        {"the instance of another data folder, and this folder's not running", copied.socket(),
         false,
         "Vantrelle for another data folder listens at " + copied.socket() +
             ", and nothing listens at " + session},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<SingleInstance> running;
        if (c.running) {
            running.emplace(data);
            ASSERT_TRUE(running->claim());
        }
        QFile::remove(QDir(data).filePath("instance"));
        DataFolder::noteListening(data, c.noted);
        if (c.running) {
            EXPECT_TRUE(handsOverTo(*running, data, 10000));
        } else {
            EXPECT_EQ(handOverFailing(data, 3000), unreachedWith(data, c.tried));
        }
        EXPECT_TRUE(copiedArrived.isEmpty()) << "another data folder's instance took the file";
    }
}

// What listens where a launch looks may answer its greeting at once with something other than
// this folder's instance's answer: the launch then says what it found without waiting out its
// time for an instance still starting. The previous version of Vantrelle, which read the greeting
// as an empty list of paths and answered it with a line break, is named as such.
TEST(SingleInstance, ASettledAnswerEndsTheWaitAtOnce) {
    Runtime runtime;
    QTemporaryDir home;
    const QString data = home.filePath("app");
    const QString copy = home.filePath("copy");
    ASSERT_TRUE(QDir().mkpath(data));
    ASSERT_TRUE(QDir().mkpath(copy));
    SingleInstance copied(copy);
    ASSERT_TRUE(copied.claim());
    const auto at = [&](const char* name) { return QDir(runtime.dir.path()).filePath(name); };
    QLocalServer garbage;
    ASSERT_TRUE(garbage.listen(at("garbage")));
    answerEach(garbage, [](QLocalSocket& connection) {
        connection.readAll();
        connection.write("HTTP/1.0 400 Bad Request\r\n");
    });
    // Answers as the instance of a data folder, but not of the one named.
    QLocalServer wrong;
    ASSERT_TRUE(wrong.listen(at("wrong")));
    answerEach(wrong, [](QLocalSocket& connection) {
        connection.readAll();
        connection.write(QByteArray("+1:2") + '\0');
    });
    QLocalServer closing;
    ASSERT_TRUE(closing.listen(at("closing")));
    answerEach(closing, [](QLocalSocket& connection) { connection.abort(); });
    // Takes a list of paths, each followed by a zero byte and the list by an empty one, and
    // answers each list with a line break.
    QLocalServer earlier;
    ASSERT_TRUE(earlier.listen(at("earlier")));
    answerEach(earlier, [](QLocalSocket& connection) {
        if (connection.readAll().startsWith('\0')) connection.write("\n");
    });
    const QString notOurs = QStringLiteral(
        "a program that does not answer as Vantrelle for this data folder listens at ");
    struct Case {
        const char* name;
        QString noted;
        QString sentence;
    };
    const Case cases[] = {
        {"the instance of another data folder", copied.socket(),
         unreachedWith(data, "Vantrelle for another data folder listens at " + copied.socket())},
        {"garbage", garbage.fullServerName(),
         unreachedWith(data, notOurs + garbage.fullServerName())},
        {"a wrong answer to the greeting", wrong.fullServerName(),
         unreachedWith(data, notOurs + wrong.fullServerName())},
        {"a connection closed unanswered", closing.fullServerName(),
         unreachedWith(data, notOurs + closing.fullServerName())},
        {"the previous version", earlier.fullServerName(),
         "Vantrelle is already running for the data folder " + data +
             ", but this launch could not reach it: an earlier version of Vantrelle listens at " +
             earlier.fullServerName() + ". Quit it and open the files again."},
    };
    // The noted place is the only one: this launch has no runtime folder.
    const Variable noRuntime("XDG_RUNTIME_DIR", std::nullopt);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(QDir(data).filePath("instance"));
        DataFolder::noteListening(data, c.noted);
        QElapsedTimer waited;
        waited.start();
        EXPECT_EQ(handOverFailing(data, 10000), c.sentence);
        // At once, not after the launch's 10 s.
        EXPECT_LT(waited.elapsed(), 5000);
    }
}

// An instance whose window is busy for longer than a launch waits for a greeting's answer gets
// the files all the same, once it answers within the launch's time.
TEST(SingleInstance, AnInstanceBusyForSecondsStillGetsTheFiles) {
    Runtime runtime;
    QTemporaryDir folder;
    SingleInstance first(folder.path());
    ASSERT_TRUE(first.claim());
    QSignalSpy arrived(&first, &SingleInstance::filesArrived);
    std::optional<QString> unreached = QStringLiteral("not tried");
    std::thread launch(
        [&] { unreached = SingleInstance::handOver(folder.path(), {"/tmp/a.wembix"}, 20000); });
    // Busy: nothing of the event loop runs meanwhile.
    QThread::msleep(4000);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !arrived.isEmpty(); }, 20000));
    launch.join();
    EXPECT_EQ(unreached, std::nullopt);
    ASSERT_EQ(arrived.size(), 1);
    EXPECT_EQ(arrived[0][0].toStringList(), QStringList{"/tmp/a.wembix"});
}

// A socket goes with its instance from the folder it was made in, found through the open
// folder: after that folder was renamed, whatever has the old name keeps what is in it.
TEST(SingleInstance, TheSocketIsRemovedFromItsOwnFolderAfterARename) {
    for (const bool inRuntime : {true, false}) {
        SCOPED_TRACE(inRuntime ? "the runtime folder" : "a folder made in the temporary folder");
        // Renamed within the folder it is in, which a test of the user's may write.
        QTemporaryDir temporary;
        test::RuntimeFolder runtimeFolder;
        const Variable tmpdir("TMPDIR", temporary.path());
        const Variable runtime("XDG_RUNTIME_DIR",
                               inRuntime ? std::optional(runtimeFolder.path()) : std::nullopt);
        const QString data = temporary.filePath("data");
        ASSERT_TRUE(QDir().mkpath(data));
        SingleInstance first(data);
        ASSERT_TRUE(first.claim());
        const QFileInfo socket(first.socket());
        const QString moved = QFileInfo(socket.path()).path() + "/moved";
        ASSERT_EQ(::rename(pathOf(socket.path()).constData(), pathOf(moved).constData()), 0);
        ASSERT_EQ(::mkdir(pathOf(socket.path()).constData(), 0700), 0);
        QFile planted(socket.filePath());
        ASSERT_TRUE(planted.open(QIODevice::WriteOnly));
        planted.close();
        first.close();
        EXPECT_FALSE(QFileInfo::exists(QDir(moved).filePath(socket.fileName())));
        EXPECT_TRUE(QFileInfo::exists(socket.filePath())) << "what has the old name is kept";
        EXPECT_TRUE(QDir(moved).removeRecursively());
    }
}

// A launch finds the running instance of its data folder whatever runtime folder either was
// started with: the first after `su` with another user's, or with none, and a later one from the
// user's own session with a private one of its own (as a file manager's launch has), and the
// other way round.
TEST(SingleInstance, ALaunchFindsTheFirstWhateverRuntimeFolderEitherHas) {
    enum class Runtime { anotherUsers, missing, own };
    const auto named = [](Runtime runtime) {
        switch (runtime) {
        case Runtime::anotherUsers:
            return "another user's";
        case Runtime::missing:
            return "none";
        case Runtime::own:
            return "a private one";
        }
        return "";
    };
    const Runtime kinds[] = {Runtime::anotherUsers, Runtime::missing, Runtime::own};
    Skipped skipped;
    for (const Runtime first : kinds) {
        for (const Runtime second : kinds) {
            const std::string row =
                std::string("first: ") + named(first) + ", second: " + named(second);
            SCOPED_TRACE(row);
            if ((first == Runtime::anotherUsers || second == Runtime::anotherUsers) &&
                ::geteuid() != 0) {
                skipped.add(row, "only root can give a folder to another user");
                continue;
            }
            // Each launch's runtime folder is a folder of its own, as two sessions' are.
            test::RuntimeFolder folders;
            const auto runtimeOf = [&](Runtime runtime, const QString& name) {
                const QString path = QDir(folders.path()).filePath(name);
                if (runtime == Runtime::missing) return std::optional<QString>();
                EXPECT_EQ(::mkdir(pathOf(path).constData(), 0700), 0);
                if (runtime == Runtime::anotherUsers) {
                    EXPECT_EQ(::chown(pathOf(path).constData(), 65534, 65534), 0);
                }
                return std::optional<QString>(path);
            };
            const std::optional<QString> firstRuntime = runtimeOf(first, "1");
            const std::optional<QString> secondRuntime = runtimeOf(second, "2");
            QTemporaryDir home;
            const QString data = home.filePath("app");
            ASSERT_TRUE(QDir().mkpath(data));

            std::optional<Variable> runtime;
            runtime.emplace("XDG_RUNTIME_DIR", firstRuntime);
            SingleInstance running(data);
            ASSERT_TRUE(running.claim());
            runtime.reset();
            runtime.emplace("XDG_RUNTIME_DIR", secondRuntime);
            SingleInstance launch(data);
            EXPECT_FALSE(launch.claim());
            EXPECT_TRUE(handsOverTo(running, data));
        }
    }
    if (skipped.any()) GTEST_SKIP() << "not run: " << skipped.rows();
}

// Where no lock file can be made (here: the folder is not there at all, as a read-only one
// refuses it), the socket alone keeps a second instance out, and no claim takes the socket of
// an instance that listens on it, with the lock or without.
// Where no lock file can be made (here: the folder is not there at all, as a read-only one
// refuses it), the socket alone keeps a second instance out, and no claim takes the socket of
// an instance that listens on it, with the lock or without: in the runtime folder, and without
// one, where there is no note to find it by either.
TEST(SingleInstance, WithoutALockFileTheSocketAloneDecides) {
    for (const bool withRuntime : {true, false}) {
        SCOPED_TRACE(withRuntime ? "a private runtime folder" : "no runtime folder");
        const std::optional<Runtime> runtime =
            withRuntime ? std::make_optional<Runtime>() : std::nullopt;
        const std::optional<Variable> noRuntime =
            withRuntime ? std::nullopt
                        : std::make_optional<Variable>("XDG_RUNTIME_DIR", std::nullopt);
        QTemporaryDir home;
        const Variable tmpdir("TMPDIR", home.path());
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
}

// The sockets live in the runtime folder when it is the user's alone; a runtime folder that is
// not (named relative, another user's as after `su`, open to others, a link, missing) is passed
// over for a folder the launch makes anew in the temporary folder, under a name nobody can take
// first. Whatever another user put in the temporary folder beforehand, under the name an earlier
// version used or any other, neither keeps the application from starting nor is used or
// changed: whoever can write in a folder the sockets live in could listen under our name first.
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
    struct Case {
        const char* name;
        Runtime runtime;
        // Make what stands at the runtime folder's path and at the name in the temporary folder
        // that an earlier version used; false when they could not.
        Make atRuntime;
        Make planted;
        bool inRuntime;
        bool onlyAsRoot = false;
    };
    const Case cases[] = {
        {"no runtime folder", Runtime::unset, nothing, nothing, false},
        {"no runtime folder, a folder open to others planted", Runtime::unset, nothing,
         folderWith(0777), false},
        {"no runtime folder, a private folder planted", Runtime::unset, nothing, folderWith(0700),
         false},
        {"no runtime folder, a link planted", Runtime::unset, nothing, link, false},
        {"no runtime folder, a file planted", Runtime::unset, nothing, file, false},
        {"no runtime folder, another user's folder planted", Runtime::unset, nothing, anotherUsers,
         false, true},
        {"the user's runtime folder", Runtime::named, folderWith(0700), nothing, true},
        {"a relative runtime folder", Runtime::relative, nothing, nothing, false},
        {"a runtime folder that is not there", Runtime::named, nothing, nothing, false},
        {"a runtime folder open to others", Runtime::named, folderWith(0711), nothing, false},
        {"a runtime folder that is a link", Runtime::named, link, nothing, false},
        {"another user's runtime folder", Runtime::named, anotherUsers, nothing, false, true},
        {"another user's runtime folder, another user's folder planted", Runtime::named,
         anotherUsers, anotherUsers, false, true},
        {"a runtime folder open to others, a link planted", Runtime::named, folderWith(0755), link,
         false},
    };
    // One case's failure leaves the others to run.
    const auto run = [&](const Case& c) {
        QTemporaryDir temporary;
        const QString named = temporary.filePath(QStringLiteral("run"));
        const QString planted = temporary.filePath(QStringLiteral("vantrelle-%1").arg(::geteuid()));
        const Variable tmpdir("TMPDIR", temporary.path());
        const Variable runtime("XDG_RUNTIME_DIR", c.runtime == Runtime::unset ? std::nullopt
                                                  : c.runtime == Runtime::relative
                                                      ? std::optional<QString>("run")
                                                      : std::optional(named));
        ASSERT_TRUE(c.atRuntime(pathOf(named)));
        ASSERT_TRUE(c.planted(pathOf(planted)));
        struct stat before {};
        const bool wasPlanted = ::lstat(pathOf(planted).constData(), &before) == 0;
        const QString data = temporary.filePath(QStringLiteral("data"));
        ASSERT_TRUE(QDir().mkpath(data));

        SingleInstance first(data);
        bool claimed = false;
        EXPECT_NO_THROW(claimed = first.claim());
        ASSERT_TRUE(claimed);
        const QString sockets = QFileInfo(first.socket()).path();
        if (c.inRuntime) {
            EXPECT_EQ(sockets, named);
        } else {
            EXPECT_EQ(QFileInfo(sockets).path(), temporary.path());
            EXPECT_NE(sockets, planted);
        }
        struct stat info {};
        ASSERT_EQ(::lstat(pathOf(sockets).constData(), &info), 0);
        EXPECT_TRUE(S_ISDIR(info.st_mode));
        EXPECT_EQ(info.st_mode & 07777, 0700u);
        EXPECT_EQ(info.st_uid, ::geteuid());
        EXPECT_TRUE(handsOverTo(first, data));
        if (wasPlanted) {
            struct stat after {};
            ASSERT_EQ(::lstat(pathOf(planted).constData(), &after), 0);
            EXPECT_EQ(after.st_ino, before.st_ino);
            EXPECT_EQ(after.st_mode, before.st_mode) << "what was planted is left as it was";
            if (S_ISDIR(after.st_mode)) {
                EXPECT_TRUE(QDir(planted).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System |
                                                  QDir::NoDotAndDotDot));
            }
        }
        // Ended, it leaves no socket, and no folder made for it.
        const QString listening = first.socket();
        first.close();
        EXPECT_FALSE(QFileInfo::exists(c.inRuntime ? listening : sockets));
    };
    Skipped skipped;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.onlyAsRoot && ::geteuid() != 0)
            skipped.add(c.name, "only root can give a folder to another user");
        else
            run(c);
    }
    if (skipped.any()) GTEST_SKIP() << "not run: " << skipped.rows();
}

// Without a runtime folder, a temporary folder that names nothing, or a relative one, never
// gives a socket path relative to the current folder: the socket's folder is then made in /tmp,
// or in the folder the relative one names from the current folder, by its full path. A folder
// of the test's own is the current folder, and stands in for /tmp, so that nothing is made in
// the machine's; the data folder is in it too, since the test's own temporary folder may be
// under the /tmp it hides.
TEST(SingleInstance, TheSocketIsNeverRelative) {
    struct Case {
        std::optional<QString> tmpdir;
        std::optional<QString> runtime;
        // The socket's folder is made in this folder, "/tmp" or one in the current folder.
        QString in;
    };
    const Case cases[] = {
        {std::nullopt, std::nullopt, "/tmp"},
        {QString(), QString(), "/tmp"},
        {QStringLiteral("relative"), QStringLiteral("run"), "relative"},
        {QStringLiteral("/no/such/folder"), std::nullopt, "/tmp"},
    };
    QTemporaryDir own;
    ASSERT_TRUE(QDir(own.path()).mkpath("data"));
    ASSERT_TRUE(QDir(own.path()).mkpath("relative"));
    ASSERT_TRUE(QDir(own.path()).mkpath("run"));
    const QString kept = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(own.path()));
    Skipped skipped;
    for (const Case& c : cases) {
        const std::string row = !c.tmpdir             ? std::string("(unset)")
                                : c.tmpdir->isEmpty() ? std::string("(empty)")
                                                      : c.tmpdir->toStdString();
        SCOPED_TRACE(row);
        std::optional<ThreadMounts> mounts;
        if (c.in == "/tmp" && !mounts.emplace().bind(own.path(), "/tmp")) {
            skipped.add(row, "only root can keep the socket out of the machine's /tmp");
            continue;
        }
        const Variable tmpdir("TMPDIR", c.tmpdir);
        const Variable runtime("XDG_RUNTIME_DIR", c.runtime);
        // While the test's folder stands in for /tmp, it is reached there.
        const QString ownNow = mounts ? QStringLiteral("/tmp") : own.path();
        SingleInstance first(QDir(ownNow).filePath("data"));
        ASSERT_TRUE(first.claim());
        const QString sockets = QFileInfo(first.socket()).path();
        EXPECT_EQ(QFileInfo(sockets).path(), c.in == "/tmp" ? c.in : own.filePath(c.in));
        EXPECT_TRUE(QFileInfo(sockets).fileName().startsWith("Vantrelle-"))
            << sockets.toStdString();
        // Made in the test's own folder.
        const QString there = c.in == "/tmp" ? ownNow : own.filePath(c.in);
        EXPECT_TRUE(QFileInfo::exists(QDir(there).filePath(QFileInfo(sockets).fileName())));
    }
    ASSERT_TRUE(QDir::setCurrent(kept));
    if (skipped.any()) GTEST_SKIP() << "not run: " << skipped.rows();
}

// A process of another user listening under our socket's name is never handed a path.
TEST(SingleInstance, NoPathGoesToAListenerOfAnotherUser) {
    Runtime runtime;
    QTemporaryDir folder;
    const QString name = *SingleInstance::sessionSocket(folder.path());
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

    EXPECT_EQ(SingleInstance::handOver(folder.path(), {"/home/someone/private.wembix"}, 200),
              QStringLiteral("Vantrelle is already running for the data folder ") + folder.path() +
                  QStringLiteral(", but this launch could not reach it: it notes no place where it "
                                 "listens, and a program of another user listens at ") +
                  name +
                  QStringLiteral(". Open the files from its window with Receive a Disk…, or quit "
                                 "it and open them again."));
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
    const sockaddr_un address = addressOf(first.socket());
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
    // A whole hand-over of one path as a launch makes it: the greeting that names the data
    // folder by its device and file number, then the paths.
    struct stat info {};
    ASSERT_EQ(::stat(pathOf(folder.path()).constData(), &info), 0);
    const QByteArray message = '\0' + QByteArray::number(quint64(info.st_dev)) + ':' +
                               QByteArray::number(quint64(info.st_ino)) + '\0' +
                               "/tmp/planted.wembix" + '\0' + '\0';
    ASSERT_EQ(::send(client, message.constData(), std::size_t(message.size()), MSG_NOSIGNAL),
              message.size());

    // Closed without a byte; with what was sent unread, the kernel says the connection was reset.
    ssize_t answer = -1;
    int error = 0;
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            char byte = 0;
            answer = ::recv(client, &byte, 1, 0);
            error = errno;
            return answer >= 0 || error != EAGAIN;
        },
        10000));
    EXPECT_TRUE(answer == 0 || (answer < 0 && error == ECONNRESET))
        << "answered the greeting, or " << std::strerror(error);
    QCoreApplication::processEvents();
    EXPECT_TRUE(arrived.isEmpty());
    ::close(client);
}

// Another launch claims only for the moment its claim takes; one that never lets go (stuck, or
// stopped) keeps this launch waiting no longer than the bound, which then says so.
TEST(SingleInstance, TheWaitForAnotherClaimingLaunchIsBounded) {
    Runtime runtime;
    QTemporaryDir folder;
    const int stuck = ::open(pathOf(*SingleInstance::sessionSocket(folder.path()) + ".claim"),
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

// The real executable, launched a second time with files, hands them over and exits: from the
// first one's session, and from one without a runtime folder of its own.
TEST(SingleInstance, TheApplicationHandsOverAndExits) {
    Runtime runtime;
    for (const bool sameSession : {true, false}) {
        SCOPED_TRACE(sameSession ? "the same session" : "no runtime folder");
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
        if (!sameSession) environment.remove("XDG_RUNTIME_DIR");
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
}

// Without a runtime folder, in a temporary folder others may write without the sticky bit,
// another user can take every folder the launch makes there before it is opened: the alert
// says so, and what the user can do.
TEST(SingleInstance, ATemporaryFolderOpenToOthersIsBlamedWhenItBlocksTheStart) {
    QTemporaryDir temporary;
    const QString shared = temporary.filePath(QStringLiteral("shared"));
    ASSERT_EQ(::mkdir(pathOf(shared).constData(), 0700), 0);
    ASSERT_EQ(::chmod(pathOf(shared).constData(), 0777), 0);
    const QString data = temporary.filePath(QStringLiteral("data"));
    ASSERT_TRUE(QDir().mkdir(data));
    const Variable tmpdir("TMPDIR", shared);
    const Variable runtime("XDG_RUNTIME_DIR", std::nullopt);
    int taken = 0;
    TemporaryFolders::setAfterMaking([&](const QString& folder) {
        QFile::rename(folder, temporary.filePath(QStringLiteral("taken-%1").arg(++taken)));
    });
    QString alert;
    try {
        SingleInstance(data).claim();
    } catch (const AppError& error) {
        alert = error.sentence();
    }
    TemporaryFolders::setAfterMaking({});
    EXPECT_GT(taken, 0);
    EXPECT_EQ(alert, QStringLiteral("Vantrelle cannot make a folder of its own in the temporary "
                                    "folder %1, where later launches find it running: The "
                                    "temporary folder is open to others without the sticky bit, "
                                    "so they can rename or remove what Vantrelle makes there. Set "
                                    "TMPDIR to a folder of your own, or start Vantrelle in a "
                                    "session with a runtime folder of your own "
                                    "(XDG_RUNTIME_DIR).")
                         .arg(QDir(shared).canonicalPath()));
}

} // namespace
} // namespace vantrelle

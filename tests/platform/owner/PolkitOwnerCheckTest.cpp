#include "platform/owner/PolkitOutcome.h"

#include "platform/owner/PolkitOwnerCheck.h"

#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QSemaphore>
#include <QThread>
#include <QThreadPool>
#include <QXmlStreamReader>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <sys/prctl.h>

using namespace vantrelle;

// How polkit's library puts a subject on the bus: exported, but declared only in a header of the
// library's own that may not be included.
extern "C" GVariant* polkit_subject_to_gvariant(PolkitSubject* subject);

namespace {

// Each test runs in a process of its own, so the system bus address set here is the one GIO
// reads on its first use.
void withoutSystemBus() {
    ASSERT_EQ(setenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/vantrelle-bus", 1), 0);
}

using Outcome = OwnerCheck::Outcome;
using Answer = OwnerCheck::Answer;

std::optional<Answer> answerOf(QFuture<Answer> answer) {
    answer.waitForFinished();
    EXPECT_EQ(answer.resultCount(), 1);
    if (answer.resultCount() != 1) return std::nullopt;
    return answer.result();
}

// Nobody could be asked, which is not the owner saying no: the user is told of this one.
TEST(PolkitOwnerCheck, WithoutASystemBusTheCheckSaysSo) {
    withoutSystemBus();
    PolkitOwnerCheck owner;
    EXPECT_EQ(answerOf(owner.check().answer), Outcome::noSystemBus);
    // Asking again asks again: nothing is remembered.
    EXPECT_EQ(answerOf(owner.check().answer), Outcome::noSystemBus);
}

// Each of polkit's answers, as GIO and polkit give them (the errors' domains, codes and messages
// are those seen with no system bus, a bus without polkit, polkit without our action, and a
// process in a container of its own, whose id polkit finds taken by another process or not at
// all), comes to the cause that the user is told, or to the owner's own answer.
TEST(PolkitOwnerCheck, EachOfPolkitsAnswersComesToItsOutcome) {
    using polkitOutcome::Step;
    struct Failure {
        const char* name;
        Step step;
        GQuark domain;
        int code;
        const char* message;
        Answer answer;
    };
    const char* const remote = "GDBus.Error:org.freedesktop.PolicyKit1.Error.Failed: ";
    const std::string notRegistered =
        remote + std::string("Action ") + PolkitOwnerCheck::action + " is not registered";
    const std::string replaced = remote + std::string("process with PID 3 has been replaced");
    const Failure failures[] = {
        {"no system bus", Step::authority, G_IO_ERROR, G_IO_ERROR_NOT_FOUND,
         "Error initializing authority: Could not connect: No such file or directory",
         Outcome::noSystemBus},
        {"a refused bus", Step::authority, G_IO_ERROR, G_IO_ERROR_CONNECTION_REFUSED,
         "Error initializing authority: Could not connect: Connection refused",
         Outcome::noSystemBus},
        {"no polkit on the bus", Step::check, G_DBUS_ERROR, G_DBUS_ERROR_SERVICE_UNKNOWN,
         "GDBus.Error:org.freedesktop.DBus.Error.ServiceUnknown: The name is not activatable",
         Outcome::noService},
        {"polkit gone quiet", Step::check, G_DBUS_ERROR, G_DBUS_ERROR_NO_REPLY,
         "Timeout was reached", Outcome::noService},
        {"the bus gone", Step::check, G_IO_ERROR, G_IO_ERROR_CLOSED, "The connection is closed",
         Outcome::noService},
        {"the action not installed", Step::check, POLKIT_ERROR, POLKIT_ERROR_FAILED,
         notRegistered.c_str(), Outcome::notInstalled},
        {"the process's id taken by another", Step::check, POLKIT_ERROR, POLKIT_ERROR_FAILED,
         replaced.c_str(), Outcome::processNotFound},
        {"polkit's generic failure for a cause of its own",
         Step::check,
         POLKIT_ERROR,
         POLKIT_ERROR_FAILED,
         "GDBus.Error:org.freedesktop.PolicyKit1.Error.Failed: The rules could not be read",
         {Outcome::polkitSays, "The rules could not be read"}},
        {"the process's id not there", Step::check, G_FILE_ERROR, G_FILE_ERROR_NOENT,
         "GDBus.Error:org.gtk.GDBus.UnmappedGError.Quark._g_2dfile_2derror_2dquark.Code4: "
         "Failed to open file “/proc/32001/status”: No such file or directory",
         Outcome::processNotFound},
        {"the process's user not ours", Step::check, POLKIT_ERROR, POLKIT_ERROR_NOT_AUTHORIZED,
         "GDBus.Error:org.freedesktop.PolicyKit1.Error.NotAuthorized: Only trusted callers "
         "(e.g. uid 0 or an action owner) can use CheckAuthorization() for subjects belonging "
         "to other identities",
         Outcome::processNotFound},
        {"checks not supported",
         Step::check,
         POLKIT_ERROR,
         POLKIT_ERROR_NOT_SUPPORTED,
         "GDBus.Error:org.freedesktop.PolicyKit1.Error.NotSupported: Authorization checks "
         "are not supported here",
         {Outcome::polkitSays, "Authorization checks are not supported here"}},
        {"an error of polkit's this library does not know",
         Step::check,
         G_IO_ERROR,
         G_IO_ERROR_DBUS_ERROR,
         "GDBus.Error:org.freedesktop.PolicyKit1.Error.Unheard: Not   today\n",
         {Outcome::polkitSays, "Not today"}},
        {"an error of another service", Step::check, G_IO_ERROR, G_IO_ERROR_DBUS_ERROR,
         "GDBus.Error:org.example.Error.Odd: Not polkit", Outcome::noService},
        {"called off while connecting", Step::authority, G_IO_ERROR, G_IO_ERROR_CANCELLED,
         "Operation was cancelled", Outcome::refused},
        {"called off while asking", Step::check, G_IO_ERROR, G_IO_ERROR_CANCELLED,
         "Operation was cancelled", Outcome::refused},
    };
    for (const Failure& f : failures) {
        GError* error = g_error_new_literal(f.domain, f.code, f.message);
        const Answer answer = polkitOutcome::ofError(f.step, *error);
        EXPECT_EQ(answer.outcome, f.answer.outcome) << f.name;
        EXPECT_EQ(answer.said.toStdString(), f.answer.said.toStdString()) << f.name;
        g_error_free(error);
    }

    struct Answer {
        const char* name;
        bool authorized;
        bool challenge;
        Outcome outcome;
    };
    const Answer answers[] = {
        {"the owner", true, false, Outcome::owner},
        {"asked, and cancelled or failed", false, false, Outcome::refused},
        {"a password would do, but no agent could ask for it", false, true, Outcome::noAgent},
    };
    for (const Answer& a : answers) {
        PolkitAuthorizationResult* result =
            polkit_authorization_result_new(a.authorized, a.challenge, nullptr);
        EXPECT_EQ(polkitOutcome::ofResult(*result), a.outcome) << a.name;
        g_object_unref(result);
    }
}

TEST(PolkitOwnerCheck, ACheckOutlivesItsChecker) {
    withoutSystemBus();
    QFuture<Answer> answer;
    {
        PolkitOwnerCheck owner;
        answer = owner.check().answer;
    }
    EXPECT_NE(answerOf(answer), Outcome::owner);
}

// A prompt stays open for as long as the owner likes: the check must not wait for, nor hold, a
// thread of Qt's global pool, which reads the contact cards and verifies the disks meanwhile.
TEST(PolkitOwnerCheck, AnsweredWhileQtsGlobalPoolIsBusy) {
    withoutSystemBus();
    QThreadPool& global = *QThreadPool::globalInstance();
    global.setMaxThreadCount(1);
    QSemaphore busy;
    global.start([&] { busy.acquire(); });
    PolkitOwnerCheck owner;
    QFuture<Answer> answer = owner.check().answer;
    const QDeadlineTimer deadline(5000);
    while (!answer.isFinished() && !deadline.hasExpired()) QThread::msleep(10);
    const bool answered = answer.isFinished();
    busy.release();
    global.waitForDone();
    ASSERT_TRUE(answered);
    EXPECT_EQ(answerOf(answer), Outcome::noSystemBus);
}

// A system bus of the test's own, a D-Bus daemon that the polkit library reaches through the
// address set here, with a service on it that holds polkit's name and never answers: it drops
// every check (and, while `silentToAll`, every question) as a polkit that hangs would leave it.
// Only D-Bus itself answers, as GDBus does for a service with no objects, which is how the
// polkit library's question for the service's properties is answered while `silentToAll` is off.
class SilentPolkit {
  public:
    // How the service answers a check: not at all, with the error `failWith` sets, or as set
    // here.
    enum class Reply { none, error, text, nothing, owner, noAgent };
    std::atomic<Reply> reply = Reply::none;
    std::atomic<bool> silentToAll = false;
    std::atomic<int> questions = 0;
    std::atomic<int> checks = 0;
    std::atomic<int> cancels = 0;

    // Starts the daemon and takes polkit's name on it.
    void start() {
        GError* error = nullptr;
        Object<GSubprocessLauncher> launcher(g_subprocess_launcher_new(
            GSubprocessFlags(G_SUBPROCESS_FLAGS_STDOUT_PIPE | G_SUBPROCESS_FLAGS_STDERR_SILENCE)));
        // The daemon goes with the test, however the test ends.
        g_subprocess_launcher_set_child_setup(
            launcher.get(), [](gpointer) { prctl(PR_SET_PDEATHSIG, SIGTERM); }, nullptr, nullptr);
        const std::string listen = "unix:dir=" + QDir::tempPath().toStdString();
        daemon_.reset(g_subprocess_launcher_spawn(launcher.get(), &error, "dbus-daemon",
                                                  "--session", "--nofork", "--print-address=1",
                                                  "--address", listen.c_str(), nullptr));
        ASSERT_TRUE(daemon_) << error->message;
        Object<GDataInputStream> output(
            g_data_input_stream_new(g_subprocess_get_stdout_pipe(daemon_.get())));
        char* address = g_data_input_stream_read_line_utf8(output.get(), nullptr, nullptr, &error);
        ASSERT_TRUE(address) << (error ? error->message : "the daemon printed no address");
        ASSERT_EQ(setenv("DBUS_SYSTEM_BUS_ADDRESS", address, 1), 0);

        service_.reset(g_dbus_connection_new_for_address_sync(
            address,
            GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                 G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, &error));
        g_free(address);
        ASSERT_TRUE(service_) << error->message;
        g_dbus_connection_add_filter(service_.get(), &SilentPolkit::swallow, this, nullptr);
        GVariant* owned = g_dbus_connection_call_sync(
            service_.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
            "RequestName",
            g_variant_new("(su)", "org.freedesktop.PolicyKit1", 4u /* do not queue */),
            G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
        ASSERT_TRUE(owned) << error->message;
        guint32 reply = 0;
        g_variant_get(owned, "(u)", &reply);
        g_variant_unref(owned);
        ASSERT_EQ(reply, 1u) << "the name was not made ours";

        // The polkit library's connection to the system bus would end the process when the
        // daemon goes at the end of the test.
        system_.reset(g_bus_get_sync(G_BUS_TYPE_SYSTEM, nullptr, &error));
        ASSERT_TRUE(system_) << error->message;
        g_dbus_connection_set_exit_on_close(system_.get(), false);
    }

    ~SilentPolkit() {
        if (system_) g_dbus_connection_close_sync(system_.get(), nullptr, nullptr);
        if (service_) g_dbus_connection_close_sync(service_.get(), nullptr, nullptr);
        if (daemon_) {
            g_subprocess_send_signal(daemon_.get(), SIGTERM);
            g_subprocess_wait(daemon_.get(), nullptr, nullptr);
        }
    }

    // Answers checks with the D-Bus error `name` and its `message`, as polkitd sends its own.
    void failWith(std::string name, std::string message) {
        const std::lock_guard lock(asked_);
        error_ = {std::move(name), std::move(message)};
        reply = Reply::error;
    }

    // The last check asked, as GVariant's text.
    std::string question() const {
        const std::lock_guard lock(asked_);
        return question_;
    }

  private:
    struct ObjectUnref {
        void operator()(gpointer object) const { g_object_unref(object); }
    };
    template <typename T> using Object = std::unique_ptr<T, ObjectUnref>;
    struct TextFree {
        void operator()(gchar* text) const { g_free(text); }
    };
    using Text = std::unique_ptr<gchar, TextFree>;

    // Runs on GDBus's own thread for each message that reaches the service.
    static GDBusMessage* swallow(GDBusConnection* connection, GDBusMessage* message,
                                 gboolean incoming, gpointer data) {
        auto& self = *static_cast<SilentPolkit*>(data);
        if (!incoming ||
            g_dbus_message_get_message_type(message) != G_DBUS_MESSAGE_TYPE_METHOD_CALL)
            return message;
        ++self.questions;
        const std::string_view member = g_dbus_message_get_member(message);
        if (member == "CheckAuthorization") {
            {
                const std::lock_guard lock(self.asked_);
                Text body(g_variant_print(g_dbus_message_get_body(message), true));
                self.question_ = body.get();
            }
            ++self.checks;
            self.answer(connection, message);
        } else if (member == "CancelCheckAuthorization")
            ++self.cancels;
        else if (!self.silentToAll)
            return message;
        g_object_unref(message);
        return nullptr;
    }

    // Answers a check as `reply` says, in place of polkit.
    void answer(GDBusConnection* connection, GDBusMessage* check) const {
        GDBusMessage* answer = nullptr;
        const auto replying = [&](GVariant* body) {
            answer = g_dbus_message_new_method_reply(check);
            if (body) g_dbus_message_set_body(answer, body);
        };
        switch (reply.load()) {
        case Reply::none:
            return;
        case Reply::error: {
            const std::lock_guard lock(asked_);
            answer = g_dbus_message_new_method_error_literal(check, error_.first.c_str(),
                                                             error_.second.c_str());
            break;
        }
        case Reply::text:
            replying(g_variant_new("(s)", "yes"));
            break;
        case Reply::nothing:
            replying(nullptr);
            break;
        case Reply::owner:
            replying(g_variant_new_parsed("((true, false, @a{ss} {}),)"));
            break;
        case Reply::noAgent:
            replying(g_variant_new_parsed("((false, true, @a{ss} {}),)"));
            break;
        }
        g_dbus_connection_send_message(connection, answer, G_DBUS_SEND_MESSAGE_FLAGS_NONE, nullptr,
                                       nullptr);
        g_object_unref(answer);
    }

    mutable std::mutex asked_;
    std::string question_;
    std::pair<std::string, std::string> error_;
    Object<GSubprocess> daemon_;
    Object<GDBusConnection> service_;
    Object<GDBusConnection> system_;
};

bool waitUntil(const std::function<bool()>& done) {
    const QDeadlineTimer deadline(20000);
    while (!done() && !deadline.hasExpired()) QThread::msleep(5);
    return done();
}

// A polkit that never answers, any question or only the check, keeps the check
// waiting for as long as the owner could take to type their password; the owner's Cancel ends
// the wait at once with the key still hidden, and polkit is told to close its dialog.
TEST(PolkitOwnerCheck, TheOwnerCancelsACheckThatPolkitNeverAnswers) {
    SilentPolkit polkit;
    ASSERT_NO_FATAL_FAILURE(polkit.start());
    PolkitOwnerCheck owner;
    struct Case {
        const char* name;
        bool silentToAll;
        std::atomic<int>& reached;
        int cancels;
    };
    const Case cases[] = {
        {"silent to every question", true, polkit.questions, 1},
        {"silent at the check", false, polkit.checks, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        polkit.silentToAll = c.silentToAll;
        polkit.questions = 0;
        polkit.checks = 0;
        polkit.cancels = 0;
        OwnerCheck::Asking asking = owner.check();
        ASSERT_TRUE(waitUntil([&] { return c.reached > 0; }));
        EXPECT_FALSE(asking.answer.isFinished());
        asking.cancel();
        ASSERT_TRUE(waitUntil([&] { return asking.answer.isFinished(); }));
        EXPECT_EQ(answerOf(asking.answer), Outcome::refused);
        EXPECT_TRUE(waitUntil([&] { return polkit.cancels == c.cancels; }));
        // Calling off a check that has ended changes nothing.
        asking.cancel();
    }
}

// Whatever holds polkit's name may answer a check with anything: polkit's errors, under the
// names polkitd sends them by, come to their causes, and its reason for not checking is told in
// its words; a reply that is none of polkit's answers shows no key (and ends nothing), and
// polkit's answers come to their outcomes.
TEST(PolkitOwnerCheck, OnlyPolkitsAnswersAreRead) {
    SilentPolkit polkit;
    ASSERT_NO_FATAL_FAILURE(polkit.start());
    PolkitOwnerCheck owner;
    using Reply = SilentPolkit::Reply;
    struct Error {
        std::string name;
        std::string message;
    };
    struct Case {
        const char* name;
        Reply reply;
        Answer answer;
        Error error = {};
    };
    const std::string failed = "org.freedesktop.PolicyKit1.Error.Failed";
    const Case cases[] = {
        {"the action not installed",
         Reply::error,
         Outcome::notInstalled,
         {failed, std::string("Action ") + PolkitOwnerCheck::action + " is not registered"}},
        {"the process's id taken by another",
         Reply::error,
         Outcome::processNotFound,
         {failed, "process with PID 3 has been replaced"}},
        {"the process's user not ours",
         Reply::error,
         Outcome::processNotFound,
         {"org.freedesktop.PolicyKit1.Error.NotAuthorized",
          "Only trusted callers (e.g. uid 0 or an action owner) can use CheckAuthorization() for "
          "subjects belonging to other identities"}},
        {"polkit's generic failure for a cause of its own",
         Reply::error,
         {Outcome::polkitSays, "The rules could not be read"},
         {failed, "The rules could not be read"}},
        {"checks not supported",
         Reply::error,
         {Outcome::polkitSays, "Authorization checks are not supported here"},
         {"org.freedesktop.PolicyKit1.Error.NotSupported",
          "Authorization checks are not supported here"}},
        {"a text", Reply::text, Outcome::refused},
        {"an empty reply", Reply::nothing, Outcome::refused},
        {"the owner", Reply::owner, Outcome::owner},
        {"a password would do, but no agent could ask", Reply::noAgent, Outcome::noAgent},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.reply == Reply::error)
            polkit.failWith(c.error.name, c.error.message);
        else
            polkit.reply = c.reply;
        const std::optional<Answer> answer = answerOf(owner.check().answer);
        ASSERT_TRUE(answer);
        EXPECT_EQ(int(answer->outcome), int(c.answer.outcome));
        EXPECT_EQ(answer->said.toStdString(), c.answer.said.toStdString());
    }

    // The question is polkit's library's own: this process as the library puts it, our action,
    // no details, and the owner may be asked; only the name it is called off by is ours.
    PolkitSubject* process = polkit_unix_process_new_for_owner(getpid(), 0, getuid());
    gchar* subject = g_variant_print(polkit_subject_to_gvariant(process), true);
    const std::string expected =
        std::string("(") + subject + ", '" + PolkitOwnerCheck::action + "', @a{ss} {}, uint32 1, '";
    g_free(subject);
    g_object_unref(process);
    EXPECT_EQ(polkit.question().substr(0, expected.size()), expected);
}

// The checker going while polkit is silent calls off every check still waiting: each answers
// `refused`, and polkit is told to close its dialogs.
TEST(PolkitOwnerCheck, TheCheckerGoingWhilePolkitIsSilentAnswersRefused) {
    SilentPolkit polkit;
    ASSERT_NO_FATAL_FAILURE(polkit.start());
    QFuture<Answer> first;
    QFuture<Answer> second;
    {
        PolkitOwnerCheck owner;
        first = owner.check().answer;
        second = owner.check().answer;
        ASSERT_TRUE(waitUntil([&] { return polkit.checks == 2; }));
        EXPECT_FALSE(first.isFinished());
        EXPECT_FALSE(second.isFinished());
    }
    for (QFuture<Answer>* answer : {&first, &second}) {
        EXPECT_TRUE(answer->isFinished());
        EXPECT_EQ(answerOf(*answer), Outcome::refused);
    }
    EXPECT_TRUE(waitUntil([&] { return polkit.cancels == 2; }));
}

// The policy names the action the code asks about and asks for the user's own password every
// time, in every kind of session: an "_keep" default would let a later showing pass unasked.
TEST(PolkitOwnerCheck, ThePolicyAsksForTheOwnPasswordEveryTime) {
    QFile file(VANTRELLE_SOURCE_DIR "/platform/owner/org.vantrelle.Vantrelle.policy");
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QXmlStreamReader xml(&file);
    QStringList actions;
    std::map<QString, QString> defaults;
    bool inDefaults = false;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement() && xml.name() == u"action")
            actions << xml.attributes().value("id").toString();
        if (xml.name() == u"defaults") inDefaults = xml.isStartElement();
        if (inDefaults && xml.isStartElement() && xml.name() != u"defaults")
            defaults[xml.name().toString()] = xml.readElementText();
    }
    ASSERT_FALSE(xml.hasError()) << xml.errorString().toStdString();
    EXPECT_EQ(actions, QStringList{PolkitOwnerCheck::action});
    const std::map<QString, QString> expected{
        {"allow_any", "auth_self"}, {"allow_inactive", "auth_self"}, {"allow_active", "auth_self"}};
    EXPECT_EQ(defaults, expected);
}

} // namespace

#include "platform/owner/PolkitOutcome.h"

#include "platform/owner/PolkitOwnerCheck.h"

#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QFile>
#include <QSemaphore>
#include <QThread>
#include <QThreadPool>
#include <QXmlStreamReader>

#include <cstdlib>
#include <map>
#include <optional>

using namespace vantrelle;

namespace {

// Each test runs in a process of its own, so the system bus address set here is the one GIO
// reads on its first use.
void withoutSystemBus() {
    ASSERT_EQ(setenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/vantrelle-bus", 1), 0);
}

using Outcome = OwnerCheck::Outcome;

std::optional<Outcome> answerOf(QFuture<Outcome> answer) {
    answer.waitForFinished();
    EXPECT_EQ(answer.resultCount(), 1);
    if (answer.resultCount() != 1) return std::nullopt;
    return answer.result();
}

// Nobody could be asked, which is not the owner saying no: the user is told of this one.
TEST(PolkitOwnerCheck, WithoutASystemBusTheCheckSaysSo) {
    withoutSystemBus();
    PolkitOwnerCheck owner;
    EXPECT_EQ(answerOf(owner.check()), Outcome::noSystemBus);
    // Asking again asks again: nothing is remembered.
    EXPECT_EQ(answerOf(owner.check()), Outcome::noSystemBus);
}

// Each of polkit's answers, as GIO and polkit give them (the errors' domains and codes are those
// seen with no system bus, a bus without polkit, and polkit without our action), comes to the
// cause that the user is told, or to the owner's own answer.
TEST(PolkitOwnerCheck, EachOfPolkitsAnswersComesToItsOutcome) {
    using polkitOutcome::Step;
    struct Failure {
        const char* name;
        Step step;
        GQuark domain;
        int code;
        Outcome outcome;
    };
    const Failure failures[] = {
        {"no system bus", Step::authority, G_IO_ERROR, G_IO_ERROR_NOT_FOUND, Outcome::noSystemBus},
        {"a refused bus", Step::authority, G_IO_ERROR, G_IO_ERROR_CONNECTION_REFUSED,
         Outcome::noSystemBus},
        {"no polkit on the bus", Step::check, G_DBUS_ERROR, G_DBUS_ERROR_SERVICE_UNKNOWN,
         Outcome::noService},
        {"polkit gone quiet", Step::check, G_DBUS_ERROR, G_DBUS_ERROR_NO_REPLY, Outcome::noService},
        {"the action not installed", Step::check, POLKIT_ERROR, POLKIT_ERROR_FAILED,
         Outcome::notInstalled},
        {"called off while connecting", Step::authority, G_IO_ERROR, G_IO_ERROR_CANCELLED,
         Outcome::refused},
        {"called off while asking", Step::check, G_IO_ERROR, G_IO_ERROR_CANCELLED,
         Outcome::refused},
    };
    for (const Failure& f : failures) {
        GError* error = g_error_new_literal(f.domain, f.code, "failed");
        EXPECT_EQ(polkitOutcome::ofError(f.step, *error), f.outcome) << f.name;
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
    QFuture<Outcome> answer;
    {
        PolkitOwnerCheck owner;
        answer = owner.check();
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
    QFuture<Outcome> answer = owner.check();
    const QDeadlineTimer deadline(5000);
    while (!answer.isFinished() && !deadline.hasExpired()) QThread::msleep(10);
    const bool answered = answer.isFinished();
    busy.release();
    global.waitForDone();
    ASSERT_TRUE(answered);
    EXPECT_EQ(answerOf(answer), Outcome::noSystemBus);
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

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
TEST(PolkitOwnerCheck, WithoutASystemBusTheCheckIsUnavailable) {
    withoutSystemBus();
    PolkitOwnerCheck owner;
    EXPECT_EQ(answerOf(owner.check()), Outcome::unavailable);
    // Asking again asks again: nothing is remembered.
    EXPECT_EQ(answerOf(owner.check()), Outcome::unavailable);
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
    EXPECT_EQ(answerOf(answer), Outcome::unavailable);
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

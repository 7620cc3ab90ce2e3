/*
 * Runs one driven application per identity as a child process and talks to it over its standard
 * input and output, one line each way for every step. An object is constructed, started, taken
 * through its steps and then asked whether it ended well; the destructor clears up when a test
 * stops early. Folders and environment derive from the name and root, which keeps two identities
 * apart while they run side by side.
 */
#include "Identity.h"

#include <gtest/gtest.h>

namespace vantrelle::e2e {

// The counter is shared by all identities in the process, so names sort in the order the steps
// were taken: "01-a-start", then "02-b-start". Identity and step go in through one arg() call, so
// a % in one is not taken for a placeholder.
QString nextShot(const QString& identity, const QString& step) {
    static int taken = 0;
    return QStringLiteral("%1-%2-%3").arg(++taken, 2, 10, QChar(u'0')).arg(identity, step);
}

Identity::Identity(const QString& name, const QString& root, const QString& runtime)
    : name_(name), root_(root), runtime_(runtime) {
    // The identity folder that home() names is not created here, only passed on in the
    // environment.
    for (const char* leaf : {"home", "contacts", "tmp"})
        QDir().mkpath(folder(name_ + u'-' + QLatin1String(leaf)));
    process_.setProcessEnvironment(environment());
    process_.setWorkingDirectory(folder(name_ + "-home"));
    // What the application says on its error output goes to the test's log.
    process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
}

// Reached with the process still running when a test returned at a failed step. Closing its input
// comes first; after five seconds it is killed, so it does not outlive the test.
Identity::~Identity() {
    if (process_.state() == QProcess::NotRunning) return;
    process_.closeWriteChannel();
    if (!process_.waitForFinished(5000)) {
        process_.kill();
        process_.waitForFinished(5000);
    }
}

// Builds on the test's own environment, so settings such as the display carry over. VANTRELLE_HOME
// is the identity folder, while HOME is a separate folder beside it.
QProcessEnvironment Identity::environment() const {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("VANTRELLE_HOME", home());
    env.insert("VANTRELLE_CONTACTS", folder(name_ + "-contacts"));
    env.insert("HOME", folder(name_ + "-home"));
    env.insert("XDG_DATA_HOME", folder(name_ + "-home/data"));
    env.insert("XDG_CONFIG_HOME", folder(name_ + "-home/config"));
    env.insert("XDG_CACHE_HOME", folder(name_ + "-home/cache"));
    env.insert("XDG_RUNTIME_DIR", runtime_);
    env.insert("TMPDIR", temporary());
    env.insert("TZ", "UTC");
    // No desktop session here: settings come from memory, not from a settings daemon.
    env.insert("GSETTINGS_BACKEND", "memory");
    env.insert("VANTRELLE_E2E_SHOTS", VANTRELLE_ARTEFACTS "/e2e");
    return env;
}

// Has to be called before start(), since a running process keeps the environment it was given. The
// option goes last so that it overrides an earlier detect_leaks. Processes from launchWith() build
// their own environment and are not affected.
void Identity::leaveLeaksUnchecked() {
    QProcessEnvironment env = process_.processEnvironment();
    if (env.contains(QStringLiteral("ASAN_OPTIONS")))
        env.insert(QStringLiteral("ASAN_OPTIONS"),
                   env.value(QStringLiteral("ASAN_OPTIONS")) + QStringLiteral(":detect_leaks=0"));
    process_.setProcessEnvironment(env);
}

void Identity::start() {
    process_.start(VANTRELLE_DRIVEN, {});
    // A failure leaves only this function, not the calling test; the next step() then finds no
    // running process and reports that.
    ASSERT_TRUE(process_.waitForStarted(10000)) << name_.toStdString() << " did not start";
}

// Sends the screenshot name, the step and its arguments separated by tabs, such as
// "04-a-add-contact", "add-contact", "Bea" and a key. An argument must therefore hold no tab or
// line break.
std::optional<QString> Identity::step(const QString& step, const QStringList& arguments) {
    const QString shot = nextShot(name_, step);
    QStringList line{shot, step};
    line += arguments;
    process_.write((line.join(u'\t') + u'\n').toUtf8());
    QByteArray answer;
    // A step has its own waits; this only stops a hung process from hanging the test.
    while (!answer.endsWith('\n')) {
        if (process_.state() == QProcess::NotRunning || !process_.waitForReadyRead(240000)) {
            ADD_FAILURE() << "step " << shot.toStdString() << ": the application of "
                          << name_.toStdString() << " ended or stopped answering";
            return std::nullopt;
        }
        // readLine() may return only part of a line, so pieces are collected until the line break
        // arrives.
        answer += process_.readLine();
    }
    // The first field is the status, the third the result or the reason for failure. value() gives
    // an empty string for a missing field, so a step without a result still counts as done.
    const QStringList parts = QString::fromUtf8(answer.chopped(1)).split(u'\t');
    if (parts.value(0) != QStringLiteral("done")) {
        ADD_FAILURE() << "step " << shot.toStdString()
                      << " failed: " << parts.value(2).toStdString() << " (screenshot "
                      << shot.toStdString() << "-failed.png)";
        return std::nullopt;
    }
    return parts.value(2);
}

// Uses the same environment as the running application, which is how the second process comes to
// belong to the same identity. One that does not end within 30 seconds is killed and counts as
// failed.
bool Identity::launchWith(const QString& file) {
    QProcess launch;
    launch.setProcessEnvironment(environment());
    launch.setWorkingDirectory(folder(name_ + "-home"));
    launch.setProcessChannelMode(QProcess::ForwardedChannels);
    launch.start(VANTRELLE_EXECUTABLE, {file});
    if (!launch.waitForFinished(30000)) {
        launch.kill();
        launch.waitForFinished();
        return false;
    }
    return launch.exitStatus() == QProcess::NormalExit && launch.exitCode() == 0;
}

// Allows 20 seconds after closing the input. On a timeout the process is left running for the
// destructor to end.
bool Identity::ended() {
    process_.closeWriteChannel();
    return process_.waitForFinished(20000) && process_.exitStatus() == QProcess::NormalExit &&
           process_.exitCode() == 0;
}

} // namespace vantrelle::e2e

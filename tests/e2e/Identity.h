#pragma once

// One person of the scenario: an identity folder, a contacts folder, a home and a temporary
// folder of their own inside the test's folder, and the driven application running for it.
// Nothing outside the test's folder is read or written: with an identity folder the key
// lives in its key file, never in a keyring, and the contacts in its contacts file.

#include <QDir>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

namespace vantrelle::e2e {

class Identity {
  public:
    Identity(const QString& name, const QString& root, const QString& runtime);
    ~Identity();

    const QString& name() const { return name_; }
    // The identity folder, its data folder and the temporary folder its process uses.
    QString home() const { return folder("vantrelle-" + name_); }
    QString data() const { return QDir(home()).filePath(QStringLiteral("app")); }
    QString temporary() const { return folder(name_ + "-tmp"); }

    // Starts the driven application; false with the reason added to the test when it does
    // not come up.
    void start();
    // Runs one step; its result, or none when it failed (the failure, named after the step,
    // is then added to the test and the step's screenshot kept with "-failed").
    std::optional<QString> step(const QString& step, const QStringList& arguments = {});
    // Launches the real executable once more for this identity, naming `file`: the running
    // one takes it and the launch ends. True when it ended well.
    bool launchWith(const QString& file);
    // Waits for the application to end after "quit"; true when it ended well.
    bool ended();
    // Under the sanitizers, lets the application end without a leak check. Only for a run
    // whose windows trade a real drag and drop: the receiving side is then left with a few
    // allocations whose callers LeakSanitizer cannot place in any library (they are none of our
    // code's, which allocates through operator new), so no suppression can name them; the
    // application's own drag and drop code keeps its leak check in the window tests.
    void leaveLeaksUnchecked();

  private:
    QString folder(const QString& leaf) const { return QDir(root_).filePath(leaf); }
    QProcessEnvironment environment() const;

    QString name_;
    QString root_;
    QString runtime_;
    QProcess process_;
};

// The screenshot names of every step, in the order taken, across both identities.
QString nextShot(const QString& identity, const QString& step);

} // namespace vantrelle::e2e

#include "Driver.h"

#include <QAbstractButton>
#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QLineEdit>
#include <QMainWindow>
#include <QPixmap>
#include <QScreen>
#include <QSocketNotifier>
#include <QTest>
#include <QTimer>

#include <cstdio>
#include <unistd.h>

namespace vantrelle::e2e {

std::map<QString, Step>& steps() {
    static std::map<QString, Step> all;
    return all;
}

std::set<QString>& stepsDuringADrag() {
    static std::set<QString> all;
    return all;
}

void waitUntil(const std::function<bool()>& done, const QString& what, int ms) {
    if (!QTest::qWaitFor(done, ms)) throw StepFailed{QStringLiteral("no ") + what};
}

QWidget& window() {
    for (QWidget* top : QApplication::topLevelWidgets())
        if (auto* main = qobject_cast<QMainWindow*>(top); main && main->isVisible()) return *main;
    throw StepFailed{QStringLiteral("no window")};
}

QString plain(QString text) {
    text.remove(u'&');
    return text.section(u'\t', 0, 0);
}

QAbstractButton* button(const QString& text) {
    const QList<QAbstractButton*> found = visible<QAbstractButton>(
        [&](QAbstractButton* b) { return b->isEnabled() && plain(b->text()) == text; });
    return found.isEmpty() ? nullptr : found.last();
}

QAction* action(const QString& text) {
    for (QAction* a : window().findChildren<QAction*>())
        if (plain(a->text()) == text) return a;
    return nullptr;
}

void click(const QString& buttonText) {
    QAbstractButton* found = waitFor<QAbstractButton>(
        [&] { return button(buttonText); }, QStringLiteral("button “%1”").arg(buttonText));
    QTest::mouseClick(found, Qt::LeftButton, {}, found->rect().center());
}

void answerFileDialog(const QString& path) {
    auto* dialog =
        waitFor<QFileDialog>([] { return shown<QFileDialog>(); }, QStringLiteral("file dialog"));
    // Qt's own dialog: the platform's would not show under a bare X server.
    auto* name = waitFor<QLineEdit>(
        [&] { return dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")); },
        QStringLiteral("file name field"));
    // Set whole, as a paste would: typed one key at a time, the path's completion list
    // would take the Return.
    name->setText(path);
    QTest::keyClick(name, Qt::Key_Return);
    waitUntil([&] { return !dialog->isVisible(); }, QStringLiteral("closing of the file dialog"));
}

namespace {

// The screenshot name of the step being taken.
QString current;

// Whether a drag from another program is over a window of this process.
DragOver* dragsOver = nullptr;

// What the person at the screen sees of this process: the part of the screen its windows
// cover, with the main window raised above the other identity's, as a click on it would. Not
// while a drag is under way, this process's own (its button held) or another's over it: nobody
// raises a window then, and one raised over the drag's picture would change what the drag finds
// under the pointer.
void screenshot(const QString& shot) {
    const QString folder = qEnvironmentVariable("VANTRELLE_E2E_SHOTS");
    if (folder.isEmpty()) return;
    const bool dragging =
        QGuiApplication::mouseButtons() != Qt::NoButton || (dragsOver && dragsOver->over);
    // The window first, then its sheets, dialogs and menus above it.
    QRect covered;
    for (const bool windows : {true, false})
        for (QWidget* top : QApplication::topLevelWidgets())
            if (top->isVisible() && (qobject_cast<QMainWindow*>(top) != nullptr) == windows) {
                if (!dragging) top->raise();
                // Another program's window may have covered it since it was last drawn.
                top->update();
                covered |= top->frameGeometry();
            }
    QTest::qWait(150);
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen || covered.isEmpty()) return;
    covered &= screen->geometry();
    QDir().mkpath(folder);
    screen->grabWindow(0, covered.x(), covered.y(), covered.width(), covered.height())
        .save(folder + u'/' + shot + QStringLiteral(".png"));
}

} // namespace

void keepScreenshot(const QString& moment) {
    screenshot(current + u'-' + moment);
}

namespace {

void answer(const QString& word, const QString& step, QString text) {
    text.replace(u'\n', u' ');
    const QByteArray line = (word + u'\t' + step + u'\t' + text + u'\n').toUtf8();
    std::fwrite(line.constData(), 1, line.size(), stdout);
    std::fflush(stdout);
}

class Driver : public QObject {
  public:
    explicit Driver(QObject* parent)
        : QObject(parent), input_(STDIN_FILENO, QSocketNotifier::Read) {
        connect(&input_, &QSocketNotifier::activated, this, &Driver::read);
    }

  private:
    void read() {
        char chunk[4096];
        const ssize_t got = ::read(STDIN_FILENO, chunk, sizeof chunk);
        if (got <= 0) {
            // The test has gone: leave as the person would, by closing the window.
            input_.setEnabled(false);
            QCoreApplication::quit();
            return;
        }
        pending_.append(chunk, got);
        input_.setEnabled(false);
        takeSteps();
    }

    // A step read while a drag of this process runs is read inside the drag's own event loop,
    // which ends only once the step has: unless it is one for that moment, it waits for the
    // drag to end.
    void takeSteps() {
        for (qsizetype end; (end = pending_.indexOf('\n')) >= 0;) {
            const QString line = QString::fromUtf8(pending_.left(end));
            if (ownDragUnderWay() && !stepsDuringADrag().contains(line.section(u'\t', 1, 1))) {
                QTimer::singleShot(10, this, &Driver::takeSteps);
                return;
            }
            pending_.remove(0, end + 1);
            run(line);
        }
        input_.setEnabled(true);
    }

    void run(const QString& line) {
        const QStringList parts = line.split(u'\t');
        const QString shot = parts.value(0), name = parts.value(1);
        const auto step = steps().find(name);
        if (step == steps().end()) return answer(QStringLiteral("failed"), name, "no such step");
        current = shot;
        try {
            const QString result = step->second(parts.mid(2));
            screenshot(shot);
            answer(QStringLiteral("done"), name, result);
        } catch (const StepFailed& failed) {
            screenshot(shot + QStringLiteral("-failed"));
            answer(QStringLiteral("failed"), name, failed.why);
        } catch (const std::exception& e) {
            screenshot(shot + QStringLiteral("-failed"));
            answer(QStringLiteral("failed"), name, QString::fromLocal8Bit(e.what()));
        }
    }

    QSocketNotifier input_;
    QByteArray pending_;
};

// Starts with the application object, before main's window exists: steps wait for what
// they need.
void startDriver() {
    dragsOver = new DragOver(qApp);
    qApp->installEventFilter(dragsOver);
    QTimer::singleShot(0, qApp, [] { new Driver(qApp); });
}
Q_COREAPP_STARTUP_FUNCTION(startDriver)

} // namespace
} // namespace vantrelle::e2e

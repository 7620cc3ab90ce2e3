#include "app/Window/MainWindow.h"

#include "app/Library/Identity.h"
#include "app/Window/LibraryAccess.h"
#include "app/Window/Receiving.h"
#include "platform/desktop/Alert.h"
#include "platform/desktop/SheetQueue.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QMenuBar>
#include <QMessageBox>
#include <QShowEvent>
#include <QWindow>

namespace vantrelle {

MainWindow::MainWindow(LibraryAccess& library, QWidget* parent)
    : QMainWindow(parent), library_(library) {
    setObjectName(QStringLiteral("caddy"));
    setWindowTitle(titleFor(Identity::name()));
    setAttribute(Qt::WA_DeleteOnClose, false);
    new desktop::SheetQueue(this);
    makeMenus();
    connect(&library_, &LibraryAccess::problemChanged, this, &MainWindow::tellProblem);
}

QString MainWindow::titleFor(const std::optional<QString>& identityName) {
    if (!identityName) return QStringLiteral("Vantrelle");
    return QStringLiteral("Vantrelle: ") + *identityName;
}

void MainWindow::makeMenus() {
    QMenu* file = menuBar()->addMenu(QStringLiteral("&File"));
    file->setObjectName(QStringLiteral("file"));
    auto add = [&](const QString& title, const QKeySequence& keys, auto action) {
        QAction* item = file->addAction(title);
        item->setShortcut(keys);
        connect(item, &QAction::triggered, this, action);
        return item;
    };
    add(QStringLiteral("New Disk"), QKeySequence(Qt::CTRL | Qt::Key_N),
        [this] { library_.mint(); });
    add(QStringLiteral("Receive a Disk…"), QKeySequence(Qt::CTRL | Qt::Key_O),
        [this] { Receiving::pickFile(library_, this); });
    add(QStringLiteral("Receive from Clipboard"), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_V),
        [this] { Receiving::fromClipboard(library_); });
    file->addSeparator();
    quit_ = add(QStringLiteral("Quit"), QKeySequence(Qt::CTRL | Qt::Key_Q), [this] { close(); });
    quit_->setMenuRole(QAction::QuitRole);
    // A sheet or an alert is a window of its own, and the window's modality keeps the menu's
    // shortcut from it: Qt looks only at the window in front. Each of this window's dialogs
    // takes the same command as it comes in front, so Ctrl+Q quits from there too.
    connect(qApp, &QGuiApplication::focusWindowChanged, this, &MainWindow::lendQuit);
}

void MainWindow::lendQuit(QWindow* focused) {
    if (!focused) return;
    for (QWidget* shown : QApplication::topLevelWidgets()) {
        if (shown->windowHandle() != focused) continue;
        // Only sheets and alerts: a menu would show the command among its own items.
        if (!qobject_cast<QDialog*>(shown)) return;
        for (const QObject* up = shown->parent(); up; up = up->parent()) {
            if (up != this) continue;
            shown->addAction(quit_);
            break;
        }
        return;
    }
}

void MainWindow::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    if (event->spontaneous()) return;
    emit contentShown();
    // A problem from before the window was there, such as a key that could not be read.
    tellProblem();
}

// Every problem reaches the user, each in an alert of its own, titled "Vantrelle", the sentence
// as its message, with "OK": it opens at once in front of whatever sheet is up, and problems
// that come while it is up follow it in turn. However the last is dismissed, the problem is gone
// afterwards. A problem already waiting to be read is not told twice.
void MainWindow::tellProblem() {
    const std::optional<QString> problem = library_.problem();
    if (!problem) {
        // Cleared from elsewhere: nothing is left to tell.
        problems_.clear();
        if (alert_) alert_->close();
        return;
    }
    if (!problems_.contains(*problem)) problems_.append(*problem);
    askForAlert();
}

void MainWindow::askForAlert() {
    if (alert_ || alertWaiting_ || problems_.isEmpty() || !isVisible()) return;
    alertWaiting_ = true;
    desktop::SheetQueue::of(this).presentAlert(this, [this] { return makeAlert(); });
}

QDialog* MainWindow::makeAlert() {
    alertWaiting_ = false;
    if (problems_.isEmpty()) return nullptr;
    alert_ = new QMessageBox(this);
    alert_->setObjectName(QStringLiteral("problem"));
    alert_->setWindowTitle(QStringLiteral("Vantrelle"));
    alert_->setText(problems_.front());
    alert_->setStandardButtons(QMessageBox::Ok);
    desktop::keepTitleWhole(*alert_);
    connect(alert_, &QDialog::finished, this, [this, shown = alert_.data()] {
        if (alert_ != shown) return;
        alert_ = nullptr;
        if (!problems_.isEmpty()) problems_.removeFirst();
        if (problems_.isEmpty())
            library_.setProblem(std::nullopt);
        else
            askForAlert();
    });
    return alert_;
}

} // namespace vantrelle

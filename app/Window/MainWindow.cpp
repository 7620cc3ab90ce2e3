#include "app/Window/MainWindow.h"

#include "app/Library/Identity.h"
#include "app/Window/LibraryAccess.h"
#include "app/Window/Receiving.h"
#include "platform/desktop/Alert.h"
#include "platform/desktop/SheetQueue.h"

#include <QAction>
#include <QMenuBar>
#include <QMessageBox>
#include <QShowEvent>

namespace vantrelle {

MainWindow::MainWindow(LibraryAccess& library, QWidget* parent)
    : QMainWindow(parent), library_(library) {
    setObjectName(QStringLiteral("caddy"));
    setWindowTitle(titleFor(Identity::name()));
    setAttribute(Qt::WA_DeleteOnClose, false);
    new desktop::SheetQueue(this);
    makeMenus();
    connect(&library_, &LibraryAccess::problemChanged, this, &MainWindow::showProblem);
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
    add(QStringLiteral("Quit"), QKeySequence(Qt::CTRL | Qt::Key_Q), [this] {
        close();
    })->setMenuRole(QAction::QuitRole);
}

void MainWindow::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    if (event->spontaneous()) return;
    emit contentShown();
    // A problem from before the window was there, such as a key that could not be read.
    if (!alert_ && !alertWaiting_ && library_.problem()) showProblem();
}

// The window's one alert: titled "Vantrelle", the sentence as its message, and "OK". However
// it is dismissed, the problem is gone afterwards; a newer problem replaces the text shown, or
// the one the alert will show once the sheets before it have closed.
void MainWindow::showProblem() {
    const std::optional<QString> problem = library_.problem();
    if (!problem) {
        if (alert_) alert_->close();
        return;
    }
    if (alert_) {
        alert_->setText(*problem);
        return;
    }
    if (alertWaiting_) return;
    alertWaiting_ = true;
    desktop::SheetQueue::of(this).present(this, [this]() -> QDialog* {
        alertWaiting_ = false;
        const std::optional<QString> problem = library_.problem();
        if (!problem) return nullptr;
        alert_ = new QMessageBox(this);
        alert_->setObjectName(QStringLiteral("problem"));
        alert_->setWindowTitle(QStringLiteral("Vantrelle"));
        alert_->setText(*problem);
        alert_->setStandardButtons(QMessageBox::Ok);
        desktop::keepTitleWhole(*alert_);
        connect(alert_, &QDialog::finished, this, [this] { library_.setProblem(std::nullopt); });
        return alert_;
    });
}

} // namespace vantrelle

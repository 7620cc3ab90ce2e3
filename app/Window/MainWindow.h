#pragma once

// The application's one window: its title, the File menu with the receiving commands and Quit
// (whose Ctrl+Q works from the window's sheets and alerts too), the queue through which its
// sheets open one at a time, and the alert that shows the Library's problems. Closing it ends
// the application.

#include <QMainWindow>
#include <QPointer>
#include <QStringList>

#include <optional>

class QAction;
class QDialog;
class QMessageBox;
class QWindow;

namespace vantrelle {

class LibraryAccess;

class MainWindow : public QMainWindow {
    Q_OBJECT
  public:
    explicit MainWindow(LibraryAccess& library, QWidget* parent = nullptr);

    // "Vantrelle", or "Vantrelle: " and the identity's name.
    static QString titleFor(const std::optional<QString>& identityName);

  signals:
    // The window's content came on screen (each time it does).
    void contentShown();

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    void makeMenus();
    // Gives Quit to `focused` when it is a dialog of this window (a sheet, an alert, a chooser).
    void lendQuit(QWindow* focused);
    void tellProblem();
    void askForAlert();
    QDialog* makeAlert();

    LibraryAccess& library_;
    QAction* quit_ = nullptr;
    // The problems not yet answered, the one on screen first.
    QStringList problems_;
    QPointer<QMessageBox> alert_;
    bool alertWaiting_ = false;
};

} // namespace vantrelle

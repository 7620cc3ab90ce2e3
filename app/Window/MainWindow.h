#pragma once

// The application's one window: its title, the File menu with the receiving commands, the
// queue through which its sheets open one at a time, and the alert that shows the Library's
// problems. Closing it ends the application.

#include <QMainWindow>
#include <QPointer>
#include <QStringList>

#include <optional>

class QDialog;
class QMessageBox;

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
    void tellProblem();
    void askForAlert();
    QDialog* makeAlert();

    LibraryAccess& library_;
    // The problems not yet answered, the one on screen first.
    QStringList problems_;
    QPointer<QMessageBox> alert_;
    bool alertWaiting_ = false;
};

} // namespace vantrelle

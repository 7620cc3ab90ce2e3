#pragma once

// The hands and eyes of a test inside a running Vantrelle: the application is the real one
// (its own main, single instance, delegate and window), built together with this driver,
// which takes one step at a time from its standard input and answers on its standard output.
//
// A step is a line "<shot><TAB><step>", then its arguments, each after a TAB. The driver
// carries it out through the widgets as a person would (buttons clicked, keys typed, dialogs
// answered), keeps a screenshot of the process's windows as <VANTRELLE_E2E_SHOTS>/<shot>.png
// and answers "done<TAB><step><TAB><result>" or "failed<TAB><step><TAB><why>".

#include <QApplication>
#include <QEvent>
#include <QString>
#include <QWidget>

#include <functional>
#include <map>
#include <set>

class QAbstractButton;
class QAction;

namespace vantrelle::e2e {

// Thrown by a step that cannot go on; its sentence says what was missing.
struct StepFailed {
    QString why;
};

using Step = std::function<QString(const QStringList& arguments)>;
// Every step there is, by name.
std::map<QString, Step>& steps();
// The steps taken while the person holds a drag of this process's, inside the drag's own event
// loop; any other step read then waits until the drag has ended.
std::set<QString>& stepsDuringADrag();
// Whether a drag out of this process is under way.
bool ownDragUnderWay();

// Waiting for what a step needs; each throws `StepFailed` naming `what` when time runs out.
void waitUntil(const std::function<bool()>& done, const QString& what, int ms = 20000);
template <class T = QWidget>
T* waitFor(const std::function<T*()>& find, const QString& what, int ms = 20000) {
    T* found = nullptr;
    waitUntil([&] { return (found = find()) != nullptr; }, what, ms);
    return found;
}

// The application's one window.
QWidget& window();
// Every visible widget of type T, in every window of the process, for which `match` holds.
template <class T> QList<T*> visible(const std::function<bool(T*)>& match = {}) {
    QList<T*> found;
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (!top->isVisible()) continue;
        QList<T*> all = top->findChildren<T*>();
        if (auto* self = qobject_cast<T*>(top)) all.prepend(self);
        for (T* widget : all)
            if (widget->isVisible() && (!match || match(widget))) found.append(widget);
    }
    return found;
}
// The shown text of a button or an action, without its mnemonic marks.
QString plain(QString text);
// The visible, enabled button with this text; none when there is none yet.
QAbstractButton* button(const QString& text);
// The action with this text in the window's menus or tool bars.
QAction* action(const QString& text);
// Clicks a button as the mouse would, after waiting for it to show and be enabled.
void click(const QString& buttonText);
// The visible top-level window (a sheet, dialog or menu) of this type; none otherwise.
template <class T> T* shown() {
    for (QWidget* top : QApplication::topLevelWidgets())
        if (auto* t = qobject_cast<T*>(top); t && t->isVisible()) return t;
    for (QWidget* top : QApplication::topLevelWidgets())
        if (top->isVisible())
            for (T* t : top->findChildren<T*>())
                if (t->isVisible() && t->isWindow()) return t;
    return nullptr;
}
// Whether a drag from another program is over the objects it watches (as an event filter),
// known from the events they are shown.
class DragOver final : public QObject {
  public:
    using QObject::QObject;
    bool over = false;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::DragEnter || event->type() == QEvent::DragMove)
            over = true;
        else if (event->type() == QEvent::DragLeave || event->type() == QEvent::Drop)
            over = false;
        return QObject::eventFilter(watched, event);
    }
};

// Keeps a screenshot in the middle of the step being taken, named after it and `moment`.
void keepScreenshot(const QString& moment);

// Answers a file dialog that is open or about to open with a path, typed into its name
// field and confirmed with Return.
void answerFileDialog(const QString& path);

} // namespace vantrelle::e2e

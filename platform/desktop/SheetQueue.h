#pragma once

// A window's sheets, one at a time. Every window-modal dialog a window shows (its alert, the
// panels, the fork sheet, the disk panel's sheets, confirmations and choosers, an editor's
// questions) opens through the queue of its window: the next opens only once the one on screen
// has closed, and none while the queue is held, as the main window holds it until it is placed
// and drawn. Two sheets over one window would stand over each other, and closing the upper one
// would leave the window stuck under the lower.
//
// A request is what makes the dialog, run when its turn comes: it reads what it shows then, so
// a request that waited shows the newest state, and it may make nothing when what it was for
// has gone. The queue opens the dialog window-modal and deletes it once it has closed.

#include <QDialog>
#include <QObject>
#include <QPointer>

#include <deque>
#include <functional>

class QWidget;

namespace vantrelle::desktop {

class SheetQueue final : public QObject {
    Q_OBJECT
  public:
    using Make = std::function<QDialog*()>;

    // The queue of `window`, a top-level widget, which owns it.
    explicit SheetQueue(QWidget* window);
    // The queue of the window `widget` is in, made with the first request of a window that
    // made none of its own.
    static SheetQueue& of(QWidget* widget);

    // Opens what `make` makes once the sheets asked for before have closed. The request goes
    // with `owner`, so that a widget gone meanwhile is not asked to make anything.
    void present(QObject* owner, Make make);
    // The same for a dialog of which one request at a time is enough: `waiting`, kept by
    // `owner`, is true from the request until its turn comes, and a request made meanwhile is
    // dropped.
    void presentOnce(QObject* owner, bool& waiting, Make make);
    // Opens what `make` makes in place of `shown`, before anything else that waits: `shown` is
    // closed (rejected), and the new dialog takes its turn.
    void replace(QDialog* shown, QObject* owner, Make make);

    // The dialog on screen, if any.
    QDialog* current() const { return current_; }

    // While held, nothing opens; released, what waits opens in turn.
    void hold();
    void release();

  private:
    struct Request {
        QPointer<QObject> owner;
        Make make;
    };
    void next();

    std::deque<Request> waiting_;
    QPointer<QDialog> current_;
    bool held_ = false;
};

} // namespace vantrelle::desktop

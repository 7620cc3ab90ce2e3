#pragma once

// A window's sheets, one at a time. Every window-modal dialog a window shows (the panels, the
// fork sheet, the disk panel's sheets, confirmations and choosers, an editor's questions) opens
// through the queue of its window: the next opens only once the one on screen has closed, and
// none while the queue is held, as the main window holds it until it is placed and drawn. Two
// sheets over one window would stand over each other, and closing the upper one would leave
// the window stuck under the lower.
//
// An alert about something that has just happened does not wait: it opens at once in front of
// the sheet on screen, modal over it, and the sheet stays as it was, so that the user reads why
// while what they did is still in front of them. Alerts take turns among themselves, and a
// sheet asked for while one is up waits for it.
//
// A request is what makes the dialog, run when its turn comes: it reads what it shows then, so
// a request that waited shows the newest state, and it may make nothing when what it was for
// has gone. Whatever is asked for while a request makes its dialog waits until that dialog is
// on screen. The queue opens the dialog and deletes it once it has closed.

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

    // Opens what `make` makes at once, in front of the sheet on screen (or over the window when
    // none is), once the alerts asked for before have closed. The queue gives the dialog its
    // parent. An alert that goes with the sheet it stood over before it was answered is made
    // again, over what is left.
    void presentAlert(QObject* owner, Make make);

    // The sheet on screen, if any.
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
    // Makes the request's dialog, or none when its owner has gone or it made nothing.
    QDialog* make(Request& request);
    void openSheet(QDialog* sheet);
    void openAlert(QDialog* alert, Request request);

    QWidget* window_;
    std::deque<Request> waiting_;
    std::deque<Request> alerts_;
    QPointer<QDialog> current_;
    // The alert on screen, and the request that made it. Plain, so that its destruction can
    // still be told from its closing.
    QDialog* alert_ = nullptr;
    Request alertRequest_;
    // A sheet that closed while an alert stood over it: it goes once the alert has.
    QPointer<QDialog> behindAlert_;
    bool held_ = false;
    bool making_ = false;
};

} // namespace vantrelle::desktop

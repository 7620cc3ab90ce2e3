#include "platform/desktop/SheetQueue.h"

#include <QDialog>
#include <QScopedValueRollback>
#include <QTimer>
#include <QWidget>

namespace vantrelle::desktop {

namespace {

template <typename Request> Request takeFirst(std::deque<Request>& requests) {
    Request first = std::move(requests.front());
    requests.pop_front();
    return first;
}

bool standsOver(const QWidget* widget, const QWidget* under) {
    for (const QWidget* w = widget; w; w = w->parentWidget())
        if (w == under) return true;
    return false;
}

} // namespace

SheetQueue::SheetQueue(QWidget* window) : QObject(window), window_(window) {
    setObjectName(QStringLiteral("sheets"));
}

SheetQueue& SheetQueue::of(QWidget* widget) {
    QWidget* window = widget->window();
    if (auto* queue = window->findChild<SheetQueue*>(QString(), Qt::FindDirectChildrenOnly))
        return *queue;
    return *new SheetQueue(window);
}

void SheetQueue::present(QObject* owner, Make make) {
    waiting_.push_back({owner, std::move(make)});
    next();
}

void SheetQueue::presentOnce(QObject* owner, bool& waiting, Make make) {
    if (waiting) return;
    waiting = true;
    // A request whose owner has gone is skipped, so `waiting` is only touched while it lives.
    present(owner, [&waiting, make = std::move(make)] {
        waiting = false;
        return make();
    });
}

void SheetQueue::replace(QDialog* shown, QObject* owner, Make make) {
    waiting_.push_front({owner, std::move(make)});
    if (shown && shown == current_)
        shown->done(QDialog::Rejected);
    else
        next();
}

void SheetQueue::presentAlert(QObject* owner, Make make) {
    alerts_.push_back({owner, std::move(make)});
    next();
}

void SheetQueue::hold() {
    held_ = true;
}

void SheetQueue::release() {
    held_ = false;
    next();
}

void SheetQueue::next() {
    // A dialog being made or opened may ask for more, or close what is up: that waits for the
    // loop below, which then knows what is on screen.
    if (held_ || making_) return;
    const QScopedValueRollback<bool> making(making_, true);
    for (;;) {
        if (!alert_ && !alerts_.empty()) {
            Request request = takeFirst(alerts_);
            if (QDialog* alert = make(request)) openAlert(alert, std::move(request));
        } else if (!alert_ && !current_ && !waiting_.empty()) {
            Request request = takeFirst(waiting_);
            if (QDialog* sheet = make(request)) openSheet(sheet);
        } else {
            return;
        }
    }
}

QDialog* SheetQueue::make(Request& request) {
    return request.owner ? request.make() : nullptr;
}

void SheetQueue::openSheet(QDialog* sheet) {
    current_ = sheet;
    sheet->setWindowModality(Qt::WindowModal);
    connect(sheet, &QDialog::finished, this, [this, sheet] {
        if (current_ == sheet) current_ = nullptr;
        // An alert in front of it is still to be read: the sheet, hidden, keeps it company.
        if (alert_ && standsOver(alert_, sheet))
            behindAlert_ = sheet;
        else
            sheet->deleteLater();
        next();
    });
    // A sheet deleted without finishing, with the widget that made it, frees the queue too;
    // once the deletion is over, since the widgets around may be going as well.
    connect(sheet, &QObject::destroyed, this,
            [this] { QTimer::singleShot(0, this, &SheetQueue::next); });
    sheet->open();
}

void SheetQueue::openAlert(QDialog* alert, Request request) {
    // Over the sheet on screen, so that it blocks the sheet as well as the window; a dialog that
    // a native one stands in for is not on screen itself.
    QWidget* over = window_;
    if (current_ && current_->isVisible() && !current_->testAttribute(Qt::WA_DontShowOnScreen))
        over = current_;
    if (alert->parentWidget() != over) alert->setParent(over, alert->windowFlags());
    alert_ = alert;
    alertRequest_ = std::move(request);
    alert->setWindowModality(Qt::WindowModal);
    connect(alert, &QDialog::finished, this, [this, alert] {
        if (alert_ != alert) return;
        alert_ = nullptr;
        alertRequest_ = {};
        alert->deleteLater();
        if (behindAlert_) behindAlert_->deleteLater();
        next();
    });
    connect(alert, &QObject::destroyed, this, [this, alert] {
        if (alert_ != alert) return;
        // Gone unanswered with the sheet it stood over: it is made again, before the others.
        alert_ = nullptr;
        alerts_.push_front(std::exchange(alertRequest_, {}));
        QTimer::singleShot(0, this, &SheetQueue::next);
    });
    alert->open();
}

} // namespace vantrelle::desktop

#include "platform/desktop/SheetQueue.h"

#include <QDialog>
#include <QTimer>
#include <QWidget>

namespace vantrelle::desktop {

SheetQueue::SheetQueue(QWidget* window) : QObject(window) {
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

void SheetQueue::hold() {
    held_ = true;
}

void SheetQueue::release() {
    held_ = false;
    next();
}

void SheetQueue::next() {
    while (!held_ && !current_ && !waiting_.empty()) {
        Request request = std::move(waiting_.front());
        waiting_.pop_front();
        if (!request.owner) continue;
        QDialog* dialog = request.make();
        if (!dialog) continue;
        current_ = dialog;
        dialog->setWindowModality(Qt::WindowModal);
        connect(dialog, &QDialog::finished, this, [this, dialog] {
            if (current_ != dialog) return;
            current_ = nullptr;
            dialog->deleteLater();
            next();
        });
        // A dialog deleted without finishing, with the widget that made it, frees the queue
        // too; once the deletion is over, since the widgets around may be going as well.
        connect(dialog, &QObject::destroyed, this,
                [this] { QTimer::singleShot(0, this, &SheetQueue::next); });
        dialog->open();
    }
}

} // namespace vantrelle::desktop

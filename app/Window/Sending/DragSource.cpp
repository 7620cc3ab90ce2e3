#include "app/Window/Sending/DragSource.h"

#include "platform/desktop/DropAnswer.h"

#include <QApplication>
#include <QDrag>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QUrl>

#include <utility>

namespace vantrelle {

DragSource::DragSource(QWidget* parent)
    : QWidget(parent), run_([](QDrag& drag, std::function<void(bool)> answered) {
          desktop::watchDropAnswers();
          const Qt::DropAction action = drag.exec(Qt::CopyAction);
          desktop::awaitDropAnswer(action, std::move(answered));
      }) {
    setCursor(Qt::OpenHandCursor);
}

void DragSource::setImage(const QImage& image) {
    image_ = image;
    update();
}

void DragSource::paintEvent(QPaintEvent*) {
    if (image_.isNull()) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QSizeF fitted = QSizeF(image_.size()).scaled(size(), Qt::KeepAspectRatio);
    QRectF target(QPointF(), fitted);
    target.moveCenter(QRectF(rect()).center());
    painter.drawImage(target, image_);
}

void DragSource::mousePressEvent(QMouseEvent* event) {
    dragging_ = false;
    pressedAt_ = event->position().toPoint();
    QWidget::mousePressEvent(event);
}

void DragSource::mouseMoveEvent(QMouseEvent* event) {
    if (!(event->buttons() & Qt::LeftButton) || dragging_ || !file_) return;
    if ((event->position().toPoint() - pressedAt_).manhattanLength() <
        QApplication::startDragDistance())
        return;
    QString path;
    try {
        path = file_();
    } catch (const std::exception&) {
        // No drag and no message; the next move of this press tries again.
        return;
    }
    dragging_ = true;
    auto* data = new QMimeData;
    data->setUrls({QUrl::fromLocalFile(path)});
    // Qt deletes the drag once the receiver is done with it, which may be after this widget
    // is gone: it is the application's.
    auto* drag = new QDrag(qApp);
    drag->setMimeData(data);
    if (!image_.isNull()) {
        const qreal ratio = devicePixelRatioF();
        QPixmap picture = QPixmap::fromImage(
            image_.scaled(size() * ratio, Qt::KeepAspectRatio, Qt::SmoothTransformation));
        picture.setDevicePixelRatio(ratio);
        drag->setPixmap(picture);
        drag->setHotSpot(QPoint(picture.width(), picture.height()) / (2 * ratio));
    }
    QPointer<DragSource> alive(this);
    inDrag_ = true;
    // The drag runs its own event loop; the owner keeps this widget alive until it returns.
    // The answer may come after the widget has gone.
    run_(*drag, [handedOver = handedOver_, unused = unused_, path](bool taken) {
        if (taken) {
            if (handedOver) handedOver();
        } else if (unused) {
            // Nobody took it, so nobody will read the file.
            unused(path);
        }
    });
    if (!alive) return;
    dragging_ = false;
    inDrag_ = false;
    Q_EMIT dragEnded();
}

} // namespace vantrelle

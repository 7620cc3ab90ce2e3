/*
 * Draws the sticker model's flattened picture with its marks, selection frame and handles, and
 * turns mouse and trackpad input into model changes. A press picks one kind of drag, moves and the
 * release feed it positions, and the release clears its anchors. Moving, sizing and twisting work
 * from a saved starting value and the total change since, so errors do not build up from event to
 * event. Corner drags and pinches share the scale anchor. Model signals trigger the repaint, so
 * the input code does not ask for one itself.
 */
#include "app/Label/LabelCanvas.h"

#include "app/Label/LabelColors.h"
#include "core/Format.h"

#include <QEvent>
#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QPainter>
#include <QTransform>
#include <QtMath>

#include <algorithm>
#include <cmath>

namespace vantrelle {

namespace {

constexpr double side = Format::labelWidth;
constexpr double viewSide = 400;
// The handles lie this many label pixels beyond the layer's edge, the frame this many points.
constexpr double handleReach = 3;
constexpr double frameReach = 3;
constexpr double handleSide = 10;
constexpr double minScale = 0.1, maxScale = 4;
// A corner drag that starts this close to the centre would size by a ratio of nothing.
constexpr double minCornerDistance = 1;
// Trackpad gestures begin once they have changed this much.
constexpr double minMagnification = 0.01;
constexpr double minRotation = 1; // degrees

double clampedScale(double s) {
    return std::max(minScale, std::min(maxScale, s));
}

// Places the painter at `center` turned by `angle`, for drawing around the origin.
void placeAt(QPainter& p, QPointF center, double angle) {
    // Moving before turning makes the turn pivot on the centre; in the other order the offset
    // itself would be rotated.
    p.translate(center);
    p.rotate(qRadiansToDegrees(angle));
}

} // namespace

LabelCanvas::LabelCanvas(StickerModel& model, QWidget* parent) : QWidget(parent), model_(model) {
    // Qt then skips erasing the background, so paintEvent has to cover the whole widget, which its
    // first fill does.
    setAttribute(Qt::WA_OpaquePaintEvent);
    const auto redraw = [this] { update(); };
    connect(&model_, &StickerModel::versionChanged, this, redraw);
    connect(&model_, &StickerModel::selectedChanged, this, redraw);
    connect(&model_, &StickerModel::turnedChanged, this, redraw);
    connect(&model_, &StickerModel::baseChanged, this, redraw);
}

QSize LabelCanvas::sizeHint() const {
    return {int(viewSide), int(viewSide)};
}

std::array<QPointF, 4> LabelCanvas::corners(const StickerModel::Layer& layer) {
    const QSizeF size = layer.extent();
    // An unturned layer of 100 x 40 centred on (160, 160) has e = 53 and m = 23, so its top left
    // handle is at (107, 137).
    const double e = size.width() / 2 + handleReach;
    const double m = size.height() / 2 + handleReach;
    // y grows downwards, so a positive angle turns clockwise on screen.
    const QPointF x(std::cos(layer.angle), std::sin(layer.angle));
    const QPointF y(-std::sin(layer.angle), std::cos(layer.angle));
    const QPointF c = layer.center;
    return {c - e * x - m * y, c + e * x - m * y, c + e * x + m * y, c - e * x + m * y};
}

std::vector<QRectF> LabelCanvas::bands(double k, double width) {
    std::vector<QRectF> strips;
    for (const int row : {Format::labelEdgeFirstRow, Format::labelFrontFirstRow})
        strips.emplace_back(0, row * k, width, 0.5);
    return strips;
}

void LabelCanvas::paintEvent(QPaintEvent*) {
    const double w = width(), h = height();
    const double k = w / side;
    QPainter p(this);
    p.fillRect(rect(), palette().window());
    p.setClipRect(rect());
    // Turning about the view's centre puts the label's top left at the bottom right; it applies to
    // all drawing up to resetTransform.
    if (model_.turned()) {
        p.translate(w / 2, h / 2);
        p.rotate(180);
        p.translate(-w / 2, -h / 2);
    }

    // Each label pixel becomes a square of k points: no smoothing.
    p.drawImage(QRectF(0, 0, w, h), model_.flattened());

    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(Qt::NoBrush);
    // Dash patterns are counted in pen widths.
    QPen band(LabelColors::secondary(palette()), 0.5);
    band.setDashPattern({4 / 0.5, 3 / 0.5});
    p.setPen(band);
    for (const QRectF& strip : bands(h / side, w)) p.drawRect(strip);

    if (const auto layer = model_.selectedLayer()) {
        const QColor accent = LabelColors::accent(palette());
        const QSizeF size = layer->extent();
        QPen frame(accent, 1);
        frame.setDashPattern({5, 3});
        p.save();
        placeAt(p, layer->center * k, layer->angle);
        p.setPen(frame);
        // The margin does not scale with the view: 100 label pixels at k = 1.25 give 125 + 6 = 131
        // points.
        const double fw = size.width() * k + 2 * frameReach,
                     fh = size.height() * k + 2 * frameReach;
        p.drawRect(QRectF(-fw / 2, -fh / 2, fw, fh));
        p.restore();

        const QRectF handle(-handleSide / 2, -handleSide / 2, handleSide, handleSide);
        for (const QPointF& corner : corners(*layer)) {
            p.save();
            placeAt(p, corner * k, layer->angle);
            p.setPen(QPen(accent, 1.5));
            p.setBrush(Qt::white);
            p.drawRect(handle);
            p.restore();
        }
    }

    // The border belongs to the view, not the label, so it is drawn without the turn. The
    // half-point inset keeps the one-point pen inside the edge.
    p.resetTransform();
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(LabelColors::separator(palette()), 1));
    p.drawRect(QRectF(0.5, 0.5, w - 1, h - 1));
}

// In a 400 x 400 view (100, 300) becomes (0.25, 0.75), or (0.75, 0.25) when turned.
QPointF LabelCanvas::unit(QPointF position) const {
    const QPointF u(position.x() / width(), position.y() / height());
    return model_.turned() ? QPointF(1, 1) - u : u;
}

QPointF LabelCanvas::labelPoint(QPointF position) const {
    return unit(position) * side;
}

QUuid LabelCanvas::handleAt(QPointF position) const {
    const auto layer = model_.selectedLayer();
    if (!layer) return {};
    const double k = width() / side;
    // The handles are drawn inside the turned view: bring the position there first.
    const QPointF drawn =
        model_.turned() ? QPointF(width() - position.x(), height() - position.y()) : position;
    const auto points = corners(*layer);
    // Rotating the offset back by the layer's angle lets a turned handle be tested as an upright
    // square, 5 points to each side.
    QTransform unturn;
    unturn.rotate(-qRadiansToDegrees(layer->angle));
    // The last handle drawn lies on top.
    for (auto it = points.rbegin(); it != points.rend(); ++it) {
        const QPointF local = unturn.map(drawn - *it * k);
        if (std::abs(local.x()) <= handleSide / 2 && std::abs(local.y()) <= handleSide / 2)
            return layer->id;
    }
    return {};
}

// The press itself already runs one step, so a click without movement still passes a position to
// the pen or selects what lies under it.
void LabelCanvas::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || drag_ != Drag::none) {
        event->ignore();
        return;
    }
    const QPointF at = event->position();
    dragStart_ = at;
    // Handles are tested first, so they win over the tool, even the pen.
    if (const QUuid id = handleAt(at); !id.isNull()) {
        drag_ = Drag::corner;
        sizing_ = id;
        sizeBy(at);
    } else if (model_.tool() == StickerModel::Tool::Pen) {
        drag_ = Drag::pen;
        drawPen(at);
    } else {
        drag_ = Drag::move;
        moveBy(at);
    }
}

// Follows the drag chosen at the press, so a change of tool midway does not alter it.
void LabelCanvas::mouseMoveEvent(QMouseEvent* event) {
    const QPointF at = event->position();
    switch (drag_) {
    case Drag::pen:
        drawPen(at);
        break;
    case Drag::move:
        moveBy(at);
        break;
    case Drag::corner:
        sizeBy(at);
        break;
    case Drag::none:
        event->ignore();
        break;
    }
}

void LabelCanvas::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || drag_ == Drag::none) {
        event->ignore();
        return;
    }
    // Applies the release position as a last step; this must come before the anchors and drag_ are
    // cleared, or it would start afresh or be ignored.
    mouseMoveEvent(event);
    switch (drag_) {
    case Drag::pen:
        model_.setLast(std::nullopt);
        break; // the next drag starts a new stroke
    case Drag::move:
        moveStart_.reset();
        break;
    case Drag::corner:
        scaleStart_.reset();
        break;
    case Drag::none:
        break;
    }
    drag_ = Drag::none;
    sizing_ = {};
}

void LabelCanvas::drawPen(QPointF position) {
    model_.draw(unit(position));
}

void LabelCanvas::moveBy(QPointF position) {
    if (!moveStart_) {
        // The first change picks up the layer under the drag's start, or puts down whatever
        // was selected when there is none.
        model_.setSelected(model_.hit(labelPoint(dragStart_)));
        const auto picked = model_.selectedLayer();
        // Set even when nothing was picked, so later moves of this drag do not search again; the
        // null selection then ends them below.
        moveStart_ = picked ? picked->center : QPointF(0, 0);
    }
    const QUuid id = model_.selected();
    if (id.isNull()) return;
    // 50 points in a 400 wide view are 40 label pixels. The shift is measured from the drag's
    // start, not from the last event.
    QPointF shift = (position - dragStart_) * side / width();
    if (model_.turned()) shift = -shift;
    const QPointF center = *moveStart_ + shift;
    model_.update(id, [&](StickerModel::Layer& layer) { layer.center = center; });
}

void LabelCanvas::sizeBy(QPointF position) {
    const auto& layers = model_.layers();
    const auto it = std::find_if(layers.begin(), layers.end(),
                                 [&](const StickerModel::Layer& l) { return l.id == sizing_; });
    // The layer may have left the model since the press.
    if (it == layers.end()) return;
    const QPointF c = it->center;
    const QPointF p0 = labelPoint(dragStart_) - c;
    const QPointF p = labelPoint(position) - c;
    const double d0 = std::hypot(p0.x(), p0.y());
    if (d0 <= minCornerDistance) return;
    if (!scaleStart_) scaleStart_ = it->scale;
    // A handle grabbed 50 label pixels from the centre and pulled to 75 takes a scale of 1 to 1.5.
    // Only distances count, so it does not matter which corner was grabbed.
    const double scale = clampedScale(*scaleStart_ * std::hypot(p.x(), p.y()) / d0);
    model_.update(sizing_, [&](StickerModel::Layer& layer) { layer.scale = scale; });
}

bool LabelCanvas::event(QEvent* event) {
    if (event->type() == QEvent::NativeGesture) {
        nativeGesture(static_cast<QNativeGestureEvent&>(*event));
        return true;
    }
    return QWidget::event(event);
}

void LabelCanvas::nativeGesture(QNativeGestureEvent& event) {
    switch (event.gestureType()) {
    case Qt::BeginNativeGesture:
    case Qt::EndNativeGesture:
        // Each gesture starts from what the last one left.
        magnification_ = 1;
        rotation_ = 0;
        pinching_ = twisting_ = false;
        scaleStart_.reset();
        angleStart_.reset();
        break;
    case Qt::ZoomNativeGesture:
        if (model_.tool() != StickerModel::Tool::Move) break;
        // Events carry increments, which multiply: two of 0.1 make 1.21.
        magnification_ *= 1 + event.value();
        // Once past the threshold the flag stays set for the gesture, so pinching back to the
        // original size still takes effect.
        pinching_ = pinching_ || std::abs(magnification_ - 1) >= minMagnification;
        if (pinching_) pinch(magnification_);
        break;
    case Qt::RotateNativeGesture:
        if (model_.tool() != StickerModel::Tool::Move) break;
        // Degrees, clockwise on screen like the layers' angles; a turned view turns the
        // label by 180 degrees, which keeps the sense of a twist.
        rotation_ += event.value();
        twisting_ = twisting_ || std::abs(rotation_) >= minRotation;
        if (twisting_) twist(qDegreesToRadians(rotation_));
        break;
    default:
        break;
    }
    event.accept();
}

void LabelCanvas::pinch(double magnification) {
    const auto layer = model_.selectedLayer();
    if (!layer) return;
    if (!scaleStart_) scaleStart_ = layer->scale;
    // Only the result is limited, not the total: a start of 2 magnified by 3 is held at 4, and
    // easing back to 1.5 gives 3.
    const double scale = clampedScale(*scaleStart_ * magnification);
    model_.update(layer->id, [&](StickerModel::Layer& l) { l.scale = scale; });
}

void LabelCanvas::twist(double radians) {
    const auto layer = model_.selectedLayer();
    if (!layer) return;
    // Taken at the first step past the threshold, before the gesture has changed the layer, so the
    // whole rotation is added to the original angle. The sum is neither wrapped nor limited.
    if (!angleStart_) angleStart_ = layer->angle;
    const double angle = *angleStart_ + radians;
    model_.update(layer->id, [&](StickerModel::Layer& l) { l.angle = angle; });
}

} // namespace vantrelle

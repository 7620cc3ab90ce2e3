/*
 * Paints one selectable colour as a round dot or a small sheet, and leaves clicks and keyboard
 * handling to QAbstractButton. The kind given at construction fixes both size and shape, and
 * setCurrent() only asks for a repaint, in which an ink gains its ring.
 */
#include "app/Label/Swatch.h"

#include "app/Label/LabelColors.h"

#include <QPainter>

namespace vantrelle {

namespace {

constexpr double dot = 20, ring = 3;
constexpr double sheetWidth = 24, sheetHeight = 18, sheetRadius = 3, sheetOutline = 0.5;

} // namespace

Swatch::Swatch(Kind kind, const QColor& color, const QString& tip, QWidget* parent)
    : QAbstractButton(parent), kind_(kind), color_(color) {
    setToolTip(tip);
    setAccessibleName(tip);
    setCursor(Qt::PointingHandCursor);
    // sizeHint() reads kind_, which the initialiser list has already set.
    setFixedSize(sizeHint());
}

void Swatch::setCurrent(bool current) {
    if (current == current_) return;
    current_ = current;
    update();
}

QSize Swatch::sizeHint() const {
    // Room for the ring, which lies on the dot's outline.
    return kind_ == Kind::ink ? QSize(int(dot + ring) + 1, int(dot + ring) + 1)
                              : QSize(int(sheetWidth) + 2, int(sheetHeight) + 2);
}

void Swatch::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QPointF center = QRectF(rect()).center();
    if (kind_ == Kind::ink) {
        const QRectF circle(center.x() - dot / 2, center.y() - dot / 2, dot, dot);
        p.setPen(Qt::NoPen);
        p.setBrush(color_);
        p.drawEllipse(circle);
        if (current_) {
            p.setBrush(Qt::NoBrush);
            p.setPen(QPen(LabelColors::accent(palette()), ring));
            p.drawEllipse(circle);
        }
    } else {
        const QRectF sheet(center.x() - sheetWidth / 2, center.y() - sheetHeight / 2, sheetWidth,
                           sheetHeight);
        p.setPen(QPen(LabelColors::secondary(palette()), sheetOutline));
        p.setBrush(color_);
        p.drawRoundedRect(sheet, sheetRadius, sheetRadius);
    }
    if (hasFocus()) {
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(LabelColors::accent(palette()), 1, Qt::DotLine));
        // Half a pixel inwards, so that the 1-pixel line, centred on the rectangle's edge, is not
        // cut off by the widget's border.
        p.drawRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
    }
}

} // namespace vantrelle

#include "tools/icon/AppIcon.h"

#include "tools/picture/Picture.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <array>

namespace vantrelle::icon {

namespace {

// The drawing is made on a 256-unit square and scaled to each size.
constexpr double design = 256;

// The diskette's outline: a rounded rectangle, a little taller than wide as the real one is,
// with its top-right corner cut off.
QPainterPath shell() {
    const double left = 26, top = 22, right = 230, bottom = 234, round = 9, cut = 20;
    QPainterPath path;
    path.moveTo(left + round, top);
    path.lineTo(right - cut, top);
    path.lineTo(right, top + cut);
    path.lineTo(right, bottom - round);
    path.quadTo(right, bottom, right - round, bottom);
    path.lineTo(left + round, bottom);
    path.quadTo(left, bottom, left, bottom - round);
    path.lineTo(left, top + round);
    path.quadTo(left, top, left + round, top);
    path.closeSubpath();
    return path;
}

void drawShell(QPainter& painter) {
    QLinearGradient plastic(0, 22, 0, 234);
    plastic.setColorAt(0, QColor(0x41, 0x78, 0xC4));
    plastic.setColorAt(1, QColor(0x25, 0x4C, 0x88));
    painter.setPen(QPen(QColor(0x17, 0x33, 0x5E), 4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(plastic);
    painter.drawPath(shell());
    // The recess the shutter slides along.
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0x1F, 0x42, 0x78));
    painter.drawRect(QRectF(58, 24, 140, 84));
}

// The brushed metal shutter over the top edge, with its window onto the magnetic disk.
void drawShutter(QPainter& painter) {
    const QRectF metal(76, 24, 108, 86);
    QLinearGradient brushed(metal.left(), 0, metal.right(), 0);
    brushed.setColorAt(0, QColor(0xEE, 0xF1, 0xF4));
    brushed.setColorAt(0.45, QColor(0xB8, 0xC0, 0xC9));
    brushed.setColorAt(1, QColor(0xE0, 0xE4, 0xE8));
    painter.setPen(QPen(QColor(0x5E, 0x68, 0x73), 3));
    painter.setBrush(brushed);
    painter.drawRect(metal);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0x2A, 0x22, 0x1E));
    painter.drawRoundedRect(QRectF(140, 38, 28, 58), 4, 4);
}

// The paper label: a yellow edge strip and a few lines written by hand in two inks.
void drawLabel(QPainter& painter) {
    const QRectF paper(50, 124, 156, 100);
    painter.setPen(QPen(QColor(0xC4, 0xB9, 0x98), 2));
    painter.setBrush(QColor(0xFB, 0xF6, 0xE4));
    painter.drawRoundedRect(paper, 5, 5);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0xF2, 0xC1, 0x4E));
    painter.drawRect(QRectF(paper.left() + 1, paper.top() + 1, paper.width() - 2, 18));

    const QPen blue(QColor(0x22, 0x3E, 0x7A), 6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    const QPen red(QColor(0xC8, 0x45, 0x3A), 6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    painter.setBrush(Qt::NoBrush);
    QPainterPath first;
    first.moveTo(66, 168);
    first.cubicTo(78, 150, 86, 178, 98, 162);
    first.cubicTo(110, 148, 118, 176, 132, 160);
    first.cubicTo(144, 148, 156, 172, 170, 158);
    painter.setPen(blue);
    painter.drawPath(first);
    QPainterPath second;
    second.moveTo(66, 200);
    second.cubicTo(80, 186, 90, 210, 104, 196);
    second.cubicTo(116, 186, 124, 206, 138, 196);
    painter.drawPath(second);
    painter.setPen(red);
    painter.drawLine(QPointF(154, 204), QPointF(188, 190));
}

// The write-protect and density windows at the two lower corners.
void drawWindows(QPainter& painter) {
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0x0E, 0x1D, 0x36));
    painter.drawRect(QRectF(33, 212, 11, 14));
    painter.drawRect(QRectF(212, 212, 11, 14));
}

} // namespace

std::span<const int> sizes() {
    static constexpr std::array<int, 8> all{16, 24, 32, 48, 64, 128, 256, 512};
    return all;
}

QImage picture(int size) {
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.scale(size / design, size / design);
    drawShell(painter);
    drawShutter(painter);
    drawLabel(painter);
    drawWindows(painter);
    return image;
}

QByteArray png(int size) {
    return picture::png(picture(size));
}

} // namespace vantrelle::icon

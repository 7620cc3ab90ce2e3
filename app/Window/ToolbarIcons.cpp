/*
 * Builds the toolbar's icons, each from an icon name and a lambda that draws the same subject with
 * a painter, both passed to `desktop::themeIcon`. The drawings share one coordinate space of
 * roughly 16 by 16 units, y pointing down, and set no pen, brush or scale themselves, so they
 * depend on the painter they are given.
 */
#include "app/Window/ToolbarIcons.h"

#include "platform/desktop/ThemeIcon.h"

#include <QPainter>
#include <QPainterPath>

#include <initializer_list>
#include <iterator>

namespace vantrelle::toolbarIcons {

namespace {

// The line stays open: repeat the first point to close a shape.
void polyline(QPainter& painter, std::initializer_list<QPointF> points) {
    painter.drawPolyline(std::data(points), int(points.size()));
}

// Meant for vertical arrows, as the barbs follow only the sign of the y difference: a tip at (8,
// 10) reached from above gets barbs ending at (5, 7) and (11, 7).
void arrow(QPainter& painter, QPointF from, QPointF to) {
    painter.drawLine(from, to);
    const double head = to.y() > from.y() ? -3 : 3;
    painter.drawLine(to, to + QPointF(-3, head));
    painter.drawLine(to, to + QPointF(3, head));
}

// `scale` changes the head's radius and the shoulders' width, not the heights, so figures of
// different scales share one baseline at 13.5.
void person(QPainter& painter, double x, double scale) {
    painter.drawEllipse(QPointF(x, 5.5), 2.2 * scale, 2.2 * scale);
    QPainterPath shoulders;
    shoulders.moveTo(x - 4 * scale, 13.5);
    shoulders.cubicTo(x - 4 * scale, 8.5, x + 4 * scale, 8.5, x + 4 * scale, 13.5);
    painter.drawPath(shoulders);
}

} // namespace

QIcon newDisk() {
    return desktop::themeIcon("document-new", [](QPainter& p) {
        p.drawRoundedRect(QRectF(2.5, 2.5, 11, 11), 2, 2);
        p.drawLine(QPointF(8, 5), QPointF(8, 11));
        p.drawLine(QPointF(5, 8), QPointF(11, 8));
    });
}

QIcon receive() {
    return desktop::themeIcon("document-open", [](QPainter& p) {
        polyline(p, {{2, 9}, {2, 13.5}, {14, 13.5}, {14, 9}});
        arrow(p, QPointF(8, 1.5), QPointF(8, 10));
    });
}

QIcon send() {
    return desktop::themeIcon("document-send", [](QPainter& p) {
        polyline(p, {{5, 6.5}, {2.5, 6.5}, {2.5, 14}, {13.5, 14}, {13.5, 6.5}, {11, 6.5}});
        arrow(p, QPointF(8, 10), QPointF(8, 1.5));
    });
}

QIcon door() {
    // No common icon theme has a door; the name is the one themes that do use.
    return desktop::themeIcon("door", [](QPainter& p) {
        p.drawLine(QPointF(1.5, 14.5), QPointF(14.5, 14.5));
        p.drawRect(QRectF(4, 1.5, 8, 13));
        // The leaf, swung open towards the viewer.
        polyline(p, {{4, 1.5}, {9.5, 3}, {9.5, 15.5}, {4, 14.5}});
        p.drawPoint(QPointF(8.3, 8.5));
    });
}

QIcon contacts() {
    return desktop::themeIcon("system-users", [](QPainter& p) {
        // The shoulders span 1.9 to 9.1 here and 6.5 to 14.5 below, so the two outlines overlap.
        person(p, 5.5, 0.9);
        person(p, 10.5, 1);
    });
}

QIcon key() {
    return desktop::themeIcon("dialog-password", [](QPainter& p) {
        p.drawEllipse(QPointF(5, 8), 3, 3);
        // The shaft starts at x = 8, the ring's right edge (5 + 3).
        p.drawLine(QPointF(8, 8), QPointF(14.5, 8));
        p.drawLine(QPointF(12, 8), QPointF(12, 11));
        p.drawLine(QPointF(14.5, 8), QPointF(14.5, 10.5));
    });
}

} // namespace vantrelle::toolbarIcons

#include "platform/desktop/ThemeIcon.h"

#include <QHash>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <QPixmap>

namespace vantrelle::desktop {

QIcon themeIcon(const char* themeName, const std::function<void(QPainter&)>& draw, int side) {
    const QString name = QString::fromLatin1(themeName);
    if (QIcon::hasThemeIcon(name)) return QIcon::fromTheme(name);
    // Drawn at least at twice the grid, so it stays sharp on a high-density screen.
    QImage picture(side, side, QImage::Format_ARGB32_Premultiplied);
    picture.fill(Qt::transparent);
    {
        QPainter painter(&picture);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.scale(side / 16.0, side / 16.0);
        painter.setPen(QPen(QPalette().color(QPalette::WindowText), 1.5));
        draw(painter);
    }
    // A picture drawn before is given as the icon made of it then. Qt keeps each size and state
    // in which an icon of a picture is shown in its pixmap cache under that picture's own key:
    // an icon made anew for every panel, editor or list row adds copies that nothing shows
    // again, until the cache is full.
    // Never destroyed: pixmaps must not be let go after the application that made them.
    static auto& drawn = *new QHash<QByteArray, QIcon>;
    const QByteArray bits(reinterpret_cast<const char*>(picture.constBits()),
                          qsizetype(picture.sizeInBytes()));
    const auto known = drawn.constFind(bits);
    if (known != drawn.constEnd()) return *known;
    const QIcon icon(QPixmap::fromImage(picture));
    drawn.insert(bits, icon);
    return icon;
}

QIcon dataFileIcon(int side) {
    return themeIcon(
        "application-octet-stream",
        [side](QPainter& painter) {
            // Drawn large, as a picture rather than a list's mark: finer lines.
            QPen pen = painter.pen();
            pen.setWidthF(side >= 64 ? 0.6 : 1.0);
            pen.setJoinStyle(Qt::RoundJoin);
            painter.setPen(pen);
            QPainterPath page;
            page.moveTo(3.5, 1.5);
            page.lineTo(9.5, 1.5);
            page.lineTo(12.5, 4.5);
            page.lineTo(12.5, 14.5);
            page.lineTo(3.5, 14.5);
            page.closeSubpath();
            painter.fillPath(page, QColor(255, 255, 255, 230));
            painter.drawPath(page);
            painter.drawPolyline(QPolygonF({{9.5, 1.5}, {9.5, 4.5}, {12.5, 4.5}}));
            for (double y : {7.5, 9.5, 11.5}) painter.drawLine(QPointF(5.5, y), QPointF(10.5, y));
        },
        side);
}

} // namespace vantrelle::desktop

#include "platform/desktop/ThemeIcon.h"

#include <QPainter>
#include <QPalette>
#include <QPixmap>

namespace vantrelle::desktop {

QIcon themeIcon(const char* themeName, const std::function<void(QPainter&)>& draw, int side) {
    const QString name = QString::fromLatin1(themeName);
    if (QIcon::hasThemeIcon(name)) return QIcon::fromTheme(name);
    // Drawn at least at twice the grid, so it stays sharp on a high-density screen.
    QPixmap pixmap(side, side);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.scale(side / 16.0, side / 16.0);
    painter.setPen(QPen(QPalette().color(QPalette::WindowText), 1.5));
    draw(painter);
    return QIcon(pixmap);
}

} // namespace vantrelle::desktop

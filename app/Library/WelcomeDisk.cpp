/*
 * Builds the welcome disk's label pixels and README text, and tests an id for its shell colour,
 * each independently.
 */
#include "app/Library/WelcomeDisk.h"

#include "app/Caddy/CaddyDisk.h"
#include "app/Label/LabelArt.h"

#include <QImageReader>

namespace vantrelle::WelcomeDisk {

Bytes label(const QString& path) {
    QImageReader reader(path);
    const QImage picture = reader.read();
    // A failed read gives a null image, not an exception.
    if (picture.isNull()) return LabelArt::newDiskLabel();
    QImage surface = LabelArt::surface();
    LabelArt::drawUpright(surface, picture);
    return LabelArt::pixels(surface);
}

bool hasShell(std::string_view diskIdHex) {
    // Compares against index 3, so reordering the palette changes the answer.
    return CaddyDisk::Shell::fromDiskIdHex(diskIdHex) == CaddyDisk::Shell::palette()[3];
}

QString readmeText(const QString& email) {
    // An empty `email` leaves "send it to .".
    return QStringLiteral("Welcome to Vantrelle!\n\nIf you need help, just type your question on "
                          "this disk and send it to ") +
           email + QLatin1Char('.');
}

} // namespace vantrelle::WelcomeDisk

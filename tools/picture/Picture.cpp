#include "tools/picture/Picture.h"

#include <QBuffer>
#include <QImageWriter>

#include <algorithm>

namespace vantrelle::picture {

QImage straight(const QImage& painted) {
    // Generators paint on ARGB32 or RGBA8888 premultiplied surfaces, between which this
    // conversion only moves bytes, so the division below sees the painted values themselves.
    const QImage source = painted.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QImage image(source.size(), QImage::Format_ARGB32);
    for (int y = 0; y < source.height(); ++y) {
        const auto* from = reinterpret_cast<const QRgb*>(source.constScanLine(y));
        auto* to = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < source.width(); ++x) {
            const QRgb p = from[x];
            const int a = qAlpha(p);
            const auto channel = [a](int c) {
                return a == 0 ? 0 : std::min(255, (c * 255 + a / 2) / a);
            };
            to[x] = qRgba(channel(qRed(p)), channel(qGreen(p)), channel(qBlue(p)), a);
        }
    }
    return image;
}

QByteArray png(const QImage& painted) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "png");
    writer.write(straight(painted));
    return bytes;
}

QImage read(const QByteArray& png) {
    const QImage decoded = QImage::fromData(png, "png");
    if (decoded.isNull()) return {};
    // A PNG of 8-bit RGBA decodes to ARGB32 as it is; RGB decodes to RGB32, whose conversion
    // only sets alpha to 255.
    return decoded.convertToFormat(QImage::Format_ARGB32);
}

} // namespace vantrelle::picture

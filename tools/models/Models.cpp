#include "tools/models/Models.h"

#include <QBuffer>
#include <QImageWriter>

#include <algorithm>

namespace vantrelle::models {

namespace {

const std::vector<SurfaceLook> diskLooks = {
    {"Plastic", {35, 37, 43}, 0.55, 0},
    {"Paper", {245, 243, 236}, 0.9, 0},
    {"Steel", {232, 238, 246}, 0.5, 0.6},
    {"Media", {62, 46, 36}, 0.35, 0},
};
const std::vector<SurfaceLook> caseLooks = {
    {"Tray", {230, 220, 192}, 0.72, 0},   {"Card", {217, 207, 182}, 0.9, 0},
    {"Paper", {247, 243, 230}, 0.85, 0},  {"Smoke", {84, 70, 58}, 0.18, 0},
    {"Chrome", {196, 199, 204}, 0.32, 1}, {"Brass", {201, 165, 78}, 0.34, 1},
};

QByteArray text(const std::string& s) {
    return QByteArray(s.data(), qsizetype(s.size()));
}

// Qt turns premultiplied pixels back into straight ones with code chosen by the processor's
// instruction set, which rounds faint pixels differently from one machine to the next. The
// decals are painted premultiplied and turned straight here, by one rule, so that every machine
// writes the same bytes.
QImage straightened(const QImage& painted) {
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

} // namespace

QByteArray png(const QImage& painted) {
    const QImage image = straightened(painted);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "png");
    writer.write(image);
    return bytes;
}

std::vector<File> makeModels() {
    return {
        {"diskette.usda", text(writeUsda(diskette(), diskLooks))},
        {"case.usda", text(writeUsda(diskCase(), caseLooks))},
        {"case-sticker.png", png(sticker())},
        {"case-print.png", png(print())},
    };
}

} // namespace vantrelle::models

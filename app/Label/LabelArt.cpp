#include "app/Label/LabelArt.h"

#include "core/Format.h"
#include "core/Label.h"

#include <QBuffer>
#include <QColorSpace>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace vantrelle::LabelArt {

namespace {

constexpr int side = Format::labelWidth;
// 72 dots per inch, so that a font's point is one pixel of a label surface.
constexpr int dotsPerMeter72 = 2835;
// A 48-megapixel photo takes 384 MB at 16 bits a channel, which Qt's default limit of
// 256 MB refuses; larger than this is no photo anyone adds to a label.
constexpr int pictureAllocationLimitMb = 512;

QColor srgb(int r, int g, int b) {
    return QColor::fromRgb(r, g, b);
}

// Loads a font bundled with the application once and gives its family name; the fallback
// family stands in only if the resource is missing from the build.
QString bundledFamily(const QString& resource, const QString& fallback) {
    const int id = QFontDatabase::addApplicationFont(resource);
    const QStringList families =
        id < 0 ? QStringList() : QFontDatabase::applicationFontFamilies(id);
    return families.isEmpty() ? fallback : families.first();
}

// Text is measured against a 72-dpi device, the same resolution as every label surface.
const QImage& measuringDevice() {
    static const QImage device = [] {
        QImage d(1, 1, QImage::Format_RGBA8888_Premultiplied);
        d.setDotsPerMeterX(dotsPerMeter72);
        d.setDotsPerMeterY(dotsPerMeter72);
        return d;
    }();
    return device;
}

QFont textFont(const QString& family, double size) {
    QFont f(family);
    // Unhinted outlines give fractional advances that do not depend on the machine's
    // hinting settings, so a text breaks into the same lines everywhere.
    f.setHintingPreference(QFont::PreferNoHinting);
    // A size of 0 or less (possible only from a damaged draft) draws as small as Qt allows
    // instead of at Qt's default size.
    f.setPointSizeF(size > 0 ? size : 0.01);
    return f;
}

} // namespace

const std::vector<NamedColor>& inks() {
    static const std::vector<NamedColor> table{
        {QStringLiteral("Black"), srgb(28, 28, 34)},
        {QStringLiteral("Red"), srgb(192, 57, 43)},
        {QStringLiteral("Blue"), srgb(31, 79, 209)},
        {QStringLiteral("Green"), srgb(46, 139, 87)},
    };
    return table;
}

const std::vector<NamedColor>& papers() {
    static const std::vector<NamedColor> table{
        {QStringLiteral("White"), srgb(247, 244, 236)},
        {QStringLiteral("Yellow"), srgb(245, 224, 138)},
        {QStringLiteral("Pink"), srgb(243, 183, 192)},
        {QStringLiteral("Green"), srgb(191, 227, 207)},
        {QStringLiteral("Blue"), srgb(188, 215, 245)},
    };
    return table;
}

QImage surface() {
    QImage s(side, side, QImage::Format_RGBA8888_Premultiplied);
    s.fill(0);
    s.setColorSpace(QColorSpace::SRgb);
    s.setDotsPerMeterX(dotsPerMeter72);
    s.setDotsPerMeterY(dotsPerMeter72);
    return s;
}

Bytes pixels(const QImage& surface) {
    if (surface.isNull() || surface.width() != side || surface.height() != side)
        return Label::blankPixels();
    const QImage s = surface.format() == QImage::Format_RGBA8888_Premultiplied
                         ? surface
                         : surface.convertToFormat(QImage::Format_RGBA8888_Premultiplied);
    Bytes out(Format::labelPixelBytes);
    std::uint8_t* o = out.data();
    for (int y = 0; y < side; ++y) {
        const uchar* row = s.constScanLine(y);
        for (int x = 0; x < side; ++x, o += 3, row += 4) {
            o[0] = row[0];
            o[1] = row[1];
            o[2] = row[2];
        }
    }
    return out;
}

std::optional<QImage> image(ByteView labelPixels) {
    if (labelPixels.size() != Format::labelPixelBytes) return std::nullopt;
    QImage img(side, side, QImage::Format_RGBX8888);
    if (img.isNull()) return std::nullopt;
    const std::uint8_t* in = labelPixels.data();
    for (int y = 0; y < side; ++y) {
        uchar* row = img.scanLine(y);
        for (int x = 0; x < side; ++x, in += 3, row += 4) {
            row[0] = in[0];
            row[1] = in[1];
            row[2] = in[2];
            row[3] = 0xFF;
        }
    }
    img.setColorSpace(QColorSpace::SRgb);
    return img;
}

void drawUpright(QImage& surface, const QImage& picture) {
    QPainter p(&surface);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawImage(QRectF(0, 0, side, side), picture);
}

void freshPaper(QImage& surface, const QColor& paper) {
    QPainter p(&surface);
    p.fillRect(QRectF(0, 0, side, side), paper);
    const QColor guide = QColor::fromRgbF(40 / 255.0, 50 / 255.0, 70 / 255.0, 0.22);
    for (int row : {169, 215, 261}) p.fillRect(QRectF(22, row, 276, 1), guide);
}

Bytes newDiskLabel() {
    QImage s = surface();
    freshPaper(s, papers().front().color);
    return pixels(s);
}

QFont wordsFont(double size) {
    // Comic Neue Light: a casual hand with thin, even strokes that reads like a pen on
    // paper even at small sizes, and whose open licence lets us ship it with the program.
    static const QString family =
        bundledFamily(QStringLiteral(":/fonts/ComicNeue-Light.otf"), QFont().family());
    QFont f = textFont(family, size);
    f.setWeight(QFont::Light);
    return f;
}

QFont edgeFont() {
    static const QString family =
        bundledFamily(QStringLiteral(":/fonts/JetBrainsMono-SemiBold.ttf"),
                      QFontDatabase::systemFont(QFontDatabase::FixedFont).family());
    QFont f = textFont(family, 11);
    f.setWeight(QFont::DemiBold);
    f.setStyleHint(QFont::Monospace);
    return f;
}

double lineHeight(double size) {
    return std::round(size * 1.08);
}

double width(const QString& text, const QFont& font) {
    return QFontMetricsF(font, &measuringDevice()).horizontalAdvance(text);
}

QStringList lines(const QString& text, const QFont& font, double limit) {
    QStringList out;
    QString current;
    for (const QString& word : text.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        if (current.isEmpty()) {
            current = word;
            continue;
        }
        QString candidate = current + QLatin1Char(' ') + word;
        if (width(candidate, font) > limit) {
            out.push_back(current);
            current = word;
        } else {
            current = std::move(candidate);
        }
    }
    if (!current.isEmpty()) out.push_back(current);
    return out;
}

QSizeF wordsSize(const QString& text, double size) {
    const QFont font = wordsFont(size);
    const QStringList ls = lines(text, font, lineWidthLimit);
    double w = 0;
    for (const QString& line : ls) w = std::max(w, std::min(width(line, font), lineWidthLimit));
    return {w, lineHeight(size) * static_cast<double>(std::max<qsizetype>(ls.size(), 1))};
}

void drawText(QPainter& painter, QPointF topLeft, const QString& text, const QFont& font,
              const QColor& color) {
    QFont f = font;
    // Points are pixels only at 72 dpi; on any other device keep the size in pixels.
    if (const int dpi = painter.device()->logicalDpiY(); dpi != 72 && dpi > 0)
        f.setPointSizeF(font.pointSizeF() * 72.0 / dpi);
    const QFontMetricsF metrics(f, painter.device());
    painter.setFont(f);
    painter.setPen(color);
    painter.drawText(QPointF(topLeft.x(), topLeft.y() + metrics.ascent()), text);
}

void writeEdge(QImage& surface, const QString& text, const QColor& paper, const QColor& ink) {
    constexpr double left = 8, room = 304;
    const double top = Format::labelEdgeFirstRow, rows = Format::labelEdgeRows;
    QPainter p(&surface);
    p.fillRect(QRectF(0, top, side, rows), paper);
    const QFont font = edgeFont();
    const QFontMetricsF metrics(font, &measuringDevice());
    // Centres the line box in the strip and raises it by half a pixel.
    const double y = top + (rows - metrics.ascent() - metrics.descent()) * 0.5 - 0.5;
    const QString upper = text.toUpper();
    const double w = metrics.horizontalAdvance(upper);
    p.save();
    if (w > room) {
        p.translate(left, y);
        p.scale(room / w, 1);
        drawText(p, QPointF(0, 0), upper, font, ink);
    } else {
        drawText(p, QPointF(left, y), upper, font, ink);
    }
    p.restore();
}

QImage shrunk(const QImage& picture, int longest) {
    if (picture.isNull()) return picture;
    const double s = double(longest) / double(std::max(picture.width(), picture.height()));
    if (s >= 1) return picture;
    const int w = static_cast<int>(picture.width() * s);
    const int h = static_cast<int>(picture.height() * s);
    if (w <= 0 || h <= 0) return picture;
    QImage out = picture.convertToFormat(QImage::Format_RGBA8888_Premultiplied)
                     .scaled(w, h, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                     .convertToFormat(QImage::Format_RGBA8888_Premultiplied);
    if (out.isNull()) return picture;
    out.setColorSpace(QColorSpace::SRgb);
    return out;
}

std::optional<Bytes> png(const QImage& picture) {
    if (picture.isNull()) return std::nullopt;
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "png");
    if (!writer.write(picture)) return std::nullopt;
    const QByteArray& b = buffer.data();
    return Bytes(b.begin(), b.end());
}

std::optional<QImage> decode(ByteView data) {
    // The reader only reads; the bytes are not copied.
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data.data()),
                                                     static_cast<qsizetype>(data.size()));
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader::setAllocationLimit(pictureAllocationLimitMb);
    QImageReader reader(&buffer);
    QImage img = reader.read();
    if (img.isNull()) return std::nullopt;
    // Drawing does not convert colours, so every picture enters the label as sRGB. Pictures
    // without a colour profile are taken to be sRGB already.
    const QColorSpace space = img.colorSpace();
    if (space.isValid() && space != QColorSpace(QColorSpace::SRgb)) {
        if (img.depth() <= 8 || img.format() == QImage::Format_RGB888)
            img.convertTo(QImage::Format_ARGB32);
        img.convertToColorSpace(QColorSpace::SRgb);
    }
    return img;
}

} // namespace vantrelle::LabelArt

#include "app/Caddy/DiskPortrait.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <gtest/gtest.h>

#include "app/Caddy/CaddyTextures.h"
#include "core/Format.h"

namespace vantrelle {
namespace {

Bytes pixelsOf(const QImage& label) {
    const QImage rgb = label.convertToFormat(QImage::Format_RGB888);
    Bytes out;
    for (int y = 0; y < rgb.height(); ++y)
        out.insert(out.end(), rgb.constScanLine(y), rgb.constScanLine(y) + 320 * 3);
    return out;
}

// Four colours in the quadrants of the front, so that a flipped or shifted mapping shows.
Bytes quadrantLabel() {
    QImage label(320, 320, QImage::Format_RGB888);
    label.fill(QColor(255, 255, 255));
    QPainter p(&label);
    p.fillRect(0, 73, 160, 124, QColor(0, 170, 0));
    p.fillRect(160, 73, 160, 124, QColor(230, 210, 0));
    p.fillRect(0, 197, 160, 123, QColor(0, 0, 200));
    p.fillRect(160, 197, 160, 123, QColor(200, 0, 200));
    return pixelsOf(label);
}

// A label as a person might draw one: paper, a heading stripe, a doodle and some lines.
Bytes drawnLabel() {
    QImage label(320, 320, QImage::Format_RGB888);
    label.fill(QColor(247, 244, 236));
    QPainter p(&label);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(0, 58, 320, 15, QColor(28, 28, 34));
    p.fillRect(0, 84, 320, 40, QColor(192, 57, 43));
    p.setPen(QPen(QColor(31, 79, 209), 6, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(QColor(245, 224, 138));
    p.drawEllipse(QPointF(90, 220), 52, 52);
    p.setBrush(Qt::NoBrush);
    QPainterPath wave;
    wave.moveTo(170, 190);
    for (int k = 0; k < 6; ++k)
        wave.cubicTo(170 + k * 22 + 8, 170, 170 + k * 22 + 14, 210, 170 + k * 22 + 22, 190);
    p.drawPath(wave);
    p.setPen(QPen(QColor(46, 139, 87), 5, Qt::SolidLine, Qt::RoundCap));
    for (int line = 0; line < 3; ++line)
        p.drawLine(170, 236 + line * 22, 290 - line * 30, 236 + line * 22);
    p.setPen(QPen(QColor(28, 28, 34), 4, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(40, 20, 280, 20); // on the back flap
    return pixelsOf(label);
}

QImage decode(const QByteArray& png) {
    QImage image;
    EXPECT_TRUE(image.loadFromData(png, "PNG"));
    return image;
}

void keep(const QByteArray& png, const char* name) {
    QDir().mkpath(VANTRELLE_ARTEFACTS);
    QFile file(QString(VANTRELLE_ARTEFACTS) + "/" + name);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(png);
}

// Where a point of the disk's front (millimetres from its centre) lands in the picture.
QColor at(const QImage& image, double xmm, double ymm) {
    const double scale = image.width() / 104.0;
    return image.pixelColor(int((xmm + 52) * scale), int((52 - ymm) * scale));
}

// Where the label's pixel (column, row) of its front, rows 73 to 319, lands in the picture:
// the label spans x −37…37 mm, 320 pixels across, and its rows run down from y 46.6 mm.
QColor atLabel(const QImage& image, double column, double row) {
    const double mmPerPixel = 74.0 / 320;
    return at(image, column * mmPerPixel - 37, 46.6 - (row - 73) * mmPerPixel);
}

TEST(DiskPortrait, SmallPortraitShowsShellAndLabelWhereTheyBelong) {
    const CaddyDisk disk{"portrait-quadrants", quadrantLabel(), CaddyDisk::Shell::palette()[3]};
    const QByteArray png = DiskPortrait::png(disk, 192);
    keep(png, "portrait-192.png");
    const QImage image = decode(png);
    ASSERT_EQ(image.size(), QSize(192, 192));
    ASSERT_TRUE(image.hasAlphaChannel());
    for (const QPoint corner : {QPoint(0, 0), QPoint(191, 0), QPoint(0, 191), QPoint(191, 191)})
        EXPECT_EQ(image.pixelColor(corner).alpha(), 0);

    const QColor shell = at(image, -32, -34); // below the label, left of the shutter
    EXPECT_EQ(shell.alpha(), 255);
    EXPECT_GT(shell.red(), 2 * shell.green());
    EXPECT_GT(shell.red(), 2 * shell.blue());

    const QColor green = at(image, -18.5, 32), yellow = at(image, 18.5, 32);
    const QColor blue = at(image, -18.5, 4), magenta = at(image, 18.5, 4);
    EXPECT_GT(green.green(), 2 * green.red());
    EXPECT_GT(green.green(), 2 * green.blue());
    EXPECT_GT(yellow.red(), 2 * yellow.blue());
    EXPECT_GT(yellow.green(), 2 * yellow.blue());
    EXPECT_GT(blue.blue(), 2 * blue.red());
    EXPECT_GT(blue.blue(), 2 * blue.green());
    EXPECT_GT(magenta.red(), 2 * magenta.green());
    EXPECT_GT(magenta.blue(), 2 * magenta.green());
}

TEST(DiskPortrait, FullSizePortraitOfADrawnLabel) {
    const CaddyDisk disk{"1f00aa", drawnLabel(), CaddyDisk::Shell::fromDiskIdHex("1f00aa")};
    const QByteArray png = DiskPortrait::png(disk, 900);
    keep(png, "portrait-900.png");
    const QImage image = decode(png);
    ASSERT_EQ(image.size(), QSize(900, 900));
    EXPECT_EQ(image.pixelColor(0, 0).alpha(), 0);
    EXPECT_EQ(image.pixelColor(899, 899).alpha(), 0);
    EXPECT_EQ(at(image, 0, 0).alpha(), 255);

    // Each thing drawn shows in its own colour where the label's coordinates put it; the
    // light shades them, so only which channels lead is compared.
    const QColor stripe = atLabel(image, 160, 104), fill = atLabel(image, 90, 220),
                 ring = atLabel(image, 142, 220), line = atLabel(image, 230, 236),
                 paper = atLabel(image, 300, 150);
    EXPECT_GT(stripe.red(), 2 * stripe.green());
    EXPECT_GT(stripe.red(), 2 * stripe.blue());
    EXPECT_GT(fill.red(), fill.blue() + 40);
    EXPECT_GT(fill.green(), fill.blue() + 40);
    EXPECT_GT(ring.blue(), 2 * ring.red());
    EXPECT_GT(ring.blue(), ring.green() + 40);
    EXPECT_GT(line.green(), line.red() + 40);
    EXPECT_GT(line.green(), line.blue() + 20);
    for (const QColor& c : {stripe, fill, ring, line, paper}) EXPECT_EQ(c.alpha(), 255);
    EXPECT_GT(paper.lightness(), fill.lightness());
    EXPECT_NEAR(paper.red(), paper.blue(), 40); // the paper stays a near-white

    // The shutter reads as bright, neutral metal beside the dark shell.
    const QColor shutter = at(image, 10, -35), shell = at(image, -32, -34);
    EXPECT_GT(shutter.lightness(), 165);
    EXPECT_GT(shutter.lightness(), shell.lightness() + 60);
    EXPECT_NEAR(shutter.red(), shutter.blue(), 16);
}

TEST(DiskPortrait, WithoutLabelPixelsTheModelsOwnLabelShows) {
    const CaddyDisk disk{"no-label", Bytes(100, 0), CaddyDisk::Shell::palette()[8]};
    const QImage image = decode(DiskPortrait::png(disk, 64));
    ASSERT_EQ(image.size(), QSize(64, 64));
    const QColor paper = at(image, 0, 20), shell = at(image, -32, -34);
    EXPECT_GT(paper.red(), 180); // the model's light paper, not a texture
    EXPECT_GT(paper.blue(), 180);
    EXPECT_GT(shell.blue(), 2 * shell.red());
}

TEST(DiskPortrait, RefusesSizesItCannotDraw) {
    const CaddyDisk disk{"x", {}, CaddyDisk::Shell::palette()[0]};
    for (const int size : {0, -5, 1 << 20}) {
        try {
            DiskPortrait::png(disk, size);
            ADD_FAILURE() << size;
        } catch (const PortraitError& e) {
            EXPECT_STREQ(e.what(), "Could not make a picture of the disk.");
        }
    }
}

} // namespace
} // namespace vantrelle

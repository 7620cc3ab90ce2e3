// The case's two decals, drawn with shapes only so that no installed font changes them.
#include <QPainter>
#include <QPainterPath>

#include "tools/models/Models.h"

namespace vantrelle::models {

namespace {

// A small deterministic generator for the hand-written strokes.
struct Wobble {
    std::uint32_t state;
    double next() {
        // Unsigned arithmetic wraps modulo 2^32, so the sequence is the same on each platform.
        state = state * 1664525u + 1013904223u;
        // Drops the low 8 bits, the least random ones in such a generator, and divides the other
        // 24 by 2^24, which gives a value from 0 up to but not including 1.
        return (state >> 8) / double(1 << 24);
    }
};

// A 3.5-inch disk seen from the front, in the given colour, `size` pixels tall.
void diskIcon(QPainter& p, QPointF at, double size, QColor ink, QColor hole) {
    const double w = size * 90 / 94;
    QPainterPath body;
    body.moveTo(at.x(), at.y());
    body.lineTo(at.x() + w - size * 0.07, at.y());
    body.lineTo(at.x() + w, at.y() + size * 0.07);
    body.lineTo(at.x() + w, at.y() + size);
    body.lineTo(at.x(), at.y() + size);
    body.closeSubpath();
    p.fillPath(body, ink);
    // Painting a fully transparent colour over the ink would change nothing, so the holes are cut
    // by clearing the pixels instead.
    if (hole.alpha() == 0) p.setCompositionMode(QPainter::CompositionMode_Clear);
    p.fillRect(QRectF(at.x() + w * 0.12, at.y(), w * 0.76, size * 0.56), hole); // label
    p.fillRect(QRectF(at.x() + w * 0.24, at.y() + size * 0.66, w * 0.52, size * 0.34),
               hole); // shutter
    // Back to normal painting before the window, which would otherwise be erased too, and for
    // whatever the caller draws next.
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    p.fillRect(QRectF(at.x() + w * 0.33, at.y() + size * 0.72, w * 0.12, size * 0.22),
               ink); // its window
}

} // namespace

QImage sticker() {
    // 12 pixels per millimetre of the 38 by 26 Sticker quad in Case.cpp; keep the two in
    // proportion.
    QImage image(456, 312, QImage::Format_ARGB32_Premultiplied);
    image.fill(QColor(247, 243, 230));
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor red(192, 57, 43), paper(247, 243, 230);
    p.fillRect(QRectF(0, 0, 456, 74), red);
    diskIcon(p, {18, 12}, 50, paper, red);
    // A printed heading, as blocks of type.
    const double words[] = {92, 60, 118};
    double x = 88;
    for (const double w : words) {
        p.setPen(Qt::NoPen);
        p.setBrush(paper);
        p.drawRoundedRect(QRectF(x, 26, w, 22), 4, 4);
        x += w + 14;
    }
    // Ruled lines, two of them written on in blue ink.
    p.setPen(QPen(QColor(150, 184, 214), 2.5));
    for (int line = 0; line < 4; ++line)
        p.drawLine(QPointF(18, 130 + 50 * line), QPointF(438, 130 + 50 * line));
    // The fixed seed makes the writing repeatable. Adding, removing or reordering a call to next()
    // changes every stroke after it.
    Wobble wobble{20260};
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor(31, 60, 150), 3.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    for (int line = 0; line < 2; ++line) {
        const double base = 124 + 50 * line, end = line == 0 ? 400 : 300;
        double cx = 26;
        // The limit is tested between words only, so a word begun just before it still runs past.
        while (cx < end) {
            QPainterPath word;
            word.moveTo(cx, base);
            // 3 to 7 letters, since next() stays below 1.
            const int letters = 3 + int(wobble.next() * 5);
            for (int k = 0; k < letters; ++k) {
                const double h = 14 + wobble.next() * 16, step = 10 + wobble.next() * 6;
                // Each letter is a loop up and back down, then a small dip that ends on the
                // baseline where the next letter starts.
                word.cubicTo(cx + step * 0.2, base - h, cx + step * 0.9, base - h, cx + step * 0.7,
                             base - 4);
                word.cubicTo(cx + step * 0.6, base + 2, cx + step, base + 1, cx + step, base);
                cx += step;
            }
            p.drawPath(word);
            cx += 16 + wobble.next() * 10;
        }
    }
    p.setPen(QPen(QColor(214, 206, 186), 3));
    p.setBrush(Qt::NoBrush);
    // Inset by half the pen's width, so the whole 3-pixel border falls inside the image.
    p.drawRect(QRectF(1.5, 1.5, 453, 309));
    return image;
}

QImage print() {
    // The same 12 pixels per millimetre, for the 37 by 18 Print quad.
    QImage image(444, 216, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    // Slanted stripes in the shell colours, then a disk and a word mark in charcoal.
    const QColor stripes[] = {
        {192, 57, 43}, {221, 122, 30}, {230, 180, 34}, {46, 139, 87}, {36, 86, 197}};
    for (int i = 0; i < 5; ++i) {
        // Stripes are 24 tall with gaps of 8: the first spans 30 to 54, the next starts at 62.
        const double y = 30 + i * 32;
        QPainterPath path;
        path.addPolygon(QPolygonF() << QPointF(20, y + 24) << QPointF(58, y) << QPointF(150, y)
                                    << QPointF(112, y + 24));
        p.fillPath(path, stripes[i]);
    }
    const QColor charcoal(54, 50, 46);
    diskIcon(p, {176, 40}, 136, charcoal, QColor(0, 0, 0, 0));
    double x = 324;
    const double bars[][2] = {{70, 40}, {110, 28}, {88, 28}};
    double y = 56;
    for (const auto& bar : bars) {
        p.setBrush(charcoal);
        // The width is capped at 112 here, which keeps a bar 8 pixels clear of the right edge.
        p.drawRoundedRect(QRectF(x, y, std::min(bar[0], 444 - x - 8), bar[1]), 6, 6);
        y += bar[1] + 14;
    }
    return image;
}

} // namespace vantrelle::models

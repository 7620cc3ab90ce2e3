#pragma once

// Everything the label code needs to turn label pixels into pictures and back: the ink and
// paper palettes, label pixels to and from a label surface or an image, the words written on
// a label (font, line breaking, measuring), the line along the edge strip, shrinking added
// pictures, decoding and encoding picture files, and the paper of a new disk.
//
// A label surface is a 320 x 320 QImage in Format_RGBA8888_Premultiplied (1,280 bytes a row,
// R, G, B, A in memory, alpha premultiplied), sRGB, at 72 dots per inch so that a point of
// text is one pixel. Qt's painters are y-down already: label coordinates are painter
// coordinates, origin at the top-left corner.
//
// Text needs a QGuiApplication. Everything here is for the main thread.

#include "core/Bytes.h"

#include <QColor>
#include <QFont>
#include <QImage>
#include <QPointF>
#include <QSizeF>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

class QPainter;

namespace vantrelle {

namespace LabelArt {

struct NamedColor {
    QString name;
    QColor color;
};

// The pen inks, in the order the editor lists them; the first is the default.
const std::vector<NamedColor>& inks();
// The label papers, in order; the first is the default and a new disk's paper.
const std::vector<NamedColor>& papers();

// A new label surface, every byte 0 (clear).
QImage surface();

// R, G, B of each pixel of a label surface, top row first, as stored (premultiplied: a
// clear pixel gives 0, 0, 0). A null image, or one that is not 320 x 320, gives the
// all-white label.
Bytes pixels(const QImage& surface);

// The 320 x 320 opaque sRGB image of label pixels; nothing unless exactly 307,200 bytes.
std::optional<QImage> image(ByteView labelPixels);

// Draws `picture` upright over the whole of a label surface, scaled to 320 x 320.
void drawUpright(QImage& surface, const QImage& picture);

// Fills the whole surface with `paper` and draws the three faint guide lines of fresh
// paper over it, as on a new disk.
void freshPaper(QImage& surface, const QColor& paper);
// A new disk's label: the first paper with its guide lines, as label pixels.
Bytes newDiskLabel();

// ---- Words ----

inline constexpr double lineWidthLimit = 292;

// The hand-lettering font at `size` points (one point is one pixel on a label surface).
QFont wordsFont(double size);
// The edge strip's font: monospaced, semibold, 11 points.
QFont edgeFont();
// round(size x 1.08), halves away from zero.
double lineHeight(double size);
// The advance width of the whole string in `font` on a label surface.
double width(const QString& text, const QFont& font);
// Breaks `text` at spaces (U+0020 only) into lines no wider than `limit`, greedily; a word
// wider than the limit stands alone on its line and is never broken.
QStringList lines(const QString& text, const QFont& font, double limit);
// The block that `text` takes at `size` points: the widest line (each capped at 292) and the
// line height times the number of lines, counting at least one.
QSizeF wordsSize(const QString& text, double size);
// Draws one line of text with its top-left corner at `topLeft` in the painter's current
// coordinates.
void drawText(QPainter& painter, QPointF topLeft, const QString& text, const QFont& font,
              const QColor& color);

// Repaints the edge strip with `paper` and writes `text` upper-cased along it in `ink`,
// squeezed to 304 pixels when it is wider.
void writeEdge(QImage& surface, const QString& text, const QColor& paper, const QColor& ink);

// ---- Pictures ----

// `picture` reduced so that its longer side is at most `longest` pixels; the picture itself
// when it is no larger, or when a side would become 0.
QImage shrunk(const QImage& picture, int longest);
// PNG bytes of `picture`, alpha kept; nothing when it cannot be encoded.
std::optional<Bytes> png(const QImage& picture);
// The first picture in `data`, in any format Qt reads, converted to sRGB; nothing when
// there is none. Accepts photos of up to about 60 megapixels even at 16 bits a channel.
std::optional<QImage> decode(ByteView data);

} // namespace LabelArt

} // namespace vantrelle

#include "tools/welcome/WelcomeLabel.h"

#include "app/Label/LabelArt.h"
#include "core/Format.h"
#include "tools/picture/Picture.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

namespace vantrelle::welcome {

namespace {

const QColor& ink(const char* name) {
    for (const auto& named : LabelArt::inks())
        if (named.name == QLatin1String(name)) return named.color;
    return LabelArt::inks().front().color;
}

const QColor& paper(const char* name) {
    for (const auto& named : LabelArt::papers())
        if (named.name == QLatin1String(name)) return named.color;
    return LabelArt::papers().front().color;
}

// The hand lettering at `size`, unhinted and with grey edges whatever the machine's font
// settings say, so that every machine draws the same pixels.
QFont lettering(double size) {
    QFont font = LabelArt::wordsFont(size);
    font.setHintingPreference(QFont::PreferNoHinting);
    font.setStyleStrategy(QFont::NoSubpixelAntialias);
    return font;
}

// One line of words whose baseline sits on the guide line at `row`.
void writeOnLine(QPainter& painter, double left, double row, const QString& words, double size,
                 const QColor& color) {
    const QFont font = lettering(size);
    const QFontMetricsF metrics(font, painter.device());
    LabelArt::drawText(painter, QPointF(left, row - metrics.ascent()), words, font, color);
}

// A folded paper plane, nose to the right, climbing, with a looping dashed trail behind it.
void drawPlane(QPainter& painter, QPointF nose, const QColor& color, const QColor& fill) {
    painter.save();
    painter.translate(nose);
    painter.rotate(-14);

    QPainterPath trail;
    trail.moveTo(-58, 10);
    trail.cubicTo(-82, 14, -102, -2, -94, -18);
    trail.cubicTo(-86, -32, -64, -20, -78, -4);
    trail.cubicTo(-90, 8, -112, 2, -128, -8);
    QPen dashes(color, 2.2, Qt::CustomDashLine, Qt::RoundCap, Qt::RoundJoin);
    dashes.setDashPattern({2.5, 3});
    painter.setPen(dashes);
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(trail);

    const QPointF tip(0, 0), upper(-64, -20), fold(-44, 4), lower(-52, 24), keel(-36, 14);
    QPen outline(color, 2.4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    painter.setPen(outline);
    painter.setBrush(fill);
    painter.drawPolygon(QPolygonF({tip, upper, fold}));
    painter.drawPolygon(QPolygonF({tip, fold, keel, lower}));
    painter.drawLine(fold, keel);
    painter.restore();
}

} // namespace

QImage label() {
    QImage surface = LabelArt::surface();
    const QColor& yellow = paper("Yellow");
    LabelArt::freshPaper(surface, yellow);
    LabelArt::writeEdge(surface, QStringLiteral("Welcome"), yellow, ink("Black"));

    QPainter painter(&surface);
    painter.setRenderHint(QPainter::Antialiasing);

    // The back flap reads the right way up once the label is folded over the disk's top.
    painter.save();
    painter.translate(Format::labelWidth, Format::labelEdgeFirstRow);
    painter.rotate(180);
    writeOnLine(painter, 24, 34, QStringLiteral("a hello from Vantrelle"), 22, ink("Blue"));
    painter.restore();

    drawPlane(painter, QPointF(296, 88), ink("Blue"), paper("White"));
    writeOnLine(painter, 24, 169, QStringLiteral("Welcome!"), 50, ink("Red"));
    writeOnLine(painter, 26, 215, QStringLiteral("Your first disk."), 32, ink("Black"));
    writeOnLine(painter, 26, 261, QStringLiteral("Write on me, send me on."), 23, ink("Black"));
    painter.end();
    return surface;
}

QByteArray labelPng() {
    return picture::png(label());
}

} // namespace vantrelle::welcome

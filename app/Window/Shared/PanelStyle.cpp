#include "app/Window/Shared/PanelStyle.h"

#include <QFontDatabase>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QTextBoundaryFinder>
#include <QVBoxLayout>

#include <algorithm>

namespace vantrelle::panelStyle {

namespace {

// Sizes relative to the body text, as the desktop's type scale sets them apart.
void scaled(QWidget* widget, qreal factor, bool bold = false) {
    QFont font = widget->font();
    font.setPointSizeF(QFont().pointSizeF() * factor);
    font.setBold(bold);
    widget->setFont(font);
}

// The box a paragraph of `text` takes in `label`, wrapped at its words to `width`, as the label
// measures it.
QRect textBox(const QLabel& label, const QString& text, int width) {
    const int flags =
        int(label.alignment() & ~(Qt::AlignVCenter | Qt::AlignHCenter)) | Qt::TextWordWrap;
    return label.fontMetrics().boundingRect(QRect(0, 0, width, QWIDGETSIZE_MAX), flags, text);
}

void colour(QWidget* widget, const QColor& colour) {
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, colour);
    palette.setColor(QPalette::Text, colour);
    widget->setPalette(palette);
}

} // namespace

QLabel* title(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    scaled(label, 1.3, true);
    return label;
}

QLabel* headline(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    scaled(label, 1.0, true);
    return label;
}

QLabel* paragraph(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    label->setTextFormat(Qt::PlainText);
    return label;
}

QVBoxLayout* column(QWidget* panel) {
    auto* layout = new QVBoxLayout(panel);
    layout->setContentsMargins(margin, margin, margin, margin);
    layout->setSpacing(spacing);
    return layout;
}

QPushButton* button(const QString& text, const QString& name, QWidget* parent) {
    auto* push = new QPushButton(text, parent);
    push->setObjectName(name);
    push->setAutoDefault(false);
    return push;
}

void keepsRoom(QLabel* line, int lines, const QStringList& sentences, int width) {
    QSizePolicy policy = line->sizePolicy();
    policy.setRetainSizeWhenHidden(true);
    line->setSizePolicy(policy);
    // An empty text takes no height; the room is for a sentence.
    int room = textBox(*line, QStringLiteral("x\n").repeated(lines - 1) + u'x', width).height();
    for (const QString& sentence : sentences)
        room = std::max(room, textBox(*line, sentence, width).height());
    line->setMinimumHeight(room);
}

QString fitting(const QLabel& line, int width, const QString& before, const QString& part,
                const QString& after) {
    const int room = line.minimumHeight();
    const auto fits = [&](const QString& text) {
        const QRect box = textBox(line, text, width);
        // A word longer than the line overflows it rather than wrapping.
        return box.width() <= width && box.height() <= room;
    };
    if (part.isEmpty() || fits(before + part + after)) return before + part + after;
    // Cut only between characters as a person sees them, never inside one.
    QList<qsizetype> cuts;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, part);
    for (qsizetype at = 0; at >= 0; at = finder.toNextBoundary()) cuts << at;
    const qsizetype characters = cuts.size() - 1;
    const auto keeping = [&](qsizetype kept) {
        const qsizetype head = (kept + 1) / 2, tail = kept / 2;
        return before + part.left(cuts[head]) + u'…' + part.mid(cuts[characters - tail]) + after;
    };
    // The most characters that fit, found by halving: fewer characters never take more room, but
    // for a word that wraps differently, which halving may pass over at the cost of a character.
    qsizetype fewest = 0, most = characters - 1;
    while (fewest < most) {
        const qsizetype kept = (fewest + most + 1) / 2;
        if (fits(keeping(kept)))
            fewest = kept;
        else
            most = kept - 1;
    }
    return keeping(fewest);
}

void callout(QWidget* widget) {
    scaled(widget, 0.92);
}
void caption(QWidget* widget) {
    scaled(widget, 0.8);
}

void monospaced(QWidget* widget) {
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPointSizeF(widget->font().pointSizeF());
    widget->setFont(font);
}

void secondary(QWidget* widget) {
    colour(widget, widget->palette().color(QPalette::PlaceholderText));
}

void warning(QWidget* widget) {
    colour(widget, QColor(0xd7, 0x2c, 0x1f));
}

void caution(QWidget* widget) {
    colour(widget, QColor(0xd0, 0x6d, 0x00));
}

void material(QPainter& painter, const QWidget& widget, int opacity, qreal radius) {
    painter.setRenderHint(QPainter::Antialiasing);
    QColor fill = widget.palette().color(QPalette::Window);
    fill.setAlpha(opacity);
    QColor edge = widget.palette().color(QPalette::Mid);
    edge.setAlpha(opacity / 2);
    painter.setPen(QPen(edge, 1));
    painter.setBrush(fill);
    painter.drawRoundedRect(QRectF(widget.rect()).adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
}

} // namespace vantrelle::panelStyle

/*
 * Makes the panels' labels and restyles widgets in place: each helper copies the widget's font or
 * palette, changes the copy and sets it back.
 */
#include "app/Window/PanelStyle.h"

#include <QFontDatabase>
#include <QLabel>

namespace vantrelle::panelStyle {

namespace {

// Sizes relative to the body text, as the desktop's type scale sets them apart.
void scaled(QWidget* widget, qreal factor, bool bold = false) {
    QFont font = widget->font();
    // Measured from the default font, not the widget's own, so repeated calls don't compound: with
    // 10 points, a title gets 13 and a caption 8.
    font.setPointSizeF(QFont().pointSizeF() * factor);
    font.setBold(bold);
    widget->setFont(font);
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
    // Plain text shows a name containing markup as typed instead of rendering it.
    label->setTextFormat(Qt::PlainText);
    return label;
}

void callout(QWidget* widget) {
    scaled(widget, 0.92);
}
void caption(QWidget* widget) {
    scaled(widget, 0.8);
}

void monospaced(QWidget* widget) {
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    // The system's fixed font brings its own size; this keeps the widget's, so a caption stays
    // small.
    font.setPointSizeF(widget->font().pointSizeF());
    widget->setFont(font);
}

void secondary(QWidget* widget) {
    colour(widget, widget->palette().color(QPalette::PlaceholderText));
}

void warning(QWidget* widget) {
    colour(widget, QColor(0xd7, 0x2c, 0x1f));
}

} // namespace vantrelle::panelStyle

#include "app/Window/Shared/PanelStyle.h"

#include <QFontDatabase>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace vantrelle::panelStyle {

namespace {

// Sizes relative to the body text, as the desktop's type scale sets them apart.
void scaled(QWidget* widget, qreal factor, bool bold = false) {
    QFont font = widget->font();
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

void keepsRoom(QWidget* line) {
    QSizePolicy policy = line->sizePolicy();
    policy.setRetainSizeWhenHidden(true);
    line->setSizePolicy(policy);
    // An empty text takes no height; the room is for a sentence.
    line->setMinimumHeight(line->fontMetrics().height());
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

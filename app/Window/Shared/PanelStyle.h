#pragma once

// The text styles the panels share, as the desktop's own fonts and palette give
// them: a bold title, a headline, the smaller callout and caption, monospaced key texts, the
// secondary colour, the red of a line that says what is wrong and the orange of a caution.

#include <QFont>

class QLabel;
class QPainter;
class QPushButton;
class QVBoxLayout;
class QWidget;

namespace vantrelle::panelStyle {

// Inner margins and spacing of a panel's column.
constexpr int margin = 20;
constexpr int spacing = 14;

QLabel* title(const QString& text, QWidget* parent);
QLabel* headline(const QString& text, QWidget* parent);
// A paragraph that wraps onto as many lines as it needs.
QLabel* paragraph(const QString& text, QWidget* parent);

// A panel's column: the margins and spacing above.
QVBoxLayout* column(QWidget* panel);
// A button named for tests that does not take Return from the panel's default button.
QPushButton* button(const QString& text, const QString& name, QWidget* parent);

// A line that comes and goes, such as the red line under a field: it keeps its room, a line
// of its font at the least, while it says nothing, so the sheet does not grow and its buttons
// do not move as the line shows.
void keepsRoom(QWidget* line);

void callout(QWidget* widget);
void caption(QWidget* widget);
void monospaced(QWidget* widget);
void secondary(QWidget* widget);
void warning(QWidget* widget);
void caution(QWidget* widget);

// The translucent backing of a panel that floats over the caddy: the window colour, `opacity`
// from 0 to 255, in a rounded rectangle over the whole widget with a faint edge.
void material(QPainter& painter, const QWidget& widget, int opacity, qreal radius);

} // namespace vantrelle::panelStyle

#pragma once

// The text styles the panels share, as the desktop's own fonts and palette give
// them: a bold title, a headline, the smaller callout and caption, monospaced key texts, the
// secondary colour, the red of a line that says what is wrong and the orange of a caution.

#include <QFont>
#include <QStringList>
#include <QWidget>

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

// A line that comes and goes, such as the red line under a field: it keeps its room while it
// says nothing, so the sheet does not grow and its buttons do not move as the line shows. The
// room is `lines` lines of its font at the least, and as much as the longest of `sentences`
// takes wrapped at `width`.
void keepsRoom(QLabel* line, int lines = 1, const QStringList& sentences = {},
               int width = QWIDGETSIZE_MAX);
// The sentence `before` + `part` + `after` as it fits in the room `line` keeps at `width`: when
// the whole does not fit, `part` (a name, the system's own sentence: anything of any length)
// loses characters from its middle to an ellipsis, so that both its ends still show.
QString fitting(const QLabel& line, int width, const QString& before, const QString& part,
                const QString& after);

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

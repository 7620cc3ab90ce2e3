#pragma once

// A colour to choose in the label editor: a pen ink, drawn as a dot with a ring while it is
// the current ink, or a label paper, drawn as a small sheet.

#include <QAbstractButton>
#include <QColor>

namespace vantrelle {

class Swatch : public QAbstractButton {
    Q_OBJECT

  public:
    enum class Kind { ink, paper };

    Swatch(Kind kind, const QColor& color, const QString& tip, QWidget* parent = nullptr);

    const QColor& color() const { return color_; }
    // Rings an ink swatch; paper swatches are never marked.
    void setCurrent(bool current);
    bool isCurrent() const { return current_; }

    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    Kind kind_;
    QColor color_;
    bool current_ = false;
};

} // namespace vantrelle

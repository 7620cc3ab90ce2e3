#pragma once

// The label being edited, enlarged from 320 x 320 label pixels to the size of the view, with
// dashed marks where the back flap, the edge strip and the front meet and, around the selected
// layer, a dashed frame with four corner handles. It turns the pointer into changes of the
// sticker model: pen strokes with the pen; with the move tool, picking a picture or words up,
// dragging it, and sizing or turning it by pinching and twisting where the desktop delivers
// those gestures. The corner handles size the selected layer whatever the tool.
//
// The view can show the label upside down (the model's `turned`), so that the back flap's
// words read upright; every pointer position is mapped back into label coordinates.
//
// Main thread only.

#include "app/Label/StickerModel.h"

#include <QPointF>
#include <QRectF>
#include <QUuid>
#include <QWidget>

#include <array>
#include <optional>
#include <vector>

class QNativeGestureEvent;

namespace vantrelle {

class LabelCanvas : public QWidget {
    Q_OBJECT

  public:
    // The canvas shows and changes `model`, which must outlive it.
    explicit LabelCanvas(StickerModel& model, QWidget* parent = nullptr);

    QSize sizeHint() const override;

    // The four handle points of `layer` in label pixels, each 3 pixels beyond the layer's
    // edge, in the order top left, top right, bottom right, bottom left of the layer as it is
    // turned.
    static std::array<QPointF, 4> corners(const StickerModel::Layer& layer);
    // The two strips, in view points of a view `width` wide, that mark the first rows of the
    // edge strip and of the front at `k` points a label pixel.
    static std::vector<QRectF> bands(double k, double width);

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    bool event(QEvent* event) override;

  private:
    enum class Drag { none, pen, move, corner };

    // A view position as fractions of the label, the turn applied; not clamped.
    QPointF unit(QPointF position) const;
    // A view position in label pixels, the turn applied.
    QPointF labelPoint(QPointF position) const;
    // The id of the selected layer when `position` lies on one of its handles.
    QUuid handleAt(QPointF position) const;

    void drawPen(QPointF position);
    void moveBy(QPointF position);
    void sizeBy(QPointF position);
    void nativeGesture(QNativeGestureEvent& event);
    void pinch(double magnification);
    void twist(double radians);

    StickerModel& model_;

    Drag drag_ = Drag::none;
    QPointF dragStart_;
    QUuid sizing_; // the layer whose corner handle was grabbed

    // Anchors of the gestures under way, absent between gestures.
    std::optional<QPointF> moveStart_;
    std::optional<double> scaleStart_;
    std::optional<double> angleStart_;

    // Totals of the trackpad gestures since they began; each only takes effect once it has
    // gone beyond its threshold.
    double magnification_ = 1;
    double rotation_ = 0;
    bool pinching_ = false;
    bool twisting_ = false;
};

} // namespace vantrelle

#pragma once

// The controls of the selected picture or words layer in the label editor's tool column: a
// hint, the "Turn" slider, a button that sets the layer down and "Peel It Off". The widget
// shows itself only while a layer is selected.
//
// Main thread only.

#include "app/Label/StickerModel.h"

#include <QWidget>

class QPushButton;
class QSlider;

namespace vantrelle {

class SelectedLayerControls : public QWidget {
    Q_OBJECT

  public:
    // The controls change `model`, which must outlive them.
    explicit SelectedLayerControls(StickerModel& model, QWidget* parent = nullptr);

    QSlider* turnSlider() const { return turn_; }
    QPushButton* setDownButton() const { return setDown_; }
    QPushButton* peelButton() const { return peel_; }

  private:
    // Shows the controls while a layer is selected and the slider at its angle.
    void follow();

    StickerModel& model_;
    QSlider* turn_;
    QPushButton* setDown_;
    QPushButton* peel_;
};

} // namespace vantrelle

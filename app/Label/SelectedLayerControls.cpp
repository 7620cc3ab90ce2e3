#include "app/Label/SelectedLayerControls.h"

#include "app/Label/LabelColors.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QVBoxLayout>
#include <QtMath>

#include <algorithm>
#include <cmath>

namespace vantrelle {

namespace {

// The slider counts hundredths of a degree, so that it moves without visible steps.
constexpr int stepsPerDegree = 100;
constexpr int halfTurn = 180 * stepsPerDegree;

} // namespace

SelectedLayerControls::SelectedLayerControls(StickerModel& model, QWidget* parent)
    : QWidget(parent), model_(model), turn_(new QSlider(Qt::Horizontal)),
      setDown_(new QPushButton(QString("Set It Down"))),
      peel_(new QPushButton(QString("Peel It Off"))) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);

    auto* hint = new QLabel(
        QString("Drag it to move it, or a corner to size it. Pinch or twist on a trackpad."));
    hint->setWordWrap(true);
    QPalette quiet = hint->palette();
    quiet.setColor(QPalette::WindowText, LabelColors::secondary(quiet));
    hint->setPalette(quiet);
    column->addWidget(hint);

    auto* turnRow = new QHBoxLayout;
    auto* turnLabel = new QLabel(QString("Turn"));
    turnLabel->setFixedWidth(44);
    turnRow->addWidget(turnLabel);
    turn_->setRange(-halfTurn, halfTurn);
    turn_->setAccessibleName(QString("Turn"));
    turnRow->addWidget(turn_, 1);
    column->addLayout(turnRow);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(setDown_);
    buttons->addWidget(peel_);
    buttons->addStretch(1);
    column->addLayout(buttons);

    connect(turn_, &QSlider::valueChanged, this, [this](int value) {
        const double angle = qDegreesToRadians(double(value) / stepsPerDegree);
        model_.update(model_.selected(), [&](StickerModel::Layer& l) { l.angle = angle; });
    });
    // The layer stays where it is; only the selection goes.
    connect(setDown_, &QPushButton::clicked, this, [this] { model_.setSelected({}); });
    connect(peel_, &QPushButton::clicked, this, [this] { model_.removeSelected(); });
    connect(&model_, &StickerModel::selectedChanged, this, &SelectedLayerControls::follow);
    connect(&model_, &StickerModel::versionChanged, this, &SelectedLayerControls::follow);
    follow();
}

void SelectedLayerControls::follow() {
    const auto layer = model_.selectedLayer();
    // Shown only inside the editor, never as a window of its own.
    setVisible(layer.has_value() && !isWindow());
    if (!layer) return;
    // An angle beyond half a turn either way leaves the slider resting at its end.
    const double steps = std::round(qRadiansToDegrees(layer->angle) * stepsPerDegree);
    const QSignalBlocker quiet(turn_);
    turn_->setValue(int(std::clamp(steps, double(-halfTurn), double(halfTurn))));
}

} // namespace vantrelle

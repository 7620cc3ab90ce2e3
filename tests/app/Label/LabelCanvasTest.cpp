/*
 * Drives LabelCanvas with synthetic mouse and gesture events and checks what becomes of the
 * StickerModel behind it. Fixture joins a model to a 400-point canvas, so one label pixel is 1.25
 * points, and its helpers turn label positions into canvas points, with or without the label
 * turned upside down. Events go in through the canvas, results are read from the model's layers,
 * selection and version; only the enlargement test looks at the pixels painted on screen. The
 * tool, the selection and the turned flag live in the model, so a test has to set them before it
 * sends events.
 */
#include "app/Label/LabelCanvas.h"

#include "app/Label/LabelArt.h"
#include "core/Format.h"
#include "core/Label.h"

#include <QApplication>
#include <QNativeGestureEvent>
#include <QPointingDevice>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace vantrelle {
namespace {

using Layer = StickerModel::Layer;
constexpr double pi = std::numbers::pi;
// The editor's canvas: 400 points for 320 label pixels.
constexpr double k = 400.0 / 320.0;

// Mouse events here take whole points, so positions are rounded. Half a point is 0.4 of a label
// pixel, which is why the drag tests allow a small tolerance.
QPoint at(QPointF p) {
    return p.toPoint();
}

// A canvas of the editor's size on a white label.
struct Fixture {
    // Must stay before canvas: members are built in the order they are declared and destroyed in
    // reverse, so the model exists before the canvas is given it and is still there when the
    // canvas goes.
    StickerModel model{Label::blankPixels()};
    LabelCanvas canvas{model};

    Fixture() {
        canvas.resize(400, 400);
        canvas.show();
    }

    // Drags with the left button from `from` through `to`, in canvas points.
    void drag(QPointF from, QPointF to) {
        QTest::mousePress(&canvas, Qt::LeftButton, {}, at(from));
        // The stop halfway makes the canvas handle more than one move in a drag. With equal ends
        // this is a press and release on the spot, which the pen test uses to make a dot.
        QTest::mouseMove(&canvas, at((from + to) / 2));
        QTest::mouseMove(&canvas, at(to));
        QTest::mouseRelease(&canvas, Qt::LeftButton, {}, at(to));
    }

    // Where a label point is shown on the canvas.
    QPointF shown(QPointF label) const {
        // Label (210, 200) is shown at (262.5, 250), or at (137.5, 150) when turned. The flag is
        // read at the time of the call, so set it before asking.
        const QPointF p = label * k;
        return model.turned() ? QPointF(400, 400) - p : p;
    }

    // A 100 x 50 picture, 200 x 100 label pixels at scale 1, selected, with the move tool.
    Layer addPicture() {
        QImage img(100, 50, QImage::Format_ARGB32);
        img.fill(Qt::red);
        model.addPicture(img);
        // Relies on addPicture leaving the new layer selected, since its id is taken from the
        // selection.
        model.update(model.selected(), [](Layer& l) {
            std::get<StickerModel::Picture>(l.content).width = 200;
            l.center = QPointF(160, 180);
        });
        // Returned by value, so a test can compare the layer's later state with this one.
        return *model.selectedLayer();
    }

    void gesture(Qt::NativeGestureType type, double value) {
        // The event is built by hand and sits in the middle of the canvas. sendEvent delivers it
        // before returning, so a local variable lives long enough. The value is a relative change
        // for a zoom and degrees for a rotation.
        QNativeGestureEvent e(type, QPointingDevice::primaryPointingDevice(), 2, QPointF(200, 200),
                              QPointF(200, 200), QPointF(200, 200), value, QPointF());
        QApplication::sendEvent(&canvas, &e);
    }
};

TEST(LabelCanvas, CornersGoRoundTheLayerAsItIsTurned) {
    struct Case {
        const char* name;
        double angle;
        std::array<QPointF, 4> expected;
    };
    // A 40 x 20 picture: the handles lie 3 pixels out, 23 and 13 from the centre.
    const Case cases[] = {
        {"upright", 0, {QPointF(77, 87), QPointF(123, 87), QPointF(123, 113), QPointF(77, 113)}},
        {"a quarter turn clockwise",
         pi / 2,
         {QPointF(113, 77), QPointF(113, 123), QPointF(87, 123), QPointF(87, 77)}},
        {"upside down",
         pi,
         {QPointF(123, 113), QPointF(77, 113), QPointF(77, 87), QPointF(123, 87)}},
    };
    QImage img(4, 2, QImage::Format_ARGB32);
    img.fill(Qt::red);
    for (const Case& c : cases) {
        // The picture is 4 x 2 and 40 wide, so it is 20 high; half of each side plus 3 gives the
        // offsets 23 and 13.
        const Layer layer{QUuid::createUuid(), StickerModel::Picture{img, 40}, QPointF(100, 100),
                          c.angle, 1};
        const auto corners = LabelCanvas::corners(layer);
        // The corners are numbered by the layer and not by the screen. After a quarter turn the
        // offset (-23, -13) of the first one becomes (13, -23), so it is now at the upper right.
        for (std::size_t i = 0; i < 4; ++i) {
            EXPECT_NEAR(corners[i].x(), c.expected[i].x(), 1e-9) << c.name << " corner " << i;
            EXPECT_NEAR(corners[i].y(), c.expected[i].y(), 1e-9) << c.name << " corner " << i;
        }
    }
}

TEST(LabelCanvas, ShowsTheLabelEnlargedWithoutSmoothingAndTurned) {
    // Four pixels in the corners of the label, each its own colour.
    Bytes pixels = Label::blankPixels();
    const auto paint = [&](int x, int y, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
        // Pixels are packed row by row, three bytes each, starting at the top left.
        const std::size_t i = 3 * (std::size_t(y) * Format::labelWidth + std::size_t(x));
        pixels[i] = r, pixels[i + 1] = g, pixels[i + 2] = b;
    };
    paint(100, 100, 255, 0, 0);
    paint(300, 300, 0, 0, 255);
    StickerModel model(pixels);
    LabelCanvas canvas(model);
    canvas.resize(400, 400);
    // The same canvas is grabbed twice, so the second picture also shows that a change of the
    // model's flag reaches the painting.
    for (const bool turned : {false, true}) {
        model.setTurned(turned);
        const QImage shot = canvas.grab().toImage();
        // Label pixel (100, 100) covers canvas points 125 to 126.25 in each direction.
        const QPoint red = turned ? QPoint(400 - 126, 400 - 126) : QPoint(125, 125);
        // Label pixel 300 starts at point 375. Turned, it covers 400 - 376.25 = 23.75 to 25, and
        // point 24 lies within that.
        const QPoint blue = turned ? QPoint(400 - 376, 400 - 376) : QPoint(375, 375);
        EXPECT_EQ(shot.pixelColor(red), QColor(255, 0, 0)) << "turned " << turned;
        EXPECT_EQ(shot.pixelColor(blue), QColor(0, 0, 255)) << "turned " << turned;
        // Three points further on is already another label pixel: 128 / 1.25 = 102.4. It must be
        // pure white, with no colour bled into it.
        EXPECT_EQ(shot.pixelColor(red + QPoint(3, 3)), QColor(255, 255, 255))
            << "no smoothing, turned " << turned;
    }
}

TEST(LabelCanvas, APenDragDrawsWhereThePointerWent) {
    struct Case {
        const char* name;
        bool turned;
        QPointF from, to;           // canvas points
        QPointF labelFrom, labelTo; // where the stroke must land
    };
    const Case cases[] = {
        {"upright", false, QPointF(100, 200), QPointF(200, 200), QPointF(80, 160),
         QPointF(160, 160)},
        {"turned", true, QPointF(10, 10), QPointF(10, 110), QPointF(312, 312), QPointF(312, 232)},
    };
    for (const Case& c : cases) {
        // A new model in each pass, so no ink is left from the case before. No tool is chosen
        // here: a new model starts with the pen.
        Fixture f;
        f.model.setTurned(c.turned);
        f.drag(c.from, c.to);
        // Stops here if the drag made no layer, since the next line reads the first one.
        ASSERT_EQ(f.model.layers().size(), 1u) << c.name;
        const QImage& ink = std::get<StickerModel::Ink>(f.model.layers()[0].content).surface;
        // The midpoint is checked as well as the ends, so two separate dots would not pass for a
        // stroke. In the turned case canvas (10, 110) is label (390 / 1.25, 290 / 1.25) = (312,
        // 232).
        for (const QPointF& p : {c.labelFrom, (c.labelFrom + c.labelTo) / 2, c.labelTo})
            EXPECT_GT(ink.pixelColor(p.toPoint()).alpha(), 200)
                << c.name << " at " << p.x() << ", " << p.y();
        // Nowhere near the stroke.
        EXPECT_EQ(ink.pixelColor(QPoint(160, 40)).alpha(), 0) << c.name;
        EXPECT_FALSE(f.model.last()) << c.name << ": the next drag starts a new stroke";

        // A second drag is a stroke of its own, not joined to the first.
        f.drag(QPointF(300, 300), QPointF(300, 300));
        // The ink is fetched again after the second drag, still from the first layer: both strokes
        // end up in the same one.
        const QImage& after = std::get<StickerModel::Ink>(f.model.layers()[0].content).surface;
        const QPointF dot = c.turned ? QPointF(80, 80) : QPointF(240, 240);
        EXPECT_GT(after.pixelColor(dot.toPoint()).alpha(), 200) << c.name;
        // Halfway from the end of the first stroke to the dot, (200, 200) in the upright case,
        // must be empty. A line joining the two would pass through there.
        EXPECT_EQ(after.pixelColor(((c.labelTo + dot) / 2).toPoint()).alpha(), 0) << c.name;
    }
}

TEST(LabelCanvas, AMoveDragPicksALayerUpAndMovesIt) {
    struct Case {
        const char* name;
        bool turned;
        QPointF expected;
    };
    // 40 points to the right is 32 label pixels, to the left when turned.
    const Case cases[] = {
        {"upright", false, QPointF(192, 180)},
        {"turned", true, QPointF(128, 180)},
    };
    for (const Case& c : cases) {
        Fixture f;
        const Layer picture = f.addPicture();
        // The press itself has to select the picture, so it must not be selected beforehand.
        f.model.setSelected({});
        f.model.setTurned(c.turned);
        // Picked up off its centre: it keeps its place under the pointer.
        const QPointF grab = f.shown(picture.center + QPointF(50, 20));
        f.drag(grab, grab + QPointF(40, 0));
        EXPECT_EQ(f.model.selected(), picture.id) << c.name;
        EXPECT_NEAR(f.model.selectedLayer()->center.x(), c.expected.x(), 0.5) << c.name;
        EXPECT_NEAR(f.model.selectedLayer()->center.y(), c.expected.y(), 0.5) << c.name;
    }
}

TEST(LabelCanvas, AMoveClickPicksThroughInkAndClearsTheSelectionOnAnEmptySpot) {
    Fixture f;
    f.model.setTool(StickerModel::Tool::Pen);
    f.drag(QPointF(20, 380), QPointF(380, 380)); // ink across the foot of the label
    const Layer picture = f.addPicture();
    // Adding the picture switched to the move tool, so the pen has to be chosen again before
    // drawing over it.
    f.model.setTool(StickerModel::Tool::Pen);
    // Runs from label (160, 160) to (160, 288). The picture covers y 130 to 230, so the click at
    // (160, 200) below hits both ink and picture.
    f.drag(QPointF(200, 200), QPointF(200, 360)); // ink over the picture
    ASSERT_TRUE(f.model.selected().isNull());
    f.model.setTool(StickerModel::Tool::Move);

    // Through the stroke to the picture beneath it.
    QTest::mouseClick(&f.canvas, Qt::LeftButton, {}, at(f.shown(QPointF(160, 200))));
    EXPECT_EQ(f.model.selected(), picture.id);
    EXPECT_EQ(f.model.selectedLayer()->center, picture.center) << "a click moves nothing";
    // Only ink there: nothing is picked, and the selection goes.
    QTest::mouseClick(&f.canvas, Qt::LeftButton, {}, at(f.shown(QPointF(30, 304))));
    EXPECT_TRUE(f.model.selected().isNull());
}

TEST(LabelCanvas, DraggingACornerHandleSizesTheLayerAboutItsCentre) {
    struct Case {
        const char* name;
        bool turned;
        double factor; // of the pointer's distance from the centre
        double scale;
    };
    const Case cases[] = {
        {"twice as far", false, 2, 2},         {"twice as far, turned", true, 2, 2},
        {"half as far", false, 0.5, 0.5},      {"never beyond 4", false, 9, 4},
        {"never below 0.1", false, 0.01, 0.1},
    };
    for (const Case& c : cases) {
        Fixture f;
        const Layer picture = f.addPicture();
        f.model.setTurned(c.turned);
        // This corner is offset (103, 53) from the centre. Doubled, the pointer ends at label
        // (366, 286), outside the canvas, so the drag must go on working past its edge.
        const QPointF corner = LabelCanvas::corners(picture)[2];
        const QPointF to = picture.center + (corner - picture.center) * c.factor;
        f.drag(f.shown(corner), f.shown(to));
        const Layer after = *f.model.selectedLayer();
        // The scale is the new distance from the centre over the old one, about 116 pixels, so
        // rounding the pointer to whole points shifts it by less than 0.02.
        EXPECT_NEAR(after.scale, c.scale, 0.02) << c.name;
        EXPECT_EQ(after.center, picture.center) << c.name << ": a corner drag is not a move";
    }
}

TEST(LabelCanvas, PinchesAndTwistsSizeAndTurnTheSelectedLayer) {
    Fixture f;
    const Layer picture = f.addPicture();
    const auto pinch = [&](std::initializer_list<double> steps) {
        f.gesture(Qt::BeginNativeGesture, 0);
        for (const double s : steps) f.gesture(Qt::ZoomNativeGesture, s);
        f.gesture(Qt::EndNativeGesture, 0);
        return f.model.selectedLayer()->scale;
    };
    // Steps multiply and do not add up: 1.25 * 1.2 = 1.5, not 1.45.
    EXPECT_NEAR(pinch({0.25, 0.2}), 1.5, 1e-9);
    EXPECT_NEAR(pinch({1.0}), 3, 1e-9) << "the second pinch starts where the first left";
    // Doubling 3 would give 6, so the upper limit applies; the next pinch would bring 4 down to
    // 0.04 and meets the lower one.
    EXPECT_NEAR(pinch({1.0}), 4, 1e-9) << "never beyond 4";
    EXPECT_NEAR(pinch({-0.99}), 0.1, 1e-9) << "never below 0.1";
    // The factor 1.005 would give 0.1005, but so small a pinch must leave the scale exactly as it
    // was.
    EXPECT_NEAR(pinch({0.005}), 0.1, 1e-9) << "too small a change to begin";

    f.gesture(Qt::BeginNativeGesture, 0);
    f.gesture(Qt::RotateNativeGesture, 120);
    f.gesture(Qt::RotateNativeGesture, 90);
    f.gesture(Qt::EndNativeGesture, 0);
    // The degrees add up to 210 and are kept in radians. An angle folded into half a turn either
    // way would read -150 degrees.
    EXPECT_NEAR(f.model.selectedLayer()->angle, 210 * pi / 180, 1e-9) << "neither wrapped";

    // Without a selection, and with the pen, nothing changes.
    f.model.setSelected({});
    // The version must stand still through ignored gestures. It is compared again after the
    // selection and the tool have changed, so those changes must not count either.
    const int version = f.model.version();
    f.gesture(Qt::ZoomNativeGesture, 0.5);
    f.gesture(Qt::RotateNativeGesture, 30);
    EXPECT_EQ(f.model.version(), version);
    f.model.setSelected(picture.id);
    f.model.setTool(StickerModel::Tool::Pen);
    f.gesture(Qt::ZoomNativeGesture, 0.5);
    EXPECT_EQ(f.model.version(), version);
}

} // namespace
} // namespace vantrelle

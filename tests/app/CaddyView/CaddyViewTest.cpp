#include "app/Caddy/CaddyView.h"

#include <QDir>
#include <QDropEvent>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QStyleHints>
#include <QTest>
#include <gtest/gtest.h>

#include "FakeHost.h"
#include "app/Caddy/CaddyScene.h"
#include "platform/scene/SceneError.h"
#include "platform/system/FreedMemory.h"
#include "support/FreedMemoryTime.h"

namespace vantrelle {
namespace {

using Log = std::vector<std::string>;

// A label of one colour, so the screenshot can be checked at the label.
Bytes solidLabel(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    Bytes pixels(307200);
    for (std::size_t i = 0; i < pixels.size(); i += 3) {
        pixels[i] = r;
        pixels[i + 1] = g;
        pixels[i + 2] = b;
    }
    return pixels;
}

std::vector<CaddyDisk> threeDisks() {
    return {{"aa01", solidLabel(40, 80, 220), CaddyDisk::Shell::fromDiskIdHex("aa01")},
            {"bb02", solidLabel(220, 40, 40), CaddyDisk::Shell::fromDiskIdHex("bb02")},
            {"cc03", solidLabel(40, 200, 60), CaddyDisk::Shell::fromDiskIdHex("cc03")}};
}

// Counts the frames it draws.
class CountingView : public CaddyView {
  public:
    using CaddyView::CaddyView;
    int frames = 0;

  protected:
    void paintGL() override {
        ++frames;
        CaddyView::paintGL();
    }
};

// The view shown with three disks and reduced motion, its scene attached and at rest.
struct Shown {
    FakeHost host;
    CountingView view{host};

    Shown() {
        host.selected = 1;
        view.setReduceMotion(true);
        view.setDisks(threeDisks());
        view.resize(800, 500);
        view.show();
    }
    bool ready() {
        return QTest::qWaitForWindowExposed(&view) &&
               QTest::qWaitFor([&] { return view.state().ready(); }) && settle();
    }
    bool settle() {
        return QTest::qWaitFor([&] { return view.state().scene()->settled(); });
    }
    CaddyScene& scene() { return *view.state().scene(); }
    // Where a point of the millimetre space, or of a disk's own frame, shows in the view.
    QPoint onScreen(scene::Vec3 p, const scene::Entity* frame = nullptr) {
        CaddyScene& s = scene();
        const scene::Vec3 world = (frame ? frame : s.space.get())->worldMatrix().point(p);
        const scene::Mat4 projection = scene::Mat4::perspective(
            30 * 3.14159265f / 180, float(view.width()) / float(view.height()), 0.01f, 4);
        const scene::Vec3 ndc = (projection * s.camera->worldMatrix().inverse()).point(world);
        return QPoint(int((ndc.x + 1) / 2 * float(view.width())),
                      int((1 - ndc.y) / 2 * float(view.height())));
    }
    QPoint onDisk(int index, scene::Vec3 p) {
        return onScreen(p, scene().items.at(scene().disks.at(std::size_t(index)).id)->group.get());
    }
    QString button() {
        for (auto* b : view.findChildren<QPushButton*>())
            if (b->isVisible()) return b->text();
        return {};
    }
    QString hint() {
        for (auto* label : view.findChildren<QLabel*>())
            if (label->isVisible()) return label->text();
        return {};
    }
};

bool near(QColor c, int r, int g, int b, int tolerance) {
    return std::abs(c.red() - r) <= tolerance && std::abs(c.green() - g) <= tolerance &&
           std::abs(c.blue() - b) <= tolerance;
}

TEST(CaddyView, ShowsTheCaseWithItsDisksAndKeepsAScreenshot) {
    Shown shown;
    ASSERT_TRUE(shown.ready());
    EXPECT_TRUE(shown.view.state().lidOpen()); // at once with reduced motion
    EXPECT_EQ(shown.button(), "Close the lid");
    EXPECT_EQ(shown.hint(),
              "Drag across the case to flip through it. Click a disk to take it out.");

    const QImage shot = shown.view.grabFramebuffer();
    QDir().mkpath(VANTRELLE_ARTEFACTS);
    EXPECT_TRUE(shot.save(QString(VANTRELLE_ARTEFACTS) + "/caddy-view.png"));
    // And as a person sees it, with the lid button and the hint over the case.
    EXPECT_TRUE(shown.view.grab().save(QString(VANTRELLE_ARTEFACTS) + "/caddy-view-overlay.png"));

    // The desk in the corners, far from the case: the light desk colour, lit.
    for (const QPoint corner : {QPoint(10, 490), QPoint(790, 10)}) {
        const QColor desk = shot.pixelColor(corner);
        EXPECT_TRUE(near(desk, 216, 210, 196, 40)) << desk.name().toStdString();
    }
    // The tray's front wall, left of the lock: its cream plastic, unlike the desk.
    const scene::Bounds tray = shown.scene().box.tray->visualBounds(shown.scene().space.get());
    const QColor wall = shot.pixelColor(
        shown.onScreen({tray.min.x + 6, (tray.min.y + tray.max.y) / 2, tray.max.z}));
    EXPECT_GT(wall.red(), 150) << wall.name().toStdString();
    EXPECT_GT(wall.red(), wall.blue() + 20) << wall.name().toStdString();
    // The selected disk's label, red.
    const QColor label = shot.pixelColor(shown.onDisk(1, {0, 70, 1.9f}));
    EXPECT_GT(label.red(), label.green() + 80) << label.name().toStdString();
    EXPECT_GT(label.red(), label.blue() + 80) << label.name().toStdString();
}

TEST(CaddyView, AModelThatCannotBeLoadedLeavesOnlyTheFailureText) {
    FakeHost host;
    CaddyView view(host, nullptr, []() -> std::unique_ptr<CaddyScene> {
        throw scene::SceneError(scene::SceneError::Kind::fileNotFound, "diskette.usda is missing");
    });
    view.setDisks(threeDisks());
    view.resize(800, 500);
    view.show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.state().failed(); }));
    EXPECT_FALSE(view.state().ready());
    QStringList shown;
    for (QWidget* child : view.findChildren<QWidget*>()) {
        if (!child->isVisible()) continue;
        if (auto* label = qobject_cast<QLabel*>(child)) shown << label->text();
        if (auto* button = qobject_cast<QPushButton*>(child)) shown << button->text();
    }
    EXPECT_EQ(shown, QStringList{"The disk model could not be loaded."});
    QTest::keyClick(&view, Qt::Key_Right); // inert
    EXPECT_TRUE(host.log.empty());
}

TEST(CaddyView, TheLidOpensShortlyAfterTheCaseIsShown) {
    FakeHost host;
    CaddyView view(host);
    view.setDisks(threeDisks());
    view.resize(800, 500);
    view.show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.state().ready(); }));
    QPushButton* lid = view.findChild<QPushButton*>();
    ASSERT_NE(lid, nullptr);
    EXPECT_EQ(lid->text(), "Open the lid");
    EXPECT_FALSE(view.state().lidOpen());
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.state().lidOpen(); }, 3000));
    EXPECT_EQ(lid->text(), "Close the lid");

    lid->click();
    EXPECT_FALSE(view.state().lidOpen());
    EXPECT_EQ(lid->text(), "Open the lid");
}

TEST(CaddyView, MouseAndKeysReachTheHost) {
    Shown shown;
    ASSERT_TRUE(shown.ready());
    const QPoint selected = shown.onDisk(1, {0, 60, 1.9f});
    QTest::mouseClick(&shown.view, Qt::LeftButton, {}, selected);
    EXPECT_EQ(shown.host.log, Log{"pickUp 1"});
    EXPECT_TRUE(shown.view.state().holding());
    EXPECT_TRUE(shown.hint().startsWith("Drag to turn it"));

    // A double click on the label of the disk in hand asks to edit it, once.
    ASSERT_TRUE(shown.settle());
    const QPoint label = shown.onDisk(1, {0, 70, 1.9f});
    // As the window system delivers it: a click, then the second press as a double click.
    QTest::mouseClick(&shown.view, Qt::LeftButton, {}, label);
    QTest::mouseDClick(&shown.view, Qt::LeftButton, {}, label);
    QTest::mouseRelease(&shown.view, Qt::LeftButton, {}, label);
    // At rest, no click is left waiting to be told from a double click.
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown.view.atRest(); }));
    EXPECT_EQ(shown.host.log, (Log{"pickUp 1", "editLabel"}));

    QTest::keyClick(&shown.view, Qt::Key_Escape);
    QTest::keyClick(&shown.view, Qt::Key_Right);
    QTest::keyClick(&shown.view, Qt::Key_Right); // already the last: no new selection
    QTest::keyClick(&shown.view, Qt::Key_Left);
    EXPECT_EQ(shown.host.log,
              (Log{"pickUp 1", "editLabel", "putBack", "selection 2", "selection 1"}));
    EXPECT_FALSE(shown.view.state().holding());
    // The arrows turn through the case whatever modifiers are held.
    shown.host.log.clear();
    QTest::keyClick(&shown.view, Qt::Key_Right, Qt::ShiftModifier);
    QTest::keyClick(&shown.view, Qt::Key_Left, Qt::ControlModifier | Qt::AltModifier);
    EXPECT_EQ(shown.host.log, (Log{"selection 2", "selection 1"}));

    // The host's selection is taken back at the next update; one out of range is ignored.
    shown.host.selected = 0;
    shown.view.setDisks(threeDisks());
    EXPECT_EQ(shown.scene().selection, 0);
    shown.host.selected = 7;
    shown.view.setDisks(threeDisks());
    EXPECT_EQ(shown.scene().selection, 0);
}

// The delayed turn of a single click comes from a timer, not from an input event: it must
// still be drawn.
TEST(CaddyView, ASingleClickTurnsTheDiskInHandOnScreen) {
    Shown shown;
    ASSERT_TRUE(shown.ready());
    QTest::mouseClick(&shown.view, Qt::LeftButton, {}, shown.onDisk(1, {0, 60, 1.9f}));
    ASSERT_TRUE(shown.settle());
    const scene::Entity& group = *shown.scene().items.at("bb02")->group;
    const scene::Quat before = group.transform.rotation;
    QTest::mouseClick(&shown.view, Qt::LeftButton, {}, shown.onDisk(1, {0, 60, 1.9f}));
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return std::fabs(group.transform.rotation.dot(before)) < 0.5f; },
                        QGuiApplication::styleHints()->mouseDoubleClickInterval() + 3000));
    EXPECT_TRUE(shown.view.state().holding());
}

TEST(CaddyView, ARightClickTakesTheDiskOutAndOpensTheHostsMenu) {
    Shown shown;
    bool attached = false;
    shown.host.items = {{"Attach…", {}, [&] { attached = true; }}, {"History", {}, {}}};
    ASSERT_TRUE(shown.ready());
    const QPoint at = shown.onDisk(1, {0, 60, 1.9f});
    QContextMenuEvent click(QContextMenuEvent::Mouse, at, shown.view.mapToGlobal(at));
    QApplication::sendEvent(&shown.view, &click);
    EXPECT_EQ(shown.host.log, (Log{"pickUp 1", "menu"}));
    QMenu* menu = shown.view.contextMenu();
    ASSERT_NE(menu, nullptr);
    EXPECT_TRUE(QTest::qWaitFor([&] { return menu->isVisible(); }));
    ASSERT_EQ(menu->actions().size(), 2);
    menu->actions()[0]->trigger();
    menu->close();
    EXPECT_TRUE(attached);

    // From the keyboard: the menu of the disk in hand, else the selected disk is taken out.
    QTest::keyClick(&shown.view, Qt::Key_Menu);
    EXPECT_EQ(shown.host.log, (Log{"pickUp 1", "menu", "menu"}));
    shown.view.contextMenu()->close();
    QTest::keyClick(&shown.view, Qt::Key_Escape);
    QTest::keyClick(&shown.view, Qt::Key_F10, Qt::ShiftModifier);
    EXPECT_EQ(shown.host.log, (Log{"pickUp 1", "menu", "menu", "putBack", "pickUp 1", "menu"}));
    shown.view.contextMenu()->close();
    shown.host.log.clear();

    // On empty desk: nothing at all.
    const QPoint desk(10, 490);
    QContextMenuEvent empty(QContextMenuEvent::Mouse, desk, shown.view.mapToGlobal(desk));
    QApplication::sendEvent(&shown.view, &empty);
    EXPECT_EQ(shown.host.log, Log{});
}

// A popup that takes the pointer in the middle of a drag: the release never comes, so the
// disk carried into the corner is not parked when the pointer is let go later.
TEST(CaddyView, ALostReleaseParksNothing) {
    Shown shown;
    ASSERT_TRUE(shown.ready());
    QTest::mouseClick(&shown.view, Qt::LeftButton, {}, shown.onDisk(1, {0, 60, 1.9f}));
    ASSERT_TRUE(shown.settle());
    const QPoint from = shown.onDisk(1, {0, 70, 1.9f}), corner(700, 80);
    QTest::mousePress(&shown.view, Qt::LeftButton, {}, from);
    QMouseEvent move(QEvent::MouseMove, corner, shown.view.mapToGlobal(corner), Qt::NoButton,
                     Qt::LeftButton, {});
    QApplication::sendEvent(&shown.view, &move);
    EXPECT_TRUE(shown.scene().parking);
    QFocusEvent lost(QEvent::FocusOut, Qt::PopupFocusReason);
    QApplication::sendEvent(&shown.view, &lost);
    EXPECT_FALSE(shown.scene().parking);
    QTest::mouseRelease(&shown.view, Qt::LeftButton, {}, corner);
    EXPECT_FALSE(shown.view.state().aside());
    EXPECT_TRUE(shown.view.state().holding());
    EXPECT_EQ(shown.host.log, Log{"pickUp 1"});
}

// A host that shows the new order at once, before the scene tells it where the dropped disk
// went: the disk dropped further back stands selected all the same, in the view and the host.
TEST(CaddyView, TheDroppedDiskStandsSelectedWhenTheHostTakesTheNewOrderAtOnce) {
    Shown shown;
    std::vector<CaddyDisk> disks = threeDisks();
    disks.push_back({"dd04", solidLabel(200, 200, 40), CaddyDisk::Shell::fromDiskIdHex("dd04")});
    shown.view.setDisks(disks);
    ASSERT_TRUE(shown.ready());
    shown.host.reordered = [&](const std::vector<std::string>& ids) {
        std::vector<CaddyDisk> reordered;
        for (const std::string& id : ids)
            for (const CaddyDisk& disk : disks)
                if (disk.id == id) reordered.push_back(disk);
        shown.view.setDisks(reordered);
    };
    CaddyScene& scene = shown.scene();
    scene.pickUp(0);
    scene.setAside();
    scene.select(3);
    shown.host.log.clear();
    const QPoint inside = shown.onScreen({0, 32, 60});
    scene.dropAside(float(inside.x()) / float(shown.view.width()),
                    float(inside.y()) / float(shown.view.height()));
    EXPECT_EQ(shown.host.log, (Log{"reorder bb02 cc03 aa01 dd04", "selection 2"}));
    QCoreApplication::processEvents();
    EXPECT_EQ(scene.selection, 2);
    EXPECT_EQ(shown.host.selected, 2);
}

// Once the view says it is at rest it has nothing scheduled, so no time waited could show
// more: what is already posted or due is delivered, and draws nothing. A key starts it again,
// and come to rest once more it asks for the memory the movement freed to be given back.
TEST(CaddyView, DrawsOnlyWhileSomethingMoves) {
    Shown shown;
    ASSERT_TRUE(shown.ready());
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown.view.atRest(); }));
    auto deliver = [] {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    };
    // A repaint the window system still had posted (the overlay's) may draw once more; that
    // frame must not ask for another.
    deliver();
    ASSERT_TRUE(shown.view.atRest());
    const int frames = shown.view.frames;
    deliver();
    EXPECT_EQ(shown.view.frames, frames);
    EXPECT_TRUE(shown.view.atRest());

    const std::uint64_t asks = system::freedMemoryAsks();
    QTest::keyClick(&shown.view, Qt::Key_Right);
    EXPECT_FALSE(shown.view.atRest());
    EXPECT_TRUE(QTest::qWaitFor([&] { return shown.view.frames > frames; }));
    EXPECT_TRUE(QTest::qWaitFor([&] { return shown.view.atRest(); }));
    EXPECT_GT(system::freedMemoryAsks(), asks);
}

// A press on the case may start a movement at any moment: while it lasts, and until the view
// rests after it, the freed memory is not given back, which would hold up the frames. A view
// hidden while pressed moves no more and lets go at once, and what is asked then goes back.
TEST(CaddyView, GivesNoMemoryBackWhileAPressMayMoveTheCase) {
    struct Case {
        const char* name;
        bool hidden; // else released
    };
    Shown shown;
    ASSERT_TRUE(shown.ready());
    test::FreedMemoryTime time;
    for (const Case& c : {Case{"released", false}, Case{"hidden while pressed", true}}) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(QTest::qWaitFor([&] { return shown.view.atRest(); }));
        // Nothing asked for earlier is still to come.
        const std::uint64_t before = system::freedMemoryGivenBack();
        system::giveBackFreedMemory();
        ASSERT_TRUE(time.pass(system::freedMemoryRest));
        ASSERT_GT(system::freedMemoryGivenBack(), before);

        const std::uint64_t given = system::freedMemoryGivenBack();
        const std::uint64_t heldBack = system::freedMemoryHeldBack();
        const QPoint desk(10, 490);
        QTest::mousePress(&shown.view, Qt::LeftButton, {}, desk);
        system::giveBackFreedMemory();
        ASSERT_TRUE(time.pass(2 * system::freedMemoryRest));
        EXPECT_EQ(system::freedMemoryHeldBack(), heldBack + 1);
        EXPECT_EQ(system::freedMemoryGivenBack(), given);
        if (c.hidden) {
            shown.view.hide();
            system::giveBackFreedMemory();
        } else {
            QTest::mouseRelease(&shown.view, Qt::LeftButton, {}, desk);
            EXPECT_TRUE(QTest::qWaitFor([&] { return shown.view.atRest(); }));
        }
        ASSERT_TRUE(time.pass(system::freedMemoryRest));
        EXPECT_EQ(system::freedMemoryGivenBack(), given + 1);
        if (c.hidden) {
            shown.view.show();
            ASSERT_TRUE(shown.ready());
        }
    }
}

// Drops need no scene: they reach the host even before the models have loaded.
TEST(CaddyView, DropsReachTheHostBeforeTheSceneExists) {
    FakeHost host;
    host.takes = {QUrl::fromLocalFile("/tmp/b.wembix")};
    CaddyView view(host);
    view.show(); // the models load once the event loop runs, which it does not here
    auto drop = [&](const QList<QUrl>& urls) {
        QMimeData data;
        data.setUrls(urls);
        QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction | Qt::MoveAction, &data,
                              Qt::LeftButton, {});
        QApplication::sendEvent(&view, &enter);
        EXPECT_TRUE(enter.isAccepted());
        EXPECT_EQ(enter.dropAction(), Qt::CopyAction);
        QDropEvent event(QPointF(10, 10), Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton,
                         {});
        QApplication::sendEvent(&view, &event);
        return event.isAccepted();
    };
    EXPECT_TRUE(drop({QUrl::fromLocalFile("/tmp/a.wembix"), QUrl::fromLocalFile("/tmp/b.wembix"),
                      QUrl::fromLocalFile("/tmp/c.wembix")}));
    EXPECT_FALSE(drop({QUrl("https://mail.example/attachment/7")}));
    EXPECT_EQ(host.log,
              (Log{"file file:///tmp/a.wembix", "file file:///tmp/b.wembix",
                   "file file:///tmp/c.wembix", "link https://mail.example/attachment/7"}));
    EXPECT_FALSE(view.state().ready());
}

} // namespace
} // namespace vantrelle

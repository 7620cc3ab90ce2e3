/*
 * Checks how CaddyScene turns points and drags in the view into disks, parts and actions. The
 * tests project known millimetre points through the camera into view coordinates, hand these to
 * the scene's calls, and compare the fixture's callback log and the scene's public state with what
 * is expected. Cases start from settle(), which opens the lid and empties the log; fields written
 * after it set up the rest. Disks move by animation, so finish() has to run before a point is
 * projected from a disk that a call has moved.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "app/Caddy/CaddyScene.h"
#include "tests/app/Caddy/CaddySceneFixture.h"

namespace vantrelle {
namespace {

using scene::Quat;
using scene::Vec3;

using Log = std::vector<std::string>;

// The view point of a point of the millimetre space.
SceneFixture::ViewPoint at(const SceneFixture& f, Vec3 p) {
    return f.project(p);
}

TEST(CaddyScenePicking, FindsTheDiskUnderThePoint) {
    SceneFixture f(6);
    // Disk 2 of 0 to 5 stands selected, so 0 and 1 lie in front of it and 3 to 5 stand behind.
    f.settle(2);
    const struct {
        const char* name;
        SceneFixture::ViewPoint point;
        std::optional<int> disk;
    } cases[] = {
        {"the selected disk's face", f.face(2), 2},
        {"its label", at(f, {20, 80, 1.9f}), 2},
        // The disks in front lie face down, each on the ones before it, which show only
        // along their edges.
        {"the disk just in front", f.on(1, {0, 47, -1.9f}), 1},
        {"the bottom edge of the disk just in front", f.on(1, {0, 6, -1.9f}), 1},
        {"the far edge of the first disk", f.on(0, {0, 92, -1.9f}), 0},
        // The disk behind hides behind the raised selected disk, except for its corner.
        {"the top of the disk behind", f.on(3, {0, 92, 1.9f}), 2},
        {"empty desk", {0.03f, 0.97f}, std::nullopt},
        {"above the case", {0.5f, 0.02f}, std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(f.scene.diskAt(c.point.x, c.point.y), c.disk) << c.name;
    // With the lid closed the selected disk sinks and shows the top of the one behind.
    f.scene.lidOpen = false;
    // The sinking is animated, and on() reads the disk's current transform, so the point must be
    // worked out after the animations end.
    f.finish();
    const auto top = f.on(3, {0, 92, 1.9f});
    EXPECT_EQ(f.scene.diskAt(top.x, top.y), 3);

    // Two disks in one place: the earlier wins; a disabled one is never found.
    const auto face = f.face(2);
    // Copying the whole transform makes both disks meet the ray at exactly the same distance, so
    // that only their order in the list can decide.
    f.scene.items.at(f.id(4))->group->transform = f.scene.items.at(f.id(2))->group->transform;
    EXPECT_EQ(f.scene.diskAt(face.x, face.y), 2);
    f.scene.items.at(f.id(1))->group->transform = f.scene.items.at(f.id(2))->group->transform;
    EXPECT_EQ(f.scene.diskAt(face.x, face.y), 1);
    f.scene.items.at(f.id(1))->group->enabled = false;
    // Disk 1 would win the tie against 2 and 4, but it is disabled, so the next in order answers.
    EXPECT_EQ(f.scene.diskAt(face.x, face.y), 2);
    // A point that is not a number is over nothing, and a tap there does nothing.
    EXPECT_EQ(f.scene.diskAt(NAN, face.y), std::nullopt);
    EXPECT_EQ(f.scene.diskAt(face.x, NAN), std::nullopt);
    // The lid is opened first because a tap on a closed case may open it, which would leave an
    // entry in the log that has nothing to do with the point.
    f.scene.lidOpen = true;
    f.log.clear();
    f.scene.tap(NAN, NAN);
    EXPECT_TRUE(f.log.empty());
    // The aside disk is not in the case.
    f.scene.aside = f.id(2);
    // Three disks share this place: 1 is disabled and 2 is now aside, which leaves 4.
    EXPECT_EQ(f.scene.diskAt(face.x, face.y), 4);
}

TEST(CaddyScenePicking, ASingularTransformNeverHits) {
    SceneFixture f(3);
    f.settle(1);
    // Taken before the scaling: with a scale of zero all points of the disk fall on its origin,
    // and the face could no longer be projected.
    const auto face = f.face(1);
    // The disk behind shows through where the selected one was.
    f.scene.items.at(f.id(1))->group->transform.scale = {0, 0, 0};
    EXPECT_EQ(f.scene.diskAt(face.x, face.y), 2);
    // One zero axis is enough: the determinant has the factor 1 · 0 · 1 = 0, so the transform has
    // no inverse to bring the ray into the disk's frame.
    f.scene.items.at(f.id(1))->group->transform.scale = {1, 0, 1};
    EXPECT_EQ(f.scene.diskAt(face.x, face.y), 2);
    // Set by hand instead of through pickUp(), so that no animation replaces the singular
    // transform before the two checks.
    f.scene.held = CaddyScene::Held{f.id(1), {}, 0, false};
    EXPECT_FALSE(f.scene.touchesHeld(face.x, face.y));
    EXPECT_FALSE(f.scene.grabShutter(face.x, face.y));
    // A case group scaled to nothing leaves the closers unhittable: a tap does not close.
    f.scene.held.reset();
    f.scene.box.group->transform.scale = {0, 0, 0};
    for (float x = 0.05f; x < 1; x += 0.1f)
        for (float y = 0.05f; y < 1; y += 0.1f) f.scene.tap(x, y);
    EXPECT_TRUE(f.scene.lidOpen);
}

// select() clamps to the last disk, or to the gap after it while a disk is aside: with three disks
// a call for 5 gives 2, or 3 with one aside. A call for the aside disk goes on in the direction of
// travel: with 1 aside, it leads from 0 to 2 and from 3 to 0. Where no disk follows that way, the
// selection stays. The callbacks come in a fixed order: put back, lid, select.
TEST(CaddyScenePicking, SelectsClampedAndStepsOffTheAsideDisk) {
    const struct {
        const char* name;
        int count, selection, aside, held; // −1: none
        bool lidOpen;
        int call;
        Log log;
        int selectionAfter;
    } cases[] = {
        {"beyond the end", 3, 0, -1, -1, true, 5, {"select 2"}, 2},
        {"below the start", 3, 2, -1, -1, true, -4, {"select 0"}, 0},
        {"beyond the end with a disk aside", 3, 1, 0, -1, true, 5, {"select 3"}, 3},
        {"onto the aside disk from below", 4, 0, 1, -1, true, 1, {"select 2"}, 2},
        {"onto the aside disk from above", 4, 3, 1, -1, true, 1, {"select 0"}, 0},
        {"onto the last, aside, from just before", 3, 1, 2, -1, false, 2, {"lid true"}, 1},
        {"the only disk, aside", 1, 0, 0, -1, false, 0, {}, 0},
        {"the same disk puts the one in hand back", 3, 1, -1, 1, true, 1, {"put back"}, 1},
        {"all three at once", 3, 1, -1, 1, false, 0, {"put back", "lid true", "select 0"}, 0},
        {"nothing to select", 0, 0, -1, -1, false, 0, {}, 0},
    };
    for (const auto& c : cases) {
        SceneFixture f(c.count);
        f.settle(c.selection);
        f.scene.selection = c.selection;
        // Must follow settle(), which opens the lid itself. The expected logs have no entry for
        // these direct writes, only for what select() does.
        f.scene.lidOpen = c.lidOpen;
        if (c.aside >= 0) f.scene.aside = f.id(c.aside);
        if (c.held >= 0) f.scene.held = CaddyScene::Held{f.id(c.held), {}, 0, false};
        f.scene.select(c.call);
        EXPECT_EQ(f.log, c.log) << c.name;
        EXPECT_EQ(f.scene.selection, c.selectionAfter) << c.name;
        // Whatever the index, no disk stays in hand after select(), even when the selection itself
        // does not change.
        EXPECT_FALSE(f.scene.held) << c.name;
    }
}

// dropAside() takes the aside disk out of the list and puts it back in at the selection. With C
// aside and B selected, A,B,C,D becomes A,B,D and then A,C,B,D, with C selected at 1. If the aside
// disk came before the selection, its removal moves the place down by one: B aside and D selected
// at 3 gives A,C,D, then A,C,B,D with 2 selected. When pickUp() ends the parking, a selection on
// the gap first moves to the last disk, as the gap does not outlast the aside disk.
TEST(CaddyScenePicking, TakesDisksOutAndParksThem) {
    enum Call { pickUp, setAside, dropInside, dropOnWall, dropOutside };
    const struct {
        const char* name;
        int count, selection, aside, held;
        bool lidOpen;
        Call call;
        int index;
        Log log;
        int selectionAfter;
        std::optional<int> heldAfter, asideAfter; // indexes in the list before the call
        std::string order;
    } cases[] = {
        // clang-format off
        {"before the first", 3, 1, -1, -1, true, pickUp, -1, {}, 1, {}, {}, "ABC"},
        {"after the last", 3, 1, -1, -1, true, pickUp, 3, {}, 1, {}, {}, "ABC"},
        {"the selected disk", 3, 1, -1, -1, true, pickUp, 1, {"pick up 1"}, 1, 1, {}, "ABC"},
        {"another disk, lid closed", 3, 1, -1, -1, false, pickUp, 2,
         {"lid true", "select 2", "pick up 2"}, 2, 2, {}, "ABC"},
        {"while holding another", 3, 1, -1, 1, true, pickUp, 2,
         {"put back", "select 2", "pick up 2"}, 2, 2, {}, "ABC"},
        {"while parked, selection on the gap", 3, 3, 0, -1, false, pickUp, 1,
         {"select 2", "aside false", "lid true", "select 1", "pick up 1"}, 1, 1, {}, "ABC"},
        {"the parked disk itself", 3, 1, 0, -1, true, pickUp, 0,
         {"aside false", "select 0", "pick up 0"}, 0, 0, {}, "ABC"},
        {"set aside the last of four", 4, 3, -1, 3, true, setAside, 0,
         {"put back", "aside true", "select 2"}, 2, {}, 3, "ABCD"},
        {"set aside the first", 4, 0, -1, 0, true, setAside, 0,
         {"put back", "aside true", "select 1"}, 1, {}, 0, "ABCD"},
        {"set aside the only disk", 1, 0, -1, 0, true, setAside, 0,
         {"put back", "aside true"}, 0, {}, 0, "A"},
        {"set aside with nothing held", 2, 0, -1, -1, true, setAside, 0, {}, 0, {}, {}, "AB"},
        // The dropped disk takes the selected disk's place, which moves one back.
        {"drop into the case", 4, 1, 2, -1, true, dropInside, 0,
         {"aside false", "reorder A,C,B,D", "select 1"}, 1, {}, {}, "ACBD"},
        {"drop on the gap after the last", 4, 4, 1, -1, true, dropInside, 0,
         {"aside false", "reorder A,C,D,B", "select 3"}, 3, {}, {}, "ACDB"},
        {"drop with the aside disk's place before the selection", 4, 3, 1, -1, true, dropInside, 0,
         {"aside false", "reorder A,C,B,D", "select 2"}, 2, {}, {}, "ACBD"},
        {"drop over a wall's inner face", 4, 1, 2, -1, true, dropOnWall, 0,
         {"aside false", "reorder A,C,B,D", "select 1"}, 1, {}, {}, "ACBD"},
        {"drop beside the case", 4, 1, 2, -1, true, dropOutside, 0, {}, 1, {}, 2, "ABCD"},
        {"drop with nothing aside", 4, 1, -1, -1, true, dropInside, 0, {}, 1, {}, {}, "ABCD"},
        // clang-format on
    };
    for (const auto& c : cases) {
        SceneFixture f(c.count);
        f.settle(0);
        // Written directly because some cases begin on the gap after the last disk, such as 4 in a
        // list of four, and nothing is aside yet while settle() runs.
        f.scene.selection = c.selection;
        f.scene.lidOpen = c.lidOpen;
        // Parking and the carried position start out set, so that the checks at the end can tell
        // whether a call cleared them or merely left them alone.
        f.scene.parking = true;
        f.scene.carried = Vec3{1, 2, 3};
        if (c.aside >= 0) f.scene.aside = f.id(c.aside);
        if (c.held >= 0) f.scene.held = CaddyScene::Held{f.id(c.held), {}, 0, false};
        // The drop region, at level 32: |x| ≤ 53, −115 ≤ z ≤ 136; the same at the rim, 44 mm
        // up, takes in the walls' inner faces seen through the opening.
        const auto inside = at(f, {50, 32, 130}), onWall = at(f, {52, 40, 0}),
                   outside = at(f, {70, 32, 0});
        // Only pickUp() uses the index; the other calls work on the disk in hand or the one aside.
        switch (c.call) {
        case pickUp:
            f.scene.pickUp(c.index);
            break;
        case setAside:
            f.scene.setAside();
            break;
        case dropInside:
            f.scene.dropAside(inside.x, inside.y);
            break;
        case dropOnWall:
            f.scene.dropAside(onWall.x, onWall.y);
            break;
        case dropOutside:
            f.scene.dropAside(outside.x, outside.y);
            break;
        }
        EXPECT_EQ(f.log, c.log) << c.name;
        EXPECT_EQ(f.scene.selection, c.selectionAfter) << c.name;
        // id() looks in the fixture's own list, which a drop does not reorder, so the expected
        // indexes keep their meaning after the call.
        EXPECT_EQ(f.scene.held ? std::optional(f.scene.held->id) : std::nullopt,
                  c.heldAfter ? std::optional(f.id(*c.heldAfter)) : std::nullopt)
            << c.name;
        EXPECT_EQ(f.scene.aside, c.asideAfter ? std::optional(f.id(*c.asideAfter)) : std::nullopt)
            << c.name;
        std::string order;
        // This is the scene's list, the one that dropAside() reorders.
        for (const CaddyDisk& disk : f.scene.disks) order += disk.id;
        EXPECT_EQ(order, c.order) << c.name;
        // Holds for the case with nothing in hand too: setAside() ends the parking even when there
        // is no disk to park.
        if (c.call == setAside) {
            EXPECT_FALSE(f.scene.parking) << c.name;
        }
        // A drop beside the case also forgets the carried position, though the disk stays aside.
        if (c.call == dropInside || c.call == dropOutside || (c.call == pickUp && c.aside >= 0)) {
            EXPECT_FALSE(f.scene.carried) << c.name;
        }
    }
}

// The same point can mean different things: a closed lid comes first and only opens, then a disk
// in hand is turned or put back, and only with empty hands does a tap take a disk out or close the
// lid. Turning a disk over fires no callback, so that case is told by its orientation.
TEST(CaddyScenePicking, TapsFollowTheirRules) {
    enum Setup { browsing, lidClosed, holding, parked };
    const struct {
        const char* name;
        Setup setup;
        // The disk whose face is tapped; −1 the lock, −2 the desk, −3 the aside disk, −4 the
        // bottom of the disk just in front of the selection, −5 a disk beside the held one.
        int target;
        Log log;
        bool lidOpen;
        std::optional<int> held;
    } cases[] = {
        {"a closed lid only opens", lidClosed, 2, {"lid true"}, true, {}},
        {"the selected disk comes out", browsing, 2, {"pick up 2"}, true, 2},
        {"a disk in front comes out", browsing, -4, {"select 1", "pick up 1"}, true, 1},
        {"the held disk turns over", holding, 3, {}, true, 3},
        {"another disk puts the held one back", holding, -5, {"put back"}, true, {}},
        {"the lock closes the lid", browsing, -1, {"lid false"}, false, {}},
        {"the desk does nothing", browsing, -2, {}, true, {}},
        {"the aside disk comes back out",
         parked,
         -3,
         {"aside false", "select 0", "pick up 0"},
         true,
         0},
    };
    for (const auto& c : cases) {
        SceneFixture f(4);
        f.settle(2);
        // No step follows, so the disks are still drawn as under an open lid; the flag alone makes
        // the tap open the lid instead of taking out disk 2.
        f.scene.lidOpen = c.setup != lidClosed;
        if (c.setup == holding) {
            f.scene.pickUp(3);
            // Lets the disk reach the viewer, so that face(3) gives the point where it is held and
            // not its slot.
            f.finish();
        }
        if (c.setup == parked) {
            f.scene.pickUp(0);
            f.scene.setAside();
            f.finish();
        }
        // Drops the entries made by the setup's own pickUp() and setAside(), leaving those of the
        // tap.
        f.log.clear();
        const Quat before = f.scene.held ? f.scene.held->orientation : Quat{};
        SceneFixture::ViewPoint p{};
        if (c.target >= 0) {
            p = f.face(c.target);
        } else if (c.target == -1) {
            // The lock is the last closer. Its bounds are in its own entity's frame, so their
            // middle is carried into the millimetre space before it is projected.
            const auto& lock = f.scene.box.closers.back();
            p = f.project(lock.entity->matrixRelativeTo(f.scene.space.get())
                              .point((lock.min + lock.max) * 0.5f));
        } else if (c.target == -2) {
            p = {0.03f, 0.97f};
        } else if (c.target == -4) {
            // The disk in front lies face down, so its back, at z −1.9, is what the viewer sees,
            // and near the bottom edge it is not covered.
            p = f.on(1, {0, 6, -1.9f});
        } else if (c.target == -5) {
            // Somewhere the disk in hand does not cover.
            for (float x = 0.02f; x < 1; x += 0.04f)
                for (float y = 0.02f; y < 1; y += 0.04f)
                    if (const auto disk = f.scene.diskAt(x, y); disk && *disk != 3) p = {x, y};
            // Makes sure the search found a disk; otherwise p would still be 0, 0 and the tap
            // would test an empty spot.
            EXPECT_TRUE(f.scene.diskAt(p.x, p.y)) << c.name;
        } else {
            p = f.face(0);
        }
        f.scene.tap(p.x, p.y);
        EXPECT_EQ(f.log, c.log) << c.name;
        EXPECT_EQ(f.scene.lidOpen, c.lidOpen) << c.name;
        EXPECT_EQ(f.scene.held ? std::optional(f.scene.held->id) : std::nullopt,
                  c.held ? std::optional(f.id(*c.held)) : std::nullopt)
            << c.name;
        // The half turn is multiplied on the right, so it goes about the disk's own y axis however
        // the disk is tilted. The check on c.held keeps out the case that puts the disk back,
        // where there is no held orientation to read.
        if (c.setup == holding && c.held)
            expectNear(f.scene.held->orientation,
                       before * Quat::axisAngle({0, 1, 0}, std::numbers::pi_v<float>), c.name);
    }
}

// A drag turns the disk by 0.011 rad per point: 100 across gives 1.1 rad about the view's up axis,
// and −50 down gives −0.55 rad about its right axis. These turns multiply on the left because
// their axes belong to the view, while flipHeld() multiplies on the right, about the disk's own
// axis. The held orientation changes at once, so no finish() is needed here.
TEST(CaddyScenePicking, TurnsTheHeldDiskAboutTheViewsAxes) {
    SceneFixture f(2);
    f.settle(0);
    f.scene.turnHeld(100, 0); // nothing held: nothing happens
    EXPECT_FALSE(f.scene.held);
    f.scene.pickUp(1);
    const Quat camera = f.scene.camera->transform.rotation;
    // Taken out facing the viewer, tipped back 0.12 rad and turned 0.35 rad.
    const Quat taken =
        camera * Quat::axisAngle({1, 0, 0}, -0.12f) * Quat::axisAngle({0, 1, 0}, 0.35f);
    expectNear(f.scene.held->orientation, taken, "taken out");
    f.scene.turnHeld(100, 0);
    // The camera's own axes expressed in the space the disks are in.
    const Vec3 up = camera.rotate({0, 1, 0}), right = camera.rotate({1, 0, 0});
    expectNear(f.scene.held->orientation, Quat::axisAngle(up, 1.1f) * taken, "right");
    f.scene.turnHeld(0, -50);
    expectNear(f.scene.held->orientation,
               Quat::axisAngle(right, -0.55f) * Quat::axisAngle(up, 1.1f) * taken, "up");
    // A movement that is not a number (from a view of no size) turns nothing.
    const Quat turned = f.scene.held->orientation;
    // Must be refused before it reaches the quaternion: a single NaN there would spread through
    // every later product.
    f.scene.turnHeld(NAN, 0);
    f.scene.turnHeld(0, INFINITY);
    EXPECT_EQ(f.scene.held->orientation, turned);
    f.scene.flipHeld();
    expectNear(f.scene.held->orientation,
               Quat::axisAngle(right, -0.55f) * Quat::axisAngle(up, 1.1f) * taken *
                   Quat::axisAngle({0, 1, 0}, std::numbers::pi_v<float>),
               "flipped");
}

TEST(CaddyScenePicking, FindsTheHeldDisksPartsAndTheAsideDisk) {
    SceneFixture f(3);
    f.settle(0);
    // Where disk 1 shows in the case. It is kept to check later that the parked disk is no longer
    // found at its old place.
    const auto face = f.face(1);
    EXPECT_FALSE(f.scene.touchesHeld(face.x, face.y)); // nothing held
    EXPECT_FALSE(f.scene.grabShutter(face.x, face.y));
    f.scene.pickUp(1);
    f.finish();
    const auto& group = f.scene.items.at(f.id(1))->group;
    // Reads the group's transform at each call, so the same helper follows the disk from the hand
    // to its parking place.
    const auto point = [&](Vec3 p) { return f.project(group->transform.matrix().point(p)); };
    // Heights count from the bottom edge: 16 is about the middle of the 32.2 mm shutter and 70
    // lies on the label. The disk reaches 45 mm to each side, so x 60 is 15 mm past its edge.
    const auto shutter = point({0, 16, 1.9f}), label = point({0, 70, 1.9f}),
               off = point({60, 47, 0});
    EXPECT_TRUE(f.scene.touchesHeld(label.x, label.y));
    EXPECT_FALSE(f.scene.touchesHeld(off.x, off.y));
    EXPECT_TRUE(f.scene.touchesHeldLabel(label.x, label.y));
    EXPECT_FALSE(f.scene.touchesHeldLabel(shutter.x, shutter.y));
    EXPECT_EQ(f.scene.diskAt(label.x, label.y), 1);
    // grabShutter() both tests the point and takes hold, so the miss has to be checked before the
    // hit that sets holdingShutter.
    EXPECT_FALSE(f.scene.grabShutter(label.x, label.y));
    EXPECT_FALSE(f.scene.held->holdingShutter);
    EXPECT_TRUE(f.scene.grabShutter(shutter.x, shutter.y));
    EXPECT_TRUE(f.scene.held->holdingShutter);

    // Parked: found where it is drawn, and grabbing it changes nothing.
    f.scene.setAside();
    f.finish();
    const auto parked = point({0, 47, 1.9f});
    EXPECT_TRUE(f.scene.grabAside(parked.x, parked.y));
    EXPECT_FALSE(f.scene.grabAside(face.x, face.y));
    EXPECT_EQ(f.scene.aside, f.id(1));
    // diskAt() leaves the parked disk out even at a point where grabAside() finds it.
    EXPECT_EQ(f.scene.diskAt(parked.x, parked.y), std::nullopt);
}

TEST(CaddyScenePicking, SlidesTheShutterWithThePointer) {
    const float height = 800;
    // Where the shutter's middle shows on screen, in points.
    const auto shutterOnScreen = [&](const SceneFixture& f, float open) {
        // At rest the shutter spans x −25.2 to 22.8, so its middle is at −1.2, and opening it adds
        // to x. The projected x runs from 0 to 1 across a view that is height times aspect wide.
        const auto& group = f.scene.items.at(f.id(0))->group;
        const auto p = f.project(group->transform.matrix().point({-1.2f + open, 16, 0}));
        return p.x * height * f.scene.aspect;
    };
    const struct {
        const char* name;
        float turn; // about the disk's own y axis, after taking it out
        float start, dx;
        std::optional<float> moved; // on screen, in points; absent: the shutter stays
    } cases[] = {
        {"front face, to the right", 0, 0, 40, 40},
        {"front face, back to the left", 0, 8, -40, -40},
        {"turned over, to the right", std::numbers::pi_v<float>, 8, 40, 40},
        {"seen edge-on", 1.28f, 5, 40, std::nullopt},
    };
    // Turned over, the disk's x axis points left on the screen, so a drag to the right closes the
    // shutter; it starts at 8 to have room for that. For the edge-on case, 1.28 adds to the 0.35
    // rad from taking the disk out, giving 1.63, close to a right angle: the shutter's path then
    // points almost at the viewer, and hardly any of its travel would show on screen.
    for (const auto& c : cases) {
        SceneFixture f(1);
        f.settle(0);
        f.scene.pickUp(0);
        f.scene.held->orientation = f.scene.held->orientation * Quat::axisAngle({0, 1, 0}, c.turn);
        f.scene.held->shutter = c.start;
        f.scene.held->holdingShutter = true;
        // Brings the drawn disk to the orientation just written, which the points before and after
        // the slide are both measured from.
        f.finish();
        const float before = shutterOnScreen(f, c.start);
        f.scene.slideShutter(c.dx, height);
        if (!c.moved) {
            EXPECT_EQ(f.scene.held->shutter, c.start) << c.name;
            continue;
        }
        // The shutter follows the pointer across the screen, near enough for a hand.
        const float after = shutterOnScreen(f, f.scene.held->shutter);
        // For a drag of 40 points the shutter may be off by 6.
        EXPECT_NEAR(after - before, *c.moved, std::fabs(*c.moved) * 0.15f) << c.name;
    }

    SceneFixture f(1);
    f.settle(0);
    f.scene.pickUp(0);
    f.finish();
    f.scene.slideShutter(40, height); // not holding the shutter
    EXPECT_EQ(f.scene.held->shutter, 0);
    f.scene.held->holdingShutter = true;
    // The travel is clamped to 0 to 13.1 mm, for an infinite drag too. A view height that is zero,
    // negative or not a number gives no scale, so the shutter stays, as it does for a drag that is
    // not a number.
    const struct {
        float dx, viewHeight, shutter;
    } limits[] = {{1e6f, height, 13.1f},    {-1e6f, height, 0}, {5, 0, 0},
                  {5, -height, 0},          {5, NAN, 0},        {NAN, height, 0},
                  {INFINITY, height, 13.1f}};
    for (const auto& l : limits) {
        f.scene.held->shutter = 0;
        f.scene.slideShutter(l.dx, l.viewHeight);
        EXPECT_EQ(f.scene.held->shutter, l.shutter) << l.dx << " " << l.viewHeight;
        // Neither a refused movement nor reaching an end lets go of the shutter.
        EXPECT_TRUE(f.scene.held->holdingShutter);
    }
}

TEST(CaddyScenePicking, FindsPointsOnALevel) {
    // No settle() here: the camera's pose does not depend on the disks being shown.
    SceneFixture f(1);
    // The middle of the view looks straight at the look point.
    const auto middle = f.scene.pointOnLevel(28, 0.5f, 0.5f);
    // Stops the test if there is no point, since the next check reads it.
    ASSERT_TRUE(middle);
    expectNear(*middle, CaddyScene::look, 1e-3f, "look point");
    // Far outside the case, and the level is still met.
    const auto corner = f.scene.pointOnLevel(32, 0, 1);
    ASSERT_TRUE(corner);
    EXPECT_NEAR(corner->y, 32, 1e-3);
    // The case's drop region ends at x −53, so the bottom left corner of the view falls beyond it;
    // pointOnLevel() does not limit its result to the case.
    EXPECT_LT(corner->x, -53);
    // A ray that rises never meets a level below.
    EXPECT_FALSE(f.scene.pointOnLevel(32, 0.5f, -1));
    // A view coordinate that is not a number gives no point, rather than a point made of NaNs.
    EXPECT_FALSE(f.scene.pointOnLevel(32, 0.5f, NAN));
}

} // namespace
} // namespace vantrelle

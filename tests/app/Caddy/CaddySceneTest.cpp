#include "app/Caddy/CaddyScene.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <numbers>

#include "app/Caddy/CaddyModel.h"
#include "core/DiskFile.h"
#include "tests/app/Caddy/CaddySceneFixture.h"

namespace vantrelle {
namespace {

using scene::Quat;
using scene::Vec3;

constexpr float degree = std::numbers::pi_v<float> / 180;

// The same label with one byte changed, in a buffer of its own as a new label comes.
void flip(SharedBytes& pixels, std::size_t at, std::uint8_t bits) {
    Bytes changed = pixels.bytes();
    changed[at] ^= bits;
    pixels = std::move(changed);
}

TEST(CaddyScene, FramesTheCaseForTheViewsShape) {
    // Up, to the left and in front of the look point (6, 28, 34): k · (−170, 230, 375) away,
    // k = 1.12 for a view narrower than 1.05.
    const Vec3 wide{-164, 258, 409}, narrow{-184.4f, 285.6f, 454};
    const struct {
        const char* name;
        float aspect, stored;
        Vec3 camera;
    } cases[] = {
        {"nothing", 0, 0.1f, narrow},      {"not a number", NAN, 0.1f, narrow},
        {"negative", -3, 0.1f, narrow},    {"square", 1, 1, narrow},
        {"just wide", 1.05f, 1.05f, wide}, {"the default", 1.6f, 1.6f, wide},
    };
    SceneFixture f;
    for (const auto& c : cases) {
        f.scene.setAspect(c.aspect);
        EXPECT_EQ(f.scene.aspect, c.stored) << c.name;
        const Vec3 at = f.scene.camera->matrixRelativeTo(f.scene.root.get()).point({});
        expectNear(at * 1000, c.camera, 1e-3f, c.name);
        // It looks at the look point, upright.
        const Quat turn = f.scene.camera->transform.rotation;
        expectNear(turn.rotate({0, 0, -1}), scene::normalize(Vec3{6, 28, 34} - c.camera), 1e-5f,
                   c.name);
        EXPECT_NEAR(turn.rotate({1, 0, 0}).y, 0, 1e-6) << c.name;
    }
}

TEST(CaddyScene, BuildsItsTreeWithThePlacedCamera) {
    SceneFixture f;
    EXPECT_EQ(f.scene.camera->parent(), f.scene.root.get());
    EXPECT_FLOAT_EQ(f.scene.camera->camera->fieldOfViewDegrees, 30);
    EXPECT_FLOAT_EQ(f.scene.camera->camera->near, 0.01f);
    EXPECT_FLOAT_EQ(f.scene.camera->camera->far, 4);
    expectNear(f.scene.camera->transform.translation * 1000, {-164, 258, 409}, 1e-3f, "camera");
    EXPECT_EQ(f.scene.box.group->parent(), f.scene.space.get());
    EXPECT_TRUE(f.scene.items.empty());
    EXPECT_FALSE(f.scene.lidOpen || f.scene.held || f.scene.aside || f.scene.parking);
    // The default callbacks do nothing, and the lid answers them.
    f.scene.setLid(true);
    EXPECT_TRUE(f.scene.lidOpen);
}

TEST(CaddyScene, PlacesDisksAroundTheSelection) {
    const float rest = CaddyScene::rest;
    const struct {
        const char* name;
        int count, selection;
        std::optional<int> aside;
        bool lidOpen;
        int index;
        CaddyScene::Pose pose;
    } cases[] = {
        {"selected, lid closed", 3, 0, {}, false, 0, {0, 0, 0, true}},
        {"selected, lid open", 3, 0, {}, true, 0, {0, 10, 0, true}},
        {"first behind", 20, 0, {}, true, 1, {-12 * degree, 0, -7, true}},
        {"12th behind", 20, 0, {}, true, 12, {-12 * degree, 0, -84, true}},
        {"13th behind is hidden", 20, 0, {}, true, 13, {-12 * degree, 0, -91, false}},
        {"just in front", 20, 10, {}, true, 9, {66 * degree, 0, rest - 8.2f * 4, true}},
        {"5th in front, at rest", 20, 10, {}, true, 5, {66 * degree, 0, rest, true}},
        {"6th in front is hidden", 20, 10, {}, true, 4, {66 * degree, 0, rest, false}},
        {"in front of a low selection", 20, 2, {}, true, 1, {66 * degree, 0, rest - 8.2f, true}},
        {"first of a low selection", 20, 2, {}, true, 0, {66 * degree, 0, rest, true}},
        {"behind, past the aside disk", 8, 4, 2, true, 5, {-12 * degree, 0, -7, true}},
        {"in front, past the aside disk",
         8,
         4,
         2,
         true,
         3,
         {66 * degree, 0, rest - 8.2f * 2, true}},
        {"on the gap after the last", 3, 3, 0, true, 2, {66 * degree, 0, rest - 8.2f, true}},
    };
    for (const auto& c : cases) {
        SceneFixture f(c.count);
        f.scene.setDisks(f.disks, true, 0);
        f.scene.lidOpen = c.lidOpen;
        f.scene.selection = c.selection;
        if (c.aside) f.scene.aside = f.id(*c.aside);
        const CaddyScene::Pose got = f.scene.place(c.index);
        EXPECT_NEAR(got.rx, c.pose.rx, 1e-6) << c.name;
        EXPECT_FLOAT_EQ(got.y, c.pose.y) << c.name;
        EXPECT_NEAR(got.z, c.pose.z, 1e-4) << c.name;
        EXPECT_EQ(got.show, c.pose.show) << c.name;
    }
}

TEST(CaddyScene, TakesInNewListsWithTheirCallbacks) {
    const struct {
        const char* name;
        int before;      // disks shown before, taken in with snap and the lid open
        int selected;    // the selection before
        bool lidOpen;    // the lid before
        int held, aside; // index of the disk in hand or aside before, −1 for none
        int keep, add;   // the new list: the first `keep` disks of before and `add` new ones
        bool snap;
        std::optional<int> selection;
        std::vector<std::string> log;
        int selectionAfter;
    } cases[] = {
        {"snap clamps without a callback", 0, 0, false, -1, -1, 0, 3, true, 7, {}, 2},
        {"snap with no selection keeps it", 0, 1, false, -1, -1, 0, 3, true, {}, {}, 1},
        {"a shorter list clamps with a callback",
         6,
         5,
         true,
         -1,
         -1,
         3,
         0,
         false,
         {},
         {"select 2"},
         2},
        {"new disks open the lid once", 1, 0, false, -1, -1, 1, 2, false, {}, {"lid true"}, 0},
        {"snapped disks leave the lid closed", 1, 0, false, -1, -1, 1, 2, true, 0, {}, 0},
        {"the held disk gone", 3, 0, true, 2, -1, 2, 0, false, {}, {"put back"}, 0},
        {"the aside disk gone", 3, 0, true, -1, 2, 2, 0, false, {}, {"aside false"}, 0},
        {"both orders at once",
         4,
         3,
         false,
         3,
         -1,
         2,
         1,
         false,
         {},
         {"put back", "select 2", "lid true"},
         2},
        {"an empty list keeps the selection", 3, 2, true, -1, -1, 0, 0, false, {}, {}, 2},
    };
    for (const auto& c : cases) {
        SceneFixture f(c.before);
        f.scene.setDisks(f.disks, true, 0);
        f.scene.selection = c.selected;
        f.scene.lidOpen = c.lidOpen;
        if (c.held >= 0) f.scene.held = CaddyScene::Held{f.id(c.held), {}, 0, false};
        if (c.aside >= 0) {
            f.scene.aside = f.id(c.aside);
            f.scene.carried = Vec3{1, 2, 3};
        }
        std::vector<CaddyDisk> next(f.disks.begin(), f.disks.begin() + c.keep);
        for (int i = 0; i < c.add; ++i)
            next.push_back(SceneFixture::disk("new-" + std::to_string(i)));
        f.log.clear();
        f.scene.setDisks(next, c.snap, c.selection);
        EXPECT_EQ(f.log, c.log) << c.name;
        EXPECT_EQ(f.scene.selection, c.selectionAfter) << c.name;
        EXPECT_EQ(f.scene.items.size(), next.size()) << c.name;
        EXPECT_EQ(f.scene.disks, next) << c.name;
        if (c.held >= 0) {
            EXPECT_FALSE(f.scene.held) << c.name;
        }
        if (c.aside >= 0) {
            EXPECT_FALSE(f.scene.aside || f.scene.carried) << c.name;
        }
    }
}

TEST(CaddyScene, PutsBackTheHeldDiskBeforeItsItemGoes) {
    SceneFixture f(3);
    f.scene.setDisks(f.disks, true, 0);
    f.scene.held = CaddyScene::Held{f.id(1), {}, 0, false};
    bool itemThere = false;
    f.scene.onPutBack = [&] { itemThere = f.scene.items.contains(f.id(1)); };
    const auto group = f.scene.items.at(f.id(1))->group;
    f.scene.setDisks({f.disks[0]}, false, {});
    EXPECT_TRUE(itemThere);
    EXPECT_EQ(group->parent(), nullptr);
    EXPECT_EQ(f.scene.space->findFirst(f.id(1)), nullptr);
}

TEST(CaddyScene, MakesEachItemFromTheModel) {
    SceneFixture f(2);
    f.scene.setDisks(f.disks, false, {});
    const CaddyScene::Item& item = *f.scene.items.at(f.id(1));
    EXPECT_EQ(item.group->name, f.id(1));
    EXPECT_EQ(item.group->parent(), f.scene.space.get());
    ASSERT_EQ(item.group->children().size(), 1u);
    const auto& clone = item.group->children()[0];
    EXPECT_NE(clone, f.scene.model);
    EXPECT_EQ(clone->transform.scale, (Vec3{999.99994f, 999.99994f, 999.99994f}));
    EXPECT_EQ(clone->transform.translation, (Vec3{0, 47, 0}));
    ASSERT_TRUE(item.label && item.shutter);
    EXPECT_EQ(item.shutterHome, f.scene.model->findFirst("Shutter")->transform.translation);
    EXPECT_EQ(item.pixels, f.disks[1].labelPixels);
    EXPECT_TRUE(item.label->model->materials.at(0)->texture);
    EXPECT_EQ(
        clone->findFirst("Shell")->model->materials.at(0)->color,
        scene::Color::rgb8(f.disks[1].shell.red, f.disks[1].shell.green, f.disks[1].shell.blue));
    EXPECT_EQ(clone->findFirst("Shell")->lightSource.lock(), f.scene.root);

    // A new label on the same disk replaces only the label's material; pixels that make no
    // image leave the last one.
    const auto before = item.label->model->materials.at(0);
    std::vector<CaddyDisk> next = f.disks;
    flip(next[1].labelPixels, 5, 0x40);
    f.scene.setDisks(next, false, {});
    EXPECT_NE(item.label->model->materials.at(0), before);
    EXPECT_EQ(item.pixels, next[1].labelPixels);
    const auto relabelled = item.label->model->materials.at(0);
    next[1].labelPixels = Bytes{1, 2, 3};
    f.scene.setDisks(next, false, {});
    EXPECT_EQ(item.label->model->materials.at(0), relabelled);
    EXPECT_EQ(item.pixels, next[1].labelPixels);
}

// A label texture takes a moment to make: of a long caddy only the disks in view get theirs
// at once, the others as they come into view, always with their newest pixels.
TEST(CaddyScene, MakesLabelTexturesForTheDisksInView) {
    SceneFixture f(20);
    const auto modelLabel = f.scene.model->findFirst("Label")->model->materials;
    const auto textured = [&](int i) {
        const CaddyScene::Item& item = *f.scene.items.at(f.id(i));
        return item.label->model->materials != modelLabel && item.pixels == f.disks[i].labelPixels;
    };
    f.scene.setDisks(f.disks, true, 0);
    // The selected disk and the twelve behind it are in view.
    for (int i = 0; i < 20; ++i) EXPECT_EQ(textured(i), i <= 12) << i;

    flip(f.disks[0].labelPixels, 9, 1);  // changes while in view: at once
    flip(f.disks[19].labelPixels, 9, 1); // changes while hidden: once seen
    f.scene.setDisks(f.disks, false, {});
    EXPECT_TRUE(textured(0));
    EXPECT_FALSE(textured(19));

    f.scene.select(19);
    f.scene.step(1 / 60.0f);
    // Now the last disk and the five in front of it are in view; the one before them is not.
    for (int i = 14; i < 20; ++i) EXPECT_TRUE(textured(i)) << i;
    EXPECT_FALSE(textured(13));
    flip(f.disks[0].labelPixels, 9, 1);
    f.scene.setDisks(f.disks, false, {});
    EXPECT_FALSE(textured(0));
    f.scene.select(0);
    f.scene.step(1 / 60.0f);
    EXPECT_TRUE(textured(0));
}

// Flipping through a long caddy keeps label textures only around the selection, so what the
// caddy holds does not grow with the disks seen. A disk that comes back into view gets its
// label made again, the same picture, from pixels its held disk makes from the stored bytes
// and lets go again.
TEST(CaddyScene, KeepsLabelTexturesOnlyAroundTheSelection) {
    const int count = 40;
    const KeyPair key = KeyPair::generate();
    std::vector<Disk> held;
    SceneFixture f;
    for (int i = 0; i < count; ++i) {
        const Bytes pixels = SceneFixture::disk(std::string(1, char('!' + i))).labelPixels.bytes();
        held.push_back(
            DiskFile::load(DiskFile::save(Disk::mint(key, pixels)), VerifyOptions::reload()));
        f.disks.push_back({held.back().idHex(), held.back().label().sharedPixels(), {}});
    }
    const auto texture = [&](int i) -> std::shared_ptr<const scene::Texture> {
        const CaddyScene::Item& item = *f.scene.items.at(f.id(i));
        const auto& materials = item.label->model->materials;
        return materials == item.blankLabel ? nullptr : materials.at(0)->texture;
    };
    const auto textures = [&] {
        int n = 0;
        for (int i = 0; i < count; ++i) n += texture(i) ? 1 : 0;
        return n;
    };
    // In view: the selected disk, 12 behind it and 5 in front; kept: the margin each side.
    const int bound = 18 + 2 * CaddyScene::labelMargin;

    f.settle(0);
    ASSERT_TRUE(texture(0));
    const auto picture = texture(0)->levels();
    EXPECT_FALSE(held[0].label().sharedPixels().made());
    std::weak_ptr<const scene::Texture> first = texture(0);
    for (int i = 1; i < count; ++i) {
        f.scene.select(i);
        f.finish();
        EXPECT_LE(textures(), bound) << i;
        EXPECT_TRUE(texture(i)) << i;
    }
    EXPECT_TRUE(first.expired());
    EXPECT_FALSE(texture(0));
    for (int i = count - 2; i >= 0; --i) {
        f.scene.select(i);
        f.finish();
        EXPECT_LE(textures(), bound) << i;
        EXPECT_TRUE(texture(i)) << i;
    }
    ASSERT_TRUE(texture(0));
    const auto again = texture(0)->levels();
    ASSERT_EQ(again->size(), picture->size());
    EXPECT_TRUE(again->front().rgba == picture->front().rgba);
    for (const Disk& disk : held) EXPECT_FALSE(disk.label().sharedPixels().made());
    EXPECT_EQ(*held[0].label().sharedPixels().lend(), f.disks[0].labelPixels.bytes());
}

TEST(CaddyScene, SnapsDisksIntoTheirSlotsOnlyWhenAsked) {
    SceneFixture f(3);
    f.settle(0);
    f.scene.select(2);
    const auto& group = f.scene.items.at(f.id(2))->group;
    const Vec3 behind = group->transform.translation; // two behind the first disk
    expectNear(behind, {0, 0, -14}, 1e-3f, "before");
    f.scene.setDisks(f.disks, false, {}); // the animation will carry it
    EXPECT_EQ(group->transform.translation, behind);
    f.scene.setDisks(f.disks, true, 2);
    expectNear(group->transform.translation, {0, 10, 0}, 0, "snapped");
    expectNear(group->transform.rotation, Quat{}, "upright");
    expectNear(f.scene.items.at(f.id(0))->group->transform.rotation,
               Quat::axisAngle({1, 0, 0}, 66 * degree), "lying in front");
}

// A label texture is about 0.85 MB; a disk that leaves the caddy takes it along.
TEST(CaddyScene, LetsTheLabelsOfRemovedDisksGo) {
    SceneFixture f(3);
    f.scene.setDisks(f.disks, false, {});
    std::weak_ptr<const scene::Material> material =
        f.scene.items.at(f.id(2))->label->model->materials.at(0);
    std::weak_ptr<const scene::Texture> texture = material.lock()->texture;
    ASSERT_FALSE(texture.expired());
    f.scene.setDisks({f.disks[0], f.disks[1]}, false, {});
    EXPECT_TRUE(texture.expired());
    // The disks still shown keep theirs.
    EXPECT_TRUE(f.scene.items.at(f.id(1))->label->model->materials.at(0)->texture);
}

TEST(CaddyScene, NewItemsArriveAboveTheirSlotsAndSettle) {
    SceneFixture f(3);
    f.scene.selection = 1;
    f.scene.setDisks(f.disks, false, {});
    const auto& group = f.scene.items.at(f.id(2))->group; // behind the selection: z −7
    expectNear(group->transform.translation, {0, 60, -7}, 1e-5f, "arrival");
    expectNear(group->transform.rotation, Quat::axisAngle({1, 0, 0}, -12 * degree), "leaning");
    EXPECT_FALSE(f.scene.settled());
    for (int i = 0; i < 200; ++i) f.scene.step(1 / 60.0f);
    EXPECT_TRUE(f.scene.settled());
    expectNear(group->transform.translation, {0, 0, -7}, 1e-3f, "settled");
    // The selected disk stands raised in the open lid; the one before lies in front.
    expectNear(f.scene.items.at(f.id(1))->group->transform.translation, {0, 10, 0}, 1e-3f,
               "selected");
    expectNear(f.scene.items.at(f.id(0))->group->transform.rotation,
               Quat::axisAngle({1, 0, 0}, 66 * degree), "in front");
    EXPECT_NEAR(f.scene.lidAngle, 105 * degree, 1e-3);

    // With reduced motion one frame, of any length, reaches every target.
    SceneFixture quick(3);
    quick.scene.selection = 1;
    quick.scene.reduceMotion = true;
    quick.scene.setDisks(quick.disks, false, {});
    quick.scene.step(-1);
    expectNear(quick.scene.items.at(quick.id(2))->group->transform.translation, {0, 0, -7}, 0,
               "reduced motion");
    EXPECT_EQ(quick.scene.lidAngle, 105 * degree);
    expectNear(quick.scene.box.lid->transform.rotation, Quat::axisAngle({1, 0, 0}, -105 * degree),
               "lid");
    EXPECT_TRUE(quick.scene.settled());
}

// The view draws only while something moves: every change that gives a disk, the lid or a
// shutter a new target unsettles the scene until the animation has carried it there.
TEST(CaddyScene, SaysWhenNothingMoves) {
    const struct {
        const char* name;
        std::function<void(CaddyScene&)> change;
        bool moves;
    } cases[] = {
        {"nothing", [](CaddyScene&) {}, false},
        {"a new selection", [](CaddyScene& s) { s.select(2); }, true},
        {"the lid closing", [](CaddyScene& s) { s.setLid(false); }, true},
        {"a new view shape, every disk in the case", [](CaddyScene& s) { s.setAspect(1); }, false},
        {"a new view shape, a disk in hand",
         [](CaddyScene& s) {
             s.pickUp(1);
             SceneFixture::finish(s);
             s.setAspect(1);
         },
         true},
        {"the disk in hand turned",
         [](CaddyScene& s) {
             s.pickUp(1);
             SceneFixture::finish(s);
             s.turnHeld(3, 0);
         },
         true},
        {"a shutter left open", [](CaddyScene& s) { s.items.begin()->second->shutterOpen = 3; },
         true},
        {"the aside disk carried",
         [](CaddyScene& s) {
             s.pickUp(1);
             s.setAside();
             SceneFixture::finish(s);
             s.carried = Vec3{0, 45, 20};
         },
         true},
    };
    for (const auto& c : cases) {
        SceneFixture f(3);
        f.settle(1);
        ASSERT_TRUE(f.scene.settled()) << c.name;
        c.change(f.scene);
        EXPECT_EQ(f.scene.settled(), !c.moves) << c.name;
        f.finish();
        EXPECT_TRUE(f.scene.settled()) << c.name;
    }
}

// What the scene looks like after it was moved on by `move`.
std::vector<float> poseAfter(const std::function<void(CaddyScene&)>& move) {
    SceneFixture f(4);
    f.scene.setDisks(f.disks, false, {});
    move(f.scene);
    std::vector<float> values{f.scene.lidAngle};
    for (const auto& [id, item] : f.scene.items) {
        const auto& t = item->group->transform;
        values.insert(values.end(), {t.translation.x, t.translation.y, t.translation.z,
                                     t.rotation.x, t.rotation.w, t.scale.y});
    }
    return values;
}

TEST(CaddyScene, StepsAreCappedAndNeverBackwards) {
    const auto after = [](float dt) { return poseAfter([&](CaddyScene& s) { s.step(dt); }); };
    EXPECT_EQ(after(0.2f), after(0.05f));
    EXPECT_EQ(after(INFINITY), after(0.05f));
    EXPECT_NE(after(0.04f), after(0.05f));
    EXPECT_EQ(after(-1), after(0));
    EXPECT_EQ(after(NAN), after(0));

    // One 0.05 s frame moves a new disk 1 − e^(−0.55) of its way down, the lid
    // 1 − e^(−0.25) of its way open.
    SceneFixture f(1);
    f.scene.setDisks(f.disks, false, {});
    f.scene.step(0.05f);
    const float slot = 10;
    EXPECT_NEAR(f.scene.items.at(f.id(0))->group->transform.translation.y,
                slot + 60 * std::exp(-0.55f), 1e-3);
    EXPECT_NEAR(f.scene.lidAngle, 105 * degree * (1 - std::exp(-0.25f)), 1e-5);
}

// A slow frame catches up in steps the cap allows, so the animation keeps its duration; a
// pause of more than a second counts as one second.
TEST(CaddyScene, AdvancingCatchesUpInCappedSteps) {
    const auto steps = [](std::vector<float> dts) {
        return poseAfter([&](CaddyScene& s) {
            for (float dt : dts) s.step(dt);
        });
    };
    const auto advanced = [](float seconds) {
        return poseAfter([&](CaddyScene& s) { s.advance(seconds); });
    };
    EXPECT_EQ(advanced(0.2f), steps({0.05f, 0.05f, 0.05f, 0.05f}));
    EXPECT_EQ(advanced(0.03f), steps({0.03f}));
    EXPECT_EQ(advanced(0), steps({0}));
    EXPECT_EQ(advanced(NAN), steps({0}));
    EXPECT_EQ(advanced(-1), steps({0}));
    EXPECT_EQ(advanced(60), advanced(1));
    EXPECT_NE(advanced(1), advanced(0.9f));
}

TEST(CaddyScene, AReleasedShutterSpringsBack) {
    SceneFixture f(2);
    f.scene.setDisks(f.disks, true, 0);
    f.scene.held = CaddyScene::Held{f.id(0), {}, 10, true};
    CaddyScene::Item& item = *f.scene.items.at(f.id(0));
    f.scene.step(0.05f);
    EXPECT_EQ(item.shutterOpen, 10); // followed while held
    expectNear(item.shutter->transform.translation, item.shutterHome + Vec3{0.01f, 0, 0}, 1e-7f,
               "open shutter");
    f.scene.held->holdingShutter = false;
    f.scene.step(0.05f);
    EXPECT_NEAR(item.shutterOpen, 10 * 0.449329f, 1e-4); // e^(−0.8)
    EXPECT_EQ(f.scene.held->shutter, item.shutterOpen);
    // Another disk's shutter springs back too.
    CaddyScene::Item& other = *f.scene.items.at(f.id(1));
    other.shutterOpen = 4;
    f.scene.step(0.05f);
    EXPECT_NEAR(other.shutterOpen, 4 * 0.449329f, 1e-4);
}

TEST(CaddyScene, TheHeldDiskComesTowardTheCamera) {
    const struct {
        const char* name;
        bool parking;
        Vec3 centre;
        float scale;
    } cases[] = {
        // 36 % of the way from the look point to the camera at (−164, 258, 409).
        {"in hand", false, {-55.2f, 110.8f, 169}, 1},
        // Small, in the top right corner of the view (checked below).
        {"parking", true, {}, 0.45f},
    };
    for (const auto& c : cases) {
        SceneFixture f(3);
        f.scene.setDisks(f.disks, true, 0);
        f.scene.lidOpen = true;
        f.scene.pickUp(1);
        f.scene.parking = c.parking;
        for (int i = 0; i < 300; ++i) f.scene.step(1 / 60.0f);
        EXPECT_TRUE(f.scene.settled()) << c.name;
        const auto& group = f.scene.items.at(f.id(1))->group;
        const Vec3 centre = group->transform.matrix().point({0, 47, 0});
        if (c.parking) {
            // On the ray through the view point (0.8, 0.3), at 0.55 of the camera's distance
            // from the look point.
            const auto at = f.project(centre);
            EXPECT_NEAR(at.x, 0.8, 1e-4) << c.name;
            EXPECT_NEAR(at.y, 0.3, 1e-4) << c.name;
            const Vec3 camera = f.scene.camera->transform.translation * 1000;
            EXPECT_NEAR(scene::length(centre - camera),
                        0.55f * scene::length(CaddyScene::look - camera), 0.01);
        } else {
            expectNear(centre, c.centre, 0.01f, c.name);
        }
        EXPECT_NEAR(group->transform.scale.y, c.scale, 1e-4) << c.name;
        expectNear(group->transform.rotation, f.scene.held->orientation, c.name);
    }
}

TEST(CaddyScene, OpensAndClosesTheLid) {
    const struct {
        const char* name;
        bool lidOpen, holding, open;
        std::vector<std::string> log;
    } cases[] = {
        {"closing puts the disk in hand back first", true, true, false, {"put back", "lid false"}},
        {"opening", false, false, true, {"lid true"}},
        {"open again", true, false, true, {}},
        {"closed again", false, false, false, {}},
        {"opening while holding keeps the disk", false, true, true, {"lid true"}},
    };
    for (const auto& c : cases) {
        SceneFixture f(2);
        f.scene.setDisks(f.disks, true, 0);
        f.scene.lidOpen = c.lidOpen;
        if (c.holding) f.scene.held = CaddyScene::Held{f.id(0), {}, 0, false};
        f.log.clear();
        f.scene.setLid(c.open);
        EXPECT_EQ(f.log, c.log) << c.name;
        EXPECT_EQ(f.scene.lidOpen, c.open) << c.name;
        EXPECT_EQ(f.scene.held.has_value(), c.holding && c.open) << c.name;
    }
}

} // namespace
} // namespace vantrelle

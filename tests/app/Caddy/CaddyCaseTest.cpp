/*
 * Builds small entity trees by hand and checks what CaddyCase, slabHit and CaddyScene make of
 * them. Parts start out alike, with colour (1, 2, 3) and roughness 0.5, so a changed material
 * shows that an entity was dressed and an unchanged one that it was left alone. The case tests
 * read the materials branch by branch, then the boxes that stand for clicks closing the lid. The
 * last test carries one disk tree from tinting through labelling into a whole scene, so its steps
 * depend on their order.
 */
#include "app/Caddy/CaddyCase.h"

#include <gtest/gtest.h>

#include "app/Caddy/CaddyScene.h"

namespace vantrelle {
namespace {

using scene::Color;
using scene::Entity;
using scene::Material;
using scene::Vec3;

// A model entity with a 2 × 4 × 6 box mesh around its origin and a material of the "file".
std::shared_ptr<Entity> part(const char* name, const std::shared_ptr<Entity>& parent) {
    auto e = Entity::make(name);
    std::vector<scene::Vertex> corners;
    // The three bits of i pick the signs of x, y and z: i = 5 gives (1, -2, 3). The one triangle
    // uses corners 0 to 2, which all lie at z = -3, so the boxes expected below, reaching to z =
    // 3, must be taken over the vertices and not over the triangles.
    for (int i = 0; i < 8; ++i)
        corners.push_back(
            {{i & 1 ? 1.0f : -1.0f, i & 2 ? 2.0f : -2.0f, i & 4 ? 3.0f : -3.0f}, {}, {}});
    e->model = scene::ModelComponent{
        std::make_shared<scene::Mesh>(corners, std::vector<std::uint32_t>{0, 1, 2}),
        {Material::physical(Color::rgb8(1, 2, 3), 0.5f, 0)}};
    if (parent) parent->addChild(e);
    return e;
}

// An entity without a model, standing for a branch of the tree. Unlike in part, the parent must
// not be null.
std::shared_ptr<Entity> group(const char* name, const std::shared_ptr<Entity>& parent) {
    auto e = Entity::make(name);
    parent->addChild(e);
    return e;
}

// The name must exist under the root and carry a model, since neither is checked here; an empty
// material list throws. The reference points into the entity's own list, so the tests take it
// after the call that dresses the entity.
const Material& materialOf(const std::shared_ptr<Entity>& root, const char* name) {
    return *root->findFirst(name)->model->materials.at(0);
}

TEST(CaddyCase, DressesTheBranchesAndCollectsTheClosers) {
    auto model = Entity::make("Model");
    auto tray = group("Tray", model), lid = group("Lid", model), lock = group("Lock", model);
    part("TrayBody", tray);
    part("Backing", tray);
    part("Sticker", tray);
    part("Print", tray);
    auto neck = part("KeyNeck", lock);
    part("Bit", neck);
    // This offset must not show up in the lock's box, which is expected in the lock's own frame.
    lock->transform.translation = {0, 30, 150};
    part("Collar", lock)->transform.translation = {5, 0, 0};
    part("LidTop", lid);
    group("LidSlope", lid); // an empty group: no box
    part("LidFront", lid)->transform.translation = {0, 0, 250};
    part("Outside", model);

    const CaddyCase box(model);
    EXPECT_EQ(box.group->name, "Case");
    EXPECT_EQ(model->parent(), box.group.get());
    // The factor is the inverse of the 0.001 that CaddyScene puts on its Millimetres entity, so
    // the two cancel out.
    EXPECT_EQ(model->transform.scale, (Vec3{1000, 1000, 1000}));
    EXPECT_EQ(box.tray, tray);
    EXPECT_EQ(box.lid, lid);

    const Color trayColor = Color::rgb8(230, 220, 192), chrome = Color::rgb8(196, 199, 204),
                brass = Color::rgb8(201, 165, 78);
    EXPECT_EQ(materialOf(model, "TrayBody").color, trayColor);
    EXPECT_FLOAT_EQ(materialOf(model, "TrayBody").roughness, 0.72f);
    EXPECT_EQ(materialOf(model, "Backing").color, Color::rgb8(217, 207, 182));
    EXPECT_EQ(materialOf(model, "KeyNeck").color, brass);
    EXPECT_FLOAT_EQ(materialOf(model, "KeyNeck").metallic, 1);
    EXPECT_EQ(materialOf(model, "Bit").color, chrome); // the branch's material, not its parent's
    EXPECT_EQ(materialOf(model, "Collar").color, chrome);
    EXPECT_EQ(materialOf(model, "Outside").color, Color::rgb8(1, 2, 3)); // outside the branches
    // The decal pictures are there, so the decals get their textures.
    const Material& sticker = materialOf(model, "Sticker");
    EXPECT_TRUE(sticker.texture);
    EXPECT_FLOAT_EQ(sticker.roughness, 0.85f);
    const Material& print = materialOf(model, "Print");
    EXPECT_EQ(print.kind, Material::Kind::unlit);
    EXPECT_TRUE(print.texture && print.transparent);
    EXPECT_FLOAT_EQ(print.opacity, 0.85f);
    const Material& smoke = materialOf(model, "LidTop");
    EXPECT_EQ(smoke.color, Color::rgb8(84, 70, 58));
    EXPECT_TRUE(smoke.transparent && smoke.twoSided);
    EXPECT_FLOAT_EQ(smoke.opacity, 0.46f);

    // The lid's parts that have a mesh come first and the lock comes last, also when the model has
    // none: the next test finds it with back().
    ASSERT_EQ(box.closers.size(), 3u);
    EXPECT_EQ(box.closers[0].entity->name, "LidTop");
    EXPECT_EQ(box.closers[1].entity->name, "LidFront");
    EXPECT_EQ(box.closers[1].min, (Vec3{-1, -2, -3})); // its own frame: translation left out
    EXPECT_EQ(box.closers[2].entity, lock);
    // The lock's box holds all of its parts, in the lock's own frame.
    EXPECT_EQ(box.closers[2].min, (Vec3{-1, -2, -3}));
    // KeyNeck and Bit sit at the lock's origin and reach x = 1; Collar is moved by 5 and reaches 5
    // + 1 = 6. The lower x of -1 comes from the first two, as Collar begins at 4.
    EXPECT_EQ(box.closers[2].max, (Vec3{6, 2, 3}));
}

// Without a lock the last closer has no extent; read literally, the slab test would find
// every ray inside it and every click would close the lid.
TEST(CaddyCase, AMissingLockIsNeverHit) {
    auto model = Entity::make("Model");
    part("LidTop", group("Lid", model));
    const CaddyCase box(model);
    // One closer is LidTop, the other stands for the absent lock. Its entity exists all the same
    // but has no parent, so box.lock can be used without a null check.
    ASSERT_EQ(box.closers.size(), 2u);
    const CaddyCase::HitBox& lock = box.closers.back();
    EXPECT_EQ(lock.entity, box.lock);
    EXPECT_EQ(box.lock->parent(), nullptr);
    for (const Vec3 d : {Vec3{0, 0, -1}, Vec3{0.3f, -0.5f, -1}, Vec3{1, 0, 0}})
        for (const Vec3 o : {Vec3{0, 0, 0}, Vec3{0, 0, 400}, Vec3{-50, 20, 10}})
            EXPECT_FALSE(slabHit(o, d, lock.min, lock.max));
}

// Distances count in lengths of the direction vector, not in units of space. In the slanted case x
// goes from -3 to the face at -1 in 2 steps of (1, 0.2, 0), where y is 0.4 and inside; the path
// itself is a little longer than 2. A start inside the box gives 0, and a NaN in origin or
// direction must come out as a miss.
TEST(CaddyCase, SlabTest) {
    const Vec3 lo{-1, -1, -1}, hi{1, 1, 1};
    const struct {
        const char* name;
        Vec3 origin, direction;
        std::optional<float> distance;
    } cases[] = {
        {"from the front", {0, 0, 5}, {0, 0, -1}, 4},
        {"from inside", {0.5f, 0, 0}, {0, 1, 0}, 0},
        {"passing beside", {3, 0, 5}, {0, 0, -1}, std::nullopt},
        {"pointing away", {0, 0, 5}, {0, 0, 1}, std::nullopt},
        {"parallel outside", {0, 2, 5}, {0, 0, -1}, std::nullopt},
        {"slanted", {-3, 0, 0}, {1, 0.2f, 0}, 2},
        {"from nowhere", {NAN, 0, 5}, {0, 0, -1}, std::nullopt},
        {"toward nothing", {0, 0, 5}, {0, NAN, -1}, std::nullopt},
        {"parallel toward nothing", {0, 0, 5}, {NAN, 0, 0}, std::nullopt},
    };
    for (const auto& c : cases) {
        const auto got = slabHit(c.origin, c.direction, lo, hi);
        // Stops at a disagreement about hit or miss, so that the expected distance is read below
        // only where there is one.
        ASSERT_EQ(got.has_value(), c.distance.has_value()) << c.name;
        if (got) {
            EXPECT_NEAR(*got, *c.distance, 1e-6) << c.name;
        }
    }
    EXPECT_FALSE(slabHit({0, 0, 5}, {0, 0, -1}, {0, 0, 0}, {-1, 1, 1})); // inverted on x
}

TEST(CaddyScene, TintsDisksAndColoursTheDesk) {
    auto disk = Entity::make("Disk");
    part("Shell", disk);
    part("Mark", part("Body", disk));
    CaddyScene::tint(*disk, {200, 100, 0});
    const Material& shell = materialOf(disk, "Shell");
    EXPECT_EQ(shell.color, Color::rgb8(200, 100, 0));
    EXPECT_FLOAT_EQ(shell.roughness, 0.55f);
    EXPECT_EQ(shell.metallic, 0);
    const Material& mark = materialOf(disk, "Mark");
    // The mark is the disk's colour darkened to 0.55 of each channel: 200 gives 110 and 100 gives
    // 55.
    EXPECT_NEAR(mark.color.r, 110 / 255.0, 1e-6);
    EXPECT_NEAR(mark.color.g, 55 / 255.0, 1e-6);
    EXPECT_EQ(mark.color.b, 0);
    EXPECT_FLOAT_EQ(mark.roughness, 0.7f);
    // A disk without those parts, or with a "Shell" that has no mesh, keeps what it has.
    auto bare = Entity::make("Bare");
    auto hollow = group("Shell", bare);
    part("Body", bare);
    CaddyScene::tint(*bare, {1, 2, 3});
    EXPECT_FALSE(hollow->model);
    EXPECT_EQ(materialOf(bare, "Body").color, Color::rgb8(1, 2, 3));
    // The tint equals the colour that parts start with, so it is the roughness, still 0.5 and
    // neither 0.55 nor 0.7, that shows the body was left alone.
    EXPECT_FLOAT_EQ(materialOf(bare, "Body").roughness, 0.5f);

    auto label = part("Label", disk);
    // Ten bytes are not a label; a full one has 320 × 320 × 3 = 307200, as in the next call.
    CaddyScene::applyLabel(*disk, {"no-label", Bytes(10, 0), {}});
    EXPECT_EQ(materialOf(disk, "Label").color, Color::rgb8(1, 2, 3)); // keeps the model's surface
    CaddyScene::applyLabel(*disk, {"label", Bytes(307200, 0xff), {}});
    EXPECT_TRUE(materialOf(disk, "Label").texture);
    EXPECT_FLOAT_EQ(materialOf(disk, "Label").roughness, 0.9f);

    CaddyScene scene(disk, Entity::make("EmptyCase"), nullptr);
    EXPECT_EQ(scene.root->name, "Caddy");
    EXPECT_EQ(scene.space->name, "Millimetres");
    EXPECT_EQ(scene.space->transform.scale, (Vec3{0.001f, 0.001f, 0.001f}));
    const auto desk = scene.space->findFirst("Desk");
    ASSERT_TRUE(desk);
    EXPECT_EQ(desk->transform.translation, (Vec3{0, -4, 0}));
    EXPECT_EQ(materialOf(desk, "Desk").color, Color::rgb8(216, 210, 196));
    // The remaining bytes 1A, 1B and 1E are the 26, 27 and 30 expected below.
    scene.setDeskColor(0xFF1A1B1E); // the top byte is ignored
    EXPECT_EQ(materialOf(desk, "Desk").color, Color::rgb8(26, 27, 30));
    EXPECT_FLOAT_EQ(materialOf(desk, "Desk").roughness, 1);
    // Once the desk is gone there is nothing to colour, and no desk comes back.
    desk->removeFromParent();
    scene.setDeskColor(0x123456);
    EXPECT_FALSE(scene.root->findFirst("Desk"));
    // The test's own pointer keeps the removed desk alive, so its colour can still be read.
    EXPECT_EQ(materialOf(desk, "Desk").color, Color::rgb8(26, 27, 30));
}

} // namespace
} // namespace vantrelle

/*
 * Checks the scene tree: finding, moving and cloning nodes, keeping a world pose under a new
 * parent, measuring bounds in another node's space, and aiming a node. The tests carry the same
 * few nodes through several steps, so later expectations rest on earlier moves and edits.
 */
#include "platform/scene/Entity.h"

#include <gtest/gtest.h>
#include <numbers>

namespace vantrelle::scene {
namespace {

// Bits 0, 1 and 2 of i pick the signs of x, y and z, so i = 5 is (half, -half, half). The one
// triangle lies at z = -half, so the bounds expected below depend on all vertices being measured,
// not just the triangle's.
std::shared_ptr<const Mesh> cube(float half) {
    std::vector<Vertex> v;
    for (int i = 0; i < 8; ++i)
        v.push_back({{i & 1 ? half : -half, i & 2 ? half : -half, i & 4 ? half : -half}, {}, {}});
    return std::make_shared<Mesh>(v, std::vector<std::uint32_t>{0, 1, 2});
}

void expectNear(Vec3 a, Vec3 b) {
    EXPECT_NEAR(a.x, b.x, 1e-4);
    EXPECT_NEAR(a.y, b.y, 1e-4);
    EXPECT_NEAR(a.z, b.z, 1e-4);
}

TEST(Entity, TreeFindAndClone) {
    auto root = Entity::make("root");
    auto a = Entity::make("a"), b = Entity::make("b"), deep = Entity::make("b");
    root->addChild(a);
    a->addChild(deep);
    root->addChild(b);
    EXPECT_EQ(root->findFirst("b"), deep); // depth first
    EXPECT_EQ(root->findFirst("root"), root);
    EXPECT_EQ(root->findFirst("none"), nullptr);

    b->addChild(deep); // moves it
    EXPECT_TRUE(a->children().empty());
    EXPECT_EQ(deep->parent(), b.get());
    deep->addChild(root); // a cycle is refused
    EXPECT_EQ(root->parent(), nullptr);

    deep->model = ModelComponent{cube(1), {Material::physical({}, 0.5f, 0)}};
    const auto copy = root->clone();
    // deep now hangs under b, so the search meets the copy of b first, and that copy's only child
    // is the copy of deep.
    const auto copiedDeep = copy->findFirst("b")->children().at(0);
    EXPECT_NE(copiedDeep, deep);
    EXPECT_EQ(copiedDeep->model->mesh, deep->model->mesh); // shared, immutable
    copiedDeep->name = "changed";
    EXPECT_EQ(deep->name, "b");
    EXPECT_EQ(copy->parent(), nullptr);
}

TEST(Entity, KeepsWorldPoseWhenAskedAndMeasuresBounds) {
    auto root = Entity::make(), scaled = Entity::make(), part = Entity::make();
    scaled->transform.scale = {0.001f, 0.001f, 0.001f};
    root->addChild(scaled);
    part->transform.translation = {0.1f, 0, 0};
    part->transform.rotation = Quat::axisAngle({0, 1, 0}, std::numbers::pi_v<float> / 2);
    // part has no parent yet, so its own transform is its world pose. Keeping it under a scale of
    // 0.001 takes a local translation of 0.1 / 0.001 = 100 and a scale of 1000.
    scaled->addChild(part, true);
    expectNear(part->transform.translation, {100, 0, 0});
    EXPECT_NEAR(part->transform.scale.x, 1000, 1e-2);
    expectNear(part->worldMatrix().point({0, 0, 0}), {0.1f, 0, 0});

    auto other = Entity::make();
    other->transform.translation = {5, 0, 0};
    root->addChild(other);
    part->transform.scale = {1, 1, 1};
    part->model = ModelComponent{cube(1), {}};
    part->enabled = false; // still measured
    const Bounds b = scaled->visualBounds(scaled.get());
    expectNear(b.min, {99, -1, -1});
    expectNear(b.max, {101, 1, 1});
    // In the world, part sits at x = 0.1 with a half side of 0.001; seen from other, at 5, it runs
    // from -4.901 to -4.899.
    const Bounds inOther = part->visualBounds(other.get());
    expectNear(inOther.min, {-4.901f, -0.001f, -0.001f});
    EXPECT_TRUE(other->meshBounds().empty());
}

TEST(Entity, LookPointsMinusZAtTheTarget) {
    auto e = Entity::make();
    e->look({0, 0, 0}, {0.11f, 0.33f, 0.28f}, {0, 1, 0});
    const Vec3 forward = e->transform.rotation.rotate({0, 0, -1});
    expectNear(forward, normalize(Vec3{-0.11f, -0.33f, -0.28f}));
    EXPECT_GT(e->transform.rotation.rotate({0, 1, 0}).y, 0);
}

} // namespace
} // namespace vantrelle::scene

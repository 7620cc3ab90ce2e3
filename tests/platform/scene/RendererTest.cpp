#include "platform/scene/Renderer.h"

#include <QColor>
#include <QImage>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <utility>

#include "platform/scene/Offscreen.h"
#include "platform/scene/SceneError.h"

namespace vantrelle::scene {
namespace {

std::shared_ptr<const Mesh> square(float half, float z) {
    const Vec3 n{0, 0, 1};
    return std::make_shared<Mesh>(std::vector<Vertex>{{{-half, -half, z}, n, {0, 0}},
                                                      {{half, -half, z}, n, {1, 0}},
                                                      {{half, half, z}, n, {1, 1}},
                                                      {{-half, half, z}, n, {0, 1}}},
                                  std::vector<std::uint32_t>{0, 1, 2, 0, 2, 3});
}

struct Pixel {
    int r, g, b, a;
};
Pixel at(const std::vector<unsigned char>& rgba, int size, int x, int y) {
    const unsigned char* p = &rgba[(std::size_t(y) * size + x) * 4];
    return {p[0], p[1], p[2], p[3]};
}

// Every shader compiles and links (the renderer's constructor builds them all), and a frame
// comes out with premultiplied alpha over a transparent background, sRGB encoded, with the
// transparent pass blended over the opaque one.
TEST(Renderer, DrawsOpaqueThenTransparentIntoAnOffscreenTarget) {
    OffscreenContext context;
    EXPECT_GE(context.largestSide(), 2048);
    Renderer renderer;
    OffscreenTarget target(32, 32, 4);

    auto root = Entity::make(), camera = Entity::make(), back = Entity::make(),
         front = Entity::make();
    camera->camera = PerspectiveCamera{40, 0.01f, 10};
    camera->transform.translation = {0, 0, 1};
    back->model = ModelComponent{square(0.3f, 0), {Material::unlit(Color::rgb8(255, 0, 0))}};
    auto veil = std::make_shared<Material>(*Material::unlit(Color::rgb8(0, 0, 255)));
    veil->transparent = true;
    veil->opacity = 0.5f;
    front->model = ModelComponent{square(0.05f, 0.1f), {veil}};
    for (auto& e : {camera, back, front}) root->addChild(e);

    renderer.render(*root, *camera, target.target(), {0, 0, 0, 0});
    const auto pixels = target.read();
    ASSERT_EQ(pixels.size(), 32u * 32 * 4);
    const Pixel corner = at(pixels, 32, 0, 0), red = at(pixels, 32, 10, 10),
                mixed = at(pixels, 32, 16, 16);
    EXPECT_EQ(corner.a, 0);
    EXPECT_EQ(red.r, 255);
    EXPECT_EQ(red.a, 255);
    EXPECT_EQ(mixed.a, 255);
    EXPECT_NEAR(mixed.r, 188, 3); // half of linear red, encoded as sRGB
    EXPECT_NEAR(mixed.b, 188, 3);
}

// A small roof over a floor, seen from above and lit at 45° from +x: the roof's shadow falls
// on the floor toward −x, at pixel (26, 32); (45, 32) stays in the light.
struct RoofOverFloor {
    OffscreenContext context;
    Renderer renderer;
    OffscreenTarget target{64, 64, 4};
    std::shared_ptr<Entity> root = Entity::make(), camera = Entity::make(), floor = Entity::make(),
                            roof = Entity::make(), light = Entity::make();
    std::shared_ptr<const Material> matte = Material::physical({1, 1, 1}, 1, 0);

    RoofOverFloor() {
        camera->camera = PerspectiveCamera{40, 0.01f, 10};
        camera->look({0, 0, 0}, {0, 1, 0}, {0, 1, 0});
        const Quat flat = Quat::axisAngle({1, 0, 0}, -1.5707964f); // the square faces +y
        floor->model = ModelComponent{square(0.5f, 0), {matte}};
        floor->transform.rotation = flat;
        roof->model = ModelComponent{square(0.04f, 0), {matte}};
        roof->transform.rotation = flat;
        roof->transform.translation = {0, 0.05f, 0};
        light->directionalLight = DirectionalLight{2600, true, 1.2f, 1};
        light->look({0, 0, 0}, {1, 1, 0}, {0, 1, 0});
        for (auto& e : {camera, floor, roof, light}) root->addChild(e);
    }
    std::vector<unsigned char> draw() {
        renderer.render(*root, *camera, target.target(), {0, 0, 0, 0});
        return target.read();
    }
};

TEST(Renderer, DirectionalLightCastsAShadow) {
    RoofOverFloor scene;
    const auto pixels = scene.draw();
    const Pixel shadowed = at(pixels, 64, 26, 32), lit = at(pixels, 64, 45, 32);
    EXPECT_EQ(shadowed.a, 255);
    EXPECT_GT(lit.r, 120);
    EXPECT_LT(shadowed.r * 3, lit.r);

    scene.light->directionalLight->shadow = false;
    EXPECT_NEAR(at(scene.draw(), 64, 26, 32).r, lit.r, 3);
}

// The roof of smoked glass darkens the floor, though far less than a solid roof. Solid again
// and moved aside, the kept shadow map is drawn anew: the shadow leaves the spot it covered.
TEST(Renderer, TranslucentCastersShadeLightlyAndMovedCastersMoveTheirShadow) {
    RoofOverFloor scene;
    auto smoked = std::make_shared<Material>(*scene.matte);
    smoked->transparent = true;
    smoked->opacity = 0.5f;
    scene.roof->model->materials = {smoked};
    const auto pixels = scene.draw();
    const Pixel veiled = at(pixels, 64, 26, 32), lit = at(pixels, 64, 45, 32);
    EXPECT_LT(veiled.r, lit.r - 10);
    EXPECT_GT(veiled.r * 3, lit.r * 2);

    scene.roof->model->materials = {scene.matte};
    EXPECT_LT(at(scene.draw(), 64, 26, 32).r * 3, lit.r);
    scene.roof->transform.translation = {0.3f, 0.05f, 0.3f};
    EXPECT_NEAR(at(scene.draw(), 64, 26, 32).r, lit.r, 3);
}

// A view drawn again and again keeps its last frame and draws only what changed, cheaply
// while things move; once nothing moves, its picture is the one a renderer that has drawn
// nothing before draws: nothing that changed, shadows included, was left out.
TEST(Renderer, AViewsKeptFrameIsFinishedAsIfDrawnAfresh) {
    const struct {
        const char* change;
        std::function<void(RoofOverFloor&)> apply;
    } cases[] = {
        // Sideways to the light: the shadow's edge moves beside the roof, not under it.
        {"a small shift", [](RoofOverFloor& s) { s.roof->transform.translation.z += 0.02f; }},
        {"far aside",
         [](RoofOverFloor& s) {
             s.roof->transform.translation = {0.3f, 0.05f, 0};
         }},
        {"gone", [](RoofOverFloor& s) { s.roof->enabled = false; }},
        {"a new colour",
         [](RoofOverFloor& s) {
             s.floor->model->materials = {Material::physical({0.2f, 0.6f, 1}, 1, 0)};
         }},
        {"the light turned",
         [](RoofOverFloor& s) {
             s.light->look({0, 0, 0}, {1, 2, 1}, {0, 1, 0});
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.change);
        RoofOverFloor scene;
        // Casters around the roof's moves, so that the light's view of them stays the same: a
        // high post in a corner and a sheet under the floor.
        auto post = Entity::make(), sheet = Entity::make();
        post->model = ModelComponent{square(0.02f, 0), {scene.matte}};
        post->transform.translation = {0.45f, 0.4f, 0.45f};
        sheet->model = ModelComponent{square(0.4f, 0), {scene.matte}};
        sheet->transform = scene.floor->transform;
        sheet->transform.translation.y = -0.01f;
        scene.root->addChild(post);
        scene.root->addChild(sheet);
        OffscreenTarget window(96, 96, 0);
        auto draw = [&](Renderer& r, OffscreenTarget& t) {
            return r.renderView(*scene.root, *scene.camera, t.target(), {0, 0, 0, 1});
        };
        EXPECT_EQ(draw(scene.renderer, window), Renderer::Quality::full);
        const auto before = window.read();
        c.apply(scene);
        const auto moving = draw(scene.renderer, window);
        if (scene.renderer.software()) {
            EXPECT_EQ(moving, Renderer::Quality::moving);
        }
        EXPECT_NE(window.read(), before);
        EXPECT_EQ(draw(scene.renderer, window), Renderer::Quality::full);
        const auto kept = window.read();

        Renderer fresh;
        OffscreenTarget other(96, 96, 0);
        draw(fresh, other);
        EXPECT_EQ(kept, other.read());
        // Nothing moved: the same picture again.
        EXPECT_EQ(draw(scene.renderer, window), Renderer::Quality::full);
        EXPECT_EQ(window.read(), kept);
    }
}

// A view that changes its size is drawn cheaply at the new size and then finished, whether
// it narrows into the buffers it had, grows back within them or grows beyond them.
TEST(Renderer, AViewsNewSizeIsFinishedAsIfDrawnAfresh) {
    RoofOverFloor scene;
    auto draw = [&](Renderer& r, OffscreenTarget& t) {
        return r.renderView(*scene.root, *scene.camera, t.target(), {0, 0, 0, 1});
    };
    OffscreenTarget first(96, 96, 0);
    draw(scene.renderer, first);
    for (const auto& [width, height] : {std::pair{71, 53}, {96, 96}, {60, 110}, {71, 53}}) {
        SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height));
        OffscreenTarget resized(width, height, 0);
        const auto quality = draw(scene.renderer, resized);
        if (scene.renderer.software()) {
            EXPECT_EQ(quality, Renderer::Quality::moving);
        }
        EXPECT_EQ(draw(scene.renderer, resized), Renderer::Quality::full);
        Renderer fresh;
        OffscreenTarget other(width, height, 0);
        draw(fresh, other);
        EXPECT_EQ(resized.read(), other.read());
    }
}

// A texture that can make its pixels again is held once: the renderer's copy, not its own.
// A renderer of another context (or of the same view after its context was lost) has them
// made again and draws the same picture; a texture without a source keeps its pixels.
TEST(Renderer, TexturesFromASourceLetTheirPixelsGoOnceUploaded) {
    QImage image(8, 8, QImage::Format_RGBA8888);
    image.fill(QColor(20, 200, 60));
    int made = 0;
    auto remade = Texture::fromSource([&]() -> std::optional<QImage> {
        ++made;
        return image;
    });
    auto kept = Texture::fromImage(image);
    ASSERT_TRUE(remade && kept);
    const std::size_t bytes = remade->heldBytes();
    EXPECT_EQ(bytes, 4u * (64 + 16 + 4 + 1));

    auto root = Entity::make(), camera = Entity::make(), left = Entity::make(),
         right = Entity::make();
    camera->camera = PerspectiveCamera{40, 0.01f, 10};
    camera->transform.translation = {0, 0, 1};
    left->model = ModelComponent{square(0.1f, 0), {Material::unlit({1, 1, 1}, remade)}};
    left->transform.translation = {-0.15f, 0, 0};
    right->model = ModelComponent{square(0.1f, 0), {Material::unlit({1, 1, 1}, kept)}};
    right->transform.translation = {0.15f, 0, 0};
    for (auto& e : {camera, left, right}) root->addChild(e);

    std::vector<unsigned char> first;
    {
        OffscreenContext context;
        Renderer renderer;
        OffscreenTarget target(32, 32, 4);
        renderer.render(*root, *camera, target.target(), {0, 0, 0, 0});
        first = target.read();
        EXPECT_EQ(made, 1);
        EXPECT_EQ(remade->heldBytes(), 0u);
        EXPECT_EQ(kept->heldBytes(), bytes);
        EXPECT_EQ(renderer.usage().textures, 2u);
        EXPECT_EQ(renderer.usage().textureBytes, 2 * bytes);
    }
    const Pixel green = at(first, 32, 10, 16);
    EXPECT_NEAR(green.r, 20, 2);
    EXPECT_NEAR(green.g, 200, 2);
    EXPECT_NEAR(green.b, 60, 2);
    EXPECT_NEAR(at(first, 32, 21, 16).g, 200, 2);

    OffscreenContext context;
    Renderer renderer;
    OffscreenTarget target(32, 32, 4);
    renderer.render(*root, *camera, target.target(), {0, 0, 0, 0});
    EXPECT_EQ(made, 2);
    EXPECT_EQ(remade->heldBytes(), 0u);
    EXPECT_EQ(target.read(), first);
    // A texture that no longer exists loses its copy at the next frame.
    std::weak_ptr<const Texture> gone = remade;
    left->model->materials = {Material::unlit({1, 1, 1})};
    remade.reset();
    EXPECT_TRUE(gone.expired());
    renderer.render(*root, *camera, target.target(), {0, 0, 0, 0});
    EXPECT_EQ(renderer.usage().textures, 1u);
    EXPECT_EQ(renderer.usage().textureBytes, bytes);
}

TEST(Renderer, OffscreenTargetsBeyondTheLimitsAreErrors) {
    OffscreenContext context;
    EXPECT_THROW(OffscreenTarget(context.largestSide() + 1, 4, 4), SceneError);
}

} // namespace
} // namespace vantrelle::scene

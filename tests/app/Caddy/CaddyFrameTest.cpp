// The caddy drawn as its view draws it, into a window-like buffer: once things have moved
// and come to rest, the picture is byte for byte the one drawn whole with four samples, as
// the view drew every frame when it kept nothing, whether one disk moved or the whole case.
// The pictures are kept, to be looked at.
#include <QDir>
#include <QImage>
#include <gtest/gtest.h>

#include "app/Caddy/CaddyModel.h"
#include "app/Caddy/CaddyScene.h"
#include "platform/scene/Offscreen.h"

namespace vantrelle {
namespace {

constexpr int width = 640, height = 400;
constexpr std::array<float, 4> desk{0.85f, 0.82f, 0.77f, 1};

std::vector<CaddyDisk> disks(int count) {
    std::vector<CaddyDisk> list;
    for (int i = 0; i < count; ++i) {
        const std::string id = std::to_string(10 + i) + "ab";
        Bytes label(307200, std::uint8_t(40 + 9 * i));
        list.push_back({id, label, CaddyDisk::Shell::fromDiskIdHex(id)});
    }
    return list;
}

void keep(std::vector<unsigned char> pixels, const char* name, int w = width, int h = height) {
    QDir().mkpath(VANTRELLE_ARTEFACTS);
    QImage(pixels.data(), w, h, w * 4, QImage::Format_RGBA8888_Premultiplied)
        .save(QString(VANTRELLE_ARTEFACTS) + "/" + name);
}

TEST(CaddyFrame, AtRestTheKeptPictureIsTheMultisampledOne) {
    scene::OffscreenContext context;
    scene::Renderer renderer;
    scene::OffscreenTarget window(width, height, 0, false);
    CaddyScene caddy(CaddyModel::load(), CaddyModel::loadCase(), CaddyModel::environment());
    caddy.setAspect(float(width) / height);
    caddy.setDisks(disks(8), true, 3);
    caddy.reduceMotion = true;
    caddy.setLid(true);
    caddy.step(1);
    auto frame = [&] {
        return renderer.renderView(*caddy.root, *caddy.camera, window.target(), desk);
    };
    EXPECT_EQ(frame(), scene::Renderer::Quality::full);

    // The disk is taken out and turned: drawn as it moves, then finished.
    caddy.reduceMotion = false;
    caddy.pickUp(3);
    caddy.advance(0.1f);
    const auto moving = frame();
    if (renderer.software()) {
        EXPECT_EQ(moving, scene::Renderer::Quality::moving);
    }
    keep(window.read(), "caddy-speed-moving.png");
    while (!caddy.settled()) {
        caddy.advance(0.1f);
        frame();
    }
    caddy.turnHeld(40, 10);
    caddy.advance(1);
    frame();
    EXPECT_EQ(frame(), scene::Renderer::Quality::full);
    const auto after = window.read();
    keep(after, "caddy-speed-after.png");

    // The same pose drawn whole, as the view did with a window buffer of four samples.
    scene::OffscreenTarget multisampled(width, height, scene::Renderer::viewSamples, false);
    renderer.render(*caddy.root, *caddy.camera, multisampled.target(), desk);
    const auto before = multisampled.read();
    keep(before, "caddy-speed-before.png");
    EXPECT_TRUE(after == before);
}

// The lid opening and the disks flipping through the case move most of the picture, which
// is then drawn smaller and with coarser shadows; at rest it is the finished one again.
TEST(CaddyFrame, TheWholeCaseMovingComesToRestAsTheMultisampledPicture) {
    constexpr int w = 1280, h = 800;
    scene::OffscreenContext context;
    scene::Renderer renderer;
    scene::OffscreenTarget window(w, h, 0, false);
    scene::OffscreenTarget multisampled(w, h, scene::Renderer::viewSamples, false);
    CaddyScene caddy(CaddyModel::load(), CaddyModel::loadCase(), CaddyModel::environment());
    caddy.setAspect(float(w) / h);
    caddy.setDisks(disks(16), true, 8);
    caddy.reduceMotion = true;
    caddy.step(1);
    auto frame = [&] {
        return renderer.renderView(*caddy.root, *caddy.camera, window.target(), desk);
    };
    EXPECT_EQ(frame(), scene::Renderer::Quality::full);
    caddy.reduceMotion = false;
    // Part of a frame's worth of movement, then the rest until it is finished.
    auto move = [&](float seconds, const char* picture) {
        caddy.advance(seconds);
        const auto moving = frame();
        if (renderer.software()) {
            EXPECT_EQ(moving, scene::Renderer::Quality::moving);
        }
        keep(window.read(), picture, w, h);
        while (!caddy.settled()) {
            caddy.advance(0.1f);
            frame();
        }
        frame();
        EXPECT_EQ(frame(), scene::Renderer::Quality::full);
        renderer.render(*caddy.root, *caddy.camera, multisampled.target(), desk);
        EXPECT_TRUE(window.read() == multisampled.read());
    };
    {
        SCOPED_TRACE("the lid opening");
        caddy.setLid(true);
        move(0.2f, "caddy-speed-lid-moving.png");
    }
    {
        SCOPED_TRACE("flipping through the case");
        caddy.select(11);
        move(0.05f, "caddy-speed-flip-moving.png");
    }
}

} // namespace
} // namespace vantrelle

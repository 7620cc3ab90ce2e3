// Time of one 1280 × 800 frame of the caddy, as the view draws it while something moves: the
// case with its lid open and 10, 50 or 200 disks flipped to the middle, the selected disk
// turning a little every frame so the light's shadow has to be drawn anew, with and without
// that shadow. Offscreen through EGL, 4 samples, as the view's window asks for; the frame
// ends when the GPU (llvmpipe here: set LP_NUM_THREADS to choose its threads) has finished.
// Besides the time on the clock, the CPU time of every thread of the process is given: on a
// busy machine llvmpipe's threads wait for cores, and that time is the work itself.
// "Still" frames see nothing move, which the view never draws, but shows what the shadow
// costs when only the camera's picture changes.
#include <benchmark/benchmark.h>

#define GL_GLEXT_PROTOTYPES
#include <GL/glcorearb.h>

#include <QImage>
#include <cstdlib>

#include "app/Caddy/CaddyModel.h"
#include "app/Caddy/CaddyScene.h"
#include "platform/scene/Offscreen.h"

namespace {

using namespace vantrelle;

Bytes labelPixels(int seed) {
    Bytes label(307200);
    for (std::size_t i = 0; i < label.size(); ++i)
        label[i] = std::uint8_t(i * 13 + i / 960 + std::size_t(seed) * 71);
    return label;
}

std::vector<CaddyDisk> disks(int count) {
    std::vector<CaddyDisk> list;
    for (int i = 0; i < count; ++i) {
        char id[16];
        std::snprintf(id, sizeof id, "%02x%06d", i * 37 % 256, i);
        list.push_back({id, labelPixels(i), CaddyDisk::Shell::fromDiskIdHex(id)});
    }
    return list;
}

struct Frame {
    scene::OffscreenContext context;
    scene::Renderer renderer;
    scene::OffscreenTarget target{1280, 800, 4};
    CaddyScene caddy{CaddyModel::load(), CaddyModel::loadCase(), CaddyModel::environment()};
    std::shared_ptr<scene::Entity> selected;

    Frame(int count, bool shadow) {
        caddy.reduceMotion = true;
        caddy.setAspect(1280.0f / 800.0f);
        caddy.setDisks(disks(count), true, count / 2);
        caddy.setLid(true);
        caddy.step(1);
        selected = caddy.items.at(caddy.disks.at(std::size_t(caddy.selection)).id)->group;
        if (auto light = caddy.root->findFirst("Light")) light->directionalLight->shadow = shadow;
    }
    void draw() {
        renderer.render(*caddy.root, *caddy.camera, target.target(), {0.85f, 0.82f, 0.77f, 1});
        glFinish();
    }
    // With VANTRELLE_FRAME_PICTURE set, the frame measured is also kept there as a PNG (a
    // folder; one picture per case), to compare what two renderers drew.
    void keep(const std::string& name) {
        const char* folder = std::getenv("VANTRELLE_FRAME_PICTURE");
        if (!folder) return;
        auto pixels = target.read();
        QImage(pixels.data(), 1280, 800, 1280 * 4, QImage::Format_RGBA8888_Premultiplied)
            .save(QString::fromUtf8(folder) + "/" + QString::fromStdString(name) + ".png");
    }
};

void BM_CaddyFrame(benchmark::State& state) {
    Frame frame(int(state.range(0)), state.range(1) != 0);
    frame.draw(); // GPU copies of meshes and textures are made once, not per frame
    frame.keep("frame-" + std::to_string(state.range(0)) + "-" + std::to_string(state.range(1)));
    float angle = 0;
    for (auto _ : state) {
        angle += 0.01f;
        frame.selected->transform.rotation = scene::Quat::axisAngle({0, 1, 0}, angle);
        frame.draw();
    }
}
BENCHMARK(BM_CaddyFrame)
    ->ArgsProduct({{10, 50, 200}, {0, 1}})
    ->ArgNames({"disks", "shadow"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime()
    ->MinTime(1);

void BM_CaddyFrameStill(benchmark::State& state) {
    Frame frame(int(state.range(0)), true);
    frame.draw();
    for (auto _ : state) frame.draw();
}
BENCHMARK(BM_CaddyFrameStill)
    ->Arg(200)
    ->ArgName("disks")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime()
    ->MinTime(1);

} // namespace

BENCHMARK_MAIN();

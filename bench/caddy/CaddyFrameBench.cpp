// Time of one 1280 × 800 frame of the caddy, drawn exactly as the view draws it on the
// renderer found here: into a single-sampled window buffer through the renderer's own
// multisampled buffers, keeping the last frame and, on a software rasteriser, drawing only
// what changed (llvmpipe here: set LP_NUM_THREADS to choose its threads). Offscreen through
// EGL; a frame ends when the GPU has finished. Besides the time on the clock, the CPU time of
// every thread of the process is given: on a busy machine llvmpipe's threads wait for cores,
// and that time is the work itself.
//
// - CaddyFrame: the case with its lid open and 10, 50 or 200 disks flipped to the middle,
//   the selected disk turning a little every frame (one disk moving), with and without the
//   light's shadow.
// - CaddyFrameCase: the whole case moving, the lid opening and closing or the disks
//   flipped through one by one, each frame advancing the animation by the time the last
//   one took, as the view does.
// - CaddyFrameFinished: the full picture drawn whole and multisampled, as the first frame
//   and after the whole case moved.
// - CaddyLidOpening: a whole opening of the lid on the clock, from the click until the lid
//   has arrived (`ratio`) and until its picture is finished (`finished_ratio`), against the
//   time it takes at 60 frames a second.
// - CaddyFrameResized: the view narrowed by the disk panel and widened again, the first
//   frame at the new size and the one that finishes it.
#include <benchmark/benchmark.h>

#define GL_GLEXT_PROTOTYPES
#include <GL/glcorearb.h>

#include <QImage>
#include <chrono>
#include <cstdlib>

#include "app/Caddy/CaddyModel.h"
#include "app/Caddy/CaddyScene.h"
#include "platform/scene/Offscreen.h"

namespace {

using namespace vantrelle;
using Clock = std::chrono::steady_clock;

constexpr int width = 1280, height = 800;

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
    scene::OffscreenTarget window{width, height, 0, false}; // as the view's window buffer
    CaddyScene caddy{CaddyModel::load(), CaddyModel::loadCase(), CaddyModel::environment()};
    std::shared_ptr<scene::Entity> selected;
    Clock::time_point last = Clock::now();

    Frame(int count, bool shadow) {
        caddy.reduceMotion = true;
        caddy.setAspect(float(width) / float(height));
        caddy.setDisks(disks(count), true, count / 2);
        caddy.setLid(true);
        caddy.step(1);
        selected = caddy.items.at(caddy.disks.at(std::size_t(caddy.selection)).id)->group;
        if (auto light = caddy.root->findFirst("Light")) light->directionalLight->shadow = shadow;
    }
    scene::Renderer::Quality draw() {
        const auto quality = renderer.renderView(*caddy.root, *caddy.camera, window.target(),
                                                 {0.85f, 0.82f, 0.77f, 1});
        glFinish();
        return quality;
    }
    // As the view does: while something moves, the animation advances by the time the last
    // frame took.
    scene::Renderer::Quality animate() {
        const Clock::time_point now = Clock::now();
        if (!caddy.settled()) caddy.advance(std::chrono::duration<float>(now - last).count());
        last = now;
        return draw();
    }
    // With VANTRELLE_FRAME_PICTURE set, the frame measured is also kept there as a PNG (a
    // folder; one picture per case), to compare what two renderers drew.
    void keep(const std::string& name) {
        const char* folder = std::getenv("VANTRELLE_FRAME_PICTURE");
        if (!folder) return;
        auto pixels = window.read();
        QImage(pixels.data(), width, height, width * 4, QImage::Format_RGBA8888_Premultiplied)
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
    state.counters["software"] = frame.renderer.software() ? 1 : 0;
}
BENCHMARK(BM_CaddyFrame)
    ->ArgsProduct({{10, 50, 200}, {0, 1}})
    ->ArgNames({"disks", "shadow"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime()
    ->MinTime(1);

// 0: the lid opening and closing; 1: flipping through the case, a disk a frame.
void BM_CaddyFrameCase(benchmark::State& state) {
    Frame frame(200, true);
    frame.draw();
    frame.caddy.reduceMotion = false;
    const bool lid = state.range(0) == 0;
    int direction = 1, moving = 0, frames = 0;
    frame.last = Clock::now();
    for (auto _ : state) {
        if (lid) {
            if (frame.caddy.settled()) frame.caddy.setLid(!frame.caddy.lidOpen);
        } else {
            const int next = frame.caddy.selection + direction;
            if (next < 0 || next >= int(frame.caddy.disks.size())) direction = -direction;
            frame.caddy.select(frame.caddy.selection + direction);
        }
        moving += frame.animate() == scene::Renderer::Quality::moving ? 1 : 0;
        ++frames;
    }
    frame.keep(lid ? "case-lid" : "case-flip");
    state.counters["moving_share"] = double(moving) / std::max(frames, 1);
}
BENCHMARK(BM_CaddyFrameCase)
    ->Arg(0)
    ->Arg(1)
    ->ArgName("flip")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime()
    ->MinTime(2);

void BM_CaddyFrameFinished(benchmark::State& state) {
    Frame frame(int(state.range(0)), true);
    scene::OffscreenTarget multisampled(width, height, scene::Renderer::viewSamples, false);
    frame.draw();
    for (auto _ : state) {
        frame.renderer.render(*frame.caddy.root, *frame.caddy.camera, multisampled.target(),
                              {0.85f, 0.82f, 0.77f, 1});
        glFinish();
    }
}
BENCHMARK(BM_CaddyFrameFinished)
    ->Arg(200)
    ->ArgName("disks")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime()
    ->MinTime(1);

// The disk panel coming in narrows the view and going widens it again: the frame drawn at
// once at the new size, and (`finished_ms`) the one that finishes it on a later turn.
void BM_CaddyFrameResized(benchmark::State& state) {
    constexpr int narrowWidth = width - 440;
    Frame frame(200, true);
    scene::OffscreenTarget narrow(narrowWidth, height, 0, false);
    frame.draw();
    bool narrowed = false;
    double finished = 0;
    auto draw = [&] {
        const auto quality = frame.renderer.renderView(
            *frame.caddy.root, *frame.caddy.camera,
            narrowed ? narrow.target() : frame.window.target(), {0.85f, 0.82f, 0.77f, 1});
        glFinish();
        return quality;
    };
    for (auto _ : state) {
        narrowed = !narrowed;
        frame.caddy.setAspect(float(narrowed ? narrowWidth : width) / float(height));
        draw();
        state.PauseTiming();
        const Clock::time_point start = Clock::now();
        while (draw() != scene::Renderer::Quality::full) {
        }
        finished += std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        state.ResumeTiming();
    }
    state.counters["finished_ms"] =
        finished / double(std::max<benchmark::IterationCount>(state.iterations(), 1));
}
BENCHMARK(BM_CaddyFrameResized)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime()
    ->Iterations(10);

// How long the lid takes to settle when every frame is 1/60 s.
double nominalOpening() {
    CaddyScene caddy{CaddyModel::load(), CaddyModel::loadCase(), CaddyModel::environment()};
    caddy.setLid(true);
    int frames = 0;
    for (; !caddy.settled(); ++frames) caddy.step(1.0f / 60);
    return frames / 60.0;
}

void BM_CaddyLidOpening(benchmark::State& state) {
    const double nominal = nominalOpening();
    Frame frame(200, true);
    double arrived = 0, finished = 0;
    int openings = 0, frames = 0;
    for (auto _ : state) {
        state.PauseTiming();
        frame.caddy.reduceMotion = true;
        frame.caddy.setLid(false);
        frame.caddy.step(1);
        frame.draw();
        frame.caddy.reduceMotion = false;
        state.ResumeTiming();
        const Clock::time_point start = Clock::now();
        auto since = [&] { return std::chrono::duration<double>(Clock::now() - start).count(); };
        frame.last = start;
        frame.caddy.setLid(true);
        // Until the lid has arrived, and then until its picture is finished.
        bool there = false;
        for (;;) {
            const auto quality = frame.animate();
            ++frames;
            if (!there && frame.caddy.settled()) {
                there = true;
                arrived += since();
            }
            if (there && quality == scene::Renderer::Quality::full) break;
        }
        finished += since();
        ++openings;
    }
    state.counters["nominal_s"] = nominal;
    state.counters["ratio"] = arrived / std::max(openings, 1) / nominal;
    state.counters["finished_ratio"] = finished / std::max(openings, 1) / nominal;
    state.counters["frames"] = double(frames) / std::max(openings, 1);
}
BENCHMARK(BM_CaddyLidOpening)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime()
    ->Iterations(3);

} // namespace

BENCHMARK_MAIN();

// One animation frame of the caddy's scene (`step`) and the view's question whether anything
// still moves (`settled`), over caddies of 10, 200 and 1,000 disks.
#include <benchmark/benchmark.h>

#include "app/Caddy/CaddyModel.h"
#include "app/Caddy/CaddyScene.h"

namespace {

using vantrelle::CaddyDisk;
using vantrelle::CaddyScene;

// A scene whose disks are all in the case and in motion: the selection has just moved to the
// middle, so every disk is on its way to a new slot.
std::unique_ptr<CaddyScene> caddy(int count) {
    static const auto model = vantrelle::CaddyModel::load();
    static const auto caseModel = vantrelle::CaddyModel::loadCase();
    auto scene = std::make_unique<CaddyScene>(model, caseModel->clone(), nullptr);
    std::vector<CaddyDisk> disks;
    for (int i = 0; i < count; ++i) {
        const std::string id = std::to_string(100000 + i) + "c0ffee";
        disks.push_back({id, {}, CaddyDisk::Shell::fromDiskIdHex(id)});
    }
    scene->setDisks(disks, true, 0);
    scene->select(count / 2);
    return scene;
}

void BM_Step(benchmark::State& state) {
    const auto scene = caddy(int(state.range(0)));
    for (auto _ : state) scene->step(1 / 60.0f);
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_Step)->Arg(10)->Arg(200)->Arg(1000)->Unit(benchmark::kMicrosecond);

// Once everything has settled the view asks every frame, and the whole list is walked.
void BM_Settled(benchmark::State& state) {
    const auto scene = caddy(int(state.range(0)));
    scene->reduceMotion = true;
    scene->step(0);
    for (auto _ : state) benchmark::DoNotOptimize(scene->settled());
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_Settled)->Arg(10)->Arg(200)->Arg(1000)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();

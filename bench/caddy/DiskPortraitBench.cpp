// Time of one 900-pixel disk portrait, from loading the model to the PNG bytes, as the Library
// makes one for every disk it sends.
#include <benchmark/benchmark.h>

#include "app/Caddy/DiskPortrait.h"

namespace {

void BM_DiskPortrait900(benchmark::State& state) {
    vantrelle::Bytes label(307200);
    for (std::size_t i = 0; i < label.size(); ++i) label[i] = std::uint8_t(i * 13 + i / 960);
    const vantrelle::CaddyDisk disk{"c0ffee", label,
                                    vantrelle::CaddyDisk::Shell::fromDiskIdHex("c0ffee")};
    for (auto _ : state) benchmark::DoNotOptimize(vantrelle::DiskPortrait::png(disk, 900));
}
BENCHMARK(BM_DiskPortrait900)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

BENCHMARK_MAIN();

// SHA-256 of one label's pixels (307,200 bytes) and of one hop (240 bytes): ours, through the
// platform layer, beside libsodium's. The ratios are printed at the end of the run.

#include "bench/Ratios.h"
#include "platform/crypto/Crypto.h"

#include <benchmark/benchmark.h>
#include <sodium.h>

#include <map>

namespace {

using namespace vantrelle;

// Each size is filled with random bytes once and kept until the process ends, so both benchmarks
// of a size hash the same bytes. A std::map does not move its elements, so a returned reference
// stays valid when another size is added.
const crypto::Bytes& input(std::size_t size) {
    static std::map<std::size_t, crypto::Bytes> inputs;
    auto it = inputs.find(size);
    if (it == inputs.end()) {
        crypto::Bytes b(size);
        crypto::randomBytes(b);
        it = inputs.emplace(size, std::move(b)).first;
    }
    return it->second;
}

void OursSha256(benchmark::State& state) {
    const crypto::Bytes& data = input(std::size_t(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(crypto::sha256({data}));
    // Iterations times input size gives the total for the byte rate: 1,000 passes over 240 bytes
    // count as 240,000.
    state.SetBytesProcessed(std::int64_t(state.iterations()) * state.range(0));
}

void SodiumSha256(benchmark::State& state) {
    // SkipWithError does not return from the function, but the timed loop below then runs no
    // iterations.
    if (sodium_init() < 0) state.SkipWithError("sodium_init");
    const crypto::Bytes& data = input(std::size_t(state.range(0)));
    crypto::Digest32 out;
    for (auto _ : state) {
        crypto_hash_sha256(out.data(), data.data(), data.size());
        benchmark::DoNotOptimize(out);
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * state.range(0));
}

BENCHMARK(OursSha256)->Arg(307200)->Arg(240);
BENCHMARK(SodiumSha256)->Arg(307200)->Arg(240);

} // namespace

int main(int argc, char** argv) {
    // Benchmark names are the function name, a slash and the Arg value, so a changed Arg must be
    // changed here too.
    return vantrelle::bench::runWithRatios(
        argc, argv,
        {{"OursSha256/307200", "SodiumSha256/307200", "SHA-256 of 307200 bytes, ours / libsodium",
          true},
         {"OursSha256/240", "SodiumSha256/240", "SHA-256 of 240 bytes, ours / libsodium", true}});
}

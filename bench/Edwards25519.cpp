// Our Ed25519 verification and public-key check beside libsodium's verification of the same
// signatures. The ratios ours / libsodium from the run are printed at its end.

#include "core/Edwards25519.h"
#include "bench/Ratios.h"
#include "core/PublicKey.h"
#include "platform/crypto/Crypto.h"

#include <benchmark/benchmark.h>
#include <sodium.h>

#include <vector>

namespace {

using namespace vantrelle;

struct Fixture {
    crypto::Key32 publicKey;
    Bytes message;
    crypto::Signature signature;
};

// A handful of keys and hop-sized messages, cycled so no single input is favoured.
const std::vector<Fixture>& fixtures() {
    static const std::vector<Fixture> all = [] {
        std::vector<Fixture> f;
        for (int i = 0; i < 16; ++i) {
            const auto seed = crypto::randomArray<32>();
            Bytes message(240);
            crypto::randomBytes(message);
            f.push_back(
                {crypto::Ed25519::publicKey(seed), message, crypto::Ed25519::sign(seed, message)});
        }
        return f;
    }();
    return all;
}

void OursVerify(benchmark::State& state) {
    const auto& f = fixtures();
    std::size_t i = 0;
    for (auto _ : state) {
        const Fixture& x = f[i++ % f.size()];
        benchmark::DoNotOptimize(Edwards25519::verify(x.publicKey, x.message, x.signature));
    }
}
BENCHMARK(OursVerify);

// A key that is a PublicKey has been checked when it was made; records hold their keys so.
void OursVerifyCheckedKey(benchmark::State& state) {
    const auto& f = fixtures();
    std::vector<PublicKey> keys;
    for (const Fixture& x : f) keys.emplace_back(x.publicKey);
    std::size_t i = 0;
    for (auto _ : state) {
        const std::size_t n = i++ % f.size();
        benchmark::DoNotOptimize(Edwards25519::verify(keys[n], f[n].message, f[n].signature));
    }
}
BENCHMARK(OursVerifyCheckedKey);

void SodiumVerify(benchmark::State& state) {
    if (sodium_init() < 0) state.SkipWithError("sodium_init");
    const auto& f = fixtures();
    std::size_t i = 0;
    for (auto _ : state) {
        const Fixture& x = f[i++ % f.size()];
        benchmark::DoNotOptimize(crypto_sign_verify_detached(x.signature.data(), x.message.data(),
                                                             x.message.size(), x.publicKey.data()));
    }
}
BENCHMARK(SodiumVerify);

void OursPublicKeyCheck(benchmark::State& state) {
    const auto& f = fixtures();
    std::size_t i = 0;
    for (auto _ : state) {
        const Fixture& x = f[i++ % f.size()];
        benchmark::DoNotOptimize(Edwards25519::publicKeyPoint(x.publicKey).has_value());
    }
}
BENCHMARK(OursPublicKeyCheck);

} // namespace

int main(int argc, char** argv) {
    return vantrelle::bench::runWithRatios(
        argc, argv,
        {{"OursVerify", "SodiumVerify", "verify, ours / libsodium", true},
         {"OursVerifyCheckedKey", "SodiumVerify", "verify under a checked key, ours / libsodium",
          true}});
}

// What a hostile disk's keys cost while a state is read: a chain of hops whose every key is
// distinct and valid and begins with the same eight bytes, beside a chain of as many random
// valid keys. Reading the state checks each key once and looks each up twice (the sender of a
// hop is the recipient of the hop before); the key memory alone is measured too, without the
// point checks that cost the same in both chains. Ratios are printed at the end of the run.

#include "core/Disk.h"
#include "core/Hop.h"
#include "core/KeyMemo.h"
#include "core/Label.h"
#include "platform/crypto/Crypto.h"

#include "bench/Ratios.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <map>
#include <thread>
#include <vector>

namespace {

using namespace vantrelle;

constexpr std::int64_t sizes[] = {8000, 100000};

// Random byte strings that pass the point checks, about one in sixteen; with `prefix`, all
// begin with those eight bytes. Found on a few threads, since each try costs a point check.
std::vector<PublicKey> validKeys(std::size_t count, const std::optional<Bytes>& prefix) {
    const std::size_t threads = std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, 4);
    std::vector<std::vector<PublicKey>> found(threads);
    std::vector<std::thread> workers;
    for (std::size_t t = 0; t < threads; ++t)
        workers.emplace_back([&, t] {
            const std::size_t wanted = count / threads + (t < count % threads ? 1 : 0);
            while (found[t].size() < wanted) {
                std::array<std::uint8_t, 32> bytes = crypto::randomArray<32>();
                if (prefix) std::copy(prefix->begin(), prefix->end(), bytes.begin());
                try {
                    found[t].emplace_back(bytes);
                } catch (const VantrelleError&) {
                }
            }
        });
    for (std::thread& w : workers) w.join();
    std::vector<PublicKey> keys;
    for (auto& part : found) keys.insert(keys.end(), part.begin(), part.end());
    return keys;
}

struct KeySet {
    std::vector<PublicKey> keys;
    // A disk's state whose hop i goes from key i to key i + 1 (the last back to the first).
    // Reading a state checks no signature and no link between hops, so the hops are unsigned.
    Bytes state;
};

KeySet makeKeySet(std::size_t count, bool sharedPrefix) {
    const auto prefix = crypto::randomArray<8>();
    KeySet set{validKeys(count, sharedPrefix ? std::optional(Bytes(prefix.begin(), prefix.end()))
                                             : std::nullopt),
               {}};
    const Disk minted = Disk::mint(KeyPair(Bytes(32, 1)), std::nullopt, 1700000000);
    Bytes& state = set.state;
    state.assign(minted.genesis().bytes().begin(), minted.genesis().bytes().end());
    putU32(state, static_cast<std::uint32_t>(count));
    for (std::size_t i = 0; i < count; ++i) {
        Bytes hop(Hop::size);
        std::copy(set.keys[i].bytes().begin(), set.keys[i].bytes().end(), hop.begin() + 32);
        const auto& to = set.keys[(i + 1) % count].bytes();
        std::copy(to.begin(), to.end(), hop.begin() + 64);
        append(state, hop);
    }
    append(state, minted.label().stateBytes());
    append(state, minted.volume().serialize());
    return set;
}

const KeySet& keySet(std::int64_t count, bool sharedPrefix) {
    static std::map<std::pair<std::int64_t, bool>, KeySet> sets;
    auto it = sets.find({count, sharedPrefix});
    if (it == sets.end())
        it = sets.emplace(std::pair(count, sharedPrefix),
                          makeKeySet(static_cast<std::size_t>(count), sharedPrefix))
                 .first;
    return it->second;
}

void parse(benchmark::State& state, bool sharedPrefix) {
    const KeySet& set = keySet(state.range(0), sharedPrefix);
    for (auto _ : state) benchmark::DoNotOptimize(Disk::parseState(set.state, state.range(0)));
}

// As reading the chain does: each hop's sender is found, and its recipient found or remembered.
void remember(benchmark::State& state, bool sharedPrefix) {
    const std::vector<PublicKey>& keys = keySet(state.range(0), sharedPrefix).keys;
    for (auto _ : state) {
        KeyMemo memo;
        for (std::size_t i = 0; i < keys.size(); ++i)
            for (const PublicKey* key : {&keys[i], &keys[(i + 1) % keys.size()]})
                if (!memo.find(key->bytes())) memo.remember(*key);
        if (memo.size() != keys.size()) state.SkipWithError("a key was taken for another");
    }
}

void BM_ParseSharedPrefix(benchmark::State& state) {
    parse(state, true);
}
void BM_ParseRandom(benchmark::State& state) {
    parse(state, false);
}
void BM_MemoSharedPrefix(benchmark::State& state) {
    remember(state, true);
}
void BM_MemoRandom(benchmark::State& state) {
    remember(state, false);
}

BENCHMARK(BM_ParseSharedPrefix)->Arg(sizes[0])->Arg(sizes[1])->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseRandom)->Arg(sizes[0])->Arg(sizes[1])->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MemoSharedPrefix)->Arg(sizes[0])->Arg(sizes[1])->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MemoRandom)->Arg(sizes[0])->Arg(sizes[1])->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    std::vector<bench::Ratio> ratios;
    for (const std::int64_t n : sizes) {
        const std::string arg = "/" + std::to_string(n);
        ratios.push_back({"BM_ParseSharedPrefix" + arg, "BM_ParseRandom" + arg,
                          "reading a state of " + std::to_string(n) +
                              " keys, sharing their first 8 bytes / random",
                          true});
        ratios.push_back({"BM_MemoSharedPrefix" + arg, "BM_MemoRandom" + arg,
                          "the key memory of " + std::to_string(n) +
                              " keys, sharing their first 8 bytes / random",
                          true});
    }
    return bench::runWithRatios(argc, argv, std::move(ratios));
}

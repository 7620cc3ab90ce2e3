// One stamp hash (176-byte password, the stamp salt, 32 MiB, one pass, one lane, 32 bytes)
// for ours on each kernel, fresh and with reused memory, beside libsodium and the reference
// libargon2; then stamp-mining throughput against libargon2 with reused buffers. All
// implementations are checked to agree before anything is timed, and the ratios are printed
// at the end of the run.

#include "core/Stamp.h"
#include "core/Argon2.h"
#include "core/Check.h"
#include "core/DiskError.h"
#include "core/Format.h"

#include <argon2.h>
#include <benchmark/benchmark.h>
#include <sodium.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace vantrelle;

// Before timing anything, main initialises libsodium and has each implementation hash the same
// password, salt and costs, stopping the run if two digests differ. It then registers the
// benchmarks under names that double as keys: RatioReporter stores each run's results by name, and
// printRatios finds the two sides of a ratio by putting those names together again. A changed name
// or registration option can therefore drop a line from the closing tables. The mining benchmarks
// spread the same hash over several threads and count tries instead of timing single hashes.
constexpr std::int64_t memoryKiB = 32768;
// libsodium takes its memory limit in bytes, the others in KiB: 32768 * 1024 = 33,554,432.
constexpr std::size_t memoryBytes = std::size_t(memoryKiB) * 1024;

// Byte i is i * 31 + 5 cut to eight bits: 5, 36, 67, and at i = 9, where the sum is 284, it wraps
// to 28. Built once and then constant, so the mining threads can copy it at the same time.
const Bytes& password() {
    static const Bytes p = [] {
        Bytes b(Stamp::stampedSize);
        for (std::size_t i = 0; i < b.size(); ++i) b[i] = static_cast<std::uint8_t>(i * 31 + 5);
        return b;
    }();
    return p;
}

// crypto_pwhash is given no salt length and reads exactly 16 bytes, while the other
// implementations are told this view's size, so the digests can agree only if the salt is 16 bytes
// long.
ByteView salt() {
    return bytesOf(Format::stampSalt);
}

const char* kernelName(Argon2::Kernel k) {
    switch (k) {
    case Argon2::Kernel::scalar:
        return "scalar";
    case Argon2::Kernel::ssse3:
        return "ssse3";
    case Argon2::Kernel::avx2:
        return "avx2";
    }
    return "?";
}

Bytes sodiumHash() {
    Bytes out(32);
    // The 1 is the number of passes. libsodium offers no choice of lanes and uses one, which is
    // why the others are set to one lane too.
    VANTRELLE_CHECK(crypto_pwhash(out.data(), out.size(),
                                  reinterpret_cast<const char*>(password().data()),
                                  password().size(), salt().data(), 1, memoryBytes,
                                  crypto_pwhash_ALG_ARGON2ID13) == 0);
    return out;
}

// libargon2 with a buffer that the calling thread keeps between hashes.
thread_local std::uint8_t* reusedBuffer = nullptr;
// The size counts only on a thread's first call; later calls get the same buffer whatever they ask
// for. That holds because argon2Hash has a fixed memory cost. aligned_alloc needs a size that is a
// multiple of 64, and 32 MiB is one.
int reuseAllocate(std::uint8_t** memory, std::size_t bytes) {
    if (reusedBuffer == nullptr)
        reusedBuffer = static_cast<std::uint8_t*>(std::aligned_alloc(64, bytes));
    *memory = reusedBuffer;
    return reusedBuffer != nullptr ? ARGON2_OK : ARGON2_MEMORY_ALLOCATION_ERROR;
}
// libargon2 calls this after each hash; doing nothing is what keeps the buffer for the next one.
void reuseFree(std::uint8_t*, std::size_t) {}

Bytes argon2Hash(ByteView pwd, bool reuse) {
    Bytes out(32);
    // Zeroing leaves the secret, the associated data and the flags empty, and null callbacks make
    // libargon2 allocate and free its own memory on each call.
    argon2_context context{};
    context.out = out.data();
    context.outlen = 32;
    // The context's pointers are not const, but libargon2 writes to the password only when a flag
    // asks it to clear it, and the flags stay zero.
    context.pwd = const_cast<std::uint8_t*>(pwd.data());
    context.pwdlen = std::uint32_t(pwd.size());
    context.salt = const_cast<std::uint8_t*>(salt().data());
    context.saltlen = std::uint32_t(salt().size());
    context.t_cost = 1;
    context.m_cost = std::uint32_t(memoryKiB);
    context.lanes = 1;
    context.threads = 1;
    // The version goes into the digest, so it must match the 1.3 that sodiumHash asks for.
    context.version = ARGON2_VERSION_13;
    if (reuse) {
        context.allocate_cbk = reuseAllocate;
        context.free_cbk = reuseFree;
    }
    VANTRELLE_CHECK(argon2id_ctx(&context) == ARGON2_OK);
    return out;
}

void checkAllAgree() {
    const Bytes expected = sodiumHash();
    VANTRELLE_CHECK(argon2Hash(password(), false) == expected);
    VANTRELLE_CHECK(argon2Hash(password(), true) == expected);
    VANTRELLE_CHECK(Argon2::id(password(), salt(), memoryKiB, 1, 1, 32) == expected);
    for (auto k : {Argon2::Kernel::scalar, Argon2::Kernel::ssse3, Argon2::Kernel::avx2}) {
        if (!Argon2::supported(k)) continue;
        Argon2::Memory memory(memoryKiB, 1, k);
        VANTRELLE_CHECK(Argon2::id(memory, password(), salt(), 1, 32) == expected);
        // The second hash runs on memory still full of the first one's blocks, and so shows that
        // leftovers do not change the result.
        VANTRELLE_CHECK(Argon2::id(memory, password(), salt(), 1, 32) == expected);
    }
    std::printf("All implementations agree: %s\n", hex(expected).c_str());
}

void oursFresh(benchmark::State& state, Argon2::Kernel kernel) {
    // A skipped run is reported as an error, which RatioReporter leaves out of the ratios.
    if (!Argon2::supported(kernel)) return state.SkipWithError("not supported here");
    for (auto _ : state) {
        // Made inside the loop, so that getting and releasing the memory is part of the time.
        Argon2::Memory memory(memoryKiB, 1, kernel);
        benchmark::DoNotOptimize(Argon2::id(memory, password(), salt(), 1, 32));
    }
}

void oursReused(benchmark::State& state, Argon2::Kernel kernel) {
    if (!Argon2::supported(kernel)) return state.SkipWithError("not supported here");
    Argon2::Memory memory(memoryKiB, 1, kernel);
    Argon2::id(memory, password(), salt(), 1, 32); // fault the pages in before timing
    for (auto _ : state) benchmark::DoNotOptimize(Argon2::id(memory, password(), salt(), 1, 32));
}

void sodium(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(sodiumHash());
}

void libargon2(benchmark::State& state, bool reuse) {
    if (reuse) argon2Hash(password(), true);
    for (auto _ : state) benchmark::DoNotOptimize(argon2Hash(password(), reuse));
}

int processors() {
    return StampControl::none().workers();
}

int workersFor(const benchmark::State& state) {
    return state.range(0) == 0 ? processors() : int(state.range(0));
}

// Our search with bits it cannot reach, cancelled after a fixed number of tries per worker:
// tries per second including the workers' start and their memory.
void oursMining(benchmark::State& state) {
    const int workers = workersFor(state);
    const std::int64_t target = 12 * workers;
    std::int64_t total = 0;
    for (auto _ : state) {
        std::atomic<std::int64_t> tries{0};
        const StampControl control([&] { return tries.load() >= target; },
                                   [&](std::int64_t) { ++tries; }, workers);
        try {
            // Cancelling makes the search end with a VantrelleError, the expected way out here.
            Stamp::mine(password(), {memoryKiB, 256}, control);
        } catch (const VantrelleError&) {
        }
        // Workers can finish hashes already begun when the target is reached, so the tries really
        // made are added, not the target.
        total += tries.load();
    }
    state.counters["tries/s"] = benchmark::Counter(double(total), benchmark::Counter::kIsRate);
    state.counters["workers"] = workers;
}

// libargon2 on the same number of threads, each with its own buffer that stays mapped and
// faulted in across all iterations: the reference at its best.
void libargon2Mining(benchmark::State& state) {
    const int workers = workersFor(state);
    const std::int64_t target = 12 * workers;
    // Kept from one worker count to the next: going from 2 workers to 4 adds two buffers. They are
    // filled before the timed loop.
    static std::vector<std::uint8_t*> buffers;
    while (int(buffers.size()) < workers) {
        auto* buffer = static_cast<std::uint8_t*>(std::aligned_alloc(64, memoryBytes));
        VANTRELLE_CHECK(buffer != nullptr);
        std::memset(buffer, 0, memoryBytes);
        buffers.push_back(buffer);
    }
    std::int64_t total = 0;
    for (auto _ : state) {
        std::atomic<std::int64_t> tries{0};
        std::vector<std::jthread> threads;
        for (int w = 0; w < workers; ++w) {
            threads.emplace_back([&, w] {
                // A new thread starts with a null reusedBuffer, so without this line its first
                // hash would allocate and fault in a buffer within the measured time.
                reusedBuffer = buffers[std::size_t(w)];
                Bytes body = password();
                // Each worker steps by the number of workers, so no nonce is tried twice: of four,
                // worker 1 takes 1, 5, 9. The nonce is written lowest byte first.
                for (std::uint64_t nonce = std::uint64_t(w); tries.load() < target;
                     nonce += std::uint64_t(workers)) {
                    for (int i = 0; i < 8; ++i)
                        body[Stamp::nonceOffset + i] = std::uint8_t(nonce >> (8 * i));
                    benchmark::DoNotOptimize(argon2Hash(body, true));
                    ++tries;
                }
            });
        }
        // Clearing joins the threads, so the count is final when it is read next.
        threads.clear();
        total += tries.load();
    }
    state.counters["tries/s"] = benchmark::Counter(double(total), benchmark::Counter::kIsRate);
    state.counters["workers"] = workers;
}

// Keeps each run's time per iteration and tries per second for the ratios.
class RatioReporter : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.error_occurred) continue;
            std::string name = run.benchmark_name();
            const std::string suffix = "/real_time";
            // UseRealTime adds this ending; cut off, "hash/libsodium/real_time" becomes the key
            // printRatios looks up. When runs repeat under one name, the last one stays.
            if (name.ends_with(suffix)) name.resize(name.size() - suffix.size());
            // Per iteration, in the run's own unit, milliseconds for the benchmarks registered
            // here; the ratios need only the same unit on both sides.
            seconds[name] = run.GetAdjustedRealTime();
            auto rate = run.counters.find("tries/s");
            if (rate != run.counters.end()) triesPerSecond[name] = rate->second;
        }
    }
    std::map<std::string, double> seconds;
    std::map<std::string, double> triesPerSecond;
};

void printRatios(const RatioReporter& r) {
    // A benchmark filtered out on the command line gives 0, and the check on sodiumTime then keeps
    // the division from being reached.
    auto time = [&](const std::string& name) {
        auto it = r.seconds.find(name);
        return it == r.seconds.end() ? 0.0 : it->second;
    };
    const double sodiumTime = time("hash/libsodium");
    std::printf("\nOne stamp hash, time relative to libsodium (target <= 0.8):\n");
    for (const auto& [name, t] : r.seconds)
        if (name.rfind("hash/", 0) == 0 && sodiumTime > 0)
            std::printf("  %-28s %.3f\n", name.c_str(), t / sodiumTime);
    std::printf("\nMining throughput, ours / libargon2 with reused buffers (target >= 1.2 "
                "at all processors):\n");
    // "mine/ours/workers:4/iterations:5" leaves "workers:4/iterations:5", which is looked up under
    // libargon2's prefix. With 120 against 100 tries/s the line ends in 1.200; a run without its
    // counterpart is left out.
    for (const auto& [name, rate] : r.triesPerSecond) {
        if (name.rfind("mine/ours/", 0) != 0) continue;
        const std::string suffix = name.substr(std::string("mine/ours/").size());
        auto other = r.triesPerSecond.find("mine/libargon2-reused/" + suffix);
        if (other != r.triesPerSecond.end())
            std::printf("  %-30s %7.1f vs %7.1f tries/s: %.3f\n", suffix.c_str(), rate,
                        other->second, rate / other->second);
    }
}

} // namespace

int main(int argc, char** argv) {
    // Must come before the first crypto_pwhash. It returns 1 if the library was already
    // initialised, hence >= 0.
    VANTRELLE_CHECK(sodium_init() >= 0);
    benchmark::Initialize(&argc, argv);
    checkAllAgree();

    for (auto k : {Argon2::Kernel::avx2, Argon2::Kernel::ssse3, Argon2::Kernel::scalar}) {
        benchmark::RegisterBenchmark((std::string("hash/ours-fresh/") + kernelName(k)).c_str(),
                                     oursFresh, k)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
        benchmark::RegisterBenchmark((std::string("hash/ours-reused/") + kernelName(k)).c_str(),
                                     oursReused, k)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
    }
    benchmark::RegisterBenchmark("hash/libsodium", sodium)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark("hash/libargon2", libargon2, false)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark("hash/libargon2-reused", libargon2, true)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();

    // 0 stands for every active processor.
    using Mining = void (*)(benchmark::State&);
    // Both sides are registered with the same options because their names must match after the
    // prefix. Real time is needed as the hashing runs on other threads, whose work the main
    // thread's processor time would miss.
    for (auto [name, fn] :
         {std::pair<const char*, Mining>{"mine/ours", oursMining},
          std::pair<const char*, Mining>{"mine/libargon2-reused", libargon2Mining}}) {
        benchmark::RegisterBenchmark(name, fn)
            ->ArgName("workers")
            ->Arg(1)
            ->Arg(2)
            ->Arg(4)
            ->Arg(0)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime()
            ->Iterations(5);
    }

    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    printRatios(reporter);
    benchmark::Shutdown();
    return 0;
}

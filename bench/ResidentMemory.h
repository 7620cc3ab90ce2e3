#pragma once

// What a process keeps resident, for the benchmarks of a long session: the resident size, the
// bytes the allocator has handed out and not had back, and freed memory given back through
// system::giveBackFreedMemory, as the application asks for it.

#include "platform/system/FreedMemory.h"

#include <benchmark/benchmark.h>

#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>

namespace vantrelle::bench {

inline double residentMiB() {
    std::ifstream statm("/proc/self/statm");
    std::size_t size = 0, resident = 0;
    statm >> size >> resident;
    return double(resident) * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

// Memory in use: allocated from the arenas or mapped for a single large block.
inline double inUseMiB() {
    const struct mallinfo2 info = mallinfo2();
    return double(info.uordblks + info.hblkhd) / (1024.0 * 1024.0);
}

// Allocates and frees small blocks, as a main thread does, until `done`; the longest one took
// (ms).
template <typename Done> double longestAllocation(Done done) {
    using Clock = std::chrono::steady_clock;
    double longest = 0;
    while (!done()) {
        for (int i = 0; i < 1000; ++i) {
            const Clock::time_point start = Clock::now();
            void* block = std::malloc(std::size_t(64 + i % 4000));
            benchmark::DoNotOptimize(block);
            std::free(block);
            longest = std::max(
                longest, std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        }
        usleep(1000);
    }
    return longest;
}

// Asks for the freed memory back and waits until every ask made so far has been answered: a
// give-back has happened since, after the rest it waits for, and none follows for a while. The
// result is the longest a small allocation of this thread took meanwhile (ms): the most a
// give-back held up the thread that asked.
inline double giveBackAndWait() {
    using Clock = std::chrono::steady_clock;
    const std::uint64_t before = system::freedMemoryGivenBack();
    system::giveBackFreedMemory();
    std::uint64_t seen = before;
    Clock::time_point changed = Clock::now();
    return longestAllocation([&] {
        const std::uint64_t now = system::freedMemoryGivenBack();
        if (now != seen) {
            seen = now;
            changed = Clock::now();
        }
        return seen != before && Clock::now() - changed > std::chrono::milliseconds(2500);
    });
}

// The same allocations for as long with nothing given back: what the machine itself costs
// them.
inline double longestAllocationAlone() {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(3500);
    return longestAllocation([end] { return std::chrono::steady_clock::now() > end; });
}

// How long giving back all the allocator keeps free takes, here and now.
inline double giveBackMilliseconds() {
    const auto start = std::chrono::steady_clock::now();
    malloc_trim(0);
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
        .count();
}

} // namespace vantrelle::bench

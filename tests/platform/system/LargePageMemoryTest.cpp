/*
 * Checks that LargePageMemory hands out zeroed memory, frees it exactly when its owner goes, and
 * has the kernel use huge pages from one huge page up. The class is not taken at its word: mapped
 * asks the kernel through mincore whether an address still belongs to a mapping, and
 * flagsOfMappingAt reads the advice given for it from /proc/self/smaps. Both look at the process
 * as it is at that moment, so they must run right after the step they check.
 */
#include "platform/system/LargePageMemory.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace vantrelle::system {
namespace {

// Whether the page holding `address` is mapped: mincore fails with ENOMEM where it is not.
bool mapped(const void* address) {
    const auto page = std::uintptr_t(::sysconf(_SC_PAGESIZE));
    // mincore refuses a start that is not page-aligned. The mask works because page sizes are
    // powers of two: with 4096, 0x5234 becomes 0x5000.
    void* start = reinterpret_cast<void*>(reinterpret_cast<std::uintptr_t>(address) & ~(page - 1));
    // mincore writes one byte per page, and one page is asked for. Its value is ignored, since a
    // mapped page need not be resident.
    unsigned char resident = 0;
    return ::mincore(start, page, &resident) == 0 || errno != ENOMEM;
}

// The kernel's flags for the mapping holding `address`, from /proc/self/smaps.
std::string flagsOfMappingAt(const void* address) {
    const auto at = reinterpret_cast<std::uintptr_t>(address);
    std::ifstream smaps("/proc/self/smaps");
    std::string line;
    bool inside = false;
    while (std::getline(smaps, line)) {
        std::uintptr_t from = 0, to = 0;
        char dash = 0;
        std::istringstream range(line);
        // Tells a mapping's header from the fields below it. In "7f00-8f00 rw-p 00000000 00:00 0"
        // the first space comes before the first colon; in "Rss: 4 kB" the colon comes first.
        if (range >> std::hex >> from >> dash >> to && dash == '-' && line.find(' ') != line.npos &&
            line.find(':') > line.find(' ')) {
            inside = from <= at && at < to;
        } else if (inside && line.rfind("VmFlags:", 0) == 0) {
            return line;
        }
    }
    return {};
}

bool allZero(const std::uint8_t* p, std::size_t n) {
    return std::all_of(p, p + n, [](std::uint8_t b) { return b == 0; });
}

TEST(LargePageMemory, SmallAndLargeMemoryIsZeroedWritableAndFreedWithItsOwner) {
    for (std::size_t bytes : {std::size_t(8192), std::size_t(3) << 20}) {
        SCOPED_TRACE(bytes);
        // Lives outside the block so that the address can still be asked about once the owner is
        // gone.
        void* address = nullptr;
        {
            std::optional<LargePageMemory> m = LargePageMemory::allocate(bytes);
            ASSERT_TRUE(m.has_value());
            EXPECT_EQ(m->size(), bytes);
            auto* p = static_cast<std::uint8_t*>(m->data());
            ASSERT_NE(p, nullptr);
            EXPECT_TRUE(allZero(p, bytes));
            std::memset(p, 0xA5, bytes);
            EXPECT_EQ(p[0], 0xA5);
            EXPECT_EQ(p[bytes - 1], 0xA5);
            address = p;
            EXPECT_TRUE(mapped(address));
        }
        EXPECT_FALSE(mapped(address));
    }
}

TEST(LargePageMemory, FromOneHugePageUpItIsAlignedAndAdvisedForHugePages) {
    const std::optional<LargePageMemory> small =
        LargePageMemory::allocate(LargePageMemory::hugePage - 4096);
    ASSERT_TRUE(small.has_value());
    EXPECT_EQ(flagsOfMappingAt(small->data()).find(" hg"), std::string::npos);

    // The second size is no whole number of huge pages, so the tail is tested too.
    for (std::size_t bytes : {LargePageMemory::hugePage, LargePageMemory::hugePage * 5 + 4096}) {
        SCOPED_TRACE(bytes);
        const std::optional<LargePageMemory> m = LargePageMemory::allocate(bytes);
        ASSERT_TRUE(m.has_value());
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(m->data()) % LargePageMemory::hugePage, 0u);
        const std::string flags = flagsOfMappingAt(m->data());
        ASSERT_FALSE(flags.empty()) << "no mapping found in /proc/self/smaps";
        EXPECT_NE(flags.find(" hg"), std::string::npos) << flags;
        // The whole size is usable, up to its last byte.
        auto* p = static_cast<std::uint8_t*>(m->data());
        p[bytes - 1] = 1;
        EXPECT_EQ(p[bytes - 1], 1);
    }
}

TEST(LargePageMemory, RefusalsAndMoves) {
    EXPECT_FALSE(LargePageMemory::allocate(0).has_value());
    // Beyond any address space: the system refuses, and so does the size arithmetic.
    EXPECT_FALSE(LargePageMemory::allocate(std::size_t(1) << 62).has_value());
    // Rounding up to 4096 by adding 4095 first would wrap round to 4094, a size that looks
    // harmless.
    EXPECT_FALSE(LargePageMemory::allocate(SIZE_MAX).has_value());

    std::optional<LargePageMemory> first = LargePageMemory::allocate(LargePageMemory::hugePage);
    ASSERT_TRUE(first.has_value());
    void* address = first->data();
    {
        const LargePageMemory moved(std::move(*first));
        EXPECT_EQ(moved.data(), address);
        // The optional still holds an object after the move, only an emptied one, so asking it for
        // data is allowed.
        EXPECT_EQ(first->data(), nullptr);
        first.reset(); // the moved-from owner frees nothing
        EXPECT_TRUE(mapped(address));
    }
    EXPECT_FALSE(mapped(address));
}

} // namespace
} // namespace vantrelle::system

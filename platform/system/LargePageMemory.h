#pragma once

// Zeroed, private, read-write memory mapped straight from the kernel, for large working sets
// that are touched at random (the memory-hard hash): from one huge page (2 MiB) up, the
// memory starts on a huge-page boundary and the kernel is asked to back it with transparent
// huge pages, which saves most of the page faults and TLB misses of 4 KiB pages. It is
// unmapped when its owner goes.

#include <cstddef>
#include <optional>

namespace vantrelle::system {

class LargePageMemory {
  public:
    // The size of a huge page on x86-64, and the alignment of large mappings.
    static constexpr std::size_t hugePage = std::size_t(2) << 20;

    // At least `bytes` of memory, or nothing for zero bytes or when the system has no room.
    static std::optional<LargePageMemory> allocate(std::size_t bytes);

    ~LargePageMemory();
    LargePageMemory(LargePageMemory&& other) noexcept;
    LargePageMemory& operator=(LargePageMemory&&) = delete;
    LargePageMemory(const LargePageMemory&) = delete;
    LargePageMemory& operator=(const LargePageMemory&) = delete;

    void* data() const { return data_; }
    // The bytes asked for.
    std::size_t size() const { return size_; }

  private:
    LargePageMemory(void* mapping, std::size_t mappingSize, void* data, std::size_t size)
        : mapping_(mapping), mappingSize_(mappingSize), data_(data), size_(size) {}

    void* mapping_;
    std::size_t mappingSize_;
    void* data_;
    std::size_t size_;
};

} // namespace vantrelle::system

#include "platform/system/LargePageMemory.h"

#include <sys/mman.h>

#include <cstdint>
#include <utility>

namespace vantrelle::system {

namespace {

void* mapAnonymous(std::size_t bytes) {
    void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return p == MAP_FAILED ? nullptr : p;
}

} // namespace

std::optional<LargePageMemory> LargePageMemory::allocate(std::size_t bytes) {
    if (bytes == 0) return std::nullopt;
    if (bytes < hugePage) {
        void* mapping = mapAnonymous(bytes);
        if (mapping == nullptr) return std::nullopt;
        return LargePageMemory(mapping, bytes, mapping, bytes);
    }
    // One huge page more than needed, so that the memory can start on a huge-page boundary.
    if (bytes > SIZE_MAX - 2 * hugePage) return std::nullopt;
    const std::size_t mappingSize = bytes + hugePage;
    void* mapping = mapAnonymous(mappingSize);
    if (mapping == nullptr) return std::nullopt;
    const auto address = reinterpret_cast<std::uintptr_t>(mapping);
    void* aligned =
        reinterpret_cast<void*>((address + hugePage - 1) & ~std::uintptr_t(hugePage - 1));
    // Only advice: where the kernel has no transparent huge pages the memory works as well.
    madvise(aligned, (bytes + hugePage - 1) & ~(hugePage - 1), MADV_HUGEPAGE);
    return LargePageMemory(mapping, mappingSize, aligned, bytes);
}

LargePageMemory::~LargePageMemory() {
    if (mapping_ != nullptr) munmap(mapping_, mappingSize_);
}

LargePageMemory::LargePageMemory(LargePageMemory&& other) noexcept
    : mapping_(std::exchange(other.mapping_, nullptr)),
      mappingSize_(std::exchange(other.mappingSize_, 0)),
      data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}

} // namespace vantrelle::system

#pragma once

// Argon2id (RFC 9106, version 0x13) on top of our BLAKE2b, and its variable-length hash H'.
//
// Unlike RFC 9106 the salt may be empty and the lane count has no cap below 2^32. Every
// parameter outside what is accepted is a programming error and stops the program: the
// only caller passes fixed parameters.

#include "core/Bytes.h"
#include "platform/system/LargePageMemory.h"

#include <cstddef>
#include <cstdint>
#include <optional>

namespace vantrelle::Argon2 {

// H' of RFC 9106: `outputLength` (1 to 2^32 - 1) bytes from any input.
Bytes variableHash(ByteView input, std::int64_t outputLength);

// The Argon2id tag of `outputLength` bytes. Memory is in KiB; it allocates and frees its own
// block memory.
Bytes id(ByteView password, ByteView salt, std::int64_t memoryKiB, std::int64_t passes,
         std::int64_t lanes, std::int64_t outputLength, ByteView secret = {},
         ByteView associatedData = {});

// The compression routines the block fill can run on. Every one gives the same result.
enum class Kernel { scalar, ssse3, avx2 };
bool supported(Kernel kernel);
// The fastest kernel this processor runs, chosen once.
Kernel bestKernel();

struct Block;

// Block memory for hashes of one memory size and lane count, for a thread that hashes many
// times: it is mapped once (on 2 MiB huge pages where the kernel allows), reused without
// clearing, since the first pass writes every block before any block is read, and unmapped
// when it goes. A failed allocation stops the program.
class Memory {
  public:
    Memory(std::int64_t memoryKiB, std::int64_t lanes, Kernel kernel = bestKernel());
    Memory(Memory&& other) noexcept;
    Memory& operator=(Memory&&) = delete;
    Memory(const Memory&) = delete;
    Memory& operator=(const Memory&) = delete;

    std::int64_t memoryKiB() const { return memoryKiB_; }
    std::int64_t lanes() const { return lanes_; }
    Kernel kernel() const { return kernel_; }
    Block* blocks() const { return blocks_; }
    std::size_t blockCount() const { return blockCount_; }

  private:
    std::int64_t memoryKiB_;
    std::int64_t lanes_;
    Kernel kernel_;
    std::size_t blockCount_;
    std::optional<system::LargePageMemory> pages_;
    Block* blocks_ = nullptr;
};

// The same tag as `id`, computed in `memory`, whose memory size and lanes it uses.
Bytes id(Memory& memory, ByteView password, ByteView salt, std::int64_t passes,
         std::int64_t outputLength, ByteView secret = {}, ByteView associatedData = {});

} // namespace vantrelle::Argon2

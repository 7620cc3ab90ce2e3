/*
 * Turns a password, salt, secret and associated data into one tag by filling a large block memory
 * that each hash has to walk through. `id` checks the parameters, hashes all inputs into a 64-byte
 * seed, expands that into the first two blocks of every lane, lets `FillContext` make the
 * remaining blocks, and folds each lane's last block into the tag. `variableHash` serves at both
 * ends, for the starting blocks and for the tag. The fill runs on the compression routine of the
 * `Memory` it is given, so a `Memory` must exist first and can serve only one hash at a time.
 */
#include "core/Argon2.h"

#include "core/Argon2Block.h"
#include "core/Blake2b.h"
#include "core/Check.h"

#include <bit>
#include <cstring>
#include <limits>
#include <optional>
#include <utility>

namespace vantrelle::Argon2 {

static_assert(std::endian::native == std::endian::little,
              "blocks are stored as little-endian words in place");

namespace {

// Sizes and counts travel as signed 64-bit values but are hashed as 32-bit fields; checking
// against this bound first keeps the narrowing casts lossless.
constexpr std::int64_t maxU32 = 0xFFFFFFFF;
constexpr std::uint64_t version = 0x13;
constexpr std::uint64_t typeId = 2;

// The length in front keeps neighbouring strings apart: "ab" then "c" hashes differently from "a"
// then "bc". An empty string still adds its four zero bytes.
void putLengthPrefixed(Bytes& out, ByteView bytes) {
    VANTRELLE_CHECK(bytes.size() <= std::size_t(maxU32));
    putU32(out, static_cast<std::uint32_t>(bytes.size()));
    append(out, bytes);
}

// Rounds down to a multiple of 4 * lanes: 100 KiB over 3 lanes gives 12 * 8 = 96 blocks, so 32 a
// lane and 8 a segment. Zero lanes would divide by zero, so callers check the lanes first.
std::size_t blocksFor(std::int64_t memoryKiB, std::int64_t lanes) {
    // m' = 4p * floor(m / 4p): every lane gets four equal segments.
    return std::size_t(4 * lanes * (memoryKiB / (4 * lanes)));
}

// The preconditions, in the order a breach is reported.
void checkParameters(std::int64_t memoryKiB, std::int64_t passes, std::int64_t lanes,
                     std::int64_t outputLength, std::initializer_list<ByteView> strings) {
    // Bounds the lanes on both sides first, so that 8 * lanes in the next check cannot overflow.
    VANTRELLE_CHECK(lanes <= std::numeric_limits<std::int64_t>::max() / 8 &&
                    lanes >= std::numeric_limits<std::int64_t>::min() / 8);
    VANTRELLE_CHECK(memoryKiB >= 8 * lanes);
    VANTRELLE_CHECK(passes >= 1);
    VANTRELLE_CHECK(lanes >= 1);
    VANTRELLE_CHECK(outputLength >= 4);
    // 40 bytes are the ten 32-bit fields of the seed's input: six parameters and four length
    // prefixes. `id` reserves this same sum, so it must fit a size_t.
    std::size_t total = 40;
    for (ByteView s : strings) VANTRELLE_CHECK(!__builtin_add_overflow(total, s.size(), &total));
    VANTRELLE_CHECK(lanes <= maxU32 && outputLength <= maxU32 && memoryKiB <= maxU32 &&
                    passes <= maxU32);
}

// A plain copy gives the little-endian byte order the hash needs only because of the assertion
// above.
void storeBlock(const Block& block, std::uint8_t* bytes) {
    std::memcpy(bytes, block.v, sizeof block.v);
}

// Reads a whole block without looking at the view's length, so the caller must pass at least that
// many bytes.
void loadBlock(Block& block, ByteView bytes) {
    std::memcpy(block.v, bytes.data(), sizeof block.v);
}

// The working state of one hash: the block memory, the scratch blocks and the shape.
class FillContext {
  public:
    // Borrows the blocks, so `memory` must outlive this object. Both divisions are exact because
    // the block count is a multiple of 4 * lanes. The initializers use earlier members, so the
    // order in which the fields are declared matters.
    FillContext(Memory& memory, std::uint32_t passes)
        : memory_(memory.blocks()), lanes_(std::uint32_t(memory.lanes())),
          laneLength_(std::uint32_t(memory.blockCount() / memory.lanes())),
          segmentLength_(laneLength_ / 4), totalBlocks_(std::uint32_t(memory.blockCount())),
          passes_(passes) {
        switch (memory.kernel()) {
#if defined(__x86_64__)
        case Kernel::avx2:
            compress_ = compressAvx2;
            break;
        case Kernel::ssse3:
            compress_ = compressSsse3;
            break;
#endif
        default:
            compress_ = compressScalar;
            break;
        }
    }

    // Every lane finishes a slice before any lane starts the next one. Blocks refer to finished
    // slices of other lanes, so putting the lane loop outside the slice loop would read blocks not
    // yet made and change the tag.
    void fillMemory() {
        for (std::uint32_t pass = 0; pass < passes_; ++pass)
            for (std::uint32_t slice = 0; slice < 4; ++slice)
                for (std::uint32_t lane = 0; lane < lanes_; ++lane) fillSegment(pass, slice, lane);
    }

  private:
    // Makes the next batch of reference words by compressing the counter block twice against zero.
    // The counter in word 6 is raised first, so a segment's first batch uses 1.
    void nextAddresses() {
        ++input_.v[6];
        compress_(zero_, input_, temporary_, false, nullptr);
        compress_(zero_, temporary_, address_, false, nullptr);
    }

    void fillSegment(std::uint32_t pass, std::uint32_t slice, std::uint32_t lane) {
        pass_ = pass;
        slice_ = slice;
        lane_ = lane;
        // In the first half of the first pass the references come from the counter alone, so the
        // memory access pattern there reveals nothing about the password. Afterwards they depend
        // on block contents.
        independent_ = pass == 0 && slice < 2;
        if (independent_) {
            input_ = Block{};
            input_.v[0] = pass;
            input_.v[1] = lane;
            input_.v[2] = slice;
            input_.v[3] = totalBlocks_;
            input_.v[4] = passes_;
            input_.v[5] = typeId;
        }
        std::uint32_t start = 0;
        // The loop makes addresses when the index is a multiple of `blockWords`. Starting at 2
        // skips index 0, so the first batch has to be made here.
        if (pass == 0 && slice == 0) {
            start = 2; // blocks 0 and 1 of each lane come from H0
            if (independent_) nextAddresses();
        }

        const std::size_t laneBase = std::size_t(lane) * laneLength_;
        std::uint32_t current = slice * segmentLength_ + start; // position in the lane
        const NextReference next{prefetchNext, this};
        for (index_ = start; index_ < segmentLength_; ++index_, ++current) {
            // The lane is a ring: on later passes its first block follows its last one. The first
            // pass never wraps, as it starts at position 2.
            const std::uint32_t previous = current == 0 ? laneLength_ - 1 : current - 1;
            std::uint64_t pseudoRandom;
            if (independent_) {
                if (index_ % blockWords == 0) nextAddresses();
                pseudoRandom = address_.v[index_ % blockWords];
            } else {
                pseudoRandom = memory_[laneBase + previous].v[0];
            }
            // Later passes XOR the new block into the old contents, while the first pass
            // overwrites whatever an earlier hash left. `index_` is a member because
            // `prefetchNext` reads it during this call.
            compress_(memory_[laneBase + previous], memory_[reference(pseudoRandom, index_)],
                      memory_[laneBase + current], pass != 0, &next);
        }
    }

    // The block that block `index` of the current segment references, as an index into
    // the whole memory.
    std::size_t reference(std::uint64_t pseudoRandom, std::uint32_t index) const {
        // The low half picks the position within the lane, the high half picks the lane. In the
        // very first slice other lanes have no finished segment, so the block stays in its own
        // lane.
        const std::uint32_t j1 = std::uint32_t(pseudoRandom);
        const std::uint32_t j2 = std::uint32_t(pseudoRandom >> 32);
        const std::uint32_t refLane = (pass_ == 0 && slice_ == 0) ? lane_ : j2 % lanes_;
        const bool sameLane = refLane == lane_;

        // The blocks this one may reference: finished blocks of the reference lane, never
        // the one being overwritten and, in the own lane, not the previous one.
        std::uint64_t area =
            pass_ == 0 ? std::uint64_t(slice_) * segmentLength_ : laneLength_ - segmentLength_;
        // The own lane also offers this segment's finished blocks, less the previous one: at pass
        // 0, slice 0, index 2 the area is 0 + 2 - 1 = 1, leaving just block 0. In another lane,
        // the first block of a segment gives up the newest candidate.
        if (sameLane)
            area = area + index - 1;
        else if (index == 0)
            area -= 1;
        // Squaring favours recent blocks. With an area of 100 and j1 = 2^31, x is 2^30, y is 25
        // and `relative` is 74. Since x is below 2^32, y stays below the area and the subtraction
        // cannot wrap.
        const std::uint64_t x = (std::uint64_t(j1) * j1) >> 32;
        const std::uint64_t y = (area * x) >> 32;
        const std::uint64_t relative = area - 1 - y;
        // On later passes the oldest usable blocks begin just after the current segment. With
        // segments of 8 in a lane of 32, slice 1 starts at 16, so a `relative` of 20 wraps to
        // position 4.
        const std::uint64_t areaStart =
            (pass_ != 0 && slice_ != 3) ? std::uint64_t(slice_ + 1) * segmentLength_ : 0;
        return std::size_t(refLane) * laneLength_ + (areaStart + relative) % laneLength_;
    }

    // Called by the compression as soon as the first word of the block being made is
    // final: in data-dependent segments that word picks the next block's reference, which
    // is then fetched from memory while the rest of this block is still being computed.
    static void prefetchNext(void* context, std::uint64_t firstWord) {
        auto* self = static_cast<FillContext*>(context);
        const std::uint32_t next = self->index_ + 1;
        // The next segment has its own lane and slice, so `reference` could not work out its first
        // block from the current state.
        if (next >= self->segmentLength_) return;
        std::uint64_t pseudoRandom = firstWord;
        if (self->independent_) {
            if (next % blockWords == 0) return; // needs an address block not yet made
            pseudoRandom = self->address_.v[next % blockWords];
        }
        const auto* bytes =
            reinterpret_cast<const char*>(&self->memory_[self->reference(pseudoRandom, next)]);
        // Touches the block once per 64-byte cache line. These are hints only and never change the
        // result.
        for (std::size_t line = 0; line < sizeof(Block); line += 64)
            __builtin_prefetch(bytes + line);
    }

    Block* memory_;
    std::uint32_t lanes_;
    std::uint32_t laneLength_;
    std::uint32_t segmentLength_;
    std::uint32_t totalBlocks_;
    std::uint32_t passes_;
    std::uint32_t pass_ = 0;
    std::uint32_t slice_ = 0;
    std::uint32_t lane_ = 0;
    std::uint32_t index_ = 0;
    bool independent_ = false;
    CompressFunction compress_;
    // Must stay all zero: it is the fixed first operand when addresses are made.
    Block zero_{};
    Block input_{};
    Block address_{};
    Block temporary_{};
};

} // namespace

// Vector kernels fall to the default on other processors, so naming one there is answered with
// false instead of failing to build.
bool supported(Kernel kernel) {
    switch (kernel) {
    case Kernel::scalar:
        return true;
#if defined(__x86_64__)
    case Kernel::ssse3:
        return __builtin_cpu_supports("ssse3");
    case Kernel::avx2:
        return __builtin_cpu_supports("avx2");
#endif
    default:
        return false;
    }
}

Kernel bestKernel() {
    static const Kernel best = supported(Kernel::avx2)    ? Kernel::avx2
                               : supported(Kernel::ssse3) ? Kernel::ssse3
                                                          : Kernel::scalar;
    return best;
}

// The requested length is hashed in front of the input, so a shorter output is not a prefix of a
// longer one.
Bytes variableHash(ByteView input, std::int64_t outputLength) {
    VANTRELLE_CHECK(outputLength >= 1 && outputLength <= maxU32);
    Bytes prefixed;
    prefixed.reserve(4 + input.size());
    putU32(prefixed, static_cast<std::uint32_t>(outputLength));
    append(prefixed, input);
    if (outputLength <= 64) return Blake2b::hash(prefixed, std::size_t(outputLength));

    // r = ceil(T / 32) - 2 full hashes contribute their first 32 bytes each; the last one
    // gives the remaining T - 32r bytes (33 to 64) whole.
    const std::int64_t r = (outputLength + 31) / 32 - 2;
    Bytes out;
    out.reserve(std::size_t(outputLength));
    Bytes v = Blake2b::hash(prefixed, 64);
    // For 1024 bytes r is 30: the loop adds 29 pieces of 32 bytes, the line after it the
    // thirtieth, making 960, and the last hash gives 64. For 65 bytes r is 1, the loop does not
    // run, and the parts are 32 and 33.
    for (std::int64_t i = 1; i < r; ++i) {
        out.insert(out.end(), v.begin(), v.begin() + 32);
        v = Blake2b::hash(v, 64);
    }
    out.insert(out.end(), v.begin(), v.begin() + 32);
    append(out, Blake2b::hash(v, std::size_t(outputLength - 32 * r)));
    return out;
}

Memory::Memory(std::int64_t memoryKiB, std::int64_t lanes, Kernel kernel)
    : memoryKiB_(memoryKiB), lanes_(lanes), kernel_(kernel) {
    VANTRELLE_CHECK(lanes <= std::numeric_limits<std::int64_t>::max() / 8 &&
                    lanes >= std::numeric_limits<std::int64_t>::min() / 8);
    VANTRELLE_CHECK(memoryKiB >= 8 * lanes && lanes >= 1 && memoryKiB <= maxU32 && lanes <= maxU32);
    // A kernel the processor lacks would crash on an illegal instruction in the middle of a fill,
    // so it is refused here.
    VANTRELLE_CHECK(supported(kernel));
    blockCount_ = blocksFor(memoryKiB, lanes);
    // On huge pages where the kernel allows: with 4 KiB pages a fresh hash spends much of its
    // time in page faults and its random reads in TLB misses.
    std::optional<system::LargePageMemory> pages =
        system::LargePageMemory::allocate(blockCount_ * sizeof(Block));
    VANTRELLE_CHECK(pages.has_value());
    pages_.emplace(std::move(*pages));
    blocks_ = static_cast<Block*>(pages_->data());
}

// The new object takes over the pages and the pointer into them. The source keeps its sizes but
// has null blocks, so it must not be hashed with again.
Memory::Memory(Memory&& other) noexcept
    : memoryKiB_(other.memoryKiB_), lanes_(other.lanes_), kernel_(other.kernel_),
      blockCount_(other.blockCount_), pages_(std::move(other.pages_)),
      blocks_(std::exchange(other.blocks_, nullptr)) {}

Bytes id(Memory& memory, ByteView password, ByteView salt, std::int64_t passes,
         std::int64_t outputLength, ByteView secret, ByteView associatedData) {
    const std::int64_t lanes = memory.lanes();
    checkParameters(memory.memoryKiB(), passes, lanes, outputLength,
                    {password, salt, secret, associatedData});

    Bytes h0Input;
    h0Input.reserve(40 + password.size() + salt.size() + secret.size() + associatedData.size());
    // The order of these fields is part of the tag. The memory size goes in as requested, not
    // rounded: with 3 lanes, 96 and 100 KiB fill the same 96 blocks yet give different tags.
    for (std::int64_t field : {lanes, outputLength, memory.memoryKiB(), passes,
                               std::int64_t(version), std::int64_t(typeId)})
        putU32(h0Input, static_cast<std::uint32_t>(field));
    for (ByteView s : {password, salt, secret, associatedData}) putLengthPrefixed(h0Input, s);
    const Bytes seed = Blake2b::hash(h0Input, 64);

    Block* blocks = memory.blocks();
    const std::size_t laneLength = memory.blockCount() / std::size_t(lanes);
    // Block number and lane follow the seed, so every starting block differs. Both must be in
    // place before the fill, which begins at the third block of each lane.
    for (std::int64_t lane = 0; lane < lanes; ++lane) {
        for (std::uint32_t first = 0; first < 2; ++first) {
            Bytes input = seed;
            putU32(input, first);
            putU32(input, static_cast<std::uint32_t>(lane));
            loadBlock(blocks[std::size_t(lane) * laneLength + first],
                      variableHash(input, sizeof(Block)));
        }
    }

    FillContext context(memory, static_cast<std::uint32_t>(passes));
    context.fillMemory();

    // Works on a copy, so the folding leaves the block memory as the fill left it. With one lane
    // the copy is already the final block.
    Block last = blocks[laneLength - 1];
    for (std::int64_t lane = 1; lane < lanes; ++lane)
        for (int i = 0; i < blockWords; ++i)
            last.v[i] ^= blocks[std::size_t(lane) * laneLength + laneLength - 1].v[i];
    std::uint8_t lastBytes[sizeof(Block)];
    storeBlock(last, lastBytes);
    return variableHash(ByteView(lastBytes, sizeof lastBytes), outputLength);
}

Bytes id(ByteView password, ByteView salt, std::int64_t memoryKiB, std::int64_t passes,
         std::int64_t lanes, std::int64_t outputLength, ByteView secret, ByteView associatedData) {
    // Checked before `Memory` is built, so that a bad pass count or output length stops the
    // program before any memory is mapped.
    checkParameters(memoryKiB, passes, lanes, outputLength,
                    {password, salt, secret, associatedData});
    Memory memory(memoryKiB, lanes);
    return id(memory, password, salt, passes, outputLength, secret, associatedData);
}

} // namespace vantrelle::Argon2

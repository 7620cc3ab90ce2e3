#pragma once

// The Argon2 block and the compression routines G behind each `Argon2::Kernel`.

#include <cstdint>

namespace vantrelle::Argon2 {

inline constexpr int blockWords = 128;

struct alignas(64) Block {
    std::uint64_t v[blockWords];
};

// Told the first word of a new block as soon as it is final, before the compression ends.
struct NextReference {
    void (*call)(void* context, std::uint64_t firstWord);
    void* context;
};

// G of RFC 9106: R = x XOR y, then R XOR P(R), where P runs BLAKE2b's round with the
// multiplying addition over the eight rows and then the eight columns of R. The result is
// stored in `out`, or XORed into it when `xorInto` is set; `next`, when given, hears the
// result's first word early. `out` may be neither x nor y.
using CompressFunction = void (*)(const Block& x, const Block& y, Block& out, bool xorInto,
                                  const NextReference* next);

void compressScalar(const Block& x, const Block& y, Block& out, bool xorInto,
                    const NextReference* next = nullptr);
#if defined(__x86_64__)
void compressSsse3(const Block& x, const Block& y, Block& out, bool xorInto,
                   const NextReference* next = nullptr);
void compressAvx2(const Block& x, const Block& y, Block& out, bool xorInto,
                  const NextReference* next = nullptr);
#endif

} // namespace vantrelle::Argon2

/*
 * Computes a digest in one pass over the input: `hash` sets up eight state words, feeds the input
 * to `compress` block by block, and writes the state out as bytes. Each compression depends on the
 * state left by the one before, on the count of input bytes so far and on whether the block is the
 * last, so blocks must go in order and exactly one is marked final.
 */
#include "core/Blake2b.h"

#include "core/Check.h"

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

namespace vantrelle::Blake2b {
namespace {

constexpr std::array<std::uint64_t, 8> iv{
    0x6a09e667f3bcc908, 0xbb67ae8584caa73b, 0x3c6ef372fe94f82b, 0xa54ff53a5f1d36f1,
    0x510e527fade682d1, 0x9b05688c2b3e6c1f, 0x1f83d9abfb41bd6b, 0x5be0cd19137e2179,
};

// Row r gives the order in which round r takes the sixteen message words, two per `mix` call.
// BLAKE2b has twelve rounds, so the last two rows repeat the first two.
constexpr std::uint8_t sigma[12][16] = {
    {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15},
    {14, 10, 4, 8, 9, 15, 13, 6, 1, 12, 0, 2, 11, 7, 5, 3},
    {11, 8, 12, 0, 5, 2, 15, 13, 10, 14, 3, 6, 7, 1, 9, 4},
    {7, 9, 3, 1, 13, 12, 11, 14, 2, 6, 5, 10, 4, 0, 15, 8},
    {9, 0, 5, 7, 2, 4, 10, 15, 14, 1, 11, 12, 6, 8, 3, 13},
    {2, 12, 6, 10, 0, 11, 8, 3, 4, 13, 7, 5, 15, 14, 1, 9},
    {12, 5, 1, 15, 14, 13, 4, 10, 0, 7, 6, 3, 9, 2, 8, 11},
    {13, 11, 7, 14, 12, 1, 3, 9, 5, 0, 15, 4, 8, 6, 2, 10},
    {6, 15, 14, 9, 11, 3, 0, 8, 12, 2, 13, 7, 1, 4, 10, 5},
    {10, 2, 8, 4, 7, 6, 1, 5, 15, 11, 9, 14, 3, 12, 13, 0},
    {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15},
    {14, 10, 4, 8, 9, 15, 13, 6, 1, 12, 0, 2, 11, 7, 5, 3},
};

constexpr std::size_t blockBytes = 128;

// Builds the word from the highest byte down, so the result is little-endian on any host and `p`
// needs no alignment.
std::uint64_t load64(const std::uint8_t* p) {
    std::uint64_t v = 0;
    for (int i = 7; i >= 0; --i) v = (v << 8) | p[i];
    return v;
}

void mix(std::uint64_t* v, int a, int b, int c, int d, std::uint64_t x, std::uint64_t y) {
    v[a] = v[a] + v[b] + x;
    v[d] = std::rotr(v[d] ^ v[a], 32);
    v[c] = v[c] + v[d];
    v[b] = std::rotr(v[b] ^ v[c], 24);
    v[a] = v[a] + v[b] + y;
    v[d] = std::rotr(v[d] ^ v[a], 16);
    v[c] = v[c] + v[d];
    v[b] = std::rotr(v[b] ^ v[c], 63);
}

// One compression of a 128-byte block. The counter is one word: inputs here never reach
// 2^64 bytes, so the high counter word stays zero.
void compress(std::array<std::uint64_t, 8>& h, const std::uint8_t* block, std::uint64_t counter,
              bool last) {
    std::uint64_t m[16];
    for (int i = 0; i < 16; ++i) m[i] = load64(block + 8 * i);
    std::uint64_t v[16];
    for (int i = 0; i < 8; ++i) {
        v[i] = h[i];
        v[i + 8] = iv[i];
    }
    // The counter and the final flag enter only the working copy `v`; `h` changes only in the
    // closing loop.
    v[12] ^= counter;
    if (last) v[14] = ~v[14];
    for (const auto& s : sigma) {
        mix(v, 0, 4, 8, 12, m[s[0]], m[s[1]]);
        mix(v, 1, 5, 9, 13, m[s[2]], m[s[3]]);
        mix(v, 2, 6, 10, 14, m[s[4]], m[s[5]]);
        mix(v, 3, 7, 11, 15, m[s[6]], m[s[7]]);
        // The first four calls mix the columns of the 4 by 4 state, these four its diagonals, so
        // that each column affects the others.
        mix(v, 0, 5, 10, 15, m[s[8]], m[s[9]]);
        mix(v, 1, 6, 11, 12, m[s[10]], m[s[11]]);
        mix(v, 2, 7, 8, 13, m[s[12]], m[s[13]]);
        mix(v, 3, 4, 9, 14, m[s[14]], m[s[15]]);
    }
    for (int i = 0; i < 8; ++i) h[i] ^= v[i] ^ v[i + 8];
}

} // namespace

Bytes hash(ByteView input, std::size_t outputLength) {
    VANTRELLE_CHECK(outputLength >= 1 && outputLength <= 64);
    std::array<std::uint64_t, 8> h = iv;
    // The length is part of the starting state, so a 32-byte digest is not the first half of the
    // 64-byte one.
    h[0] ^= 0x01010000 ^ outputLength;

    // Every full block but the last goes through unfinalised; the last 1 to 128 bytes (none
    // for an empty input) are the final block, so a 128-byte input is a single final block.
    std::size_t offset = 0;
    // Strictly greater, so that something is left to be final. An input of 300 bytes runs blocks
    // with counters 128 and 256, then the last 44 bytes with counter 300.
    while (input.size() - offset > blockBytes) {
        offset += blockBytes;
        compress(h, input.data() + offset - blockBytes, offset, false);
    }
    // The zero fill pads a short last block; the counter passed below is the true length, which
    // tells padding from real zero bytes.
    std::uint8_t last[blockBytes] = {};
    if (input.size() > offset) std::memcpy(last, input.data() + offset, input.size() - offset);
    compress(h, last, input.size(), true);

    Bytes out(outputLength);
    for (std::size_t i = 0; i < outputLength; ++i)
        out[i] = static_cast<std::uint8_t>(h[i / 8] >> (8 * (i % 8)));
    return out;
}

} // namespace vantrelle::Blake2b

// The portable compression: one 64-bit word at a time.

#include "core/Argon2Block.h"

namespace vantrelle::Argon2 {
namespace {

constexpr std::uint64_t rotr(std::uint64_t x, int n) {
    return (x >> n) | (x << (64 - n));
}

// BLAKE2b's addition with the product of the low halves added twice, which makes every
// step depend on a multiplication.
constexpr std::uint64_t blamka(std::uint64_t a, std::uint64_t b) {
    return a + b + 2 * (a & 0xFFFFFFFF) * (b & 0xFFFFFFFF);
}

void mix(std::uint64_t& a, std::uint64_t& b, std::uint64_t& c, std::uint64_t& d) {
    a = blamka(a, b);
    d = rotr(d ^ a, 32);
    c = blamka(c, d);
    b = rotr(b ^ c, 24);
    a = blamka(a, b);
    d = rotr(d ^ a, 16);
    c = blamka(c, d);
    b = rotr(b ^ c, 63);
}

// P over sixteen words given by their positions in the block.
void permute(std::uint64_t* w, const int (&at)[16]) {
    std::uint64_t v[16];
    for (int i = 0; i < 16; ++i) v[i] = w[at[i]];
    mix(v[0], v[4], v[8], v[12]);
    mix(v[1], v[5], v[9], v[13]);
    mix(v[2], v[6], v[10], v[14]);
    mix(v[3], v[7], v[11], v[15]);
    mix(v[0], v[5], v[10], v[15]);
    mix(v[1], v[6], v[11], v[12]);
    mix(v[2], v[7], v[8], v[13]);
    mix(v[3], v[4], v[9], v[14]);
    for (int i = 0; i < 16; ++i) w[at[i]] = v[i];
}

} // namespace

void compressScalar(const Block& x, const Block& y, Block& out, bool xorInto,
                    const NextReference* next) {
    Block r;
    Block p;
    for (int i = 0; i < blockWords; ++i) p.v[i] = r.v[i] = x.v[i] ^ y.v[i];
    // Row i is words 16i to 16i + 15.
    for (int row = 0; row < 8; ++row) {
        int at[16];
        for (int k = 0; k < 16; ++k) at[k] = 16 * row + k;
        permute(p.v, at);
    }
    // Column c is the 16-byte registers c, c + 8, ..., c + 56: word pairs, not single words.
    for (int column = 0; column < 8; ++column) {
        int at[16];
        for (int k = 0; k < 8; ++k) {
            at[2 * k] = 2 * column + 16 * k;
            at[2 * k + 1] = 2 * column + 16 * k + 1;
        }
        permute(p.v, at);
    }
    if (xorInto) {
        for (int i = 0; i < blockWords; ++i) out.v[i] ^= r.v[i] ^ p.v[i];
    } else {
        for (int i = 0; i < blockWords; ++i) out.v[i] = r.v[i] ^ p.v[i];
    }
    if (next != nullptr) next->call(next->context, out.v[0]);
}

} // namespace vantrelle::Argon2

// The compression on 256-bit registers, four words each. This file alone is built for AVX2;
// it is called only when the processor reports it. It uses nothing from the standard
// library, so no out-of-line code built for AVX2 can stand in for code used elsewhere.

#if defined(__x86_64__)

#include "core/Argon2Block.h"

#include <immintrin.h>

namespace vantrelle::Argon2 {
namespace {

using V = __m256i;

inline V blamka(V a, V b) {
    const V product = _mm256_mul_epu32(a, b); // low halves only
    return _mm256_add_epi64(_mm256_add_epi64(a, b), _mm256_add_epi64(product, product));
}

inline V rotr32(V x) {
    return _mm256_shuffle_epi32(x, _MM_SHUFFLE(2, 3, 0, 1));
}
inline V rotr24(V x) {
    return _mm256_shuffle_epi8(x, _mm256_setr_epi8(3, 4, 5, 6, 7, 0, 1, 2, 11, 12, 13, 14, 15, 8, 9,
                                                   10, 3, 4, 5, 6, 7, 0, 1, 2, 11, 12, 13, 14, 15,
                                                   8, 9, 10));
}
inline V rotr16(V x) {
    return _mm256_shuffle_epi8(x, _mm256_setr_epi8(2, 3, 4, 5, 6, 7, 0, 1, 10, 11, 12, 13, 14, 15,
                                                   8, 9, 2, 3, 4, 5, 6, 7, 0, 1, 10, 11, 12, 13, 14,
                                                   15, 8, 9));
}
inline V rotr63(V x) {
    return _mm256_xor_si256(_mm256_srli_epi64(x, 63), _mm256_add_epi64(x, x));
}

inline void mix(V& a, V& b, V& c, V& d) {
    a = blamka(a, b);
    d = rotr32(_mm256_xor_si256(d, a));
    c = blamka(c, d);
    b = rotr24(_mm256_xor_si256(b, c));
    a = blamka(a, b);
    d = rotr16(_mm256_xor_si256(d, a));
    c = blamka(c, d);
    b = rotr63(_mm256_xor_si256(b, c));
}

// P on sixteen words a = (v0..v3), b = (v4..v7), c = (v8..v11), d = (v12..v15).
inline void permute(V& a, V& b, V& c, V& d) {
    mix(a, b, c, d);
    // Rotate b, c and d by one, two and three words so the diagonals line up as columns.
    b = _mm256_permute4x64_epi64(b, _MM_SHUFFLE(0, 3, 2, 1));
    c = _mm256_permute4x64_epi64(c, _MM_SHUFFLE(1, 0, 3, 2));
    d = _mm256_permute4x64_epi64(d, _MM_SHUFFLE(2, 1, 0, 3));
    mix(a, b, c, d);
    b = _mm256_permute4x64_epi64(b, _MM_SHUFFLE(2, 1, 0, 3));
    c = _mm256_permute4x64_epi64(c, _MM_SHUFFLE(1, 0, 3, 2));
    d = _mm256_permute4x64_epi64(d, _MM_SHUFFLE(0, 3, 2, 1));
}

inline V low(V a, V b) {
    return _mm256_permute2x128_si256(a, b, 0x20);
}
inline V high(V a, V b) {
    return _mm256_permute2x128_si256(a, b, 0x31);
}

} // namespace

void compressAvx2(const Block& x, const Block& y, Block& out, bool xorInto,
                  const NextReference* next) {
    // Register k holds words 4k to 4k + 3, so row i is registers 4i to 4i + 3.
    V r[32];
    V q[32];
    const V* xs = reinterpret_cast<const V*>(x.v);
    const V* ys = reinterpret_cast<const V*>(y.v);
    for (int row = 0; row < 32; row += 4) {
        for (int i = row; i < row + 4; ++i)
            q[i] = r[i] = _mm256_xor_si256(_mm256_load_si256(xs + i), _mm256_load_si256(ys + i));
        permute(q[row], q[row + 1], q[row + 2], q[row + 3]);
    }

    // Columns 2k and 2k + 1 are the low and high halves of registers k, k + 4, ..., k + 28
    // (the 16-byte registers 2k + 8j and 2k + 1 + 8j). Gather each column's sixteen words
    // into four registers, permute, and scatter them back.
    V* o = reinterpret_cast<V*>(out.v);
    for (int k = 0; k < 4; ++k) {
        V a0 = low(q[k], q[k + 4]), a1 = high(q[k], q[k + 4]);
        V b0 = low(q[k + 8], q[k + 12]), b1 = high(q[k + 8], q[k + 12]);
        V c0 = low(q[k + 16], q[k + 20]), c1 = high(q[k + 16], q[k + 20]);
        V d0 = low(q[k + 24], q[k + 28]), d1 = high(q[k + 24], q[k + 28]);
        permute(a0, b0, c0, d0);
        permute(a1, b1, c1, d1);
        const V result[8] = {low(a0, a1), high(a0, a1), low(b0, b1), high(b0, b1),
                             low(c0, c1), high(c0, c1), low(d0, d1), high(d0, d1)};
        for (int j = 0; j < 8; ++j) {
            const int i = k + 4 * j;
            V value = _mm256_xor_si256(r[i], result[j]);
            if (xorInto) value = _mm256_xor_si256(value, _mm256_load_si256(o + i));
            _mm256_store_si256(o + i, value);
        }
        // Word 0 is final after the first pair of columns.
        if (k == 0 && next != nullptr) next->call(next->context, out.v[0]);
    }
}

} // namespace vantrelle::Argon2

#endif

// The compression on 128-bit registers, two words each. This file alone is built for SSSE3;
// it is called only when the processor reports it. It uses nothing from the standard
// library, so no out-of-line code built for SSSE3 can stand in for code used elsewhere.

#if defined(__x86_64__)

#include "core/Argon2Block.h"

#include <immintrin.h>

namespace vantrelle::Argon2 {
namespace {

using V = __m128i;

inline V blamka(V a, V b) {
    const V product = _mm_mul_epu32(a, b); // low halves only
    return _mm_add_epi64(_mm_add_epi64(a, b), _mm_add_epi64(product, product));
}

inline V rotr32(V x) {
    return _mm_shuffle_epi32(x, _MM_SHUFFLE(2, 3, 0, 1));
}
inline V rotr24(V x) {
    return _mm_shuffle_epi8(x, _mm_setr_epi8(3, 4, 5, 6, 7, 0, 1, 2, 11, 12, 13, 14, 15, 8, 9, 10));
}
inline V rotr16(V x) {
    return _mm_shuffle_epi8(x, _mm_setr_epi8(2, 3, 4, 5, 6, 7, 0, 1, 10, 11, 12, 13, 14, 15, 8, 9));
}
inline V rotr63(V x) {
    return _mm_xor_si128(_mm_srli_epi64(x, 63), _mm_add_epi64(x, x));
}

inline void mix(V& a, V& b, V& c, V& d) {
    a = blamka(a, b);
    d = rotr32(_mm_xor_si128(d, a));
    c = blamka(c, d);
    b = rotr24(_mm_xor_si128(b, c));
    a = blamka(a, b);
    d = rotr16(_mm_xor_si128(d, a));
    c = blamka(c, d);
    b = rotr63(_mm_xor_si128(b, c));
}

// P on sixteen words held as eight registers (v0 v1) (v2 v3) ... (v14 v15).
inline void permute(V& r0, V& r1, V& r2, V& r3, V& r4, V& r5, V& r6, V& r7) {
    mix(r0, r2, r4, r6);
    mix(r1, r3, r5, r7);
    // Turn the diagonals (v0 v5 v10 v15), (v1 v6 v11 v12), ... into columns.
    V b0 = _mm_alignr_epi8(r3, r2, 8); // v5 v6
    V b1 = _mm_alignr_epi8(r2, r3, 8); // v7 v4
    V d0 = _mm_alignr_epi8(r6, r7, 8); // v15 v12
    V d1 = _mm_alignr_epi8(r7, r6, 8); // v13 v14
    mix(r0, b0, r5, d0);
    mix(r1, b1, r4, d1);
    r2 = _mm_alignr_epi8(b0, b1, 8);
    r3 = _mm_alignr_epi8(b1, b0, 8);
    r6 = _mm_alignr_epi8(d1, d0, 8);
    r7 = _mm_alignr_epi8(d0, d1, 8);
}

} // namespace

void compressSsse3(const Block& x, const Block& y, Block& out, bool xorInto,
                   const NextReference* next) {
    // Register q holds words 2q and 2q + 1. Rows are registers 8i to 8i + 7; columns are
    // registers c, c + 8, ..., c + 56.
    V r[64];
    V q[64];
    const V* xs = reinterpret_cast<const V*>(x.v);
    const V* ys = reinterpret_cast<const V*>(y.v);
    for (int i = 0; i < 64; ++i)
        q[i] = r[i] = _mm_xor_si128(_mm_load_si128(xs + i), _mm_load_si128(ys + i));
    for (int i = 0; i < 64; i += 8)
        permute(q[i], q[i + 1], q[i + 2], q[i + 3], q[i + 4], q[i + 5], q[i + 6], q[i + 7]);
    V* o = reinterpret_cast<V*>(out.v);
    for (int c = 0; c < 8; ++c) {
        permute(q[c], q[c + 8], q[c + 16], q[c + 24], q[c + 32], q[c + 40], q[c + 48], q[c + 56]);
        for (int i = c; i < 64; i += 8) {
            V value = _mm_xor_si128(r[i], q[i]);
            if (xorInto) value = _mm_xor_si128(value, _mm_load_si128(o + i));
            _mm_store_si128(o + i, value);
        }
        // Word 0 is final after the first column.
        if (c == 0 && next != nullptr) next->call(next->context, out.v[0]);
    }
}

} // namespace vantrelle::Argon2

#endif

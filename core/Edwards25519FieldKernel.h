#pragma once

// The field arithmetic itself, inline for the files that run it in their inner loops (the
// field's own operations and the point formulas); everyone else uses FieldElement's
// operators.
//
// Every public operation returns carried limbs (each below 2^51 but for a small excess in
// l1). Sums and differences inside the point formulas skip the carry, which multiplication
// tolerates: with limbs below 2^54, five products of at most 2^54 * 19 * 2^54 stay below
// 2^115, so the 128-bit columns cannot overflow and every column carry fits 64 bits. Each lazy
// use notes why its result stays under that bound.

#include "core/Edwards25519Field.h"
#include "core/WideInteger.h"

namespace vantrelle::Edwards25519 {

// The field operations are small and called hundreds of times per verification; a call and
// a returned structure cost as much as the arithmetic.
#define VANTRELLE_HOT [[gnu::always_inline]]

struct FieldKernel {
    using u64 = std::uint64_t;
    static constexpr u64 mask51 = (u64(1) << 51) - 1;

    VANTRELLE_HOT static FieldElement carry(FieldElement r) {
        auto& l = r.l_;
        u64 c;
        c = l[0] >> 51, l[0] &= mask51, l[1] += c;
        c = l[1] >> 51, l[1] &= mask51, l[2] += c;
        c = l[2] >> 51, l[2] &= mask51, l[3] += c;
        c = l[3] >> 51, l[3] &= mask51, l[4] += c;
        c = l[4] >> 51, l[4] &= mask51, l[0] += c * 19;
        c = l[0] >> 51, l[0] &= mask51, l[1] += c;
        return r;
    }

    // Five 128-bit column sums into limbs; the carry out of the top one comes back times 19
    // in 128 bits.
    VANTRELLE_HOT static FieldElement carryWide(u128 r0, u128 r1, u128 r2, u128 r3, u128 r4) {
        FieldElement f;
        auto& l = f.l_;
        r1 += static_cast<u64>(r0 >> 51);
        l[0] = static_cast<u64>(r0) & mask51;
        r2 += static_cast<u64>(r1 >> 51);
        l[1] = static_cast<u64>(r1) & mask51;
        r3 += static_cast<u64>(r2 >> 51);
        l[2] = static_cast<u64>(r2) & mask51;
        r4 += static_cast<u64>(r3 >> 51);
        l[3] = static_cast<u64>(r3) & mask51;
        l[4] = static_cast<u64>(r4) & mask51;
        const u128 low = static_cast<u128>(static_cast<u64>(r4 >> 51)) * 19 + l[0];
        l[0] = static_cast<u64>(low) & mask51;
        l[1] += static_cast<u64>(low >> 51);
        return f;
    }

    VANTRELLE_HOT static u128 m(u64 p, u64 q) { return static_cast<u128>(p) * q; }

    VANTRELLE_HOT static FieldElement mul(const FieldElement& a, const FieldElement& b) {
        const auto& x = a.l_;
        const auto& y = b.l_;
        // Limb products at or above 2^255 fold down times 19.
        const u64 y1 = y[1] * 19, y2 = y[2] * 19, y3 = y[3] * 19, y4 = y[4] * 19;
        return carryWide(
            m(x[0], y[0]) + m(x[1], y4) + m(x[2], y3) + m(x[3], y2) + m(x[4], y1),
            m(x[0], y[1]) + m(x[1], y[0]) + m(x[2], y4) + m(x[3], y3) + m(x[4], y2),
            m(x[0], y[2]) + m(x[1], y[1]) + m(x[2], y[0]) + m(x[3], y4) + m(x[4], y3),
            m(x[0], y[3]) + m(x[1], y[2]) + m(x[2], y[1]) + m(x[3], y[0]) + m(x[4], y4),
            m(x[0], y[4]) + m(x[1], y[3]) + m(x[2], y[2]) + m(x[3], y[1]) + m(x[4], y[0]));
    }

    VANTRELLE_HOT static FieldElement square(const FieldElement& a) {
        const auto& x = a.l_;
        const u64 d0 = x[0] * 2, d1 = x[1] * 2, x3_38 = x[3] * 38, x4_38 = x[4] * 38,
                  x3_19 = x[3] * 19, x4_19 = x[4] * 19;
        return carryWide(m(x[0], x[0]) + m(d1, x4_19) + m(x[2], x3_38),
                         m(d0, x[1]) + m(x[2], x4_38) + m(x[3], x3_19),
                         m(d0, x[2]) + m(x[1], x[1]) + m(x[3], x4_38),
                         m(d0, x[3]) + m(d1, x[2]) + m(x[4], x4_19),
                         m(d0, x[4]) + m(d1, x[3]) + m(x[2], x[2]));
    }

    VANTRELLE_HOT static FieldElement squareTimes(FieldElement z, int n) {
        for (int i = 0; i < n; ++i) z = square(z);
        return z;
    }

    // Inputs below 2^53: the sum is below 2^54.
    VANTRELLE_HOT static FieldElement add(const FieldElement& a, const FieldElement& b) {
        FieldElement r;
        for (int i = 0; i < 5; ++i) r.l_[i] = a.l_[i] + b.l_[i];
        return r;
    }

    // a + 2p - b, for b carried (limbs at most 2^51 + 2^15, below the limbs of 2p): the
    // result is below a + 2^52.
    VANTRELLE_HOT static FieldElement sub(const FieldElement& a, const FieldElement& b) {
        FieldElement r;
        r.l_[0] = a.l_[0] + ((u64(1) << 52) - 38) - b.l_[0];
        for (int i = 1; i < 5; ++i) r.l_[i] = a.l_[i] + ((u64(1) << 52) - 2) - b.l_[i];
        return r;
    }
};

#undef VANTRELLE_HOT

} // namespace vantrelle::Edwards25519

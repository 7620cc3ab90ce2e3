/*
 * Arithmetic modulo p = 2^255 - 19 on five limbs, where limb i counts multiples of 2^(51*i). A
 * value can have several limb forms between operations; bytes() alone gives the unique one below
 * p, and isZero goes through it for that reason. Inversion and powerP58 share one chain of
 * squarings, and the constants are computed on first use and kept.
 */
#include "core/Edwards25519Field.h"

#include "core/Check.h"
#include "core/Edwards25519FieldKernel.h"

#include <algorithm>

namespace vantrelle::Edwards25519 {

namespace {
using u64 = std::uint64_t;
constexpr u64 mask51 = FieldKernel::mask51;
constexpr auto mul = FieldKernel::mul;
constexpr auto sq = FieldKernel::square;
} // namespace

FieldElement::FieldElement(ByteView bytes) {
    VANTRELLE_CHECK(bytes.size() == 32);
    const u64 w0 = load64(bytes.data()), w1 = load64(bytes.data() + 8),
              w2 = load64(bytes.data() + 16), w3 = load64(bytes.data() + 24);
    // Each limb takes the next 51 bits: limb 1 gets the top 13 bits of w0 and the low 38 of w1.
    // Values from p to 2^255 - 1 are accepted and reduced only in bytes().
    l_[0] = w0 & mask51;
    l_[1] = ((w0 >> 51) | (w1 << 13)) & mask51;
    l_[2] = ((w1 >> 38) | (w2 << 26)) & mask51;
    l_[3] = ((w2 >> 25) | (w3 << 39)) & mask51;
    l_[4] = (w3 >> 12) & mask51; // drops bit 255
}

FieldElement FieldElement::one() {
    FieldElement f;
    f.l_[0] = 1;
    return f;
}

Bytes32 FieldElement::bytes() const {
    FieldElement t = carried();
    auto& l = t.l_;
    while (std::any_of(l.begin(), l.end(), [](u64 v) { return v > mask51; })) t = t.carried();
    // Now value < 2^255. It is p or more exactly when value + 19 reaches 2^255; then
    // value + 19 - 2^255 is value - p.
    u64 q = (l[0] + 19) >> 51;
    q = (l[1] + q) >> 51;
    q = (l[2] + q) >> 51;
    q = (l[3] + q) >> 51;
    q = (l[4] + q) >> 51;
    // q is now 0 or 1. For the value p, limb 0 is 2^51 - 19 and the rest are full, so q is 1;
    // adding 19 ripples a carry through every limb, and dropping 2^255 leaves 0.
    l[0] += 19 * q;
    u64 c;
    c = l[0] >> 51, l[0] &= mask51, l[1] += c;
    c = l[1] >> 51, l[1] &= mask51, l[2] += c;
    c = l[2] >> 51, l[2] &= mask51, l[3] += c;
    c = l[3] >> 51, l[3] &= mask51, l[4] += c;
    l[4] &= mask51; // drops 2^255

    Bytes32 out;
    store64(out.data(), l[0] | (l[1] << 51));
    store64(out.data() + 8, (l[1] >> 13) | (l[2] << 38));
    store64(out.data() + 16, (l[2] >> 26) | (l[3] << 25));
    store64(out.data() + 24, (l[3] >> 39) | (l[4] << 12));
    return out;
}

bool FieldElement::isZero() const {
    const Bytes32 b = bytes();
    return std::all_of(b.begin(), b.end(), [](std::uint8_t v) { return v == 0; });
}

FieldElement FieldElement::operator+(const FieldElement& b) const {
    FieldElement r;
    for (int i = 0; i < 5; ++i) r.l_[i] = l_[i] + b.l_[i];
    // Carried at once, so that a run of additions cannot grow the limbs toward 64 bits.
    return r.carried();
}

FieldElement FieldElement::operator-(const FieldElement& b) const {
    // Adding 4p first keeps every limb from going below zero: a carried limb of b is below
    // 2^52, and each limb of 4p is at least 2^53 - 76.
    const FieldElement bc = b.carried();
    FieldElement r;
    // The limbs of 4p are 4*(2^51 - 19) = 2^53 - 76 and 4*(2^51 - 1) = 2^53 - 4. Being a multiple
    // of p, it does not change the result.
    r.l_[0] = l_[0] + ((u64(1) << 53) - 76) - bc.l_[0];
    for (int i = 1; i < 5; ++i) r.l_[i] = l_[i] + ((u64(1) << 53) - 4) - bc.l_[i];
    return r.carried();
}

FieldElement FieldElement::operator-() const {
    return FieldElement() - *this;
}

FieldElement FieldElement::carried() const {
    return FieldKernel::carry(*this);
}
FieldElement FieldElement::operator*(const FieldElement& b) const {
    return mul(*this, b);
}
FieldElement FieldElement::squared() const {
    return sq(*this);
}

// Square and multiply from the top bit down, with the exponent little-endian. For exponent 5
// (binary 101) r becomes z, then z^2, then z^4 * z.
FieldElement FieldElement::power(const Bytes32& exponent) const {
    FieldElement r = one();
    for (int i = 255; i >= 0; --i) {
        r = r.squared();
        if ((exponent[static_cast<std::size_t>(i / 8)] >> (i % 8)) & 1) r = r * *this;
    }
    return r;
}

namespace {

// z^(2^250 - 1) and z^11, the shared start of the two fixed powers below: the same values as
// square-and-multiply, in 254 squarings and 11 multiplications in all.
struct Chain {
    FieldElement z250, z11;
};

Chain chain250(const FieldElement& z) {
    constexpr auto sqn = FieldKernel::squareTimes;
    const FieldElement z2 = sq(z);
    // z2, z9 and z11 are plain powers; from z5 on, the number n stands for the exponent 2^n - 1.
    // Here 1 + 2*4 = 9, then 2 + 9 = 11, then 9 + 22 = 31.
    const FieldElement z9 = mul(z, sqn(z2, 2));
    const FieldElement z11 = mul(z2, z9);
    const FieldElement z5 = mul(z9, sq(z11));            // 2^5 - 1
    // Squaring n times shifts the exponent left by n bits, and the product fills the gap with
    // ones: (2^5 - 1)*2^5 + 2^5 - 1 = 2^10 - 1.
    const FieldElement z10 = mul(sqn(z5, 5), z5);        // 2^10 - 1
    const FieldElement z20 = mul(sqn(z10, 10), z10);     // 2^20 - 1
    const FieldElement z40 = mul(sqn(z20, 20), z20);     // 2^40 - 1
    const FieldElement z50 = mul(sqn(z40, 10), z10);     // 2^50 - 1
    const FieldElement z100 = mul(sqn(z50, 50), z50);    // 2^100 - 1
    const FieldElement z200 = mul(sqn(z100, 100), z100); // 2^200 - 1
    return {mul(sqn(z200, 50), z50), z11};               // 2^250 - 1
}

} // namespace

// By Fermat's little theorem z^(p - 2) is 1/z. Zero has no inverse and gives zero, without an
// error.
FieldElement FieldElement::inverted() const {
    const Chain c = chain250(*this);
    return mul(FieldKernel::squareTimes(c.z250, 5), c.z11); // 2^255 - 32 + 11 = p - 2
}

// The exponent 2^252 - 3 is (p - 5)/8.
FieldElement FieldElement::powerP58() const {
    const Chain c = chain250(*this);
    return mul(FieldKernel::squareTimes(c.z250, 2), *this); // 2^252 - 4 + 1
}

const FieldElement& FieldElement::d() {
    static const FieldElement value = [] {
        Bytes32 b{};
        b[0] = 0x42, b[1] = 0xdb, b[2] = 0x01; // 121666
        const FieldElement d121666(b);
        b = {};
        b[0] = 0x41, b[1] = 0xdb, b[2] = 0x01; // 121665
        // The curve constant d = -121665/121666 modulo p.
        return -FieldElement(b) * d121666.inverted();
    }();
    return value;
}

const FieldElement& FieldElement::d2() {
    static const FieldElement value = d() + d();
    return value;
}

const FieldElement& FieldElement::sqrtMinusOne() {
    static const FieldElement value = [] {
        Bytes32 two{};
        two[0] = 2;
        // (p - 1)/4 = 2^253 - 5
        Bytes32 e;
        // Little-endian 2^253 - 1 is 31 bytes of ff and then 1f; taking 4 away makes the lowest
        // byte fb. Since 2 is not a square modulo p, this power of it squares to -1.
        e.fill(0xff);
        e[0] = 0xfb;
        e[31] = 0x1f;
        return FieldElement(two).power(e);
    }();
    return value;
}

} // namespace vantrelle::Edwards25519

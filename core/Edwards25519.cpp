#include "core/Edwards25519.h"

#include "core/Check.h"
#include "core/PublicKey.h"
#include "platform/crypto/Crypto.h"

#include <algorithm>

namespace vantrelle::Edwards25519 {

namespace {

using u64 = std::uint64_t;
__extension__ typedef unsigned __int128 u128;

constexpr u64 mask51 = (u64(1) << 51) - 1;

// The field operations are small and called hundreds of times per verification; a call and
// a returned structure cost as much as the arithmetic.
#define VANTRELLE_HOT [[gnu::always_inline]]

u64 load64(const std::uint8_t* p) {
    u64 v = 0;
    for (int i = 7; i >= 0; --i) v = (v << 8) | p[i];
    return v;
}

void store64(std::uint8_t* p, u64 v) {
    for (int i = 0; i < 8; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Field elements
//
// The arithmetic itself. Every public operation returns carried limbs (each below 2^51 but
// for a small excess in l1). Sums and differences inside the point formulas skip the carry,
// which multiplication tolerates: with limbs below 2^54, five products of at most
// 2^54 * 19 * 2^54 stay below 2^115, so the 128-bit columns cannot overflow and every
// column carry fits 64 bits. Each lazy use notes why its result stays under that bound.
struct FieldKernel {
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

namespace {
constexpr auto mul = FieldKernel::mul;
constexpr auto sq = FieldKernel::square;
constexpr auto lazyAdd = FieldKernel::add;
constexpr auto lazySub = FieldKernel::sub;
} // namespace

FieldElement::FieldElement(ByteView bytes) {
    VANTRELLE_CHECK(bytes.size() == 32);
    const u64 w0 = load64(bytes.data()), w1 = load64(bytes.data() + 8),
              w2 = load64(bytes.data() + 16), w3 = load64(bytes.data() + 24);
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
    return r.carried();
}

FieldElement FieldElement::operator-(const FieldElement& b) const {
    // Adding 4p first keeps every limb from going below zero: a carried limb of b is below
    // 2^52, and each limb of 4p is at least 2^53 - 76.
    const FieldElement bc = b.carried();
    FieldElement r;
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
    const FieldElement z9 = mul(z, sqn(z2, 2));
    const FieldElement z11 = mul(z2, z9);
    const FieldElement z5 = mul(z9, sq(z11));            // 2^5 - 1
    const FieldElement z10 = mul(sqn(z5, 5), z5);        // 2^10 - 1
    const FieldElement z20 = mul(sqn(z10, 10), z10);     // 2^20 - 1
    const FieldElement z40 = mul(sqn(z20, 20), z20);     // 2^40 - 1
    const FieldElement z50 = mul(sqn(z40, 10), z10);     // 2^50 - 1
    const FieldElement z100 = mul(sqn(z50, 50), z50);    // 2^100 - 1
    const FieldElement z200 = mul(sqn(z100, 100), z100); // 2^200 - 1
    return {mul(sqn(z200, 50), z50), z11};               // 2^250 - 1
}

} // namespace

FieldElement FieldElement::inverted() const {
    const Chain c = chain250(*this);
    return mul(FieldKernel::squareTimes(c.z250, 5), c.z11); // 2^255 - 32 + 11 = p - 2
}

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
        e.fill(0xff);
        e[0] = 0xfb;
        e[31] = 0x1f;
        return FieldElement(two).power(e);
    }();
    return value;
}

// ---------------------------------------------------------------------------------------------
// Points

namespace {

// A point as the addition and doubling formulas of RFC 8032 leave it before their last four
// multiplications: X = E*F, Y = G*H, Z = F*G, T = E*H.
struct Completed {
    FieldElement E, F, G, H;

    Point extended() const { return {mul(E, F), mul(G, H), mul(F, G), mul(E, H)}; }
    // Without T, for a point that is only doubled next.
    Point projective() const { return {mul(E, F), mul(G, H), mul(F, G), {}}; }
};

// A point ready to be added: (Y + X, Y - X, Z, 2d*T). Affine when Z is one (then `z` unused).
struct Cached {
    FieldElement yPlusX, yMinusX, z, t2d;
    bool affine = false;

    // Carried, so entries are below 2^52.
    static Cached of(const Point& p) {
        return {p.Y + p.X, p.Y - p.X, p.Z, p.T * FieldElement::d2(), false};
    }
};

// Point coordinates are always carried (below 2^52); so are squares and products. Bounds of
// the lazy results are in the comments.
Completed doubling(const Point& p) {
    const FieldElement a = sq(p.X);
    const FieldElement b = sq(p.Y);
    const FieldElement zz = sq(p.Z);
    const FieldElement c = lazyAdd(zz, zz);                   // < 2^53
    const FieldElement h = lazyAdd(a, b);                     // < 2^53
    const FieldElement e = lazySub(h, sq(lazyAdd(p.X, p.Y))); // < 2^54
    const FieldElement g = lazySub(a, b);                     // < 2^53
    return {e, lazyAdd(c, g), g, h};                          // c + g < 2^54
}

// p + q, or p - q when `subtract` (the negation swaps Y + X with Y - X and negates 2dT).
Completed addition(const Point& p, const Cached& q, bool subtract = false) {
    const FieldElement a = mul(lazySub(p.Y, p.X), subtract ? q.yPlusX : q.yMinusX);
    const FieldElement b = mul(lazyAdd(p.Y, p.X), subtract ? q.yMinusX : q.yPlusX);
    const FieldElement c = mul(p.T, q.t2d);
    const FieldElement zz = q.affine ? p.Z : mul(p.Z, q.z);
    const FieldElement d = lazyAdd(zz, zz);                             // < 2^53
    const FieldElement e = lazySub(b, a);                               // < 2^53
    const FieldElement h = lazyAdd(b, a);                               // < 2^53
    const FieldElement dMinusC = lazySub(d, c), dPlusC = lazyAdd(d, c); // < 2^54
    return subtract ? Completed{e, dPlusC, dMinusC, h} : Completed{e, dMinusC, dPlusC, h};
}

// Signed digits of a 256-bit scalar, each zero or odd with |digit| < 2^(w-1), no two nonzero
// digits closer than w places apart: scalar = sum of digit[i] * 2^i.
using Naf = std::array<std::int8_t, 257>;

Naf nonAdjacentForm(const Bytes32& scalar, int w) {
    std::array<u64, 6> x{};
    for (int i = 0; i < 4; ++i) x[static_cast<std::size_t>(i)] = load64(scalar.data() + 8 * i);
    Naf naf{};
    const u64 width = u64(1) << w;
    const u64 windowMask = width - 1;
    u64 carry = 0;
    std::size_t pos = 0;
    while (pos < naf.size()) {
        const std::size_t idx = pos / 64, bit = pos % 64;
        const u64 bits = bit == 0 ? x[idx] : (x[idx] >> bit) | (x[idx + 1] << (64 - bit));
        const u64 window = carry + (bits & windowMask);
        if ((window & 1) == 0) {
            pos += 1;
            continue;
        }
        if (window < width / 2) {
            carry = 0;
            naf[pos] = static_cast<std::int8_t>(window);
        } else {
            carry = 1;
            naf[pos] = static_cast<std::int8_t>(static_cast<std::int64_t>(window) -
                                                static_cast<std::int64_t>(width));
        }
        pos += static_cast<std::size_t>(w);
    }
    return naf;
}

// P, 3P, 5P, ..., (2n - 1)P.
template <std::size_t N> std::array<Cached, N> oddMultiples(const Point& p) {
    std::array<Cached, N> table;
    table[0] = Cached::of(p);
    const Point twice = p.doubled();
    Point current = p;
    for (std::size_t i = 1; i < N; ++i) {
        current = current + twice;
        table[i] = Cached::of(current);
    }
    return table;
}

// The base point's odd multiples up to 127B, in affine form, made once.
constexpr int baseWindow = 8;
std::array<Cached, 64> affineOddMultiples(const Point& p) {
    std::array<Cached, 64> t = oddMultiples<64>(p);
    for (Cached& c : t) {
        // Y + X, Y - X and 2dT divided through by Z.
        const FieldElement zInv = c.z.inverted();
        c = {c.yPlusX * zInv, c.yMinusX * zInv, FieldElement::one(), c.t2d * zInv, true};
    }
    return t;
}

// The odd multiples up to 127 of B and of 2^128*B, in affine form, made once.
const std::array<Cached, 64>& baseTable() {
    static const std::array<Cached, 64> table = affineOddMultiples(Point::base());
    return table;
}

const std::array<Cached, 64>& highBaseTable() {
    static const std::array<Cached, 64> table = [] {
        Point p = Point::base();
        for (int i = 0; i < 128; ++i) p = p.doubled();
        return affineOddMultiples(p);
    }();
    return table;
}

Completed addDigit(const Completed& acc, std::int8_t digit, const Cached* table) {
    if (digit == 0) return acc;
    const Point p = acc.extended();
    return digit > 0 ? addition(p, table[digit / 2]) : addition(p, table[-digit / 2], true);
}

// The sum over the terms of digit * table entry, by one pass of doublings from the top.
template <std::size_t K>
Point multiScalar(const std::array<const Naf*, K>& nafs,
                  const std::array<const Cached*, K>& tables) {
    int top = 256;
    while (top >= 0 && std::all_of(nafs.begin(), nafs.end(), [&](const Naf* n) {
               return (*n)[static_cast<std::size_t>(top)] == 0;
           }))
        --top;
    Point r = Point::identity();
    for (int i = top; i >= 0; --i) {
        Completed t = doubling(r);
        for (std::size_t k = 0; k < K; ++k)
            t = addDigit(t, (*nafs[k])[static_cast<std::size_t>(i)], tables[k]);
        // Only the last step needs T; every other result is doubled next.
        r = i == 0 ? t.extended() : t.projective();
    }
    return r;
}

// Halving the verification's doublings.
//
// For any c1 that l does not divide and c0 = c1*k mod l, with A of order l,
//   c1*(S*B - k*A - R) = (c1*S mod l)*B - c0*A - c1*R,
// and 8 times the left side is the identity exactly when 8*(S*B - k*A - R) is: that point is
// in the subgroup of order l, where multiplying by c1 maps only the identity to the identity.
// With c0 and c1 both below 2^127 (a half-way extended Euclid on l and k finds them), and
// B's multiples kept for both 2^0 and 2^128, the right side needs 128 doublings instead of
// 253. The outcome is the same as the plain equation's for every input.

using Wide = std::array<u64, 4>; // little-endian words

int bitLength(const Wide& a) {
    for (int i = 3; i >= 0; --i)
        if (a[static_cast<std::size_t>(i)] != 0)
            return 64 * i + 64 - __builtin_clzll(a[static_cast<std::size_t>(i)]);
    return 0;
}

bool lessThan(const Wide& a, const Wide& b) {
    for (int i = 3; i >= 0; --i) {
        const std::size_t k = static_cast<std::size_t>(i);
        if (a[k] != b[k]) return a[k] < b[k];
    }
    return false;
}

Wide shifted(const Wide& a, int s) {
    Wide r{};
    const int words = s / 64, bits = s % 64;
    for (int i = 3; i >= words; --i) {
        const std::size_t from = static_cast<std::size_t>(i - words);
        u64 v = a[from] << bits;
        if (bits != 0 && from > 0) v |= a[from - 1] >> (64 - bits);
        r[static_cast<std::size_t>(i)] = v;
    }
    return r;
}

void subtract(Wide& a, const Wide& b) {
    u64 borrow = 0;
    for (std::size_t i = 0; i < 4; ++i) {
        const u128 d = static_cast<u128>(a[i]) - b[i] - borrow;
        a[i] = static_cast<u64>(d);
        borrow = static_cast<u64>(d >> 64) & 1;
    }
}

void add(Wide& a, const Wide& b) {
    u64 carry = 0;
    for (std::size_t i = 0; i < 4; ++i) {
        const u128 s = static_cast<u128>(a[i]) + b[i] + carry;
        a[i] = static_cast<u64>(s);
        carry = static_cast<u64>(s >> 64);
    }
}

Wide wideOf(const Bytes32& b) {
    Wide w;
    for (std::size_t i = 0; i < 4; ++i) w[i] = load64(b.data() + 8 * i);
    return w;
}

Bytes32 bytesOf(const Wide& w) {
    Bytes32 b;
    for (std::size_t i = 0; i < 4; ++i) store64(b.data() + 8 * i, w[i]);
    return b;
}

// x*y mod l for y below 2^128.
Bytes32 mulModOrder(const Wide& x, const Wide& y) {
    std::array<std::uint8_t, 64> product{};
    std::array<u64, 8> p{};
    for (std::size_t i = 0; i < 4; ++i) {
        u64 carry = 0;
        for (std::size_t j = 0; j < 2; ++j) {
            const u128 t = static_cast<u128>(x[i]) * y[j] + p[i + j] + carry;
            p[i + j] = static_cast<u64>(t);
            carry = static_cast<u64>(t >> 64);
        }
        p[i + 2] = carry;
    }
    for (std::size_t i = 0; i < 8; ++i) store64(product.data() + 8 * i, p[i]);
    return Scalar::reduce(product);
}

struct ShortMultiple {
    Wide c0; // |c0|
    bool c0Negative;
    Wide c1; // c1 > 0
};

// The extended Euclidean algorithm on l and k keeps r(i) = t(i)*k mod l with
// |t(i)| * r(i-1) <= l; stopped at the first remainder below 2^127, both r and t are below
// 2^127. The signs of t alternate, so only magnitudes are kept.
ShortMultiple shortMultiple(const Bytes32& k) {
    Wide r0 = wideOf(Scalar::order), r1 = wideOf(k), t0{}, t1{1, 0, 0, 0};
    bool t1Negative = false;
    while (bitLength(r1) > 127) {
        Wide r = r0, t = t0;
        for (int s = bitLength(r0) - bitLength(r1); s >= 0; --s) {
            const Wide step = shifted(r1, s);
            if (!lessThan(r, step)) {
                subtract(r, step);
                add(t, shifted(t1, s));
            }
        }
        r0 = r1, r1 = r, t0 = t1, t1 = t;
        t1Negative = !t1Negative;
    }
    return {r1, t1Negative, t1};
}

} // namespace

std::optional<Point> Point::decode(ByteView bytes) {
    if (bytes.size() != 32) return std::nullopt;
    const bool sign = (bytes[31] >> 7) != 0;
    Bytes32 copy;
    std::copy(bytes.begin(), bytes.end(), copy.begin());
    copy[31] &= 0x7f;
    const FieldElement y(copy);
    if (y.bytes() != copy) return std::nullopt; // y is p or more

    const FieldElement yy = y.squared();
    const FieldElement u = yy - FieldElement::one();
    const FieldElement v = FieldElement::d() * yy + FieldElement::one();
    const FieldElement v3 = v.squared() * v;
    const FieldElement v7 = v3.squared() * v;
    FieldElement x = u * v3 * (u * v7).powerP58();

    const Bytes32 vxx = (v * x.squared()).bytes();
    if (vxx == u.bytes()) {
        // x is a square root of u/v
    } else if (vxx == (-u).bytes()) {
        x = x * FieldElement::sqrtMinusOne();
    } else {
        return std::nullopt; // no x for this y
    }
    const Bytes32 xb = x.bytes();
    const bool xIsZero = std::all_of(xb.begin(), xb.end(), [](std::uint8_t b) { return b == 0; });
    if (xIsZero && sign) return std::nullopt;
    if (((xb[0] & 1) != 0) != sign) x = -x;
    return Point{x, y, FieldElement::one(), x * y};
}

const Point& Point::identity() {
    static const Point value{FieldElement(), FieldElement::one(), FieldElement::one(),
                             FieldElement()};
    return value;
}

const Point& Point::base() {
    static const Point value = [] {
        Bytes32 b;
        b.fill(0x66);
        b[0] = 0x58;
        const std::optional<Point> p = decode(b);
        VANTRELLE_CHECK(p.has_value());
        return *p;
    }();
    return value;
}

Point Point::doubled() const {
    return doubling(*this).extended();
}

Point Point::operator+(const Point& q) const {
    return addition(*this, Cached::of(q)).extended();
}

bool Point::isIdentity() const {
    return X.isZero() && Y.equals(Z);
}

Point Point::multiplied(const Bytes32& scalar) const {
    const Naf naf = nonAdjacentForm(scalar, 5);
    const std::array<Cached, 8> table = oddMultiples<8>(*this);
    return multiScalar<1>({&naf}, {table.data()});
}

Point Point::doubleScalarMultiply(const Bytes32& a, const Point& p, const Bytes32& b,
                                  const Point& q) {
    const Naf nafA = nonAdjacentForm(a, 5), nafB = nonAdjacentForm(b, 5);
    const std::array<Cached, 8> tableP = oddMultiples<8>(p), tableQ = oddMultiples<8>(q);
    return multiScalar<2>({&nafA, &nafB}, {tableP.data(), tableQ.data()});
}

// ---------------------------------------------------------------------------------------------
// Scalars

Bytes32 Scalar::reduce(ByteView bytes) {
    VANTRELLE_CHECK(bytes.size() <= 64);
    std::array<std::uint8_t, 64> padded{};
    std::copy(bytes.begin(), bytes.end(), padded.begin());
    std::array<u64, 8> h;
    for (std::size_t i = 0; i < 8; ++i) h[i] = load64(padded.data() + 8 * i);
    std::array<u64, 4> l;
    for (std::size_t i = 0; i < 4; ++i) l[i] = load64(order.data() + 8 * i);

    // Binary long division: 2^512 < l * 2^260, so subtracting l * 2^s wherever it fits, for
    // s from 259 down, leaves the remainder.
    // l * 2^s > h for every s at or above bitlength(h) - 252 (l > 2^252): start below that.
    int top = 0;
    for (int i = 7; i >= 0 && top == 0; --i)
        if (h[static_cast<std::size_t>(i)] != 0)
            top = 64 * i + 64 - __builtin_clzll(h[static_cast<std::size_t>(i)]);
    for (int s = std::min(259, top - 252); s >= 0; --s) {
        std::array<u64, 9> m{}; // l * 2^s; anything past 2^512 is zero since l * 2^259 < 2^512
        const int words = s / 64, shift = s % 64;
        for (int i = 0; i < 4; ++i) {
            const std::size_t at = static_cast<std::size_t>(i + words);
            m[at] |= l[static_cast<std::size_t>(i)] << shift;
            if (shift != 0) m[at + 1] |= l[static_cast<std::size_t>(i)] >> (64 - shift);
        }
        // h >= m ?
        bool fits = true;
        for (int i = 7; i >= 0; --i) {
            const std::size_t k = static_cast<std::size_t>(i);
            if (h[k] != m[k]) {
                fits = h[k] > m[k];
                break;
            }
        }
        if (!fits) continue;
        u64 borrow = 0;
        for (std::size_t i = 0; i < 8; ++i) {
            const u128 diff = static_cast<u128>(h[i]) - m[i] - borrow;
            h[i] = static_cast<u64>(diff);
            borrow = static_cast<u64>(diff >> 64) & 1;
        }
    }
    Bytes32 out;
    for (std::size_t i = 0; i < 4; ++i) store64(out.data() + 8 * i, h[i]);
    return out;
}

// ---------------------------------------------------------------------------------------------
// Public keys and verification

std::optional<Point> publicKeyPoint(ByteView publicKey) {
    std::optional<Point> a = Point::decode(publicKey);
    if (!a) return std::nullopt;
    if (a->doubled().doubled().doubled().isIdentity()) return std::nullopt;
    if (!a->multiplied(Scalar::order).isIdentity()) return std::nullopt;
    return a;
}

namespace {

// S (32 bytes) below l, compared from the most significant byte down.
bool isBelowOrder(ByteView s) {
    for (int i = 31; i >= 0; --i) {
        const std::size_t k = static_cast<std::size_t>(i);
        if (s[k] != Scalar::order[k]) return s[k] < Scalar::order[k];
    }
    return false; // equal to l
}

// Steps from R's decoding on, for a key point A of order l whose encoding is `publicKey`.
bool verifyEquation(const Point& a, ByteView publicKey, ByteView message, ByteView signature) {
    const ByteView r = signature.first(32);
    const std::optional<Point> rPoint = Point::decode(r);
    if (!rPoint) return false;

    const crypto::Digest64 digest = crypto::sha512({r, publicKey, message});
    const Bytes32 k = Scalar::reduce(digest);

    // 8*(S*B - k*A - R) = O, checked as 8*(c1*S*B - c0*A - c1*R) = O (see shortMultiple).
    const ShortMultiple m = shortMultiple(k);
    VANTRELLE_CHECK(bitLength(m.c0) <= 127 && bitLength(m.c1) <= 127 && bitLength(m.c1) > 0);
    Bytes32 c0ModL = bytesOf(m.c0);
    if (m.c0Negative && bitLength(m.c0) > 0) {
        Wide negated = wideOf(Scalar::order);
        subtract(negated, m.c0);
        c0ModL = bytesOf(negated);
    }
    VANTRELLE_CHECK(mulModOrder(wideOf(k), m.c1) == c0ModL);

    Bytes32 s;
    std::copy(signature.begin() + 32, signature.end(), s.begin());
    const Wide sc1 = wideOf(mulModOrder(wideOf(s), m.c1));
    const Bytes32 sLow = bytesOf({sc1[0], sc1[1], 0, 0}), sHigh = bytesOf({sc1[2], sc1[3], 0, 0});

    const Naf nafLow = nonAdjacentForm(sLow, baseWindow),
              nafHigh = nonAdjacentForm(sHigh, baseWindow),
              nafC0 = nonAdjacentForm(bytesOf(m.c0), 5), nafC1 = nonAdjacentForm(bytesOf(m.c1), 5);
    // -c0*A: |c0| times -A, or times A when c0 is negative.
    const std::array<Cached, 8> tableA = oddMultiples<8>(m.c0Negative ? a : -a);
    const std::array<Cached, 8> tableR = oddMultiples<8>(-*rPoint);
    const Point q =
        multiScalar<4>({&nafLow, &nafHigh, &nafC0, &nafC1},
                       {baseTable().data(), highBaseTable().data(), tableA.data(), tableR.data()});
    return q.doubled().doubled().doubled().isIdentity();
}

} // namespace

bool verify(ByteView publicKey, ByteView message, ByteView signature) {
    if (signature.size() != 64 || publicKey.size() != 32) return false;
    if (!isBelowOrder(signature.subspan(32))) return false;
    const std::optional<Point> a = publicKeyPoint(publicKey);
    if (!a) return false;
    return verifyEquation(*a, publicKey, message, signature);
}

bool verify(const PublicKey& publicKey, ByteView message, ByteView signature) {
    if (signature.size() != 64) return false;
    if (!isBelowOrder(signature.subspan(32))) return false;
    // The key passed the three checks when it was made (or was derived from a seed).
    const std::optional<Point> a = Point::decode(publicKey.bytes());
    VANTRELLE_CHECK(a.has_value());
    return verifyEquation(*a, publicKey.bytes(), message, signature);
}

Bytes32 montgomeryU(const Bytes32& publicKey) {
    Bytes32 copy = publicKey;
    copy[31] &= 0x7f;
    const FieldElement y(copy);
    const FieldElement one = FieldElement::one();
    return ((one + y) * (one - y).inverted()).bytes();
}

} // namespace vantrelle::Edwards25519

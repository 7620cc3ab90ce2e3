/*
 * Decodes, adds, doubles and multiplies curve points, and makes the tables that the
 * multiplications index. A doubling or addition stops at a Completed value, which is then finished
 * with or without T, depending on what the next step reads. A scalar becomes sparse signed digits,
 * each nonzero digit selects one entry of a table of odd multiples, and multiScalar() handles all
 * its scalars in one run of doublings. Digit width and table length must agree: width w needs
 * 2^(w-2) entries.
 */
#include "core/Edwards25519Point.h"

#include "core/Check.h"
#include "core/Edwards25519FieldKernel.h"
#include "core/Edwards25519Multiples.h"

#include <algorithm>

namespace vantrelle::Edwards25519 {

namespace {

using u64 = std::uint64_t;
constexpr auto mul = FieldKernel::mul;
constexpr auto sq = FieldKernel::square;
constexpr auto lazyAdd = FieldKernel::add;
constexpr auto lazySub = FieldKernel::sub;

// A point as the addition and doubling formulas of RFC 8032 leave it before their last four
// multiplications: X = E*F, Y = G*H, Z = F*G, T = E*H.
struct Completed {
    FieldElement E, F, G, H;

    Point extended() const { return {mul(E, F), mul(G, H), mul(F, G), mul(E, H)}; }
    // Without T, for a point that is only doubled next.
    Point projective() const { return {mul(E, F), mul(G, H), mul(F, G), {}}; }
};

// Point coordinates are always carried (below 2^52); so are squares and products. Bounds of
// the lazy results are in the comments.
Completed doubling(const Point& p) {
    const FieldElement a = sq(p.X);
    const FieldElement b = sq(p.Y);
    const FieldElement zz = sq(p.Z);
    const FieldElement c = lazyAdd(zz, zz);                   // < 2^53
    const FieldElement h = lazyAdd(a, b);                     // < 2^53
    // Equals -2XY, from X^2 + Y^2 - (X + Y)^2. The square comes out carried, as lazySub() requires
    // of its second operand; a larger limb there could take the unsigned difference below zero.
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
    // Negating q flips the sign of c, so d - c and d + c trade places as F and G.
    return subtract ? Completed{e, dPlusC, dMinusC, h} : Completed{e, dMinusC, dPlusC, h};
}

// Nonzero digits are odd, so halving with truncation gives the table index: 5 selects entry 2,
// which is 5P, and -7 subtracts entry 3, which is 7P. A zero digit returns before extended() and
// saves its four multiplications.
Completed addDigit(const Completed& acc, std::int8_t digit, const Cached* table) {
    if (digit == 0) return acc;
    const Point p = acc.extended();
    return digit > 0 ? addition(p, table[digit / 2]) : addition(p, table[-digit / 2], true);
}

} // namespace

Cached Cached::of(const Point& p) {
    return {p.Y + p.X, p.Y - p.X, p.Z, p.T * FieldElement::d2(), false};
}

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
        // Shifting a 64-bit word by 64 is undefined, so a window that starts on a word boundary is
        // read without the next word.
        const u64 bits = bit == 0 ? x[idx] : (x[idx] >> bit) | (x[idx + 1] << (64 - bit));
        const u64 window = carry + (bits & windowMask);
        // An even window leaves this digit zero and keeps the carry: a set bit plus a carry of 1
        // makes 2, which is still 1 at the next place.
        if ((window & 1) == 0) {
            pos += 1;
            continue;
        }
        if (window < width / 2) {
            carry = 0;
            naf[pos] = static_cast<std::int8_t>(window);
        } else {
            // The digit is window - 2^w, and the 2^w is repaid as a carry w places up. With w = 5,
            // scalar 23 gives 23 - 32 = -9 at place 0 and 1 at place 5: 32 - 9 = 23. A carry out
            // of the scalar's top bits lands at place 256 at the latest, hence the 257 digits.
            carry = 1;
            naf[pos] = static_cast<std::int8_t>(static_cast<std::int64_t>(window) -
                                                static_cast<std::int64_t>(width));
        }
        pos += static_cast<std::size_t>(w);
    }
    return naf;
}

template <std::size_t N> std::array<Cached, N> oddMultiples(const Point& p) {
    std::array<Cached, N> table;
    table[0] = Cached::of(p);
    const Point twice = p.doubled();
    Point current = p;
    for (std::size_t i = 1; i < N; ++i) {
        // Entry i holds (2i + 1)P, the layout addDigit() relies on.
        current = current + twice;
        table[i] = Cached::of(current);
    }
    return table;
}
template std::array<Cached, 8> oddMultiples<8>(const Point&);

namespace {

// A point's odd multiples up to 127 times, in affine form.
std::array<Cached, 64> affineOddMultiples(const Point& p) {
    std::array<Cached, 64> t = oddMultiples<64>(p);
    for (Cached& c : t) {
        // Y + X, Y - X and 2dT divided through by Z.
        const FieldElement zInv = c.z.inverted();
        c = {c.yPlusX * zInv, c.yMinusX * zInv, FieldElement::one(), c.t2d * zInv, true};
    }
    return t;
}

} // namespace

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

template <std::size_t K>
Point multiScalar(const std::array<const Naf*, K>& nafs,
                  const std::array<const Cached*, K>& tables) {
    // Places where every scalar has a zero digit are skipped from the top. If all digits are zero,
    // top ends at -1 and the identity is returned.
    int top = 256;
    while (top >= 0 && std::all_of(nafs.begin(), nafs.end(), [&](const Naf* n) {
               return (*n)[static_cast<std::size_t>(top)] == 0;
           }))
        --top;
    Point r = Point::identity();
    for (int i = top; i >= 0; --i) {
        // For 23P, with digit 1 at place 5 and -9 at place 0, P is doubled five times to 32P and
        // 9P is subtracted. doubling() does not read T, and addDigit() computes it again before
        // adding, so projective() is enough between places.
        Completed t = doubling(r);
        for (std::size_t k = 0; k < K; ++k)
            t = addDigit(t, (*nafs[k])[static_cast<std::size_t>(i)], tables[k]);
        // Only the last step needs T; every other result is doubled next.
        r = i == 0 ? t.extended() : t.projective();
    }
    return r;
}
template Point multiScalar<1>(const std::array<const Naf*, 1>&,
                              const std::array<const Cached*, 1>&);
template Point multiScalar<2>(const std::array<const Naf*, 2>&,
                              const std::array<const Cached*, 2>&);
template Point multiScalar<4>(const std::array<const Naf*, 4>&,
                              const std::array<const Cached*, 4>&);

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
    // The curve equation gives x^2 = u/v, and this power yields a candidate root without a
    // separate inversion. If a root exists, v*x^2 is either u, or -u when the candidate still
    // lacks a factor of the square root of -1.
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
    // p is odd, so x and p - x differ in parity and negation gives the root whose low bit matches
    // the sign.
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
    // Z need not be one, so y = 1 is tested as Y = Z, without an inversion. X = 0 alone would also
    // accept the point (0, -1).
    return X.isZero() && Y.equals(Z);
}

Point Point::multiplied(const Bytes32& scalar) const {
    // Width 5 gives digits of magnitude 15 at most, whose index 7 is the last of the eight
    // entries.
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

} // namespace vantrelle::Edwards25519

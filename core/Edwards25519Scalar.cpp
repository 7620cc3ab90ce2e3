#include "core/Edwards25519Scalar.h"

#include "core/Check.h"
#include "core/WideInteger.h"

#include <algorithm>

namespace vantrelle::Edwards25519::Scalar {

namespace {
using Wide = WideInteger<4>;
} // namespace

Bytes32 reduce(ByteView bytes) {
    VANTRELLE_CHECK(bytes.size() <= 64);
    const WideInteger<8> x = WideInteger<8>::fromBytes(bytes);

    // Barrett reduction with mu = floor(2^512 / l). For x < 2^512, x*mu / 2^512 lies in
    // (x/l - 1, x/l], so q = floor(x*mu / 2^512) is floor(x/l) or one less: x - q*l is below
    // 2l, and one subtraction of l at most finishes.
    static const WideInteger<5> mu{{0xed9ce5a30a2c131b, 0x2106215d086329a7, 0xffffffffffffffeb,
                                    0xffffffffffffffff, 0x000000000000000f}};
    const WideInteger<13> xMu = x.times(mu);
    WideInteger<5> q;
    std::copy(xMu.words.begin() + 8, xMu.words.end(), q.words.begin());
    const WideInteger<9> l = WideInteger<9>::fromBytes(order);
    WideInteger<9> r = x.resized<9>();
    r.subtract(q.times(WideInteger<4>::fromBytes(order)));
    if (!(r < l)) r.subtract(l);
    return r.bytes<4>();
}

Bytes32 multiply(const Bytes32& a, const Bytes32& b) {
    return reduce(Wide::fromBytes(a).times(Wide::fromBytes(b)).bytes());
}

bool isBelowOrder(ByteView s) {
    VANTRELLE_CHECK(s.size() == 32);
    // Compared from the most significant byte down.
    for (int i = 31; i >= 0; --i) {
        const std::size_t k = static_cast<std::size_t>(i);
        if (s[k] != order[k]) return s[k] < order[k];
    }
    return false; // equal to l
}

// The extended Euclidean algorithm on l and k keeps r(i) = t(i)*k mod l with
// |t(i)| * r(i-1) <= l; stopped at the first remainder below 2^127, both r and t are below
// 2^127. The signs of t alternate, so only magnitudes are kept.
ShortMultiple shortMultiple(const Bytes32& k) {
    Wide r0 = Wide::fromBytes(order), r1 = Wide::fromBytes(k), t0, t1{{1, 0, 0, 0}};
    bool t1Negative = false;
    while (r1.bitLength() > 127) {
        Wide r = r0, t = t0;
        for (int s = r0.bitLength() - r1.bitLength(); s >= 0; --s) {
            const Wide step = r1.shiftedLeft(s);
            if (!(r < step)) {
                r.subtract(step);
                t.add(t1.shiftedLeft(s));
            }
        }
        r0 = r1, r1 = r, t0 = t1, t1 = t;
        t1Negative = !t1Negative;
    }
    const ShortMultiple m{r1.bytes(), t1Negative, t1.bytes()};

    // The bounds, and c0 = c1 * k modulo l itself, checked on every use: the verification's
    // outcome rests on them.
    VANTRELLE_CHECK(r1.bitLength() <= 127 && t1.bitLength() <= 127 && t1.bitLength() > 0);
    Wide c0ModL = r1;
    if (m.c0Negative && !r1.isZero()) {
        c0ModL = Wide::fromBytes(order);
        c0ModL.subtract(r1);
    }
    VANTRELLE_CHECK(multiply(k, m.c1) == c0ModL.bytes());
    return m;
}

} // namespace vantrelle::Edwards25519::Scalar

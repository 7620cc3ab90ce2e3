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
    WideInteger<8> h = WideInteger<8>::fromBytes(bytes);

    // Binary long division: 2^512 < l * 2^260, so subtracting l * 2^s wherever it fits, for
    // s from 259 down, leaves the remainder. l * 2^s > h for every s at or above
    // bitlength(h) - 252 (l > 2^252): start below that. Since l * 2^259 < 2^512, no shift
    // loses a bit.
    const int top = std::min(259, h.bitLength() - 252);
    if (top < 0) return h.bytes<4>();
    WideInteger<8> m = WideInteger<8>::fromBytes(order).shiftedLeft(top);
    for (int s = top; s >= 0; --s, m = m.halved())
        if (!(h < m)) h.subtract(m);
    return h.bytes<4>();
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

#include "core/Edwards25519.h"

#include "core/Check.h"
#include "core/Edwards25519Multiples.h"
#include "core/PublicKey.h"
#include "platform/crypto/Crypto.h"

#include <algorithm>

namespace vantrelle::Edwards25519 {

std::optional<Point> publicKeyPoint(ByteView publicKey) {
    std::optional<Point> a = Point::decode(publicKey);
    if (!a) return std::nullopt;
    if (a->doubled().doubled().doubled().isIdentity()) return std::nullopt;
    if (!a->multiplied(Scalar::order).isIdentity()) return std::nullopt;
    return a;
}

namespace {

// Steps from R's decoding on, for a key point A of order l whose encoding is `publicKey`.
//
// The equation is checked with half its doublings. For any c1 that l does not divide and
// c0 = c1*k mod l, with A of order l,
//   c1*(S*B - k*A - R) = (c1*S mod l)*B - c0*A - c1*R,
// and 8 times the left side is the identity exactly when 8*(S*B - k*A - R) is: that point is
// in the subgroup of order l, where multiplying by c1 maps only the identity to the identity.
// With c0 and c1 both below 2^127 (Scalar::shortMultiple), and B's multiples kept for both
// 2^0 and 2^128, the right side needs 128 doublings instead of 253. The outcome is the same
// as the plain equation's for every input.
bool verifyEquation(const Point& a, ByteView publicKey, ByteView message, ByteView signature) {
    const ByteView r = signature.first(32);
    const std::optional<Point> rPoint = Point::decode(r);
    if (!rPoint) return false;

    const crypto::Digest64 digest = crypto::sha512({r, publicKey, message});
    const Bytes32 k = Scalar::reduce(digest);
    const Scalar::ShortMultiple m = Scalar::shortMultiple(k);

    Bytes32 s;
    std::copy(signature.begin() + 32, signature.end(), s.begin());
    // c1*S mod l as its low and high 128 bits, for B and for 2^128*B.
    const Bytes32 sc1 = Scalar::multiply(s, m.c1);
    Bytes32 sLow{}, sHigh{};
    std::copy(sc1.begin(), sc1.begin() + 16, sLow.begin());
    std::copy(sc1.begin() + 16, sc1.end(), sHigh.begin());

    const Naf nafLow = nonAdjacentForm(sLow, baseWindow),
              nafHigh = nonAdjacentForm(sHigh, baseWindow), nafC0 = nonAdjacentForm(m.c0, 5),
              nafC1 = nonAdjacentForm(m.c1, 5);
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
    if (!Scalar::isBelowOrder(signature.subspan(32))) return false;
    const std::optional<Point> a = publicKeyPoint(publicKey);
    if (!a) return false;
    return verifyEquation(*a, publicKey, message, signature);
}

bool verify(const PublicKey& publicKey, ByteView message, ByteView signature) {
    if (signature.size() != 64) return false;
    if (!Scalar::isBelowOrder(signature.subspan(32))) return false;
    // The key passed the three checks when it was made (or was derived from a seed), and
    // keeps the point they found.
    return verifyEquation(publicKey.point(), publicKey.bytes(), message, signature);
}

Bytes32 montgomeryU(const Bytes32& publicKey) {
    Bytes32 copy = publicKey;
    copy[31] &= 0x7f;
    const FieldElement y(copy);
    const FieldElement one = FieldElement::one();
    return ((one + y) * (one - y).inverted()).bytes();
}

} // namespace vantrelle::Edwards25519

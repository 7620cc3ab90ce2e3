/*
 * Checks point decoding, addition and scalar multiplication on the edwards25519 curve. Points
 * start from 32-byte encodings, go through the group operations and are compared by encoding them
 * again, which gives one byte string per point whatever its internal coordinates. libsodium serves
 * as the second implementation for products with random scalars.
 */
#include "core/Edwards25519.h"
#include "platform/crypto/Crypto.h"
#include "support/Edwards25519Points.h"

#include <gtest/gtest.h>
#include <sodium.h>

namespace vantrelle::Edwards25519 {
namespace {

using test::b32;
using test::decodeOrDie;
using test::encode;
using test::fromHex;
using test::smallOrder;

TEST(Edwards25519Point, BasePointHasOrderL) {
    Bytes32 encoded;
    // The usual encoding of the base point, y = 4/5 with the sign bit of x clear: 58 followed by
    // 31 bytes of 66.
    encoded.fill(0x66);
    encoded[0] = 0x58;
    const Point b = decodeOrDie(encoded);
    EXPECT_EQ(encode(b), encode(Point::base()));
    EXPECT_TRUE(b.multiplied(Scalar::order).isIdentity());
    // l is prime, so l * B = identity leaves B with order 1 or l. That 8 * B is not the identity
    // rules out order 1.
    EXPECT_FALSE(b.doubled().doubled().doubled().isIdentity());
    EXPECT_TRUE(Point::identity().isIdentity());
    EXPECT_TRUE((b + -b).isIdentity());
}

TEST(Edwards25519Point, DecodingRefusesNonCanonicalAndOffCurveEncodings) {
    struct Case {
        const char* name;
        // The y values from p upward would reduce to 0, 1 or 18, so they must be refused before
        // reduction hides the excess. With x = 0 a set sign bit would be a second encoding of the
        // same point.
        const char* bytes;
    } refused[] = {
        {"y = p", "edffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f"},
        {"y = p + 1 (1 is a point)",
         "eeffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f"},
        {"y = p + 1, sign set", "eeffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff"},
        {"y = 2^255 - 1", "ffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f"},
        {"y = 1, x = 0 with the sign bit",
         "0100000000000000000000000000000000000000000000000000000000000080"},
        {"y = p - 1, x = 0 with the sign bit",
         "ecffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff"},
        {"y = 2 has no x", "0200000000000000000000000000000000000000000000000000000000000000"},
    };
    for (const Case& c : refused) EXPECT_FALSE(Point::decode(fromHex(c.bytes))) << c.name;
    // 32 zero bytes are a valid point (y = 0), so here the length alone is the reason to refuse.
    EXPECT_FALSE(Point::decode(Bytes(31, 0)));
    EXPECT_FALSE(Point::decode(Bytes(33, 0)));
    // Every small-order point decodes (they are canonical) and re-encodes to itself.
    for (const char* s : smallOrder) EXPECT_EQ(hex(encode(decodeOrDie(b32(s)))), s);
}

TEST(Edwards25519Point, MultiplicationMatchesLibsodium) {
    ASSERT_GE(sodium_init(), 0);
    for (int i = 0; i < 8; ++i) {
        Bytes32 k, n;
        crypto::randomBytes(k);
        crypto::randomBytes(n);
        k[31] &= 0x7f; // libsodium multiplies by the low 255 bits only
        crypto_core_ed25519_scalar_reduce(n.data(), crypto::randomArray<64>().data());
        Bytes32 p, expected;
        ASSERT_EQ(crypto_scalarmult_ed25519_base_noclamp(p.data(), n.data()), 0);
        ASSERT_EQ(crypto_scalarmult_ed25519_noclamp(expected.data(), k.data(), p.data()), 0);
        const Point point = decodeOrDie(p);
        EXPECT_EQ(encode(point.multiplied(k)), expected);
        EXPECT_EQ(encode(Point::base().multiplied(n)), p);
        // a*P + b*Q equals the two products added.
        EXPECT_EQ(encode(Point::doubleScalarMultiply(k, point, n, Point::base())),
                  encode(point.multiplied(k) + Point::base().multiplied(n)));
    }
    // The top scalar bits count: (2^256 - 1) * B = ((2^256 - 1) mod l) * B.
    Bytes32 allOnes;
    // Bit 255 was cleared in the loop for libsodium's sake, so it is exercised here against our
    // own reduced scalar.
    allOnes.fill(0xff);
    EXPECT_EQ(encode(Point::base().multiplied(allOnes)),
              encode(Point::base().multiplied(Scalar::reduce(allOnes))));
}

} // namespace
} // namespace vantrelle::Edwards25519

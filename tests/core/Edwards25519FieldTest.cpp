/*
 * Checks arithmetic modulo p = 2^255 - 19 through FieldElement. Values come in as 32 little-endian
 * bytes, pass through the operators and leave through bytes(), whose fully reduced form is
 * compared as hex. The first test feeds values at and above p, where a missing final reduction
 * would show. The second compares results with precomputed integers, and the third pins the curve
 * constants.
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

TEST(Edwards25519Field, EdgeValuesReduceToCanonicalBytes) {
    struct Case {
        const char* name;
        // Little-endian hex, least significant byte first: p starts with ed and ends with 7f.
        // Inputs may be p or larger.
        const char* input;
        // The representative below p. For example 2^255 - 1 = p + 18, so its bytes start with 12,
        // hex for 18.
        const char* canonical;
    } cases[] = {
        {"zero", "0000000000000000000000000000000000000000000000000000000000000000",
         "0000000000000000000000000000000000000000000000000000000000000000"},
        {"p - 1", "ecffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f",
         "ecffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f"},
        {"p", "edffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f",
         "0000000000000000000000000000000000000000000000000000000000000000"},
        {"p + 1", "eeffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f",
         "0100000000000000000000000000000000000000000000000000000000000000"},
        {"2^255 - 1 (all limbs full)",
         "ffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f",
         "1200000000000000000000000000000000000000000000000000000000000000"},
        {"bit 255 is ignored", "0100000000000000000000000000000000000000000000000000000000000080",
         "0100000000000000000000000000000000000000000000000000000000000000"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(hex(FieldElement(fromHex(c.input)).bytes()), c.canonical) << c.name;

    // Arithmetic on unreduced inputs: (2^255 - 1)^2 = 18^2, (p - 1)^2 = 1, 0 - 1 = p - 1.
    const FieldElement top(
        fromHex("ffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f"));
    const FieldElement pMinus1(
        fromHex("ecffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f"));
    EXPECT_EQ(hex((top * top).bytes()),
              "4401000000000000000000000000000000000000000000000000000000000000");
    // Squaring is a separate method, so it has to agree with the general product on unreduced
    // input too.
    EXPECT_EQ(hex(top.squared().bytes()), hex((top * top).bytes()));
    EXPECT_TRUE((pMinus1 * pMinus1).equals(FieldElement::one()));
    EXPECT_TRUE((FieldElement() - FieldElement::one()).equals(pMinus1));
    // The sums are chained with no conversion to bytes between them, so carries from four full
    // values pile up before the subtraction. Modulo p, top is 18, giving 4 * 18 - 18 = 54 = 3 *
    // 18.
    EXPECT_TRUE((top + top + top + top - top).equals(top + top + top));
    // Zero has no inverse; inverting it yields 0 rather than an error, and the montgomeryU test
    // counts on that for y = 1.
    EXPECT_TRUE(FieldElement().inverted().isZero());
}

TEST(Edwards25519Field, ArithmeticMatchesBigIntegers) {
    // a, b, a*b, a+b, a-b, 1/a mod p, from python's integers.
    struct Case {
        // Little-endian hex, reduced modulo p. The first row's sum wraps: low bytes 38 + 2b give
        // 63, and taking p away adds 19 (hex 13), hence 76. The second row's difference goes below
        // zero, so p is added: d8 - 26 - 13 = 9f.
        const char *a, *b, *product, *sum, *difference, *inverse;
    } cases[] = {
        {"38b4e652e44da7f2370d9e260e27136550a4a3a6d07f5c0c332f8b1212841f69",
         "2b902f8911e81818f8c99d5d5d9831957504d90e945de2e8f54ee781e63a7b1b",
         "1dd55beefc5da817fc4ba68639834f2f3e133c3058b7aaa8988665d89aebe60f",
         "764416dcf535c00a30d73b846bbf44fac5a87cb564dd3ef5287e7294f8be9a04",
         "0d24b7c9d2658eda3f4300c9b08ee1cfda9fca973c227a233de0a3902b49a44d",
         "80b59f83ce3d2630be7bcd6a8e60032a7fcfd54e42ee64fb45885a7295ba5b23"},
        {"d85099095aa300165a67036f9b540d6b8f0be21124179c3dd9f7381767b78846",
         "264aad6cb6dd210faf94acd3cf92c190237cb11f5d108cf2593026399c59b850",
         "99d8eee4ca6c1795a4537b9b9d45feeed00d5a33e66778aeab9b4bffabfc5b71",
         "119b46761081222509fcaf426be7cefbb28793318127283033285f5003114117",
         "9f06ec9ca3c5de06abd2569bcbc14bda6b8f30f2c606104b7fc712deca5dd075",
         "e1be68650ba79e6d4de2c3f88bb5775400b16ceeff1ed166b57f7b0f57096f17"},
        {"b5769fa0f1483f95a90d9df2f130d60fcf04bd93f50ae69514da8c654ef15806",
         "ccdaebf990d19838b0d7ec0b3e97818ecb96c4dbadbe172296d5234a2159a635",
         "2f962d01578ec38da346911d3ab38233accc035303ba3f3dda27f1f59560d91d",
         "81518b9a821ad8cd59e589fe2fc8579e9a9b816fa3c9fdb7aaafb0af6f4aff3b",
         "d69bb3a66077a65cf935b0e6b3995481036ef8b7474cce737e04691b2d98b250",
         "656377a70f9e16eac82ffa671d44a5580603584bea188bfa825ff6696a7f1f7a"},
    };
    // By Fermat's little theorem a^(p - 2) is 1/a for nonzero a.
    const Bytes32 pMinus2 = b32("ebffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f");
    for (const Case& c : cases) {
        const FieldElement a(fromHex(c.a)), b(fromHex(c.b));
        EXPECT_EQ(hex((a * b).bytes()), c.product);
        EXPECT_EQ(hex(a.squared().bytes()), hex((a * a).bytes()));
        EXPECT_EQ(hex((a + b).bytes()), c.sum);
        EXPECT_EQ(hex((a - b).bytes()), c.difference);
        EXPECT_EQ(hex(a.inverted().bytes()), c.inverse);
        // The fixed addition chain gives what plain square-and-multiply gives.
        EXPECT_EQ(hex(a.power(pMinus2).bytes()), c.inverse);
        // The exponent is (p - 5) / 8 = 2^252 - 3, useful for square roots modulo p; the byte
        // string spells it out for the general power.
        EXPECT_EQ(a.powerP58().bytes(),
                  a.power(b32("fdffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff0f"))
                      .bytes());
    }
}

TEST(Edwards25519Field, Constants) {
    EXPECT_EQ(hex(FieldElement::d().bytes()),
              "a3785913ca4deb75abd841414d0a700098e879777940c78c73fe6f2bee6c0352");
    EXPECT_TRUE(FieldElement::d2().equals(FieldElement::d() + FieldElement::d()));
    // Both roots of -1 square to -1, so the bytes are needed to fix which one is meant.
    EXPECT_EQ(hex(FieldElement::sqrtMinusOne().bytes()),
              "b0a00e4a271beec478e42fad0618432fa7d7fb3d99004d2b0bdfc14f8024832b");
    EXPECT_TRUE(FieldElement::sqrtMinusOne().squared().equals(-FieldElement::one()));
}

} // namespace
} // namespace vantrelle::Edwards25519

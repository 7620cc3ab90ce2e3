/*
 * Checks arithmetic modulo l, the prime order of the base point, on little-endian scalars. Inputs
 * of up to 64 bytes go through Scalar::reduce, and the results feed the product and short-multiple
 * checks. libsodium supplies the expected values for random input, while fixed cases cover the
 * edges around 0 and l.
 */
#include "core/Edwards25519.h"
#include "core/WideInteger.h"
#include "platform/crypto/Crypto.h"
#include "support/Edwards25519Points.h"

#include <gtest/gtest.h>
#include <sodium.h>

#include <algorithm>
#include <vector>

namespace vantrelle::Edwards25519 {
namespace {

using test::b32;
using test::decodeOrDie;
using test::encode;
using test::fromHex;
using test::smallOrder;

TEST(Edwards25519Scalar, ReduceModuloL) {
    Bytes l64(64, 0), lMinus1(64, 0);
    std::copy(Scalar::order.begin(), Scalar::order.end(), l64.begin());
    std::copy(Scalar::order.begin(), Scalar::order.end(), lMinus1.begin());
    // The lowest byte of l is ed, so this gives ec without a borrow.
    lMinus1[0] -= 1;
    struct Case {
        const char* name;
        Bytes input;
        const char* expected;
    } cases[] = {
        {"zero", Bytes(64, 0), "0000000000000000000000000000000000000000000000000000000000000000"},
        {"l", l64, "0000000000000000000000000000000000000000000000000000000000000000"},
        {"l - 1", lMinus1, "ecd3f55c1a631258d69cf7a2def9de1400000000000000000000000000000010"},
        {"2^512 - 1", Bytes(64, 0xff),
         "000f9c44e31106a447938568a71b0ed065bef517d273ecce3d9a307c1b419903"},
        {"short input", Bytes{5},
         "0500000000000000000000000000000000000000000000000000000000000000"},
    };
    for (const Case& c : cases) EXPECT_EQ(hex(Scalar::reduce(c.input)), c.expected) << c.name;

    ASSERT_GE(sodium_init(), 0);
    for (int i = 0; i < 16; ++i) {
        auto wide = crypto::randomArray<64>();
        Bytes32 expected;
        crypto_core_ed25519_scalar_reduce(expected.data(), wide.data());
        EXPECT_EQ(Scalar::reduce(wide), expected);
    }
    // Just below, at and just above large multiples of l, where a quotient estimate is most
    // likely to be off by one.
    const WideInteger<8> one{{1}};
    for (int i = 0; i < 16; ++i) {
        // l * m is below 2^253 * 2^256 = 2^509, so adding one cannot overflow 512 bits. For
        // nonzero m the three remainders are l - 1, 0 and 1.
        const auto m = crypto::randomArray<32>();
        const WideInteger<8> multiple =
            WideInteger<4>::fromBytes(Scalar::order).times(WideInteger<4>::fromBytes(m));
        for (int delta : {-1, 0, 1}) {
            // A fresh copy each time, since add and subtract change their object in place.
            WideInteger<8> x = multiple;
            if (delta < 0) x.subtract(one);
            if (delta > 0) x.add(one);
            const auto wide = x.bytes();
            Bytes32 expected;
            crypto_core_ed25519_scalar_reduce(expected.data(), wide.data());
            EXPECT_EQ(Scalar::reduce(wide), expected) << delta;
        }
    }
}

// Products against libsodium's; the short multiples are checked for their bounds here and for
// c0 = c1 * k mod l by shortMultiple itself, which stops the program otherwise.
TEST(Edwards25519Scalar, ProductsAndShortMultiples) {
    ASSERT_GE(sodium_init(), 0);
    Bytes32 lMinus1 = Scalar::order;
    lMinus1[0] -= 1;
    Bytes32 one{};
    one[0] = 1;
    std::vector<Bytes32> scalars{Bytes32{}, one, lMinus1};
    for (int i = 0; i < 16; ++i) scalars.push_back(Scalar::reduce(crypto::randomArray<64>()));
    // Bit 127 is the top bit of byte 15 in little-endian order, so a value below 2^127 has that
    // bit clear and bytes 16 to 31 zero.
    const auto below2to127 = [](const Bytes32& x) {
        return (x[15] & 0x80) == 0 &&
               std::all_of(x.begin() + 16, x.end(), [](auto b) { return b == 0; });
    };
    for (const Bytes32& k : scalars) {
        SCOPED_TRACE(hex(k));
        Bytes32 expected;
        // l - 1 is -1 modulo l, so the expected product is -k, or 0 for k = 0.
        crypto_core_ed25519_scalar_mul(expected.data(), k.data(), lMinus1.data());
        EXPECT_EQ(Scalar::multiply(k, lMinus1), expected);
        crypto_core_ed25519_scalar_mul(expected.data(), k.data(), scalars.back().data());
        EXPECT_EQ(Scalar::multiply(k, scalars.back()), expected);

        const Scalar::ShortMultiple m = Scalar::shortMultiple(k);
        EXPECT_TRUE(below2to127(m.c0) && below2to127(m.c1));
        // c1 = 0 with c0 = 0 would satisfy the relation for any k and say nothing about it.
        EXPECT_NE(m.c1, Bytes32{});
    }

    Bytes32 lPlus1 = Scalar::order;
    lPlus1[0] += 1;
    // The comparison is strict: l - 1 is the largest scalar accepted. Adding 1 to l turns ed into
    // ee with no carry.
    EXPECT_TRUE(Scalar::isBelowOrder(lMinus1));
    EXPECT_FALSE(Scalar::isBelowOrder(Scalar::order));
    EXPECT_FALSE(Scalar::isBelowOrder(lPlus1));
}

} // namespace
} // namespace vantrelle::Edwards25519

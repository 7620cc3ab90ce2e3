#include "core/Edwards25519.h"
#include "core/PublicKey.h"
#include "platform/crypto/Crypto.h"
#include "support/Hex.h"
#include "support/Rfc8032.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sodium.h>

#include <fstream>
#include <map>
#include <set>

namespace vantrelle::Edwards25519 {
namespace {

using test::arrayFromHex;
using test::fromHex;

Bytes32 b32(std::string_view hex) {
    return arrayFromHex<32>(hex);
}

// Small-order points, from an independent big-integer computation: k * T for a point T of
// order 8, k = 0..7 (orders 1, 8, 4, 8, 2, 8, 4, 8).
const char* const smallOrder[] = {
    "0100000000000000000000000000000000000000000000000000000000000000",
    "26e8958fc2b227b045c3f489f2ef98f0d5dfac05d3c63339b13802886d53fc05",
    "0000000000000000000000000000000000000000000000000000000000000000",
    "c7176a703d4dd84fba3c0b760d10670f2a2053fa2c39ccc64ec7fd7792ac037a",
    "ecffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f",
    "c7176a703d4dd84fba3c0b760d10670f2a2053fa2c39ccc64ec7fd7792ac03fa",
    "0000000000000000000000000000000000000000000000000000000000000080",
    "26e8958fc2b227b045c3f489f2ef98f0d5dfac05d3c63339b13802886d53fc85",
};

Bytes32 encode(const Point& p) {
    const FieldElement zInv = p.Z.inverted();
    Bytes32 out = (p.Y * zInv).bytes();
    out[31] |= static_cast<std::uint8_t>(((p.X * zInv).bytes()[0] & 1) << 7);
    return out;
}

Point decodeOrDie(const Bytes32& b) {
    std::optional<Point> p = Point::decode(b);
    EXPECT_TRUE(p.has_value()) << hex(b);
    return p.value_or(Point::identity());
}

// ---------------------------------------------------------------------------------------------
// Field

TEST(Edwards25519Field, EdgeValuesReduceToCanonicalBytes) {
    struct Case {
        const char* name;
        const char* input;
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
    EXPECT_EQ(hex(top.squared().bytes()), hex((top * top).bytes()));
    EXPECT_TRUE((pMinus1 * pMinus1).equals(FieldElement::one()));
    EXPECT_TRUE((FieldElement() - FieldElement::one()).equals(pMinus1));
    EXPECT_TRUE((top + top + top + top - top).equals(top + top + top));
    EXPECT_TRUE(FieldElement().inverted().isZero());
}

TEST(Edwards25519Field, ArithmeticMatchesBigIntegers) {
    // a, b, a*b, a+b, a-b, 1/a mod p, from python's integers.
    struct Case {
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
        EXPECT_EQ(a.powerP58().bytes(),
                  a.power(b32("fdffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff0f"))
                      .bytes());
    }
}

TEST(Edwards25519Field, Constants) {
    EXPECT_EQ(hex(FieldElement::d().bytes()),
              "a3785913ca4deb75abd841414d0a700098e879777940c78c73fe6f2bee6c0352");
    EXPECT_TRUE(FieldElement::d2().equals(FieldElement::d() + FieldElement::d()));
    EXPECT_EQ(hex(FieldElement::sqrtMinusOne().bytes()),
              "b0a00e4a271beec478e42fad0618432fa7d7fb3d99004d2b0bdfc14f8024832b");
    EXPECT_TRUE(FieldElement::sqrtMinusOne().squared().equals(-FieldElement::one()));
}

// ---------------------------------------------------------------------------------------------
// Points

TEST(Edwards25519Point, BasePointHasOrderL) {
    Bytes32 encoded;
    encoded.fill(0x66);
    encoded[0] = 0x58;
    const Point b = decodeOrDie(encoded);
    EXPECT_EQ(encode(b), encode(Point::base()));
    EXPECT_TRUE(b.multiplied(Scalar::order).isIdentity());
    EXPECT_FALSE(b.doubled().doubled().doubled().isIdentity());
    EXPECT_TRUE(Point::identity().isIdentity());
    EXPECT_TRUE((b + -b).isIdentity());
}

TEST(Edwards25519Point, DecodingRefusesNonCanonicalAndOffCurveEncodings) {
    struct Case {
        const char* name;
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
    allOnes.fill(0xff);
    EXPECT_EQ(encode(Point::base().multiplied(allOnes)),
              encode(Point::base().multiplied(Scalar::reduce(allOnes))));
}

// ---------------------------------------------------------------------------------------------
// Scalars

TEST(Edwards25519Scalar, ReduceModuloL) {
    Bytes l64(64, 0), lMinus1(64, 0);
    std::copy(Scalar::order.begin(), Scalar::order.end(), l64.begin());
    std::copy(Scalar::order.begin(), Scalar::order.end(), lMinus1.begin());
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
    const auto below2to127 = [](const Bytes32& x) {
        return (x[15] & 0x80) == 0 &&
               std::all_of(x.begin() + 16, x.end(), [](auto b) { return b == 0; });
    };
    for (const Bytes32& k : scalars) {
        SCOPED_TRACE(hex(k));
        Bytes32 expected;
        crypto_core_ed25519_scalar_mul(expected.data(), k.data(), lMinus1.data());
        EXPECT_EQ(Scalar::multiply(k, lMinus1), expected);
        crypto_core_ed25519_scalar_mul(expected.data(), k.data(), scalars.back().data());
        EXPECT_EQ(Scalar::multiply(k, scalars.back()), expected);

        const Scalar::ShortMultiple m = Scalar::shortMultiple(k);
        EXPECT_TRUE(below2to127(m.c0) && below2to127(m.c1));
        EXPECT_NE(m.c1, Bytes32{});
    }

    Bytes32 lPlus1 = Scalar::order;
    lPlus1[0] += 1;
    EXPECT_TRUE(Scalar::isBelowOrder(lMinus1));
    EXPECT_FALSE(Scalar::isBelowOrder(Scalar::order));
    EXPECT_FALSE(Scalar::isBelowOrder(lPlus1));
}

// ---------------------------------------------------------------------------------------------
// Public keys

TEST(Edwards25519PublicKey, OnlyPointsOfPrimeOrderPass) {
    const Bytes32 good = b32("d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a");
    ASSERT_TRUE(publicKeyPoint(good));
    const Point a = decodeOrDie(good);
    for (const char* s : smallOrder) {
        EXPECT_FALSE(publicKeyPoint(b32(s))) << "small order " << s;
        const Point t = decodeOrDie(b32(s));
        if (t.isIdentity()) continue;
        EXPECT_FALSE(publicKeyPoint(encode(a + t))) << "key plus a point of small order " << s;
    }
    EXPECT_FALSE(publicKeyPoint(Bytes(31, 1)));
    EXPECT_FALSE(publicKeyPoint(Bytes(33, 1)));
}

TEST(Edwards25519PublicKey, MontgomeryFormMatchesLibsodium) {
    ASSERT_GE(sodium_init(), 0);
    for (int i = 0; i < 16; ++i) {
        const Bytes32 pk = crypto::Ed25519::publicKey(crypto::randomArray<32>());
        Bytes32 expected;
        ASSERT_EQ(crypto_sign_ed25519_pk_to_curve25519(expected.data(), pk.data()), 0);
        EXPECT_EQ(montgomeryU(pk), expected);
    }
    // y = 1 (the identity): 1 - y has no inverse, and the inverse of zero is zero.
    EXPECT_EQ(hex(montgomeryU(b32(smallOrder[0]))),
              "0000000000000000000000000000000000000000000000000000000000000000");
}

// ---------------------------------------------------------------------------------------------
// Verification

TEST(Edwards25519Verify, Rfc8032VectorsVerifyAndEveryBitMatters) {
    for (const test::Ed25519Vector& v : test::rfc8032) {
        const Bytes pk = fromHex(v.publicKey), msg = fromHex(v.message), sig = fromHex(v.signature);
        EXPECT_TRUE(verify(pk, msg, sig)) << v.publicKey;
        Bytes m = msg;
        m.push_back(0);
        EXPECT_FALSE(verify(pk, m, sig));
        for (std::size_t bit : {0u, 200u, 255u, 256u, 300u, 511u}) {
            Bytes s = sig;
            s[bit / 8] ^= static_cast<std::uint8_t>(1u << (bit % 8));
            EXPECT_FALSE(verify(pk, msg, s)) << "signature bit " << bit;
        }
        for (std::size_t bit : {0u, 100u, 255u}) {
            Bytes k = pk;
            k[bit / 8] ^= static_cast<std::uint8_t>(1u << (bit % 8));
            EXPECT_FALSE(verify(k, msg, sig)) << "key bit " << bit;
        }
    }
    const Bytes pk = fromHex(test::rfc8032[0].publicKey), sig = fromHex(test::rfc8032[0].signature);
    Bytes longSig = sig, shortKey = pk, longKey = pk;
    longSig.push_back(0);
    shortKey.pop_back();
    longKey.push_back(0);
    EXPECT_FALSE(verify(pk, {}, ByteView(sig).first(63)));
    EXPECT_FALSE(verify(pk, {}, longSig));
    EXPECT_FALSE(verify(shortKey, {}, sig));
    EXPECT_FALSE(verify(longKey, {}, sig));
}

// Signatures built by hand with libsodium's group and scalar operations, to reach what an
// honest signer never produces.
struct Signer {
    Bytes32 a{}; // secret scalar
    Bytes32 A{}; // a*B
    Signer() {
        crypto_core_ed25519_scalar_random(a.data());
        EXPECT_EQ(crypto_scalarmult_ed25519_base_noclamp(A.data(), a.data()), 0);
    }
    static Bytes32 challenge(const Bytes32& r, const Bytes32& key, ByteView message) {
        const crypto::Digest64 h = crypto::sha512({r, key, message});
        Bytes32 k;
        crypto_core_ed25519_scalar_reduce(k.data(), h.data());
        return k;
    }
    // R = r*B + extra, S = r + k*a over the given key bytes.
    Bytes sign(ByteView message, const Bytes32& key, const Bytes32* extra = nullptr,
               bool noNonce = false) const {
        Bytes32 r{}, R{};
        if (noNonce) {
            R = *extra;
        } else {
            crypto_core_ed25519_scalar_random(r.data());
            EXPECT_EQ(crypto_scalarmult_ed25519_base_noclamp(R.data(), r.data()), 0);
            if (extra) {
                EXPECT_EQ(crypto_core_ed25519_add(R.data(), R.data(), extra->data()), 0);
            }
        }
        const Bytes32 k = challenge(R, key, message);
        Bytes32 ka, s;
        crypto_core_ed25519_scalar_mul(ka.data(), k.data(), a.data());
        crypto_core_ed25519_scalar_add(s.data(), r.data(), ka.data());
        Bytes sig(64);
        std::copy(R.begin(), R.end(), sig.begin());
        std::copy(s.begin(), s.end(), sig.begin() + 32);
        return sig;
    }
};

bool sodiumVerifies(ByteView pk, ByteView message, ByteView sig) {
    return sig.size() == 64 && pk.size() == 32 &&
           crypto_sign_verify_detached(sig.data(), message.data(), message.size(), pk.data()) == 0;
}

TEST(Edwards25519Verify, AgreesWithLibsodiumOnRandomAndAlteredSignatures) {
    ASSERT_GE(sodium_init(), 0);
    for (int i = 0; i < 48; ++i) {
        const auto seed = crypto::randomArray<32>();
        const Bytes32 pk = crypto::Ed25519::publicKey(seed);
        Bytes msg(static_cast<std::size_t>(i * 7 % 90));
        crypto::randomBytes(msg);
        const crypto::Signature sig = crypto::Ed25519::sign(seed, msg);
        ASSERT_TRUE(verify(pk, msg, sig));
        ASSERT_TRUE(sodiumVerifies(pk, msg, sig));
        const PublicKey key(pk);

        // One random bit of key, signature or message flipped: both refuse alike.
        Bytes k(pk.begin(), pk.end()), s(sig.begin(), sig.end()), m = msg;
        const std::uint32_t pick = randombytes_uniform(3), bit = randombytes_uniform(256);
        Bytes& target = pick == 0 ? k : pick == 1 ? s : m;
        if (target.empty()) continue;
        target[bit / 8 % target.size()] ^= static_cast<std::uint8_t>(1u << (bit % 8));
        EXPECT_EQ(verify(k, m, s), sodiumVerifies(k, m, s)) << "case " << i << " part " << pick;
        if (pick != 0) {
            EXPECT_EQ(verify(key, m, s), verify(k, m, s)) << "case " << i;
        }
    }
}

TEST(Edwards25519Verify, DiffersFromLibsodiumOnlyWhereDocumented) {
    ASSERT_GE(sodium_init(), 0);
    const Bytes msg = {'h', 'o', 'p'};
    const Signer signer;
    const Bytes32 order8 = b32(smallOrder[1]), order4 = b32(smallOrder[2]),
                  order2 = b32(smallOrder[4]);

    // Agreements first: an honest signature; S + l; a small-order key; R not canonical.
    const Bytes honest = signer.sign(msg, signer.A);
    EXPECT_TRUE(verify(signer.A, msg, honest));
    EXPECT_TRUE(sodiumVerifies(signer.A, msg, honest));
    Bytes sPlusL = honest;
    unsigned carry = 0;
    for (std::size_t i = 0; i < 32; ++i) {
        carry += sPlusL[32 + i] + Scalar::order[i];
        sPlusL[32 + i] = static_cast<std::uint8_t>(carry);
        carry >>= 8;
    }
    EXPECT_FALSE(verify(signer.A, msg, sPlusL));
    EXPECT_FALSE(sodiumVerifies(signer.A, msg, sPlusL));
    Bytes sIsL = honest;
    std::copy(Scalar::order.begin(), Scalar::order.end(), sIsL.begin() + 32);
    EXPECT_FALSE(verify(signer.A, msg, sIsL));
    for (const char* s : smallOrder) {
        Bytes32 key = b32(s);
        const Bytes sig = signer.sign(msg, key);
        EXPECT_FALSE(verify(key, msg, sig)) << s;
        EXPECT_FALSE(sodiumVerifies(key, msg, sig)) << s;
    }
    // R's y replaced by y + p where that still fits in 255 bits: y = 0..18 only. y = 0 is the
    // order-4 point; its non-canonical twin y = p.
    const Bytes32 rNonCanonical =
        b32("edffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f");
    const Bytes sigNonCanonical = signer.sign(msg, signer.A, &rNonCanonical, true);
    EXPECT_FALSE(verify(signer.A, msg, sigNonCanonical));
    EXPECT_FALSE(sodiumVerifies(signer.A, msg, sigNonCanonical));

    // Difference 1: a key with a small-order component. We refuse it; libsodium accepts it
    // whenever k is a multiple of 8, so that the plain equation cannot see the component.
    Bytes32 mixedKey;
    ASSERT_EQ(crypto_core_ed25519_add(mixedKey.data(), signer.A.data(), order8.data()), 0);
    bool sawSodiumAccept = false;
    for (std::uint8_t n = 0; n < 200 && !sawSodiumAccept; ++n) {
        const Bytes m = {n};
        const Bytes sig = signer.sign(m, mixedKey);
        EXPECT_FALSE(verify(mixedKey, m, sig));
        sawSodiumAccept = sodiumVerifies(mixedKey, m, sig);
    }
    EXPECT_TRUE(sawSodiumAccept);

    // Difference 2: R with a small-order component, or R itself of small order. The
    // cofactored equation accepts; libsodium's plain equation and R blocklist refuse.
    for (const Bytes32* extra : {&order8, &order4, &order2}) {
        const Bytes sig = signer.sign(msg, signer.A, extra);
        EXPECT_TRUE(verify(signer.A, msg, sig)) << hex(*extra);
        EXPECT_TRUE(verify(PublicKey(signer.A), msg, sig)) << hex(*extra);
        EXPECT_FALSE(sodiumVerifies(signer.A, msg, sig)) << hex(*extra);
        const Bytes bare = signer.sign(msg, signer.A, extra, true);
        EXPECT_TRUE(verify(signer.A, msg, bare)) << hex(*extra);
        EXPECT_FALSE(sodiumVerifies(signer.A, msg, bare)) << hex(*extra);
    }
}

// Wycheproof's expectations, except where this verifier's own rules decide otherwise. Every
// such case is listed with the rule.
TEST(Edwards25519Verify, WycheproofVectors) {
    std::ifstream in(VANTRELLE_TEST_DATA "/vectors/wycheproof-ed25519_test.json");
    ASSERT_TRUE(in);
    const nlohmann::json doc = nlohmann::json::parse(in);
    const std::map<int, const char*> differences = {};
    int checked = 0;
    for (const auto& group : doc["testGroups"]) {
        const Bytes pk = fromHex(group["publicKey"]["pk"].get<std::string>());
        for (const auto& t : group["tests"]) {
            const int id = t["tcId"].get<int>();
            const bool expected = t["result"] == "valid";
            const bool ours = verify(pk, fromHex(t["msg"].get<std::string>()),
                                     fromHex(t["sig"].get<std::string>()));
            const auto difference = differences.find(id);
            if (difference == differences.end())
                EXPECT_EQ(ours, expected) << "tcId " << id << " " << t["comment"];
            else
                EXPECT_NE(ours, expected) << "tcId " << id << ": " << difference->second;
            ++checked;
        }
    }
    EXPECT_EQ(checked, doc["numberOfTests"].get<int>());
}

} // namespace
} // namespace vantrelle::Edwards25519

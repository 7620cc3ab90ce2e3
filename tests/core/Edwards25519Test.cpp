/*
 * Checks which public keys and signatures are accepted. Keys must decode to a point of prime
 * order; signatures are checked with the cofactored equation, 8 * S * B = 8 * R + 8 * k * A.
 * Published vectors and libsodium give the expected answers, and Signer builds signatures with
 * unusual R or key bytes to reach the places where the two verifiers part. The tests that call
 * libsodium directly run sodium_init first.
 */
#include "core/Edwards25519.h"
#include "core/PublicKey.h"
#include "platform/crypto/Crypto.h"
#include "support/Edwards25519Points.h"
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
using test::b32;
using test::decodeOrDie;
using test::encode;
using test::fromHex;
using test::smallOrder;

TEST(Edwards25519PublicKey, OnlyPointsOfPrimeOrderPass) {
    const Bytes32 good = b32("d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a");
    ASSERT_TRUE(publicKeyPoint(good));
    const Point a = decodeOrDie(good);
    for (const char* s : smallOrder) {
        EXPECT_FALSE(publicKeyPoint(b32(s))) << "small order " << s;
        const Point t = decodeOrDie(b32(s));
        // Adding the identity would give the good key back, which must pass.
        if (t.isIdentity()) continue;
        // a + t is on the curve and encodes canonically, but its order is l times that of t. A
        // check against the small-order points alone would let it through.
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
        // The map is u = (1 + y) / (1 - y); x plays no part.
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
        // Bits 0 to 255 lie in R and 256 to 511 in S. Bit 255 is the sign of R's x. Bit 300, for
        // example, is byte 37 with mask 10 hex.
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
    // Needs sodium_init to have run. EXPECT is used because ASSERT returns from the function,
    // which a constructor or a method with a result cannot do.
    Signer() {
        crypto_core_ed25519_scalar_random(a.data());
        EXPECT_EQ(crypto_scalarmult_ed25519_base_noclamp(A.data(), a.data()), 0);
    }
    // k = SHA-512(R, key, message) modulo l. The key bytes are hashed as given, so a test can sign
    // for a key other than A.
    static Bytes32 challenge(const Bytes32& r, const Bytes32& key, ByteView message) {
        const crypto::Digest64 h = crypto::sha512({r, key, message});
        Bytes32 k;
        crypto_core_ed25519_scalar_reduce(k.data(), h.data());
        return k;
    }
    // R = r*B + extra, S = r + k*a over the given key bytes.
    Bytes sign(ByteView message, const Bytes32& key, const Bytes32* extra = nullptr,
               bool noNonce = false) const {
        // With noNonce, r stays zero and extra must not be null: R is its bytes unchanged, even a
        // non-canonical encoding, and S becomes k * a.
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
        // Taken after extra is added, since the verifier hashes the R found in the signature.
        const Bytes32 k = challenge(R, key, message);
        Bytes32 ka, s;
        // The scalar is a, whatever key is passed. For key = A + T and no extra, S * B = R + k *
        // key - k * T, so the plain equation is off by k * T.
        crypto_core_ed25519_scalar_mul(ka.data(), k.data(), a.data());
        crypto_core_ed25519_scalar_add(s.data(), r.data(), ka.data());
        Bytes sig(64);
        std::copy(R.begin(), R.end(), sig.begin());
        std::copy(s.begin(), s.end(), sig.begin() + 32);
        return sig;
    }
};

// The lengths are checked first because libsodium reads 64 signature bytes and 32 key bytes
// through bare pointers.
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
        // Only the empty message of i = 0 can stop here; it has no bit to flip, and the modulo
        // below would divide by zero.
        if (target.empty()) continue;
        // The byte index is reduced modulo the length: with bit 255 and a 10-byte message, byte 31
        // becomes byte 1 and the mask is 80 hex.
        target[bit / 8 % target.size()] ^= static_cast<std::uint8_t>(1u << (bit % 8));
        EXPECT_EQ(verify(k, m, s), sodiumVerifies(k, m, s)) << "case " << i << " part " << pick;
        // key was built from the unaltered pk, so it is comparable only when the flip was
        // elsewhere.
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
    // Adds l byte by byte with carry: 20 + ed = 10d hex writes 0d and carries 1. S and l are below
    // 2^253, so nothing carries out of the last byte. As l * B is the identity, S + l solves the
    // same equation, and it takes a range check on S to refuse it.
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
    // Read modulo p this R would be a point of order 4, which the cofactored equation accepts, as
    // the bare cases below show; the refusal rests on the encoding.
    const Bytes sigNonCanonical = signer.sign(msg, signer.A, &rNonCanonical, true);
    EXPECT_FALSE(verify(signer.A, msg, sigNonCanonical));
    EXPECT_FALSE(sodiumVerifies(signer.A, msg, sigNonCanonical));

    // Difference 1: a key with a small-order component. We refuse it; libsodium accepts it
    // whenever k is a multiple of 8, so that the plain equation cannot see the component.
    Bytes32 mixedKey;
    ASSERT_EQ(crypto_core_ed25519_add(mixedKey.data(), signer.A.data(), order8.data()), 0);
    bool sawSodiumAccept = false;
    // k is a multiple of 8 about one time in eight, so the chance that 200 messages bring none is
    // below 10^-11. The loop stops at the first acceptance.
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
        // The factor 8 in the equation turns extra into the identity, since the orders 8, 4 and 2
        // divide 8.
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
    // Keyed by tcId. While it is empty every vector must match; an id listed here must differ, so
    // a stale entry fails as well.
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
    // Compares with the total stated in the data, so an empty or partly read list of groups cannot
    // pass unnoticed.
    EXPECT_EQ(checked, doc["numberOfTests"].get<int>());
}

} // namespace
} // namespace vantrelle::Edwards25519

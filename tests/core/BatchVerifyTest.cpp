/*
 * Checks that BatchVerify::firstFailure names the same signature as a plain loop over
 * Edwards25519::verify. A list of twelve valid signatures is built once; each case copies it,
 * spoils some entries and compares the loop, the batch and the batch with ready-made keys against
 * the expected index. The first three entries are then checked again as a small batch.
 */
#include "core/BatchVerify.h"
#include "core/Edwards25519.h"
#include "core/Format.h"
#include "core/PublicKey.h"

#include "support/DiskFixtures.h"

#include <optional>
#include <vector>

namespace vantrelle {
namespace {

// The signature covers Format::hopTag followed by body; the tag is not stored, so each user must
// put it in front again. A valid signature is 32 bytes of R, then 32 of S.
struct Signed {
    Bytes key, body, signature;
};

Signed signedBy(const KeyPair& k, Bytes body) {
    Bytes message(Format::hopTag.begin(), Format::hopTag.end());
    append(message, body);
    Bytes sig(64);
    std::array<std::uint8_t, 64> sk;
    std::array<std::uint8_t, 32> pk;
    crypto_sign_seed_keypair(pk.data(), sk.data(), k.seed().data());
    crypto_sign_detached(sig.data(), nullptr, message.data(), message.size(), sk.data());
    return {Bytes(pk.begin(), pk.end()), std::move(body), std::move(sig)};
}

// A signature whose R is r*B plus a point of order 8, with S = r + k*a for k hashed over
// that R: it meets the cofactored equation but not the plain one. Made with libsodium's
// scalar and point operations.
Signed withTorsionInR(const KeyPair& k, Bytes body) {
    // The secret scalar a is the first half of the seed's SHA-512 with Ed25519's fixed bits set
    // and cleared, so it matches the key pair's public key.
    std::array<std::uint8_t, 64> h;
    crypto_hash_sha512(h.data(), k.seed().data(), 32);
    std::array<std::uint8_t, 32> a;
    std::copy_n(h.begin(), 32, a.begin());
    a[0] &= 248;
    a[31] = (a[31] & 63) | 64;
    std::array<std::uint8_t, 32> r{}, rB, R;
    r[0] = 42;
    // Clamping would turn 42 into another scalar, and S, computed from r below, would no longer
    // fit R.
    crypto_scalarmult_ed25519_base_noclamp(rB.data(), r.data());
    const Bytes order8 =
        test::unhex("26e8958fc2b227b045c3f489f2ef98f0d5dfac05d3c63339b13802886d53fc05");
    crypto_core_ed25519_add(R.data(), rB.data(), order8.data());
    const Bytes key(k.publicKey().bytes().begin(), k.publicKey().bytes().end());
    // The hash must take R, key, tag and body in this order, the one a verifier uses, and R with
    // the torsion point already added.
    std::array<std::uint8_t, 64> digest;
    crypto_hash_sha512_state st;
    crypto_hash_sha512_init(&st);
    crypto_hash_sha512_update(&st, R.data(), 32);
    crypto_hash_sha512_update(&st, key.data(), 32);
    crypto_hash_sha512_update(&st, reinterpret_cast<const unsigned char*>(Format::hopTag.data()),
                              Format::hopTag.size());
    crypto_hash_sha512_update(&st, body.data(), body.size());
    crypto_hash_sha512_final(&st, digest.data());
    // S*B - k*A gives r*B, which differs from R by the order-8 point; multiplying by 8 makes that
    // difference vanish.
    std::array<std::uint8_t, 32> kReduced, ka, s;
    crypto_core_ed25519_scalar_reduce(kReduced.data(), digest.data());
    crypto_core_ed25519_scalar_mul(ka.data(), kReduced.data(), a.data());
    crypto_core_ed25519_scalar_add(s.data(), r.data(), ka.data());
    Bytes sig(R.begin(), R.end());
    append(sig, s);
    return {key, std::move(body), std::move(sig)};
}

std::optional<std::size_t> oneByOne(const std::vector<Signed>& v) {
    for (std::size_t i = 0; i < v.size(); ++i) {
        Bytes message(Format::hopTag.begin(), Format::hopTag.end());
        append(message, v[i].body);
        if (!Edwards25519::verify(v[i].key, message, v[i].signature)) return i;
    }
    return std::nullopt;
}

// With `checkedKeys`, every key that passes the checks is handed over as a PublicKey too, as
// a disk's hops hand theirs.
std::optional<std::size_t> batched(const std::vector<Signed>& v, bool checkedKeys = false) {
    // Filled completely before the items are made: they hold pointers into this vector, which
    // growth would leave dangling.
    std::vector<std::optional<PublicKey>> keys;
    for (const Signed& s : v) {
        // A key that fails the check is passed as a null pointer instead, and its bytes alone go
        // to the batch.
        const bool valid = checkedKeys && Edwards25519::publicKeyPoint(s.key).has_value();
        keys.push_back(valid ? std::optional(PublicKey(s.key)) : std::nullopt);
    }
    std::vector<BatchVerify::Item> items;
    for (std::size_t i = 0; i < v.size(); ++i)
        items.push_back(
            {v[i].key, Format::hopTag, v[i].body, v[i].signature, keys[i] ? &*keys[i] : nullptr});
    return BatchVerify::firstFailure(items);
}

TEST(BatchVerify, NamesTheSameFirstFailureAsCheckingOneByOne) {
    const KeyPair keys[] = {test::keyFrom(1), test::keyFrom(2), test::keyFrom(3)};
    std::vector<Signed> valid;
    // Three signers take turns, so keys repeat within the batch, and bodies run from 176 bytes
    // down to 165.
    for (std::uint8_t i = 0; i < 12; ++i) valid.push_back(signedBy(keys[i % 3], Bytes(176 - i, i)));
    valid[4] = withTorsionInR(keys[1], Bytes(10, 4));

    const auto wrongBody = [](Signed& s) { s.body[0] ^= 1; };
    // Adds the group order to S byte by byte, lowest first: 0x20 + 0xed = 0x10d stores 0x0d and
    // carries 1. The equation still holds for the new S, so only a range check can refuse it.
    const auto sPlusOrder = [](Signed& s) {
        unsigned carry = 0;
        for (std::size_t i = 0; i < 32; ++i) {
            carry += unsigned(s.signature[32 + i]) + Edwards25519::Scalar::order[i];
            s.signature[32 + i] = static_cast<std::uint8_t>(carry);
            carry >>= 8;
        }
    };
    const auto smallOrderKey = [](Signed& s) {
        s.key = test::unhex("0100000000000000000000000000000000000000000000000000000000000000");
    };
    const auto rNotOnCurve = [](Signed& s) { // y = p: not canonical
        const Bytes p =
            test::unhex("edffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f");
        std::copy(p.begin(), p.end(), s.signature.begin());
    };
    const auto shortSignature = [](Signed& s) { s.signature.pop_back(); };

    struct Change {
        std::size_t at;
        void (*apply)(Signed&);
    };
    // Expected is the lowest bad index, however a failure is found: with a wrong body at 3 and an
    // S out of range at 8, the answer is 3, although 8 can be refused without any curve
    // arithmetic.
    struct Case {
        const char* name;
        std::vector<Change> changes;
        std::optional<std::size_t> expected;
    } cases[] = {
        {"all valid, one with torsion in R", {}, std::nullopt},
        {"wrong message", {{7, wrongBody}}, 7},
        {"S plus the order", {{2, sPlusOrder}}, 2},
        {"key of small order before a wrong message", {{9, smallOrderKey}, {10, wrongBody}}, 9},
        {"R not canonical", {{5, rNotOnCurve}}, 5},
        {"wrong message before a refusal found early", {{3, wrongBody}, {8, sPlusOrder}}, 3},
        {"two wrong messages", {{6, wrongBody}, {11, wrongBody}}, 6},
        {"short signature", {{0, shortSignature}}, 0},
        {"last one wrong", {{11, wrongBody}}, 11},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Signed> v = valid;
        for (const Change& ch : c.changes) ch.apply(v[ch.at]);
        EXPECT_EQ(oneByOne(v), c.expected);
        EXPECT_EQ(batched(v), c.expected);
        EXPECT_EQ(batched(v, true), c.expected);
        // Batches too small to sum go one by one; they agree as well.
        const std::vector<Signed> few(v.begin(), v.begin() + 3);
        // Compared with the loop, not with c.expected, which may lie beyond these three: a change
        // at 7 leaves them all valid, while the one at 2 still shows.
        EXPECT_EQ(batched(few), oneByOne(few));
        EXPECT_EQ(batched(few, true), oneByOne(few));
    }
}

} // namespace
} // namespace vantrelle

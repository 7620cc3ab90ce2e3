/*
 * Checks that a key pair follows entirely from its 32-byte seed: the public key, the secret text
 * and the key used for sealing. Fixed values cover the first two, and libsodium's own conversion
 * is the reference for the third. Generated pairs must differ from one another and survive a round
 * trip through text.
 */
#include "core/KeyPair.h"
#include "core/DiskError.h"
#include "core/Edwards25519.h"
#include "support/Hex.h"
#include "support/Refusal.h"

#include <gtest/gtest.h>
#include <sodium.h>

namespace vantrelle {
namespace {

TEST(KeyPair, FromSeedAndSecretText) {
    const KeyPair pair(
        test::fromHex("9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60"));
    EXPECT_EQ(hex(pair.publicKey().bytes()),
              "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a");
    EXPECT_EQ(pair.secretText(),
              "wembix-secret:tvq3dhpp7vngbouejl2jf3bmyrcetrljpmzgsglqhowaghfop5qbyqy");
    // The prefix takes 14 characters and the body 55.
    EXPECT_EQ(pair.secretText().size(), 69u);
    // White space around a pasted secret is ignored.
    const KeyPair back = KeyPair::fromSecretText("\n" + pair.secretText() + " ");
    EXPECT_EQ(back.seed(), pair.seed());
    EXPECT_EQ(back.publicKey(), pair.publicKey());

    // 64 is the size of libsodium's expanded secret key, which must not be taken for a seed.
    for (std::size_t length : {0u, 31u, 33u, 64u}) {
        SCOPED_TRACE(length);
        test::expectRefusal([&] { KeyPair wrong{Bytes(length, 7)}; }, DiskError::badKey,
                            "A secret key seed is 32 bytes.");
    }
}

TEST(KeyPair, GeneratedPairsAreFreshValidAndReadBack) {
    const KeyPair a = KeyPair::generate(), b = KeyPair::generate();
    EXPECT_NE(a.seed(), b.seed());
    EXPECT_NE(a.publicKey(), b.publicKey());
    EXPECT_EQ(PublicKey(a.publicKey().bytes()), a.publicKey()); // passes the checks
    EXPECT_EQ(KeyPair::fromSecretText(a.secretText()).publicKey(), a.publicKey());
    EXPECT_EQ(PublicKey::fromText(a.publicKey().text()), a.publicKey());
}

TEST(KeyPair, SealingKeyIsTheMontgomeryFormOfTheSigningKey) {
    // The test calls libsodium directly, so it initialises the library itself; a result of 1 means
    // that was already done.
    ASSERT_GE(sodium_init(), 0);
    for (int i = 0; i < 8; ++i) {
        const KeyPair pair = KeyPair::generate();
        std::array<std::uint8_t, 64> sk;
        std::array<std::uint8_t, 32> pk, expectedSecret, expectedPublic;
        // libsodium's secret key is the seed followed by the public key, hence 64 bytes.
        crypto_sign_seed_keypair(pk.data(), sk.data(), pair.seed().data());
        ASSERT_EQ(crypto_sign_ed25519_sk_to_curve25519(expectedSecret.data(), sk.data()), 0);
        ASSERT_EQ(crypto_sign_ed25519_pk_to_curve25519(expectedPublic.data(), pk.data()), 0);

        const crypto::X25519::KeyPair sealing = pair.sealingKey();
        EXPECT_EQ(sealing.secret, expectedSecret);
        EXPECT_EQ(sealing.publicKey, expectedPublic);
        // The same sealing key is reached from the public key alone, so no secret is needed to
        // find it.
        EXPECT_EQ(Edwards25519::montgomeryU(pair.publicKey().bytes()), expectedPublic);
    }
}

} // namespace
} // namespace vantrelle

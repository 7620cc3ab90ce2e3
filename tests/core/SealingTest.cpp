/*
 * Checks public-key sealing from three sides. A payload stored as hex pins the format, fresh
 * payloads go through seal and back through unseal, and damaged ones must be refused with an exact
 * code and message. The last test compares the Ed25519 to X25519 key mappings under the sealing
 * with libsodium's. The tests share no state, and keys come from fixed fill bytes, so only the
 * ephemeral keys differ between runs.
 */
#include "core/Sealing.h"
#include "core/Edwards25519.h"

#include "support/DiskFixtures.h"

namespace vantrelle {
namespace {

using test::unhex;

// Made by python3's `cryptography` for the RFC 8032 TEST 1 key: the key's Montgomery form
// u = (1 + y) / (1 - y) computed with integers, an X25519 ephemeral key with secret 32
// bytes 0x07, HKDF-SHA256 (salt e || u, info "vantrelle/seal/v1"), ChaCha20-Poly1305 with
// the nonce "wembix/seal1" and the associated data "header and hop". Opening it pins the
// nonce and every other fixed input of sealing: files sealed today must open forever.
constexpr std::string_view storedSealed =
    "13be4feaeaf204c7fd3358fc9c00721881d174278128227ec674f37f7fe97b6d"
    "29ca2232f33bc73970361a6215257a3552ccfae05dbe9420a51692ff81638e5c4c063f1124acf4";

// The hex is 71 bytes: a 32-byte ephemeral key, 23 bytes of ciphertext and a 16-byte tag.
TEST(Sealing, OpensAPayloadSealedByAnotherImplementation) {
    const Bytes plaintext =
        Primitives::unseal(test::rfcKey(), bytesOf("header and hop"), unhex(storedSealed));
    EXPECT_EQ(std::string(plaintext.begin(), plaintext.end()), "a stored sealed payload");
}

TEST(Sealing, EverySealHasItsOwnEphemeralKeyAndOpens) {
    const KeyPair recipient = test::keyFrom(9);
    const Bytes plaintext = {1, 2, 3, 4, 5};
    const Bytes ad = {0xAA, 0xBB};
    const Bytes first = Primitives::seal(recipient.publicKey(), ad, plaintext);
    const Bytes second = Primitives::seal(recipient.publicKey(), ad, plaintext);
    // Sealing adds 48 bytes, the 32-byte ephemeral key in front and the 16-byte Poly1305 tag, so 5
    // bytes become 53.
    EXPECT_EQ(first.size(), plaintext.size() + 48);
    EXPECT_FALSE(std::equal(first.begin(), first.begin() + 32, second.begin()));
    EXPECT_NE(first, second);
    EXPECT_EQ(Primitives::unseal(recipient, ad, first), plaintext);
    EXPECT_EQ(Primitives::unseal(recipient, ad, second), plaintext);

    const Bytes empty = Primitives::seal(recipient.publicKey(), ad, {});
    EXPECT_EQ(empty.size(), 48u);
    EXPECT_TRUE(Primitives::unseal(recipient, ad, empty).empty());
}

TEST(Sealing, RefusalsOfUnsealing) {
    const KeyPair recipient = test::keyFrom(9);
    const Bytes ad = {0xAA, 0xBB};
    const Bytes sealed = Primitives::seal(recipient.publicKey(), ad, bytesOf("contents"));
    const char* altered = "This key cannot open the disk, or the file was altered.";

    // One byte less than a sealed empty payload, so it is malformed whatever the key.
    test::expectRefusal([&] { Primitives::unseal(recipient, ad, Bytes(47, 1)); },
                        DiskError::malformed, "Sealed payload is too short.");
    // A failed tag cannot tell a wrong key from changed data, so these cases share one code and
    // message.
    test::expectRefusal([&] { Primitives::unseal(test::keyFrom(8), ad, sealed); },
                        DiskError::cannotOpen, altered);
    Bytes otherAd = ad;
    otherAd[1] ^= 1;
    test::expectRefusal([&] { Primitives::unseal(recipient, otherAd, sealed); },
                        DiskError::cannotOpen, altered);
    // One position for each part of the 56 bytes: 0 is in the ephemeral key, 32 starts the
    // ciphertext and 55 ends the tag.
    for (std::size_t at : {std::size_t{0}, std::size_t{32}, sealed.size() - 1}) {
        Bytes changed = sealed;
        changed[at] ^= 0x80;
        test::expectRefusal([&] { Primitives::unseal(recipient, ad, changed); },
                            DiskError::cannotOpen, altered);
    }
    // X25519 with an all-zero public value gives an all-zero shared secret for every recipient.
    // This has its own, shorter message.
    Bytes zeroEphemeral = sealed;
    std::fill(zeroEphemeral.begin(), zeroEphemeral.begin() + 32, 0);
    test::expectRefusal([&] { Primitives::unseal(recipient, ad, zeroEphemeral); },
                        DiskError::cannotOpen, "This key cannot open the disk.");
}

TEST(Sealing, KeyMappingsEqualLibsodiums) {
    for (std::uint8_t fill : {0, 1, 7, 0x80, 0xFF}) {
        const KeyPair pair = test::keyFrom(fill);
        std::array<std::uint8_t, 32> sodiumU, sodiumSecret;
        ASSERT_EQ(
            crypto_sign_ed25519_pk_to_curve25519(sodiumU.data(), pair.publicKey().bytes().data()),
            0);
        std::array<std::uint8_t, 64> sk;
        std::array<std::uint8_t, 32> pk;
        crypto_sign_seed_keypair(pk.data(), sk.data(), pair.seed().data());
        ASSERT_EQ(crypto_sign_ed25519_sk_to_curve25519(sodiumSecret.data(), sk.data()), 0);
        EXPECT_EQ(Edwards25519::montgomeryU(pair.publicKey().bytes()), sodiumU);
        // libsodium returns the scalar already clamped, so the sealing secret must be held in
        // clamped form to be equal.
        EXPECT_EQ(pair.sealingKey().secret, sodiumSecret);
        EXPECT_EQ(pair.sealingKey().publicKey, sodiumU);
    }
}

} // namespace
} // namespace vantrelle

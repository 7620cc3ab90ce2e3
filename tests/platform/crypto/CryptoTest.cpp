/*
 * Compares key derivation, key agreement, authenticated encryption, signatures and hashes with
 * published answers, and checks the filling of random buffers. Short examples stand in the tests
 * as hex; the larger sets are JSON files that vectors() loads and field() turns into bytes, one
 * named value at a time. The loops over those files count the cases they meet and compare the
 * count with the file's own total, so a case dropped on the way fails the test. SHA-256 is also
 * held against libsodium's on random data, and its running state is copied midway to show that the
 * copies are independent.
 */
#include "platform/crypto/Crypto.h"
#include "support/Hex.h"
#include "support/Rfc8032.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sodium.h>

#include <fstream>
#include <string>

namespace vantrelle::crypto {
namespace {

using test::arrayFromHex;
using test::fromHex;

// The data folder macro must be a string literal, as it is joined to the literal after it. A file
// that does not open is reported by name first; parsing the unreadable stream then throws, which
// ends the calling test.
nlohmann::json vectors(const char* name) {
    std::ifstream in(std::string(VANTRELLE_TEST_DATA "/vectors/") + name);
    EXPECT_TRUE(in) << name;
    return nlohmann::json::parse(in);
}

// The value must be present and a string of hex: operator[] on a const json cannot add a missing
// key, and get throws for another type.
Bytes field(const nlohmann::json& t, const char* name) {
    return fromHex(t[name].get<std::string>());
}

TEST(Hkdf, Rfc5869Sha256Cases) {
    // Counts from `from` up to but not including `to`. The counter is an int because 0x100 does
    // not fit a byte: range(0xb0, 0x100) gives 80 bytes, the last one 0xff.
    auto range = [](int from, int to) {
        Bytes b;
        for (int i = from; i < to; ++i) b.push_back(static_cast<std::uint8_t>(i));
        return b;
    };
    struct Case {
        const char* name;
        Bytes ikm, salt, info;
        // Neither length is a multiple of the 32-byte hash: 42 ends 10 bytes into the second block
        // and 82 ends 18 bytes into the third, so the cut of the last block is checked too.
        std::size_t length;
        const char* okm;
    } cases[] = {
        {"A.1", Bytes(22, 0x0b), range(0, 13), range(0xf0, 0xfa), 42,
         "3cb25f25faacd57a90434f64d0362f2a2d2d0a90cf1a5a4c5db02d56ecc4c5bf34007208d5b887185865"},
        {"A.2", range(0, 0x50), range(0x60, 0xb0), range(0xb0, 0x100), 82,
         "b11e398dc80327a1c8e7f78c596a49344f012eda2d4efad8a050cc4c19afa97c59045a99cac7827271cb41c65"
         "e590e09da3275600c2f09b8367793a9aca3db71cc30c58179ec3e87c14c01d5c1f3434f1d87"},
        {"A.3",
         Bytes(22, 0x0b),
         {},
         {},
         42,
         "8da4e775a563c18f715f802a063c5a31b8a11f5c5ee1879ec3454e5f3c738d2d9d201395faa4b61a96c8"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(test::fromHex(c.okm), hkdfSha256(c.ikm, c.salt, c.info, c.length)) << c.name;
}

TEST(Hkdf, WycheproofVectors) {
    const auto doc = vectors("wycheproof-hkdf_sha256_test.json");
    int checked = 0;
    for (const auto& group : doc["testGroups"]) {
        for (const auto& t : group["tests"]) {
            const std::size_t size = t["size"].get<std::size_t>();
            if (t["result"] == "invalid") {
                // Longer than 255 blocks: a programming error that stops the program.
                EXPECT_GT(size, 255u * 32) << t["tcId"];
                // Counted although hkdfSha256 is not called, since the total below includes the
                // invalid cases.
                ++checked;
                continue;
            }
            EXPECT_EQ(hkdfSha256(field(t, "ikm"), field(t, "salt"), field(t, "info"), size),
                      field(t, "okm"))
                << "tcId " << t["tcId"];
            ++checked;
        }
    }
    // Without this, an empty or renamed group list would let the loops pass with nothing checked.
    EXPECT_EQ(checked, doc["numberOfTests"].get<int>());
}

TEST(HkdfDeathTest, OutputBeyond255BlocksStopsTheProgram) {
    // 255 * 32 + 1 is 8161, one byte over the limit. The call runs in a child process, so the stop
    // does not end the test run, and the text is matched against what the child wrote to stderr.
    EXPECT_DEATH(hkdfSha256(Bytes{1}, {}, {}, 255 * 32 + 1), "HKDF length");
}

TEST(X25519, Rfc7748DiffieHellman) {
    const auto alice = X25519::fromSecret(
        arrayFromHex<32>("77076d0a7318a57d3c16c17251b26645df4c2f87ebc0992ab177fba51db92c2a"));
    const auto bob = X25519::fromSecret(
        arrayFromHex<32>("5dab087e624a8a4b79e17f8b83800ee66f3bb1292618b6fd1c2f8b27ff88e0eb"));
    // Only the secrets were given, so these two checks cover the public keys that fromSecret
    // derives.
    EXPECT_EQ(alice.publicKey,
              arrayFromHex<32>("8520f0098930a754748b7ddcb43ef75a0dbf3a0d26381af4eba4a98eaa9b4e6a"));
    EXPECT_EQ(bob.publicKey,
              arrayFromHex<32>("de9edb7d7b7dc1b4d35b61c2ece435373f8343c85b78674dadfc7e146f882b4f"));
    const auto shared =
        arrayFromHex<32>("4a5d9d5ba4ce2de1728e3bf480350f25e07e21c947d19e3376f09b3c1e161742");
    // Each side combines its own secret with the other's public key, and both must reach the same
    // value.
    EXPECT_EQ(X25519::agree(alice.secret, bob.publicKey), shared);
    EXPECT_EQ(X25519::agree(bob.secret, alice.publicKey), shared);

    // Fresh pairs have no known answer, so the test relies on what must hold for them: different
    // secrets, and agreement from either side.
    const auto a = X25519::generate(), b = X25519::generate();
    EXPECT_NE(a.secret, b.secret);
    EXPECT_EQ(X25519::agree(a.secret, b.publicKey), X25519::agree(b.secret, a.publicKey));
}

TEST(X25519, WycheproofVectors) {
    // Every vector states the shared value; an all-zero one (a small-order public value) is
    // the one case where agreement gives nothing.
    const auto doc = vectors("wycheproof-x25519_test.json");
    int checked = 0, zero = 0;
    for (const auto& group : doc["testGroups"]) {
        for (const auto& t : group["tests"]) {
            const auto shared = arrayFromHex<32>(t["shared"].get<std::string>());
            const auto result = X25519::agree(arrayFromHex<32>(t["private"].get<std::string>()),
                                              arrayFromHex<32>(t["public"].get<std::string>()));
            if (shared == Key32{}) {
                EXPECT_FALSE(result) << "tcId " << t["tcId"];
                ++zero;
            } else {
                EXPECT_EQ(result, shared) << "tcId " << t["tcId"];
            }
            ++checked;
        }
    }
    EXPECT_EQ(checked, doc["numberOfTests"].get<int>());
    // Shows that the file really led into the refusal branch; otherwise that rule could go
    // unchecked while the total still matched.
    EXPECT_GT(zero, 0);
}

TEST(ChaChaPoly, Rfc8439AeadExample) {
    const auto key =
        arrayFromHex<32>("808182838485868788898a8b8c8d8e8f909192939495969798999a9b9c9d9e9f");
    const auto nonce = arrayFromHex<12>("070000004041424344454647");
    const Bytes aad = fromHex("50515253c0c1c2c3c4c5c6c7");
    const std::string text =
        "Ladies and Gentlemen of the class of '99: If I could offer you only one "
        "tip for the future, sunscreen would be it.";
    const Bytes plain(text.begin(), text.end());
    // The sealed form is the ciphertext, as long as the text (114 bytes), followed by the 16-byte
    // tag, which is the last row here.
    const Bytes sealed = fromHex("d31a8d34648e60db7b86afbc53ef7ec2a4aded51296e08fea9e2b5a736ee62d63"
                                 "dbea45e8ca9671282fafb69da92"
                                 "728b1a71de0a9e060b2905d6a5b67ecd3b3692ddbd7f2d778b8c9803aee328091"
                                 "b58fab324e4fad675945585808b"
                                 "4831d7bc3ff4def08e4b7a9de576d26586cec64b6116"
                                 "1ae10b594f09e26a7e902ecbd0600691");
    EXPECT_EQ(ChaChaPoly::seal(key, nonce, plain, aad), sealed);
    EXPECT_EQ(ChaChaPoly::open(key, nonce, sealed, aad), plain);
    // The tag covers the additional data as well, so the right key, nonce and ciphertext do not
    // open without it.
    EXPECT_FALSE(ChaChaPoly::open(key, nonce, sealed, Bytes{}));
    // Fifteen bytes cannot even hold a tag; open has to give nothing rather than work out a
    // negative text length.
    EXPECT_FALSE(ChaChaPoly::open(key, nonce, Bytes(15, 0), aad));
}

TEST(ChaChaPoly, WycheproofVectors) {
    const auto doc = vectors("wycheproof-chacha20_poly1305_test.json");
    int checked = 0, otherNonces = 0;
    for (const auto& group : doc["testGroups"]) {
        for (const auto& t : group["tests"]) {
            // Counted before the nonce check, because that branch leaves the loop body early.
            ++checked;
            const Bytes iv = field(t, "iv");
            if (iv.size() != 12) {
                // The interface takes exactly 12 nonce bytes; other sizes cannot be asked for.
                EXPECT_EQ(t["result"], "invalid");
                ++otherNonces;
                continue;
            }
            const auto key = arrayFromHex<32>(t["key"].get<std::string>());
            ChaChaPoly::Nonce nonce;
            // The nonce is a fixed array with no bounds check in std::copy, so this depends on the
            // size test above having let through exactly 12 bytes.
            std::copy(iv.begin(), iv.end(), nonce.begin());
            Bytes sealed = field(t, "ct");
            const Bytes tag = field(t, "tag");
            // The file keeps ciphertext and tag apart, while open and seal work with the two
            // joined, tag last.
            sealed.insert(sealed.end(), tag.begin(), tag.end());
            const auto opened = ChaChaPoly::open(key, nonce, sealed, field(t, "aad"));
            if (t["result"] == "valid") {
                EXPECT_EQ(opened, field(t, "msg")) << "tcId " << t["tcId"];
                EXPECT_EQ(ChaChaPoly::seal(key, nonce, field(t, "msg"), field(t, "aad")), sealed)
                    << "tcId " << t["tcId"];
            } else {
                EXPECT_FALSE(opened) << "tcId " << t["tcId"];
            }
        }
    }
    EXPECT_EQ(checked, doc["numberOfTests"].get<int>());
    // An exact count, tied to the vector file in use: a file with more or fewer odd nonce sizes
    // needs a new number here.
    EXPECT_EQ(otherNonces, 9);
}

TEST(Ed25519, Rfc8032Signing) {
    for (const test::Ed25519Vector& c : test::rfc8032) {
        const auto seed = arrayFromHex<32>(c.seed);
        // The public key comes from the seed alone, and Ed25519 signatures use no random input, so
        // both can be compared byte for byte.
        EXPECT_EQ(Ed25519::publicKey(seed), arrayFromHex<32>(c.publicKey));
        EXPECT_EQ(Ed25519::sign(seed, fromHex(c.message)), arrayFromHex<64>(c.signature));
    }
}

// The empty piece in the middle must leave the digest as it is, and SHA-512 must give the same
// answer for one view as for a list of pieces.
TEST(Sha, PiecesEqualTheWhole) {
    // FIPS 180-2 examples for "abc".
    EXPECT_EQ(sha256({bytesOf("a"), bytesOf(""), bytesOf("bc")}),
              arrayFromHex<32>("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"));
    const auto abc512 = arrayFromHex<64>("ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64"
                                         "b55d39a2192992a274fc1a836ba3c23a3feebbd"
                                         "454d4423643ce80e2a9ac94fa54ca49f");
    EXPECT_EQ(sha512(bytesOf("abc")), abc512);
    EXPECT_EQ(sha512({bytesOf("ab"), bytesOf(""), bytesOf("c")}), abc512);
}

TEST(Sha, Sha256KnownAnswers) {
    // FIPS 180-2 and its companion examples: the empty input, the two-block messages, and a
    // million bytes of "a" given in uneven pieces.
    struct Case {
        const char* name;
        // Padding takes at least 9 bytes, a marker and the 8-byte length. The 56-byte message
        // would need 65, so its padding spills into a second block; the 112-byte one fills up to
        // 128 and stays at two.
        std::string input;
        const char* digest;
    } cases[] = {
        {"empty", "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"448 bits", "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {"896 bits",
         "abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqr"
         "lmnopqrsmnopqrstnopqrstu",
         "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(sha256({bytesOf(c.input)}), arrayFromHex<32>(c.digest)) << c.name;

    const std::string million(1000000, 'a');
    Sha256 h;
    // Pieces of 1, 4, 13, 40, 121 bytes and so on start at 0, 1, 5, 18, 58, so they meet the
    // 64-byte blocks at changing offsets. `at` moves on before `step` grows, and substr shortens
    // the last piece to what is left.
    for (std::size_t at = 0, step = 1; at < million.size(); at += step, step = step * 3 + 1)
        h.update(bytesOf(std::string_view(million).substr(at, step)));
    EXPECT_EQ(h.finish(),
              arrayFromHex<32>("cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"));
}

// libsodium's SHA-256 is the oracle for every length across the first few block boundaries
// (where the padding changes shape), whole and split in two, and for one large input.
TEST(Sha, Sha256AgreesWithLibsodium) {
    // sodium_init returns 1 when the library was already set up, so both 0 and 1 are fine and only
    // a negative value is a failure.
    ASSERT_GE(sodium_init(), 0);
    const auto sodiumSha256 = [](const Bytes& data) {
        Digest32 d;
        crypto_hash_sha256(d.data(), data.data(), data.size());
        return d;
    };
    for (std::size_t n = 0; n <= 5 * 64 + 1; ++n) {
        Bytes data(n);
        randomBytes(data);
        const Digest32 expected = sodiumSha256(data);
        EXPECT_EQ(sha256({data}), expected) << n;
        // For lengths 0 to 2 the first piece is empty, and at 192 it is exactly one 64-byte block.
        const std::size_t cut = n / 3;
        EXPECT_EQ(sha256({ByteView(data).first(cut), ByteView(data).subspan(cut)}), expected) << n;
    }
    // The first two terms are multiples of 64, so 13 bytes remain after the last whole block.
    Bytes large(1474560 + 307328 + 13);
    randomBytes(large);
    EXPECT_EQ(sha256({large}), sodiumSha256(large));
}

TEST(Sha, ACopiedSha256GoesOnFromTheSamePoint) {
    Sha256 prefix;
    prefix.update(bytesOf("ab"));
    Sha256 copy = prefix;
    Sha256 assigned;
    // Gives the target a state of its own, which the assignment has to replace completely.
    assigned.update(bytesOf("something else"));
    assigned = prefix;
    // The original goes on and finishes before the copies do, so any state shared between them
    // would spoil the two digests below.
    EXPECT_EQ(prefix.update(bytesOf("c")).finish(), sha256({bytesOf("abc")}));
    EXPECT_EQ(copy.update(bytesOf("cd")).finish(), sha256({bytesOf("abcd")}));
    EXPECT_EQ(assigned.finish(), sha256({bytesOf("ab")}));
}

} // namespace
} // namespace vantrelle::crypto

namespace vantrelle::crypto {
namespace {

TEST(Random, FillsAndAcceptsAnEmptyRequest) {
    Bytes none;
    randomBytes(none); // no storage behind an empty vector: must not reach libsodium
    wipe(none);
    // Two draws of 32 bytes are equal with a chance of 1 in 2^256, so a match means the buffers
    // were not filled at random.
    const auto a = randomArray<32>(), b = randomArray<32>();
    EXPECT_NE(a, b);
}

} // namespace
} // namespace vantrelle::crypto

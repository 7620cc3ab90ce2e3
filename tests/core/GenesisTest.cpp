/*
 * Checks the 120-byte maker's record against bytes computed independently, then against altered
 * copies. The record holds the maker's key (0 to 31), random bytes (32 to 47), the time (48 to 55)
 * and a signature (56 to 119) over a tag and the first 56 bytes. Parsing checks size and key but
 * not the signature, so a caller must also ask verifySignature.
 */
#include "core/Genesis.h"
#include "core/Format.h"

#include "support/DiskFixtures.h"

namespace vantrelle {
namespace {

using test::unhex;

// Made by python3's `cryptography` (Ed25519 over the tag, its zero byte and bytes 0 to 55)
// for the RFC 8032 TEST 1 key, random bytes 00..0f and time 1700000000.
constexpr std::string_view goldenGenesis =
    "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a"
    "000102030405060708090a0b0c0d0e0f"
    "00f1536500000000"
    "4bc7ae9218c9bf0e2a7a733e3aa7fb0f60c9a7283646d53f2ab8e76cd6fc472c"
    "05d580f181c0bbb308564752666085496a5806126cfdd4add81f2de0ca5a450a";
constexpr std::string_view goldenDiskId =
    "f9732cde9214ad15218ff292dfd786a35c388399e6833837edec3bcf7afdbaca";

// Fixed bytes 00 to 0f replace the random draw, so the record, its signature and its disk id come
// out the same on every run.
Genesis::Random countingRandom() {
    Genesis::Random r;
    for (std::size_t i = 0; i < r.size(); ++i) r[i] = static_cast<std::uint8_t>(i);
    return r;
}

TEST(Genesis, CreateLaysOutEveryFieldAtItsOffset) {
    const Genesis g = Genesis::create(test::rfcKey(), 1700000000, countingRandom());
    // The time is stored lowest byte first: 1700000000 is 0x6553F100, seen in the golden text as
    // 00f15365 and four zero bytes.
    EXPECT_EQ(hex(g.bytes()), goldenGenesis);
    EXPECT_EQ(hex(g.diskId()), goldenDiskId);
    EXPECT_EQ(g.maker(), test::rfcKey().publicKey());
    EXPECT_EQ(g.random(), countingRandom());
    EXPECT_EQ(g.time(), 1700000000);
    // The signature starts at byte 56, which is hex digit 112.
    EXPECT_EQ(hex(g.signature()), goldenGenesis.substr(112));
    EXPECT_TRUE(g.verifySignature());
}

TEST(Genesis, SignatureCoversTheTagWithItsZeroByte) {
    const Genesis g = Genesis::create(test::keyFrom(3), -5);
    const ByteView b = g.bytes();
    const ByteView key = b.first(32), body = b.first(56), sig = b.subspan(56);
    // The signed message is rebuilt here by hand, so a tag mistake shared by signing and
    // verifySignature would still show.
    EXPECT_TRUE(test::sodiumVerifies(key, test::concat({bytesOf(Format::genesisTag), body}), sig));
    const std::string_view noZero = Format::genesisTag.substr(0, Format::genesisTag.size() - 1);
    EXPECT_FALSE(test::sodiumVerifies(key, test::concat({bytesOf(noZero), body}), sig));
    // Two mints draw different random bytes, so the same key and time give two disks.
    EXPECT_NE(Genesis::create(test::keyFrom(3), -5).diskId(), g.diskId());
}

TEST(Genesis, ParseKeepsTheBytesAndRefusesWrongSizesAndKeys) {
    const Bytes golden = unhex(goldenGenesis);
    const Genesis g = Genesis::parse(golden);
    EXPECT_EQ(g, Genesis::create(test::rfcKey(), 1700000000, countingRandom()));
    EXPECT_TRUE(g.verifySignature());

    // The sizes are empty, one byte short and one byte long; only 120 is accepted.
    for (std::size_t size : {0, 119, 121}) {
        Bytes b = golden;
        b.resize(size);
        test::expectRefusal([&] { Genesis::parse(b); }, DiskError::malformed,
                            "The maker's record is the wrong size.");
    }
    // The keys fail for different reasons: the first two have small order, the third encodes y as
    // p itself (2^255 - 19, lowest byte first), and the last is a usable point moved outside the
    // prime-order subgroup, which a small-order test alone would let through.
    struct Case {
        const char* name;
        std::string_view key;
    } cases[] = {
        {"all zero (small order)",
         "0000000000000000000000000000000000000000000000000000000000000000"},
        {"identity", "0100000000000000000000000000000000000000000000000000000000000000"},
        {"y not below p", "edffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f"},
        // The RFC 8032 TEST 1 key plus a point of order 8 (added by python3 in affine form).
        {"key with a torsion part",
         "3b5b475c4b82dd1572799fc546f4c6c03e478c6654aa4c7f945b347ea32af60d"},
    };
    for (const Case& c : cases) {
        Bytes b = golden;
        const Bytes key = unhex(c.key);
        // Replacing the key also spoils the signature, but parse does not look at that, so the
        // refusal comes from the key.
        std::copy(key.begin(), key.end(), b.begin());
        SCOPED_TRACE(c.name);
        test::expectRefusal([&] { Genesis::parse(b); }, DiskError::malformed,
                            "The file names an invalid key.");
    }
}

TEST(Genesis, ChangedBytesParseButNoLongerVerify) {
    Bytes b = unhex(goldenGenesis);
    // Any value is allowed in the random bytes, so nothing but the signature can reveal this
    // change.
    b[40] ^= 1; // a random byte
    EXPECT_FALSE(Genesis::parse(b).verifySignature());
}

} // namespace
} // namespace vantrelle

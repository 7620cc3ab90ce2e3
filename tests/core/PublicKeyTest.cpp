#include "core/PublicKey.h"
#include "core/DiskError.h"
#include "core/Edwards25519.h"
#include "core/KeyMemo.h"
#include "core/KeyPair.h"
#include "core/KeyText.h"
#include "support/Hex.h"
#include "support/Refusal.h"

#include <gtest/gtest.h>

#include <unordered_set>

namespace vantrelle {
namespace {

const char* const test1Public = "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a";

bool isValidKey(ByteView bytes) {
    return !test::errorOf([&] { PublicKey key(bytes); }).has_value();
}

std::string refusalOf(ByteView bytes) {
    return test::refusalOf([&] { PublicKey key(bytes); }, DiskError::badKey);
}

TEST(PublicKey, TextShortFormAndRoundTrip) {
    const PublicKey key(test::fromHex(test1Public));
    EXPECT_EQ(key.text(), "wembix:25njqamcweflpvkl73j4szahhihoc4xt3ktcgjnpaingr5yhkenowjq");
    EXPECT_EQ(key.description(), key.text());
    EXPECT_EQ(key.text().size(), 62u);
    EXPECT_EQ(key.shortForm(), "wembix:25njqa..owjq");
    EXPECT_EQ(PublicKey::fromText(key.text()), key);
    EXPECT_EQ(PublicKey::fromText("  " + key.text() + "\n"), key);
    EXPECT_EQ(hex(key.bytes()), test1Public);
}

TEST(PublicKey, RefusesEveryKeyThatIsNotOfPrimeOrder) {
    // Points of small order (independently computed multiples of a point of order 8), a
    // valid key plus one of them, y of p or more, and wrong lengths.
    const char* const refused[] = {
        "0100000000000000000000000000000000000000000000000000000000000000", // identity
        "26e8958fc2b227b045c3f489f2ef98f0d5dfac05d3c63339b13802886d53fc05", // order 8
        "0000000000000000000000000000000000000000000000000000000000000000", // order 4
        "ecffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f", // order 2
        "c7176a703d4dd84fba3c0b760d10670f2a2053fa2c39ccc64ec7fd7792ac037a", // order 8
        "eeffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f", // y = p + 1
        "edffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f", // y = p
        "0200000000000000000000000000000000000000000000000000000000000000", // not on the curve
    };
    for (const char* k : refused) {
        EXPECT_EQ(refusalOf(test::fromHex(k)), "Not a valid public key.") << k;
        // Text with a correct checksum over such bytes passes the text checks, then fails.
        const std::string text = KeyText::format("wembix:", test::fromHex(k));
        test::expectRefusal([&] { PublicKey::fromText(text); }, DiskError::badKey,
                            "Not a valid public key.");
    }
    using Edwards25519::Point;
    const Point a = *Point::decode(test::fromHex(test1Public));
    const Point t = *Point::decode(test::fromHex(refused[1]));
    const Point sum = a + t;
    const Edwards25519::FieldElement zInv = sum.Z.inverted();
    auto mixed = (sum.Y * zInv).bytes();
    mixed[31] |= static_cast<std::uint8_t>(((sum.X * zInv).bytes()[0] & 1) << 7);
    EXPECT_EQ(refusalOf(mixed), "Not a valid public key.");

    const Bytes good = test::fromHex(test1Public);
    EXPECT_EQ(refusalOf(ByteView(good).first(31)), "Not a valid public key.");
    Bytes longer = good;
    longer.push_back(0);
    EXPECT_EQ(refusalOf(longer), "Not a valid public key.");
}

// A record's key is decoded and checked the first time a thread meets it; what the thread
// remembers gives every key back as itself and lets none through that fails the checks.
TEST(PublicKey, RecordKeysReadAsThemselvesAndBadOnesAreRefusedEveryTime) {
    const Bytes good = test::fromHex(test1Public);
    const Bytes bad =
        test::fromHex("26e8958fc2b227b045c3f489f2ef98f0d5dfac05d3c63339b13802886d53fc05");
    for (int round = 0; round < 2; ++round) {
        KeyMemo memo;
        EXPECT_EQ(recordKey(good), PublicKey(good));
        EXPECT_EQ(recordKey(good, &memo), PublicKey(good));
        for (int again = 0; again < 2; ++again)
            test::expectRefusal([&] { recordKey(bad, &memo); }, DiskError::malformed,
                                "The file names an invalid key.");
        EXPECT_EQ(memo.size(), 1u);
        // More keys than a thread keeps.
        for (int i = 0; i < 300; ++i) {
            Bytes seed(32, 7);
            seed[0] = std::uint8_t(i);
            seed[1] = std::uint8_t(i >> 8);
            const PublicKey key = KeyPair(seed).publicKey();
            EXPECT_EQ(recordKey(key.bytes()), key);
        }
    }
}

// The keys a file names are chosen by whoever made it, and a valid key may begin as another
// does: the parse's memory and the thread's give each back as itself, whichever came first.
TEST(PublicKey, KeysThatBeginAlikeAreReadAsThemselves) {
    const Bytes first = test::fromHex(test1Public);
    // Its negation, which differs only in the last bit; and the first valid key found by
    // changing the ninth byte, which shares the first eight.
    Bytes negated = first;
    negated[31] ^= 0x80;
    Bytes ninth = first;
    for (ninth[8] = std::uint8_t(first[8] + 1); !isValidKey(ninth); ++ninth[8]) {
    }
    const PublicKey remembered(first);
    for (const Bytes& alike : {negated, ninth}) {
        SCOPED_TRACE(hex(alike));
        const PublicKey key(alike);
        KeyMemo memo;
        EXPECT_EQ(recordKey(first, &memo), remembered);
        EXPECT_EQ(memo.find(alike), nullptr);
        EXPECT_EQ(recordKey(alike, &memo), key);
        EXPECT_EQ(memo.size(), 2u);
        for (const PublicKey& k : {remembered, key}) {
            ASSERT_NE(memo.find(k.bytes()), nullptr);
            EXPECT_EQ(*memo.find(k.bytes()), k);
        }
        // The thread's memory alone, both keys in it.
        for (int round = 0; round < 2; ++round) {
            EXPECT_EQ(recordKey(first), remembered);
            EXPECT_EQ(recordKey(alike), key);
        }
    }
}

TEST(PublicKey, EqualKeysAreEqualAndHashAlike) {
    const PublicKey a(test::fromHex(test1Public));
    const PublicKey b = PublicKey::fromText(a.text());
    const PublicKey c(
        test::fromHex("3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c"));
    EXPECT_EQ(a, b);
    EXPECT_NE(a, c);
    EXPECT_EQ(std::hash<PublicKey>{}(a), std::hash<PublicKey>{}(b));
    const std::unordered_set<PublicKey> set{a, b, c};
    EXPECT_EQ(set.size(), 2u);
}

} // namespace
} // namespace vantrelle

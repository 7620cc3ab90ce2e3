/*
 * Fixes the 240-byte layout of a hop and what its signature, hash and stamp each cover. A 176-byte
 * body is filled in first, including the nonce found by the stamp search, and is then signed under
 * a tag; the signature takes the last 64 bytes. Parsing refuses a wrong size or an invalid key,
 * but a bad signature or stamp shows only when verifySignature or verifyStamp is called.
 */
#include "core/Hop.h"
#include "core/Format.h"

#include "support/DiskFixtures.h"

#include <algorithm>

namespace vantrelle {
namespace {

// A body whose every field is recognisable: previous hash 0x11.., contents 0x22..,
// label 0x33.., time -2 (a signed field), nonce 0x0102030405060708.
Hop::Body body(const KeyPair& from, const PublicKey& to) {
    // The order of the appends is the layout: previous hash at 0, sender at 32, recipient at 64,
    // contents hash at 96, label hash at 128, time at 160 and nonce at 168, making 176 bytes. The
    // distinct fill values make a getter that reads the wrong offset fail.
    Bytes b(32, 0x11);
    append(b, from.publicKey().bytes());
    append(b, to.bytes());
    append(b, Bytes(32, 0x22));
    append(b, Bytes(32, 0x33));
    putI64(b, -2);
    putU64(b, 0x0102030405060708);
    Hop::Body out;
    std::copy(b.begin(), b.end(), out.begin());
    return out;
}

TEST(Hop, FieldsSitAtTheirOffsetsAndTheSignatureCoversTheTaggedBody) {
    const KeyPair a = test::keyFrom(1), b = test::keyFrom(2);
    const Hop hop = Hop::sign(a, b.publicKey(), body(a, b.publicKey()));
    const ByteView bytes = hop.bytes();
    ASSERT_EQ(bytes.size(), 240u);
    EXPECT_TRUE(std::equal(bytes.begin(), bytes.begin() + 176, body(a, b.publicKey()).begin()));
    Hash32 h;
    h.fill(0x11);
    EXPECT_EQ(hop.previousHash(), h);
    EXPECT_EQ(hop.from(), a.publicKey());
    EXPECT_EQ(hop.to(), b.publicKey());
    h.fill(0x22);
    EXPECT_EQ(hop.contentsHash(), h);
    h.fill(0x33);
    EXPECT_EQ(hop.labelHash(), h);
    // A negative time shows that the field is read back as signed.
    EXPECT_EQ(hop.time(), -2);
    EXPECT_EQ(hop.nonce(), 0x0102030405060708u);
    // The nonce is stored lowest byte first, so byte 168 holds 0x08 and byte 175 holds 0x01.
    EXPECT_EQ(bytes[168], 0x08);
    // The hash covers the signature too, so two hops with equal bodies but different signatures
    // have different hashes.
    EXPECT_EQ(hop.hash(), sha256({bytes}));

    const ByteView key = a.publicKey().bytes(), signature = bytes.subspan(176);
    EXPECT_TRUE(test::sodiumVerifies(key, test::concat({bytesOf(Format::hopTag), bytes.first(176)}),
                                     signature));
    // Dropping the tag's zero byte must make the signature fail, which proves that the byte is
    // part of the signed message.
    const std::string_view noZero = Format::hopTag.substr(0, Format::hopTag.size() - 1);
    EXPECT_FALSE(
        test::sodiumVerifies(key, test::concat({bytesOf(noZero), bytes.first(176)}), signature));
    EXPECT_TRUE(hop.verifySignature());
}

TEST(Hop, ParseReadsBothKeysAndAChangedNonceBreaksOnlyTheSignature) {
    const KeyPair a = test::keyFrom(1), b = test::keyFrom(2);
    const Hop hop = Hop::sign(a, b.publicKey(), body(a, b.publicKey()));
    const Hop parsed = Hop::parse(hop.bytes());
    EXPECT_EQ(parsed, hop);
    EXPECT_TRUE(parsed.verifySignature());

    Bytes changed(hop.bytes().begin(), hop.bytes().end());
    // Byte 170 is the third byte of the nonce. No key is touched, so the hop still parses.
    changed[170] ^= 0x40;
    const Hop renonced = Hop::parse(changed);
    EXPECT_FALSE(renonced.verifySignature());
    EXPECT_FALSE(renonced == hop);
    EXPECT_NE(renonced.hash(), hop.hash());
}

TEST(Hop, ParseRefusesWrongSizesAndNamesOneInvalidKey) {
    const KeyPair a = test::keyFrom(1), b = test::keyFrom(2);
    const Hop hop = Hop::sign(a, b.publicKey(), body(a, b.publicKey()));
    for (std::size_t size : {0, 239, 241}) {
        Bytes bytes(hop.bytes().begin(), hop.bytes().end());
        bytes.resize(size);
        test::expectRefusal([&] { Hop::parse(bytes); }, DiskError::malformed,
                            "A hop is the wrong size.");
    }
    struct Case {
        const char* name;
        // Sender and recipient keys are spoiled apart and together, so a check missing on either
        // one shows; two bad keys still give a single refusal.
        bool badFrom, badTo;
    } cases[] = {{"sender", true, false}, {"recipient", false, true}, {"both", true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes bytes(hop.bytes().begin(), hop.bytes().end());
        if (c.badFrom) std::fill(bytes.begin() + 32, bytes.begin() + 64, 0);
        if (c.badTo) std::fill(bytes.begin() + 64, bytes.begin() + 96, 0);
        test::expectRefusal([&] { Hop::parse(bytes); }, DiskError::malformed,
                            "The file names an invalid key.");
    }
}

TEST(Hop, StampIsCheckedOverTheFirst176Bytes) {
    const KeyPair a = test::keyFrom(1), b = test::keyFrom(2);
    Hop::Body hopBody = body(a, b.publicKey());
    // The settings are 8 KiB of memory and 4 bits, which keeps the search short.
    const StampParams params{8, 4};
    const std::uint64_t nonce = Stamp::mine(hopBody, params, StampControl::none());
    // The nonce has to be in the body before signing, because the signature covers it. The shift
    // by 8 * i writes the lowest byte at 168.
    for (std::size_t i = 0; i < 8; ++i)
        hopBody[168 + i] = static_cast<std::uint8_t>(nonce >> (8 * i));
    const Hop stamped = Hop::sign(a, b.publicKey(), hopBody);
    EXPECT_TRUE(stamped.verifyStamp(params));
    // Stamp::isValid is given the body alone, so agreement here shows that the signature plays no
    // part in the stamp.
    EXPECT_EQ(stamped.verifyStamp(params), Stamp::isValid(stamped.body(), params));
    // This relies on cheapStamp() accepting a nonce mined for {8, 4}.
    EXPECT_TRUE(stamped.verifyStamp(test::cheapStamp()));
}

} // namespace
} // namespace vantrelle

#include "core/Label.h"
#include "core/ByteReader.h"
#include "core/Format.h"
#include "core/Genesis.h"

#include "support/DiskFixtures.h"

#include <algorithm>

namespace vantrelle {
namespace {

using test::unhex;

// From python3: the disk id of the golden genesis (RFC 8032 TEST 1 key, random 00..0f, time
// 1700000000), the label tag with its zero byte, that id twice (set at minting) and
// SHA-256 of 307200 bytes of 0xFF; and the Ed25519 signature over them by the same key.
constexpr std::string_view diskId =
    "f9732cde9214ad15218ff292dfd786a35c388399e6833837edec3bcf7afdbaca";
constexpr std::string_view goldenSigned =
    "76616e7472656c6c652f6c6162656c2f763100"
    "f9732cde9214ad15218ff292dfd786a35c388399e6833837edec3bcf7afdbaca"
    "f9732cde9214ad15218ff292dfd786a35c388399e6833837edec3bcf7afdbaca"
    "a682fa570213181c0f6fd50f7da5ef6f263c855222c8f7441f19227d925383a3";
constexpr std::string_view goldenSignature =
    "1b5410e1539a0b40bb27dfddca5f78aa3c1fdbe439f74f27074b702f0414d0f0"
    "c268552fedaa90187dbec2e6526f2165f069507ea56a9880b4a2119fccfc4607";

Hash32 hash32(std::string_view h) {
    Hash32 out;
    const Bytes b = unhex(h);
    std::copy(b.begin(), b.end(), out.begin());
    return out;
}

TEST(Label, BlankPixelsAreAnAllWhiteLabel) {
    const Bytes blank = Label::blankPixels();
    EXPECT_EQ(blank.size(), 307200u);
    EXPECT_TRUE(std::all_of(blank.begin(), blank.end(), [](std::uint8_t b) { return b == 0xFF; }));
}

TEST(Label, SignedBytesAndStateLayout) {
    const Hash32 id = hash32(diskId);
    EXPECT_EQ(hex(Label::signedBytes(id, id, Label::blankPixels())), goldenSigned);

    const Label label = Label::sign(test::rfcKey(), id, id, Label::blankPixels());
    EXPECT_EQ(hex(label.signature()), goldenSignature);
    const Bytes state = label.stateBytes();
    ASSERT_EQ(state.size(), 307328u);
    EXPECT_TRUE(std::equal(state.begin(), state.begin() + 307200, Label::blankPixels().begin()));
    EXPECT_EQ(hex(ByteView(state).subspan(307200, 32)), hex(test::rfcKey().publicKey().bytes()));
    EXPECT_EQ(hex(ByteView(state).subspan(307232, 32)), diskId);
    EXPECT_EQ(hex(ByteView(state).subspan(307264)), goldenSignature);
    EXPECT_EQ(label.hash(), sha256({state}));
    EXPECT_TRUE(label.verifySignature(id));

    const Label parsed = Label::parse(state);
    EXPECT_EQ(parsed, label);
    EXPECT_TRUE(parsed.verifySignature(id));
}

TEST(Label, SamePixelsSetAtAnotherPointSignAndHashDifferently) {
    const Hash32 id = hash32(diskId);
    Hash32 later = id;
    later[0] ^= 1;
    const Label atMint = Label::sign(test::keyFrom(1), id, id, Label::blankPixels());
    const Label atHop = Label::sign(test::keyFrom(1), id, later, Label::blankPixels());
    EXPECT_NE(Label::signedBytes(id, id, atMint.pixels()),
              Label::signedBytes(id, later, atHop.pixels()));
    EXPECT_NE(atMint.hash(), atHop.hash());
    // A signature is bound to its disk as well as to its point.
    EXPECT_FALSE(atMint.verifySignature(later));
}

// A label read deferred holds no pixels until they are read; what its maker makes then is
// checked against the pixels read at first, and any other bytes stop the program. Without a
// maker the label keeps what it read.
TEST(LabelDeathTest, DeferredPixelsAreCheckedWhenMade) {
    const Hash32 id = hash32(diskId);
    const Label label = Label::sign(test::keyFrom(1), id, id, Label::blankPixels());
    const Bytes state = label.stateBytes();
    const auto readWith = [&](SharedBytes::Make make) {
        ByteReader reader(state);
        return Label::readDeferred(reader, nullptr, [&] { return make; });
    };

    const Label kept = readWith(nullptr);
    EXPECT_TRUE(kept.sharedPixels().made());
    EXPECT_EQ(kept.pixels(), Label::blankPixels());

    const Label faithful = readWith([] { return Label::blankPixels(); });
    EXPECT_FALSE(faithful.sharedPixels().made());
    EXPECT_EQ(faithful, label);
    EXPECT_TRUE(faithful.verifySignature(id));
    EXPECT_EQ(faithful.stateBytes(), state);

    const Label changed = readWith([] {
        Bytes other = Label::blankPixels();
        other[5] = 0;
        return other;
    });
    EXPECT_DEATH(changed.pixels(), "check failed");
    const Label shortened = readWith([] { return Bytes(100, 0xFF); });
    EXPECT_DEATH(shortened.pixels(), "check failed");
}

TEST(Label, ParseRefusesWrongSizesAndInvalidSetters) {
    const Hash32 id = hash32(diskId);
    const Bytes state = Label::sign(test::keyFrom(1), id, id, Label::blankPixels()).stateBytes();
    for (std::size_t size : {std::size_t{0}, state.size() - 1, state.size() + 1}) {
        Bytes b = state;
        b.resize(size);
        test::expectRefusal([&] { Label::parse(b); }, DiskError::malformed,
                            "The label is the wrong size.");
    }
    Bytes b = state;
    std::fill(b.begin() + 307200, b.begin() + 307232, 0);
    test::expectRefusal([&] { Label::parse(b); }, DiskError::malformed,
                        "The file names an invalid key.");
}

} // namespace
} // namespace vantrelle

/*
 * Pins constants and byte-level helpers that stored disks depend on, so a change that would make
 * old data unreadable fails here. It also separates two kinds of failure: bad file input throws an
 * error that can be caught, while reading outside an array in memory ends the program.
 */
#include "core/Format.h"
#include "core/ByteReader.h"
#include "core/Bytes.h"
#include "support/Refusal.h"

#include <gtest/gtest.h>

namespace vantrelle {
namespace {

TEST(Format, StampSaltIsFixedForever) {
    // Every stamp ever made is checked against this salt; changing it breaks them all.
    EXPECT_EQ(Format::stampSalt, "vantrelle/stamp1");
    for (char c : Format::stampSalt) EXPECT_TRUE(c >= 0x20 && c < 0x7F);
}

TEST(Format, TagsEndInOneZeroByteAndSealInfoDoesNot) {
    // The explicit length 21 keeps the final zero byte, which a view made from the bare literal
    // would drop.
    EXPECT_EQ(Format::genesisTag, std::string_view("vantrelle/genesis/v1\0", 21));
    EXPECT_EQ(Format::hopTag.back(), '\0');
    EXPECT_EQ(Format::labelTag.back(), '\0');
    EXPECT_NE(Format::sealInfo.back(), '\0');
    EXPECT_EQ(Format::magic,
              (std::array<std::uint8_t, 8>{0x89, 0x57, 0x42, 0x58, 0x0D, 0x0A, 0x1A, 0x0A}));
}

TEST(ByteReader, TakesWithinBoundsAndRefusesPastTheEnd) {
    const Bytes data{1, 2, 3};
    ByteReader r(data);
    EXPECT_TRUE(r.take(0).empty());
    EXPECT_EQ(r.offset(), 0u);
    EXPECT_EQ(r.take(2), (Bytes{1, 2}));
    test::expectRefusal([&] { r.take(2); }, DiskError::malformed,
                        "The file ends before the disk does.");
    // A refused take leaves the offset alone, so the third byte can still be read below.
    EXPECT_EQ(r.offset(), 2u);
    EXPECT_THROW(r.take(-1), VantrelleError);
    EXPECT_EQ(r.take(1), (Bytes{3}));
    EXPECT_TRUE(r.atEnd());
}

TEST(Bytes, HexLittleEndianAndHashOfParts) {
    EXPECT_EQ(hex(Bytes{0x00, 0xAB}), "00ab");
    const Bytes le{0x78, 0x56, 0x34, 0x12, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    // The lowest byte comes first: 78 56 34 12 reads as 0x12345678.
    EXPECT_EQ(u32At(le, 0), 0x12345678u);
    EXPECT_EQ(i64At(le, 4), -1);
    // Parts are joined with no separator or length between them, so where they are split does not
    // affect the hash.
    EXPECT_EQ(sha256({bytesOf("ab"), bytesOf("c")}), sha256({bytesOf("abc")}));
    EXPECT_EQ(hex(sha256({bytesOf("abc")})),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST(Bytes, ReadingOutsideTheArrayStopsTheProgram) {
    const Bytes three{1, 2, 3};
    EXPECT_DEATH(u32At(three, 0), "check failed");
    // Eight bytes from offset 1 would need nine in the array.
    EXPECT_DEATH(i64At(three, 1), "check failed");
}

TEST(VantrelleError, TextFormIsTheSentenceAlone) {
    VantrelleError e(DiskError::cancelled, "Stamping was cancelled.");
    EXPECT_EQ(e.description(), "Stamping was cancelled.");
    // The number is pinned because the corpus test turns a position in its list of code names into
    // a DiskError.
    EXPECT_EQ(static_cast<int>(DiskError::cancelled), 16);
}

} // namespace
} // namespace vantrelle

/*
 * Checks Base32 in both directions: known pairs and growing byte strings must survive encoding and
 * decoding, and text that the encoder could not have produced, apart from upper case, must be
 * refused.
 */
#include "core/Base32.h"

#include <gtest/gtest.h>

namespace vantrelle {
namespace {

TEST(Base32, Rfc4648VectorsInLowercaseWithoutPadding) {
    struct Case {
        const char* plain;
        const char* encoded;
    } cases[] = {{"", ""},
                 {"f", "my"},
                 {"fo", "mzxq"},
                 {"foo", "mzxw6"},
                 {"foob", "mzxw6yq"},
                 {"fooba", "mzxw6ytb"},
                 {"foobar", "mzxw6ytboi"}};
    for (const Case& c : cases) {
        const Bytes plain(bytesOf(c.plain).begin(), bytesOf(c.plain).end());
        EXPECT_EQ(Base32::encode(plain), c.encoded);
        EXPECT_EQ(Base32::decode(c.encoded), plain) << c.encoded;
        std::string upper = c.encoded;
        for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        EXPECT_EQ(Base32::decode(upper), plain) << upper;
    }
    // Every length round-trips, including every value of a byte.
    Bytes all;
    // The check comes before the push, so round 0 tries the empty string and round 3 the bytes
    // 255, 254, 253.
    for (int i = 0; i < 256; ++i) {
        EXPECT_EQ(Base32::decode(Base32::encode(all)), all) << "length " << i;
        all.push_back(static_cast<std::uint8_t>(255 - i));
    }
}

TEST(Base32, RefusesForeignCharactersAndLooseEnds) {
    struct Case {
        const char* name;
        // A std::string with a given length, since a plain C string would end at the NUL of the
        // last case.
        std::string text;
    } cases[] = {
        {"digit 0", "mzx0"},
        {"digit 1", "mzx1"},
        {"digit 8", "mzx8"},
        {"digit 9", "mzx9"},
        {"padding", "my======"},
        {"space", "mz xq"},
        {"line break", "mz\nxq"},
        {"hyphen", "mz-xq"},
        {"non-ASCII", "mz\xc3\xa9xq"},
        {"a lone 5-bit group", "m"},
        {"7 bits left over", "mzx"},
        {"a set trailing bit", "mzxw6yr"},
        {"NUL", std::string("mz\0q", 4)},
    };
    // "mzxw6yr" carries 35 bits, four bytes and 3 spare bits. Its last letter differs from the
    // valid "mzxw6yq" only in a spare bit, so accepting it would give the same bytes two
    // spellings.
    for (const Case& c : cases) EXPECT_FALSE(Base32::decode(c.text)) << c.name;
}

} // namespace
} // namespace vantrelle

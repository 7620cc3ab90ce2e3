/*
 * Follows a disk's data to its look: the shell colour picked from the id, the label's bytes turned
 * into an image, and the texture cached for the label. The palette is checked first, as the id
 * test compares against its entries. The cache test works on the shared cache, and its calls build
 * on each other: what each one returns depends on the pixels last accepted for that id.
 */
#include "app/Caddy/CaddyDisk.h"

#include <QColorSpace>
#include <gtest/gtest.h>

#include "app/Caddy/CaddyLabel.h"
#include "app/Caddy/CaddyTextures.h"

namespace vantrelle {
namespace {

using Shell = CaddyDisk::Shell;

// The colours as a person reads them: red, green and blue, in that order of fields. Entry 3
// is the red the welcome disk is made to have.
TEST(CaddyDisk, PaletteHoldsTheTenShellsInOrder) {
    const Shell expected[10] = {{35, 37, 43},   {91, 100, 112}, {216, 210, 194}, {192, 57, 43},
                                {221, 122, 30}, {230, 180, 34}, {46, 139, 87},   {31, 138, 138},
                                {36, 86, 197},  {107, 75, 176}};
    ASSERT_EQ(Shell::palette().size(), 10u);
    for (int i = 0; i < 10; ++i) EXPECT_EQ(Shell::palette()[i], expected[i]) << i;
    const Shell welcome = Shell::palette()[3];
    EXPECT_EQ(welcome.red, 192);
    EXPECT_EQ(welcome.green, 57);
    EXPECT_EQ(welcome.blue, 43);
}

// The first two characters are read as hex and taken modulo 10: c0 is 192, so entry 2, and 63 is
// 99, so entry 9. A lone digit counts by itself, F being 15 and so entry 5. A sign or other
// non-hex character among the two gives entry 0.
TEST(CaddyDisk, ShellComesFromTheFirstByteOfTheId) {
    const struct {
        const char* id;
        int entry;
    } cases[] = {
        {"", 0},   {"zz00", 0}, {"g1", 0}, {"-1", 0},     {"fz", 0}, {"ff00aa", 5}, {"FF", 5},
        {"0a", 0}, {"F", 5},    {"1", 1},  {"c0ffee", 2}, {"07", 7}, {"63aa", 9},   {"64", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Shell::fromDiskIdHex(c.id), Shell::palette()[c.entry]) << c.id;

    int chosen[10] = {};
    for (int byte = 0; byte < 256; ++byte) {
        char id[3];
        std::snprintf(id, sizeof id, "%02x", byte);
        const Shell s = Shell::fromDiskIdHex(id);
        for (int i = 0; i < 10; ++i) chosen[i] += s == Shell::palette()[i];
    }
    // 256 = 25 × 10 + 6, so the first six entries are chosen once more than the others.
    for (int i = 0; i < 10; ++i) EXPECT_EQ(chosen[i], i < 6 ? 26 : 25) << i;
}

Bytes pattern() {
    Bytes pixels(307200);
    // The term i * 7 alone repeats every 256 bytes, which would make every fourth row of 960 bytes
    // alike; i / 1280 adds 3 over four rows and tells them apart.
    for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = std::uint8_t(i * 7 + i / 1280);
    return pixels;
}

TEST(CaddyLabel, ImageCopiesEachPixelIntoAnOpaqueSlot) {
    const Bytes pixels = pattern();
    const auto image = CaddyLabel::image(pixels);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->size(), QSize(320, 320));
    EXPECT_FALSE(image->hasAlphaChannel());
    EXPECT_EQ(image->colorSpace(), QColorSpace(QColorSpace::SRgb));
    // Rows keep their order here, while the texture in the next test has them bottom first.
    for (int y = 0; y < 320; ++y) {
        const std::uint8_t* row = image->constScanLine(y);
        for (int x = 0; x < 320; ++x) {
            const std::size_t k = std::size_t(y) * 320 + x;
            ASSERT_EQ(row[4 * x], pixels[3 * k]);
            ASSERT_EQ(row[4 * x + 1], pixels[3 * k + 1]);
            ASSERT_EQ(row[4 * x + 2], pixels[3 * k + 2]);
            ASSERT_EQ(row[4 * x + 3], 255);
        }
    }
    const auto white = CaddyLabel::image(Bytes(307200, 0xff));
    ASSERT_TRUE(white);
    EXPECT_EQ(white->pixelColor(160, 160), QColor(255, 255, 255));
    for (const std::size_t wrong : {std::size_t(0), std::size_t(307199), std::size_t(307201)})
        EXPECT_FALSE(CaddyLabel::image(Bytes(wrong, 0xff))) << wrong;
}

TEST(CaddyTextures, ReusesTexturesWhilePixelsStayTheSame) {
    CaddyTextures& cache = CaddyTextures::shared();
    Bytes pixels = pattern();
    const auto first = cache.texture({"cache-a", pixels, {}});
    ASSERT_TRUE(first);
    EXPECT_EQ(cache.texture({"cache-a", pixels, {}}), first);
    EXPECT_NE(cache.texture({"cache-b", pixels, {}}), first); // keyed by id

    // The texture holds the label with the bottom row first and its whole mip chain.
    const auto& levels = *first->levels();
    // Six halvings lead from 320 to 5, which then rounds down to 2 and ends at 1.
    ASSERT_EQ(levels.size(), 9u); // 320, 160, ... 2, 1
    EXPECT_EQ(levels.back().width, 1);
    EXPECT_EQ(levels[0].rgba[0], pixels[319 * 960]);

    // Wrong lengths give nothing and leave the entry alone.
    EXPECT_FALSE(cache.texture({"cache-a", Bytes(307199, 0), {}}));
    EXPECT_FALSE(cache.texture({"cache-a", {}, {}}));
    EXPECT_EQ(cache.texture({"cache-a", pixels, {}}), first);

    // One changed byte replaces the entry.
    pixels[1000] ^= 1;
    const auto second = cache.texture({"cache-a", pixels, {}});
    ASSERT_TRUE(second);
    EXPECT_NE(second, first);
    EXPECT_EQ(cache.texture({"cache-a", pixels, {}}), second);
    pixels[1000] ^= 1;
    // The first pixels are back, but their entry was replaced: one texture is kept per id. The
    // test still holds first, so a new texture cannot share its address.
    EXPECT_NE(cache.texture({"cache-a", pixels, {}}), first);
}

} // namespace
} // namespace vantrelle

/*
 * Checks LabelArt against fixed expectations: palettes, the 320 x 320 drawing surface, fonts and
 * line breaking, the edge strip, and pictures going to and from PNG. The drawing tests paint into
 * an image from surface() and read it back, either as packed RGB bytes through pixels() and rgbAt
 * or as colours through pixelColor. The text tests measure with LabelArt's own fonts and build
 * strings to suit, so they rely on few absolute widths. bigPng writes a PNG by hand with zlib to
 * give the decoder a picture far larger than a label.
 */
#include "app/Label/LabelArt.h"

#include "core/Format.h"
#include "support/OneWidth.h"

#include <QBuffer>
#include <QColorSpace>
#include <QFontInfo>
#include <QImageWriter>
#include <QPainter>

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdlib>
#include <random>

namespace vantrelle {
namespace {

// Reads one pixel from packed rows of three bytes, top row first. The cast makes the index a
// std::size_t before it is multiplied: (50, 100) gives 3 * (320 * 100 + 50) = 96150. No bounds are
// checked, so px must hold a whole label.
std::array<int, 3> rgbAt(const Bytes& px, int x, int y) {
    const std::size_t i = 3 * (std::size_t(320) * y + x);
    return {px[i], px[i + 1], px[i + 2]};
}

TEST(LabelArt, PalettesHoldTheirExactColoursInOrder) {
    struct Entry {
        const char* name;
        int r, g, b;
    };
    const Entry inks[] = {
        {"Black", 28, 28, 34}, {"Red", 192, 57, 43}, {"Blue", 31, 79, 209}, {"Green", 46, 139, 87}};
    const Entry papers[] = {{"White", 247, 244, 236},
                            {"Yellow", 245, 224, 138},
                            {"Pink", 243, 183, 192},
                            {"Green", 191, 227, 207},
                            {"Blue", 188, 215, 245}};
    // A failed ASSERT_EQ returns from this lambda only, so the second palette is still checked
    // when the first one fails. The sizes must agree before the loop, which uses one index for
    // both tables.
    auto check = [](const std::vector<LabelArt::NamedColor>& table,
                    std::span<const Entry> expected) {
        ASSERT_EQ(table.size(), expected.size());
        for (std::size_t i = 0; i < table.size(); ++i) {
            EXPECT_EQ(table[i].name, expected[i].name);
            EXPECT_EQ(table[i].color, QColor(expected[i].r, expected[i].g, expected[i].b, 255))
                << expected[i].name;
        }
    };
    check(LabelArt::inks(), inks);
    check(LabelArt::papers(), papers);
}

TEST(LabelArt, SurfaceIsPremultipliedRgbaWith1280ByteRowsAndStartsClear) {
    const QImage s = LabelArt::surface();
    EXPECT_EQ(s.format(), QImage::Format_RGBA8888_Premultiplied);
    EXPECT_EQ(s.size(), QSize(320, 320));
    // Four bytes for each of 320 pixels, with no padding at the end of a row.
    EXPECT_EQ(s.bytesPerLine(), 1280);
    EXPECT_EQ(s.logicalDpiY(), 72);
    EXPECT_EQ(LabelArt::pixels(s), Bytes(Format::labelPixelBytes, 0))
        << "a clear surface reads as black";
    // A null image has no pixels to read and comes out white, unlike a clear surface, which comes
    // out black.
    EXPECT_EQ(LabelArt::pixels(QImage()), Bytes(Format::labelPixelBytes, 0xFF));
}

TEST(LabelArt, LabelPixelsRoundTripExactlyThroughASurface) {
    Bytes px(Format::labelPixelBytes);
    // The fixed seed gives the same bytes on each run, so a failure can be repeated.
    std::mt19937 rng(7);
    for (auto& b : px) b = static_cast<std::uint8_t>(rng());
    const auto img = LabelArt::image(px);
    ASSERT_TRUE(img);
    EXPECT_EQ(img->size(), QSize(320, 320));
    EXPECT_FALSE(img->hasAlphaChannel());
    // Top row first, no mirroring: the first pixel of the bytes is the top-left one.
    EXPECT_EQ(img->pixelColor(0, 0), QColor(px[0], px[1], px[2]));
    QImage s = LabelArt::surface();
    LabelArt::drawUpright(s, *img);
    EXPECT_EQ(LabelArt::pixels(s), px);

    // One byte too few or too many is refused: the size must match exactly, with nothing padded or
    // cut off.
    EXPECT_FALSE(LabelArt::image(Bytes(Format::labelPixelBytes - 1)));
    EXPECT_FALSE(LabelArt::image(Bytes(Format::labelPixelBytes + 1)));
}

TEST(LabelArt, PixelsKeepTheStoredPremultipliedValues) {
    QImage s = LabelArt::surface();
    uchar* p = s.scanLine(100) + 4 * 50;
    // Written as raw bytes, since setting a QColor would premultiply it first. Dividing by the
    // alpha would turn 100 into about 199 (100 * 255 / 128), so getting 100, 50, 7 back shows that
    // pixels() only drops the alpha byte.
    p[0] = 100, p[1] = 50, p[2] = 7, p[3] = 128;
    EXPECT_EQ(rgbAt(LabelArt::pixels(s), 50, 100), (std::array<int, 3>{100, 50, 7}));
}

TEST(LabelArt, NewDiskLabelIsFirstPaperWithThreeFaintGuideLines) {
    const Bytes px = LabelArt::newDiskLabel();
    ASSERT_EQ(px.size(), Format::labelPixelBytes);
    const std::array<int, 3> paper{247, 244, 236}, line{40, 50, 70};
    std::array<int, 3> blended;
    // The guide colour is 22% line over 78% paper. For red that is 247 * 0.78 + 40 * 0.22 =
    // 201.46, so 201; green comes to 201 and blue to 199.
    for (int c = 0; c < 3; ++c) blended[c] = int(std::lround(paper[c] * 0.78 + line[c] * 0.22));
    for (int y = 0; y < 320; ++y) {
        // The guide rows are 46 pixels apart.
        const bool guideRow = y == 169 || y == 215 || y == 261;
        for (int x = 0; x < 320; ++x) {
            const auto got = rgbAt(px, x, y);
            // The lines cover columns 22 to 297, which leaves 22 columns of bare paper on either
            // side.
            if (guideRow && x >= 22 && x < 298) {
                // Blending may round differently by one step, so guide pixels get a tolerance of
                // 1; bare paper must match exactly.
                for (int c = 0; c < 3; ++c)
                    ASSERT_LE(std::abs(got[c] - blended[c]), 1) << x << "," << y;
            } else {
                ASSERT_EQ(got, paper) << x << "," << y;
            }
        }
    }
}

TEST(LabelArt, FontsAreTheBundledOnes) {
    // QFontInfo describes the font Qt really resolved, while QFont would only repeat the family
    // asked for. A bundled font that failed to load would therefore show up here.
    const QFontInfo words(LabelArt::wordsFont(40));
    EXPECT_EQ(words.family(), "Comic Neue");
    EXPECT_EQ(words.styleName(), "Light");
    const QFontInfo edge(LabelArt::edgeFont());
    EXPECT_EQ(edge.family(), "JetBrains Mono");
    EXPECT_EQ(edge.weight(), QFont::DemiBold);
    // The edge is written upper-cased: every letter and digit takes one width.
    EXPECT_TRUE(test::allOneWidth(LabelArt::edgeFont(),
                                  QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZ") + test::digits));
    // One point is one pixel: a monospaced 11-point advance is a fraction of 11 pixels.
    const double advance = LabelArt::width("M", LabelArt::edgeFont());
    // The bounds are about 0.5 and 0.73 of 11 pixels. At 96 dots per inch 11 points would be 14.7
    // pixels, and an advance of 0.6 of the size would then exceed the upper bound.
    EXPECT_GT(advance, 5.5);
    EXPECT_LT(advance, 8.0);
}

TEST(LabelArt, LineHeightRoundsHalvesAwayFromZero) {
    // A factor of 1.08 fits each row: 40 gives 43.2 and so 43, 20 gives 21.6 and so 22, and 12.5
    // gives exactly 13.5, the half that must become 14.
    const std::pair<double, double> cases[] = {{28, 30}, {40, 43}, {20, 22}, {12.5, 14}, {0, 0}};
    for (auto [size, height] : cases) EXPECT_EQ(LabelArt::lineHeight(size), height) << size;
}

TEST(LabelArt, LinesBreakGreedilyAtSpacesOnly) {
    const QFont font = LabelArt::wordsFont(28);
    const double limit = LabelArt::lineWidthLimit;
    struct Case {
        const char* name;
        QString text;
        QStringList expected;
    };
    // Forty wide letters without a space: nothing can break the word, so it has to overflow on a
    // line of its own.
    const QString huge(40, QLatin1Char('W'));
    const Case cases[] = {
        {"empty", "", {}},
        {"spaces only", "   ", {}},
        {"two spaces hold like one", "ab  cd", {"ab cd"}},
        {"leading and trailing spaces drop", "  ab cd ", {"ab cd"}},
        {"line feed stays inside its word", "ab\ncd ef", {"ab\ncd ef"}},
        {"tab is no break", "ab\tcd", {"ab\tcd"}},
        {"a word wider than the limit stands alone", "a " + huge + " b", {"a", huge, "b"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(LabelArt::lines(c.text, font, limit), c.expected) << c.name;

    // A longer text: each line but the last is as full as it can be, and every line of
    // more than one word fits.
    const QString text =
        "the quick brown fox jumps over the lazy dog and keeps on running far away";
    const QStringList ls = LabelArt::lines(text, font, limit);
    ASSERT_GT(ls.size(), 1);
    // The text has single spaces only, so joining the lines with one space must restore it; this
    // shows that no word was lost, repeated or moved.
    EXPECT_EQ(ls.join(' '), text);
    for (qsizetype i = 0; i < ls.size(); ++i) {
        // A line of one word may be wider than the limit, so only lines with a space are held to
        // it.
        if (ls[i].contains(' ')) {
            EXPECT_LE(LabelArt::width(ls[i], font), limit) << ls[i].toStdString();
        }
        if (i + 1 < ls.size()) {
            // Adds the first word of the next line to this one. If the result still fitted, the
            // break would have come too early.
            const QString withNext = ls[i] + ' ' + ls[i + 1].section(' ', 0, 0);
            EXPECT_GT(LabelArt::width(withNext, font), limit) << ls[i].toStdString();
        }
    }
}

TEST(LabelArt, WordsSizeCountsLinesAndCapsWidths) {
    // Text without words still takes the height of one line, 43 at size 40, but has no width.
    EXPECT_EQ(LabelArt::wordsSize("", 40), QSizeF(0, 43));
    EXPECT_EQ(LabelArt::wordsSize("   ", 40), QSizeF(0, 43));
    // The width is capped at 292 even though the unbroken word itself is wider.
    EXPECT_EQ(LabelArt::wordsSize(QString(40, 'W'), 40), QSizeF(292, 43));
    const QSizeF one = LabelArt::wordsSize("Hello", 40);
    EXPECT_DOUBLE_EQ(one.width(), LabelArt::width("Hello", LabelArt::wordsFont(40)));
    EXPECT_EQ(one.height(), 43);
    // Two words that fit one by one but not together make two lines.
    for (double size : {20.0, 28.0}) {
        const QFont font = LabelArt::wordsFont(size);
        // Grows the word until two of them with a space just pass the limit. One word is then
        // about half the limit and fits, whatever the font's exact widths are.
        QString word = "m";
        while (LabelArt::width(word + " " + word, font) <= LabelArt::lineWidthLimit) word += "m";
        const QSizeF two = LabelArt::wordsSize(word + " " + word, size);
        // Two lines of the heights tested above: 2 * 22 = 44 at size 20 and 2 * 30 = 60 at size
        // 28.
        EXPECT_EQ(two.height(), size == 20 ? 44 : 60);
        EXPECT_DOUBLE_EQ(two.width(), LabelArt::width(word, font));
    }
}

// The columns in which any pixel of the edge strip differs from the paper.
std::pair<int, int> inkColumns(const QImage& s, const QColor& paper) {
    // Starting values beyond both ends let the first differing pixel set both bounds; an image of
    // plain paper returns {320, -1}. The second value is the last inked column itself, not the one
    // after it.
    int first = 320, last = -1;
    for (int y = 0; y < 320; ++y)
        for (int x = 0; x < 320; ++x)
            if (s.pixelColor(x, y) != paper) first = std::min(first, x), last = std::max(last, x);
    return {first, last};
}

TEST(LabelArt, WriteEdgeSqueezesLongTextInto304Pixels) {
    const QColor paper = LabelArt::papers()[1].color, ink = LabelArt::inks()[0].color;
    const QFont font = LabelArt::edgeFont();
    const QChar block(0x2588); // a full block fills its whole advance
    const double cell = LabelArt::width(QString(block), font);

    // Wider than 304: squeezed to run from x 8 to x 312.
    const QString wide(int(std::ceil(400 / cell)), block);
    // Rounding the number of blocks up makes the text at least 400 pixels wide, so it has to
    // shrink to roughly three quarters to fit 304.
    ASSERT_GT(LabelArt::width(wide, font), 304);
    QImage s = LabelArt::surface();
    s.fill(paper);
    LabelArt::writeEdge(s, wide, paper, ink);
    auto [first, last] = inkColumns(s, paper);
    EXPECT_EQ(first, 8);
    // The text ends at x 312, so the last column it covers is 311.
    EXPECT_EQ(last, 311);

    // Narrower: drawn at its own width.
    const QString narrow(int(200 / cell), block);
    // Wipes the wide text first; otherwise its columns would be measured again.
    s.fill(paper);
    LabelArt::writeEdge(s, narrow, paper, ink);
    std::tie(first, last) = inkColumns(s, paper);
    EXPECT_EQ(first, 8);
    // The block count was rounded down, so the text is at most 200 wide and needs no squeezing.
    // Its end can fall inside a pixel, hence the tolerance of one.
    EXPECT_NEAR(last + 1, 8 + LabelArt::width(narrow, font), 1.0);
}

TEST(LabelArt, WriteEdgeRepaintsOnlyTheStripAndUpperCases) {
    const QColor paper = LabelArt::papers()[2].color, ink = LabelArt::inks()[1].color;
    QImage base = LabelArt::surface();
    LabelArt::freshPaper(base, LabelArt::papers()[0].color);
    // The temporary painter is destroyed at the end of this statement, so painting has finished
    // before base is copied. The bar covers rows 50 to 79 and so reaches past the strip, rows 58
    // to 72, on both sides.
    QPainter(&base).fillRect(QRect(0, 50, 320, 30), Qt::black); // across the strip's edges

    QImage empty = base;
    LabelArt::writeEdge(empty, "", paper, ink);
    for (int y = 0; y < 320; ++y) {
        const bool strip = y >= 58 && y < 73;
        // Both probe columns must show new paper in the strip even though there is no text, and
        // the old pixels above and below it.
        ASSERT_EQ(empty.pixelColor(5, y), strip ? paper : base.pixelColor(5, y)) << y;
        ASSERT_EQ(empty.pixelColor(300, y), strip ? paper : base.pixelColor(300, y)) << y;
    }

    QImage lower = base, upper = base;
    // Upper-casing turns the sharp s into SS, so the text grows by a letter and must equal the
    // other string's drawing.
    LabelArt::writeEdge(lower, "stra\u00dfe disk", paper, ink);
    LabelArt::writeEdge(upper, "STRASSE DISK", paper, ink);
    EXPECT_EQ(lower, upper);
    // Without this, two strips with no text drawn would also count as equal.
    EXPECT_NE(lower, empty);
}

TEST(LabelArt, ShrunkKeepsAspectAndLeavesSmallOrDegeneratePicturesAlone) {
    QImage wide(4000, 1000, QImage::Format_ARGB32);
    wide.fill(Qt::red);
    const QImage s = LabelArt::shrunk(wide, 1024);
    // 1024 / 4000 = 0.256, and 1000 * 0.256 = 256.
    EXPECT_EQ(s.size(), QSize(1024, 256));
    EXPECT_EQ(s.pixelColor(500, 100), QColor(Qt::red));

    QImage fits(1024, 768, QImage::Format_ARGB32);
    fits.fill(Qt::blue);
    // An equal cache key means the very same image data came back, not a scaled copy that happens
    // to look alike.
    EXPECT_EQ(LabelArt::shrunk(fits, 1024).cacheKey(), fits.cacheKey());

    QImage thin(3000, 2, QImage::Format_ARGB32);
    thin.fill(Qt::green);
    // Scaled to 1024 wide, two rows would become 0.68 of a row, so the picture stays as it is
    // although it is wider than the limit.
    EXPECT_EQ(LabelArt::shrunk(thin, 1024).cacheKey(), thin.cacheKey());
}

TEST(LabelArt, PngKeepsAlphaAndDecodesBack) {
    QImage img(3, 2, QImage::Format_ARGB32);
    img.fill(Qt::transparent);
    img.setPixelColor(0, 0, QColor(10, 20, 30, 255));
    img.setPixelColor(1, 0, QColor(200, 100, 0, 128));
    const auto bytes = LabelArt::png(img);
    ASSERT_TRUE(bytes);
    EXPECT_EQ(Bytes(bytes->begin(), bytes->begin() + 4), (Bytes{0x89, 'P', 'N', 'G'}));
    const auto back = LabelArt::decode(*bytes);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->size(), QSize(3, 2));
    EXPECT_EQ(back->pixelColor(0, 0), QColor(10, 20, 30, 255));
    // PNG stores colour apart from alpha, so the value must survive exactly. A detour through
    // premultiplied bytes would turn 200 into 100 and back into 199.
    EXPECT_EQ(back->pixelColor(1, 0), QColor(200, 100, 0, 128));
    EXPECT_EQ(back->pixelColor(2, 1).alpha(), 0);
    EXPECT_FALSE(LabelArt::png(QImage()));
    EXPECT_FALSE(LabelArt::decode(bytesOf("not a picture")));
    EXPECT_FALSE(LabelArt::decode({}));
}

TEST(LabelArt, DecodeConvertsPicturesToSrgb) {
    QImage p3(4, 4, QImage::Format_ARGB32);
    p3.fill(QColor(200, 100, 50));
    // Only tags the pixels with a colour space and leaves their values alone; the conversion is
    // left to decode.
    p3.setColorSpace(QColorSpace::DisplayP3);
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    ASSERT_TRUE(QImageWriter(&buffer, "png").write(p3));
    const auto back = LabelArt::decode(Bytes(buffer.data().begin(), buffer.data().end()));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->colorSpace(), QColorSpace(QColorSpace::SRgb));
    // Display P3 (200, 100, 50) through the published P3-to-sRGB matrix is about (216, 93, 31).
    const QColor c = back->pixelColor(1, 1);
    EXPECT_NEAR(c.red(), 216, 2);
    EXPECT_NEAR(c.green(), 93, 2);
    EXPECT_NEAR(c.blue(), 31, 2);
}

// A 48-megapixel photo at 16 bits a channel (8000 x 6000 RGB), all black: 288 MB of
// samples that deflate to a few hundred kilobytes.
Bytes bigPng() {
    constexpr std::uint32_t w = 8000, h = 6000;
    // Appends one PNG chunk: the body's length, the four-letter type, the body, and a checksum.
    // Numbers go out highest byte first, so 8000 is written 00 00 1F 40. The length counts the
    // body alone, while the checksum covers type and body.
    auto chunk = [](Bytes& out, const char* type, const Bytes& body) {
        for (int i = 3; i >= 0; --i) out.push_back(std::uint8_t(body.size() >> (8 * i)));
        Bytes typed(type, type + 4);
        typed.insert(typed.end(), body.begin(), body.end());
        out.insert(out.end(), typed.begin(), typed.end());
        const uLong crc = crc32(0, typed.data(), uInt(typed.size()));
        for (int i = 3; i >= 0; --i) out.push_back(std::uint8_t(crc >> (8 * i)));
    };
    Bytes png{0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    Bytes ihdr;
    for (std::uint32_t v : {w, h})
        for (int i = 3; i >= 0; --i) ihdr.push_back(std::uint8_t(v >> (8 * i)));
    // 16 bits a sample, colour type 2 (RGB without alpha), then the standard compression and
    // filter methods and no interlacing.
    ihdr.insert(ihdr.end(), {16, 2, 0, 0, 0});
    chunk(png, "IHDR", ihdr);
    z_stream z{};
    deflateInit(&z, 1);
    // Each row starts with a filter byte, 0 for none, followed by 8000 pixels of 6 bytes: 48001
    // bytes in all.
    const Bytes row(1 + w * 6, 0);
    Bytes idat(1 << 20);
    std::size_t used = 0;
    // Runs once more than there are rows: the extra pass has no input and only flushes and ends
    // the stream.
    for (std::uint32_t y = 0; y <= h; ++y) {
        z.next_in = const_cast<Bytef*>(row.data());
        z.avail_in = y < h ? uInt(row.size()) : 0;
        do {
            // Keeps at least 64 KiB free for each call. Growing the vector can move it, so
            // next_out is worked out afresh from used every time.
            if (idat.size() - used < 65536) idat.resize(idat.size() * 2);
            z.next_out = idat.data() + used;
            z.avail_out = uInt(idat.size() - used);
            deflate(&z, y < h ? Z_NO_FLUSH : Z_FINISH);
            used = idat.size() - z.avail_out;
        } while (z.avail_in > 0 || (y == h && z.avail_out == 0));
    }
    deflateEnd(&z);
    // Cuts off the unused tail, so that the chunk's length covers just the compressed data.
    idat.resize(used);
    chunk(png, "IDAT", idat);
    chunk(png, "IEND", {});
    return png;
}

TEST(LabelArt, DecodeTakesA48MegapixelPhoto) {
    // At 16 bits for each of four channels the picture takes 384 MB in memory, more than the
    // file's own size suggests.
    const auto img = LabelArt::decode(bigPng());
    ASSERT_TRUE(img);
    EXPECT_EQ(img->size(), QSize(8000, 6000));
}

} // namespace
} // namespace vantrelle

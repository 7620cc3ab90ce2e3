#include "tools/picture/Picture.h"

#include <gtest/gtest.h>

namespace vantrelle::picture {
namespace {

// The rule that turns painted (premultiplied) pixels straight, on the pixels where machines
// used to disagree and at its edges. Expected values are c × 255 / a worked by hand.
TEST(Picture, StraightensByOneRoundingRule) {
    struct Case {
        const char* what;
        QRgb painted;
        QRgb expected;
    };
    const Case cases[] = {
        {"clear stays clear", qRgba(0, 0, 0, 0), qRgba(0, 0, 0, 0)},
        {"no alpha is transparent black", qRgba(9, 0, 200, 0), qRgba(0, 0, 0, 0)},
        {"opaque is unchanged", qRgba(12, 127, 255, 255), qRgba(12, 127, 255, 255)},
        {"an exact half rounds up", qRgba(65, 0, 130, 130), qRgba(128, 0, 255, 130)},
        {"others round to the nearest", qRgba(1, 2, 3, 7), qRgba(36, 73, 109, 7)},
        {"the faintest pixel", qRgba(1, 0, 1, 1), qRgba(255, 0, 255, 1)},
        {"a colour above its alpha is capped", qRgba(200, 10, 0, 100), qRgba(255, 26, 0, 100)},
    };
    QImage painted(int(std::size(cases)), 1, QImage::Format_ARGB32_Premultiplied);
    for (int i = 0; i < painted.width(); ++i)
        reinterpret_cast<QRgb*>(painted.scanLine(0))[i] = cases[i].painted;
    // A label surface holds its bytes in another order; the rule is the same.
    const QImage labelOrder = painted.convertToFormat(QImage::Format_RGBA8888_Premultiplied);
    for (const QImage& source : {painted, labelOrder}) {
        const QImage result = straight(source);
        ASSERT_EQ(result.format(), QImage::Format_ARGB32);
        for (int i = 0; i < result.width(); ++i)
            EXPECT_EQ(result.pixel(i, 0), cases[i].expected) << cases[i].what;
    }
}

// What a PNG file holds reads back as exactly the straight picture, every alpha and colour
// level included.
TEST(Picture, PngHoldsTheStraightPicture) {
    QImage painted(256, 256, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 256; ++x)
            reinterpret_cast<QRgb*>(painted.scanLine(y))[x] =
                qRgba(x * y / 255, (255 - x) * y / 255, y / 3, y);
    const QImage read = picture::read(png(painted));
    ASSERT_FALSE(read.isNull());
    EXPECT_TRUE(read == straight(painted));
    EXPECT_TRUE(picture::read("not a picture").isNull());
}

} // namespace
} // namespace vantrelle::picture

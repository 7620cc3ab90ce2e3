#include "tools/welcome/WelcomeLabel.h"

#include "app/Label/LabelArt.h"
#include "tools/picture/Picture.h"

#include <QFile>
#include <gtest/gtest.h>

namespace vantrelle::welcome {
namespace {

// The checked-in picture holds exactly the pixels the generator draws; after changing the
// drawing, run vantrelle-make-welcome-label resources/ and check the result in.
TEST(WelcomeLabel, ResourceIsWhatTheGeneratorDraws) {
    QFile stored(QStringLiteral(VANTRELLE_SOURCE_DIR "/resources/welcome-label.png"));
    ASSERT_TRUE(stored.open(QIODevice::ReadOnly));
    const QImage read = picture::read(stored.readAll());
    ASSERT_FALSE(read.isNull());
    EXPECT_TRUE(read == picture::straight(label()))
        << "welcome-label.png differs from the generator's picture";
}

// The picture fills a whole label and is opaque, so it reads back as the same label pixels.
TEST(WelcomeLabel, IsAWholeOpaqueLabel) {
    const QImage picture = QImage::fromData(labelPng(), "png");
    ASSERT_EQ(picture.size(), QSize(320, 320));
    const QImage straight = picture.convertToFormat(QImage::Format_ARGB32);
    int seeThrough = 0;
    for (int y = 0; y < straight.height(); ++y)
        for (int x = 0; x < straight.width(); ++x)
            seeThrough += qAlpha(straight.pixel(x, y)) != 255;
    EXPECT_EQ(seeThrough, 0);
    QImage surface = LabelArt::surface();
    LabelArt::drawUpright(surface, picture);
    EXPECT_EQ(LabelArt::pixels(surface), LabelArt::pixels(label()));
}

} // namespace
} // namespace vantrelle::welcome

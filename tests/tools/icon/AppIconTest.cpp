#include "tools/icon/AppIcon.h"
#include "tools/picture/Picture.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

namespace vantrelle::icon {
namespace {

const QString folder = QStringLiteral(VANTRELLE_SOURCE_DIR "/resources/icons");

// The checked-in pictures hold exactly the pixels the generator draws, one per size and no
// other; after changing the drawing, run vantrelle-make-icon resources/icons and check them in.
TEST(AppIcon, ResourcesAreWhatTheGeneratorDraws) {
    QStringList expected;
    for (const int size : sizes()) {
        const QString name = QStringLiteral("vantrelle-%1.png").arg(size);
        expected.append(name);
        QFile stored(folder + u'/' + name);
        ASSERT_TRUE(stored.open(QIODevice::ReadOnly)) << name.toStdString();
        const QImage read = picture::read(stored.readAll());
        ASSERT_FALSE(read.isNull()) << name.toStdString();
        EXPECT_TRUE(read == picture::straight(picture(size)))
            << name.toStdString() << " differs from the generator's picture";
    }
    expected.sort();
    EXPECT_EQ(QDir(folder).entryList({QStringLiteral("*.png")}, QDir::Files, QDir::Name), expected);
}

// Every size is the whole square with the diskette on a clear ground: the corners see
// through, the middle does not.
TEST(AppIcon, IsADisketteOnAClearGround) {
    for (const int size : sizes()) {
        const QImage picture = QImage::fromData(png(size), "png");
        ASSERT_EQ(picture.size(), QSize(size, size));
        EXPECT_EQ(qAlpha(picture.pixel(0, 0)), 0) << size;
        EXPECT_EQ(qAlpha(picture.pixel(size - 1, 0)), 0) << size;
        EXPECT_EQ(qAlpha(picture.pixel(size / 2, size / 2)), 255) << size;
    }
}

} // namespace
} // namespace vantrelle::icon

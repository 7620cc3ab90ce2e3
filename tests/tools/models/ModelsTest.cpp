#include "tools/models/Models.h"
#include "tools/picture/Picture.h"

#include <QFile>
#include <gtest/gtest.h>

namespace vantrelle::models {
namespace {

// The checked-in models and decals are exactly what the generator makes: the models' bytes,
// which our own code writes, and the decals' pixels, since how the PNG encoder compresses them
// is its own choice. After changing the generator, run vantrelle-make-models resources/ and
// check the result in.
TEST(Models, ResourcesAreWhatTheGeneratorMakes) {
    for (const File& file : makeModels()) {
        QFile stored(QString(VANTRELLE_SOURCE_DIR "/resources/") +
                     QString::fromStdString(file.name));
        ASSERT_TRUE(stored.open(QIODevice::ReadOnly)) << file.name;
        const QByteArray bytes = stored.readAll();
        if (file.name.ends_with(".png")) {
            const QImage read = picture::read(bytes);
            ASSERT_FALSE(read.isNull()) << file.name;
            EXPECT_TRUE(read == picture::read(file.bytes))
                << file.name << " differs from the generator's picture";
        } else {
            EXPECT_TRUE(bytes == file.bytes) << file.name << " differs from the generator's output";
        }
    }
}

} // namespace
} // namespace vantrelle::models

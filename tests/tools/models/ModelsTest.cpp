#include "tools/models/Models.h"

#include <QFile>
#include <gtest/gtest.h>

namespace vantrelle::models {
namespace {

// The checked-in models and decals are exactly what the generator makes; after changing the
// generator, run vantrelle-make-models resources/ and check the result in.
TEST(Models, ResourcesAreWhatTheGeneratorMakes) {
    for (const File& file : makeModels()) {
        QFile stored(QString(VANTRELLE_SOURCE_DIR "/resources/") +
                     QString::fromStdString(file.name));
        ASSERT_TRUE(stored.open(QIODevice::ReadOnly)) << file.name;
        EXPECT_TRUE(stored.readAll() == file.bytes)
            << file.name << " differs from the generator's output";
    }
}

} // namespace
} // namespace vantrelle::models

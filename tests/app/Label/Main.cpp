// The label tests run inside a QApplication on the offscreen platform: fonts, images and
// painters need an application, the editor's widgets a widget one, and CI has no display.

#include <QApplication>

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

// The window tests drive real widgets inside a QApplication on the offscreen platform: CI has
// no display, and the panels come back from the contact book's background work through the
// event loop. Dates are shown in UTC so that their texts do not depend on the machine.

#include <QApplication>

#include <gtest/gtest.h>

#include <ctime>

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("TZ", "UTC");
    tzset();
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

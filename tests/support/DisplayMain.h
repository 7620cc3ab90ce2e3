#pragma once

// The main of a test program that runs inside a QApplication on an X server of its own, started
// by the test command (tests/support/with-xvfb), for views that draw through OpenGL, which Qt's
// offscreen platform does not offer. Without a display (listing the tests) the offscreen
// platform does.

#include "support/GlDriver.h"

#include <QApplication>

#include <gtest/gtest.h>

namespace vantrelle::test {

inline int runOnDisplay(int argc, char** argv) {
    // The desktop's settings as they are by default, whatever the person running the tests chose.
    qputenv("GSETTINGS_BACKEND", "memory");
    if (qEnvironmentVariableIsEmpty("DISPLAY")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    const int status = RUN_ALL_TESTS();
    keepGlDriversLoaded();
    return status;
}

} // namespace vantrelle::test

// GLib's header comes before Qt's, whose `signals` keyword it would trip over.
#include "platform/desktop/MemorySettings.h"

#include "platform/desktop/CaretRest.h"

#include <QGuiApplication>
#include <QLineEdit>
#include <QStyleHints>
#include <QTest>

#include <gtest/gtest.h>

namespace vantrelle::desktop {
namespace {

using namespace std::chrono_literals;

int flashTime() {
    return QGuiApplication::styleHints()->cursorFlashTime();
}

// The caret blinks after each key, click and input method text, and stops once the user
// rests; the desktop's own flash time comes back with them, and when the rest ends. A
// desktop that does not blink never blinks. Each wait is for the rest to come, as short as a
// timer allows.
TEST(CaretRest, TheCaretBlinksAfterInputAndRestsAfterAWhile) {
    for (const int desktop : {1000, 0}) {
        QGuiApplication::styleHints()->setCursorFlashTime(desktop);
        QLineEdit field;
        field.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&field));
        {
            CaretRest rest(1ms);
            ASSERT_TRUE(QTest::qWaitFor([] { return flashTime() == 0; })) << desktop;
            QTest::keyClick(&field, Qt::Key_A);
            EXPECT_EQ(flashTime(), desktop) << "a key";
            ASSERT_TRUE(QTest::qWaitFor([] { return flashTime() == 0; })) << desktop;
            QTest::mouseClick(&field, Qt::LeftButton);
            EXPECT_EQ(flashTime(), desktop) << "a click";
            ASSERT_TRUE(QTest::qWaitFor([] { return flashTime() == 0; })) << desktop;
            QInputMethodEvent composed;
            composed.setCommitString(QStringLiteral("é"));
            QCoreApplication::sendEvent(&field, &composed);
            EXPECT_EQ(flashTime(), desktop) << "an input method";
            ASSERT_TRUE(QTest::qWaitFor([] { return flashTime() == 0; })) << desktop;
        }
        EXPECT_EQ(flashTime(), desktop) << "once the rest has gone";
    }
}

TEST(CaretRest, RestsAfterTheDesktopsBlinkTimeout) {
    GSettings* settings = test::memoryInterfaceSettings();
    if (!settings) {
        EXPECT_EQ(blinkTimeout(), 10s);
        GTEST_SKIP() << "the GNOME interface settings are not installed";
    }
    EXPECT_EQ(blinkTimeout(), 10s);
    g_settings_set_int(settings, "cursor-blink-timeout", 3);
    EXPECT_EQ(blinkTimeout(), 3s);
    g_settings_reset(settings, "cursor-blink-timeout");
    g_object_unref(settings);
}

} // namespace
} // namespace vantrelle::desktop

#include "platform/desktop/ReducedMotion.h"

#include "platform/desktop/MemorySettings.h"

#include <gtest/gtest.h>

namespace vantrelle::desktop {
namespace {

// Where the GNOME schema is not installed the answer is always "no".
TEST(ReducedMotion, FollowsTheDesktopsAnimationSwitch) {
    GSettings* settings = test::memoryInterfaceSettings();
    if (!settings) {
        EXPECT_FALSE(reducedMotion());
        GTEST_SKIP() << "the GNOME interface settings are not installed";
    }
    EXPECT_FALSE(reducedMotion()); // animations are on unless turned off
    g_settings_set_boolean(settings, "enable-animations", FALSE);
    EXPECT_TRUE(reducedMotion());
    g_settings_set_boolean(settings, "enable-animations", TRUE);
    EXPECT_FALSE(reducedMotion());
    g_object_unref(settings);
}

} // namespace
} // namespace vantrelle::desktop

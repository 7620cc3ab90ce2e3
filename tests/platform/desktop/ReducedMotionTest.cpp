#include "platform/desktop/ReducedMotion.h"

#include <gio/gio.h>
#include <gtest/gtest.h>

namespace vantrelle::desktop {
namespace {

// Settings kept in memory for this process only, so the user's own are never read or written.
// Where the GNOME schema is not installed the answer is always "no".
TEST(ReducedMotion, FollowsTheDesktopsAnimationSwitch) {
    g_setenv("GSETTINGS_BACKEND", "memory", TRUE);
    GSettingsSchemaSource* source = g_settings_schema_source_get_default();
    GSettingsSchema* schema =
        source ? g_settings_schema_source_lookup(source, "org.gnome.desktop.interface", TRUE)
               : nullptr;
    if (!schema) {
        EXPECT_FALSE(reducedMotion());
        GTEST_SKIP() << "the GNOME interface settings are not installed";
    }
    g_settings_schema_unref(schema);
    GSettings* settings = g_settings_new("org.gnome.desktop.interface");
    EXPECT_FALSE(reducedMotion()); // animations are on unless turned off
    g_settings_set_boolean(settings, "enable-animations", FALSE);
    EXPECT_TRUE(reducedMotion());
    g_settings_set_boolean(settings, "enable-animations", TRUE);
    EXPECT_FALSE(reducedMotion());
    g_object_unref(settings);
}

} // namespace
} // namespace vantrelle::desktop

#pragma once

// GNOME's interface settings kept in memory for this process only, so the user's own are never
// read or written. None where the schema is not installed; otherwise the caller unrefs them.

#include <gio/gio.h>

namespace vantrelle::desktop::test {

inline GSettings* memoryInterfaceSettings() {
    g_setenv("GSETTINGS_BACKEND", "memory", TRUE);
    GSettingsSchemaSource* source = g_settings_schema_source_get_default();
    GSettingsSchema* schema =
        source ? g_settings_schema_source_lookup(source, "org.gnome.desktop.interface", TRUE)
               : nullptr;
    if (!schema) return nullptr;
    g_settings_schema_unref(schema);
    return g_settings_new("org.gnome.desktop.interface");
}

} // namespace vantrelle::desktop::test

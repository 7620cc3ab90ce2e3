#include "platform/desktop/ReducedMotion.h"

#include <gio/gio.h>

namespace vantrelle::desktop {

namespace {

constexpr const char* schemaId = "org.gnome.desktop.interface";
constexpr const char* key = "enable-animations";

} // namespace

bool reducedMotion() {
    // GSettings aborts the process on a schema or key it does not know, so both are looked up
    // first: other desktops install neither.
    GSettingsSchemaSource* source = g_settings_schema_source_get_default();
    if (!source) return false;
    GSettingsSchema* schema = g_settings_schema_source_lookup(source, schemaId, TRUE);
    if (!schema) return false;
    const bool known = g_settings_schema_has_key(schema, key);
    bool reduced = false;
    if (known) {
        GSettings* settings = g_settings_new_full(schema, nullptr, nullptr);
        reduced = !g_settings_get_boolean(settings, key);
        g_object_unref(settings);
    }
    g_settings_schema_unref(schema);
    return reduced;
}

} // namespace vantrelle::desktop

#include "platform/desktop/GnomeInterface.h"

#include <gio/gio.h>

namespace vantrelle::desktop::gnomeInterface {
namespace {

constexpr const char* schemaId = "org.gnome.desktop.interface";

// The key's value read by `read`, or none. GSettings aborts the process on a schema or key it
// does not know, so both are looked up first.
template <typename Read>
auto read(const char* key, Read get) -> std::optional<decltype(get(nullptr, key))> {
    GSettingsSchemaSource* source = g_settings_schema_source_get_default();
    if (!source) return std::nullopt;
    GSettingsSchema* schema = g_settings_schema_source_lookup(source, schemaId, TRUE);
    if (!schema) return std::nullopt;
    std::optional<decltype(get(nullptr, key))> value;
    if (g_settings_schema_has_key(schema, key)) {
        GSettings* settings = g_settings_new_full(schema, nullptr, nullptr);
        value = get(settings, key);
        g_object_unref(settings);
    }
    g_settings_schema_unref(schema);
    return value;
}

} // namespace

std::optional<bool> boolean(const char* key) {
    return read(key,
                [](GSettings* s, const char* k) { return bool(g_settings_get_boolean(s, k)); });
}

std::optional<int> integer(const char* key) {
    return read(key, [](GSettings* s, const char* k) { return int(g_settings_get_int(s, k)); });
}

} // namespace vantrelle::desktop::gnomeInterface

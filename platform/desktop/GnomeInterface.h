#pragma once

// The desktop's interface settings, GNOME's "org.gnome.desktop.interface", read through
// GSettings. Other desktops install no such settings: every read then gives none.

#include <optional>

namespace vantrelle::desktop::gnomeInterface {

std::optional<bool> boolean(const char* key);
std::optional<int> integer(const char* key);

} // namespace vantrelle::desktop::gnomeInterface

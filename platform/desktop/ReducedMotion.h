#pragma once

namespace vantrelle::desktop {

// Whether the user asked the desktop for less motion: GNOME's "enable-animations" turned off
// (org.gnome.desktop.interface, through GSettings). False where that setting does not exist.
bool reducedMotion();

} // namespace vantrelle::desktop

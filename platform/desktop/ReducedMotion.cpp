/*
 * Derives reduced motion from GNOME's animation switch, inverted.
 */
#include "platform/desktop/ReducedMotion.h"

#include "platform/desktop/GnomeInterface.h"

namespace vantrelle::desktop {

bool reducedMotion() {
    // Without that setting, animations count as on, giving false.
    return !gnomeInterface::boolean("enable-animations").value_or(true);
}

} // namespace vantrelle::desktop

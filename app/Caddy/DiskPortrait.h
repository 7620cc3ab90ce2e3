#pragma once
#include <QByteArray>
#include <stdexcept>

#include "app/Caddy/CaddyDisk.h"

namespace vantrelle {

class PortraitError : public std::runtime_error {
  public:
    PortraitError() : std::runtime_error("Could not make a picture of the disk.") {}
};

namespace DiskPortrait {

// A `size` × `size` PNG of the disk alone, seen from its front, on a transparent background,
// rendered offscreen. A missing or unreadable disk model or a failing renderer throws
// scene::SceneError; a size that is not positive or exceeds what the GPU can draw, or a
// picture that cannot be read back or encoded, throws PortraitError. Main thread.
QByteArray png(const CaddyDisk& disk, int size);

} // namespace DiskPortrait

} // namespace vantrelle

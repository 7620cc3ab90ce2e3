#pragma once
#include <QImage>
#include <optional>

#include "core/Bytes.h"

namespace vantrelle::CaddyLabel {

// The label pixels as an opaque 320 × 320 sRGB image (RGBX, the fourth byte 255), or absent
// when the pixels are not exactly 320 × 320 × 3 bytes.
std::optional<QImage> image(ByteView pixels);

} // namespace vantrelle::CaddyLabel

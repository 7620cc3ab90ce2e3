/*
 * Expands packed RGB label bytes into a four-byte-per-pixel image that Qt can use.
 */
#include "app/Caddy/CaddyLabel.h"

#include <QColorSpace>

#include "core/Format.h"

namespace vantrelle::CaddyLabel {

std::optional<QImage> image(ByteView pixels) {
    // The exact length is what keeps the reads below within the buffer.
    if (pixels.size() != Format::labelPixelBytes) return std::nullopt;
    QImage out(Format::labelWidth, Format::labelHeight, QImage::Format_RGBX8888);
    if (out.isNull()) return std::nullopt;
    for (int y = 0; y < Format::labelHeight; ++y) {
        // The source is packed, so its row 2 starts at byte 2 × 320 × 3 = 1920, while the image's
        // rows are found through scanLine, which knows their stride.
        std::uint8_t* row = out.scanLine(y);
        const std::uint8_t* source = pixels.data() + std::size_t(y) * Format::labelWidth * 3;
        for (int x = 0; x < Format::labelWidth; ++x) {
            row[4 * x] = source[3 * x];
            row[4 * x + 1] = source[3 * x + 1];
            row[4 * x + 2] = source[3 * x + 2];
            row[4 * x + 3] = 255;
        }
    }
    // This only tags the image; the bytes stay as they were copied.
    out.setColorSpace(QColorSpace::SRgb);
    return out;
}

} // namespace vantrelle::CaddyLabel

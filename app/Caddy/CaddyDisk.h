#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/SharedBytes.h"

namespace vantrelle {

// What the caddy and the portraits are told about a disk.
struct CaddyDisk {
    // The colour of the plastic shell, sRGB.
    struct Shell {
        std::uint8_t red = 0, green = 0, blue = 0;
        bool operator==(const Shell&) const = default;

        // The ten shell colours; their order is part of the interface.
        static const std::array<Shell, 10>& palette();
        // The palette entry picked by the first byte of a disk id in hex (entry 0 when the id
        // does not start with a hex byte).
        static Shell fromDiskIdHex(std::string_view diskIdHex);
    };

    std::string id; // identity in the scene and key of the label texture cache
    // 320 × 320 RGB, rows top first; any other length draws no label. Shared with the disk
    // they come from, and read only when the caddy shows the disk.
    SharedBytes labelPixels;
    Shell shell;

    bool operator==(const CaddyDisk&) const = default;
};

} // namespace vantrelle

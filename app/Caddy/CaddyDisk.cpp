/*
 * Holds the fixed shell colours and picks one from a disk's id, so that the same id gives the same
 * colour every time.
 */
#include "app/Caddy/CaddyDisk.h"

#include <charconv>

namespace vantrelle {

const std::array<CaddyDisk::Shell, 10>& CaddyDisk::Shell::palette() {
    static const std::array<Shell, 10> shells = [] {
        constexpr std::uint32_t rgb[10] = {0x23252b, 0x5b6470, 0xd8d2c2, 0xc0392b, 0xdd7a1e,
                                           0xe6b422, 0x2e8b57, 0x1f8a8a, 0x2456c5, 0x6b4bb0};
        std::array<Shell, 10> out{};
        // The shifts split 0xRRGGBB into bytes: 0xc0392b becomes 192, 57, 43.
        for (std::size_t i = 0; i < out.size(); ++i)
            out[i] = {std::uint8_t(rgb[i] >> 16), std::uint8_t(rgb[i] >> 8), std::uint8_t(rgb[i])};
        return out;
    }();
    return shells;
}

// For example "1f…" is 31, and 31 % 10 picks entry 1. An id of one character is read as that
// single digit, and substr from 0 accepts an empty id.
CaddyDisk::Shell CaddyDisk::Shell::fromDiskIdHex(std::string_view diskIdHex) {
    const std::string_view prefix = diskIdHex.substr(0, 2);
    unsigned value = 0;
    const auto [end, error] =
        std::from_chars(prefix.data(), prefix.data() + prefix.size(), value, 16);
    // Only a prefix made wholly of hex digits counts ("f" alone is 15, "fz" is not a byte).
    if (prefix.empty() || error != std::errc() || end != prefix.data() + prefix.size()) value = 0;
    return palette()[value % palette().size()];
}

} // namespace vantrelle

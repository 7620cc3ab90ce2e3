#pragma once
#include <array>
#include <cmath>
#include <cstdint>

namespace vantrelle::scene {

inline float srgbToLinear(float c) {
    return c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f);
}
inline float linearToSrgb(float c) {
    c = std::fmin(std::fmax(c, 0.0f), 1.0f);
    return c <= 0.0031308f ? c * 12.92f : 1.055f * std::pow(c, 1 / 2.4f) - 0.055f;
}
// The linear value of each 8-bit sRGB code.
inline const std::array<float, 256>& srgbTable() {
    static const std::array<float, 256> table = [] {
        std::array<float, 256> t{};
        for (int i = 0; i < 256; ++i) t[i] = srgbToLinear(i / 255.0f);
        return t;
    }();
    return table;
}
inline std::uint8_t toByte(float unit) {
    return static_cast<std::uint8_t>(std::lround(std::fmin(std::fmax(unit, 0.0f), 1.0f) * 255));
}

} // namespace vantrelle::scene

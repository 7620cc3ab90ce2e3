#pragma once
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>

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
// The 8-bit sRGB code of a linear value, the same as toByte(linearToSrgb(c)) gives, found
// among the least linear values of each code rather than through a power: making a
// texture's smaller levels takes many of them.
inline std::uint8_t srgbByte(float c) {
    static const std::array<float, 256> least = [] {
        // Both steps rise with their input, so the codes do too: a search over the
        // non-negative floats, ordered as their bits are, finds where each code starts.
        auto code = [](std::uint32_t bits) {
            float x;
            std::memcpy(&x, &bits, sizeof x);
            return toByte(linearToSrgb(x));
        };
        std::array<float, 256> t{};
        std::uint32_t one;
        const float unit = 1;
        std::memcpy(&one, &unit, sizeof one);
        for (int b = 1; b < 256; ++b) {
            std::uint32_t low = 0, high = one; // code(high) >= b
            while (low < high) {
                const std::uint32_t mid = low + (high - low) / 2;
                if (code(mid) >= b)
                    high = mid;
                else
                    low = mid + 1;
            }
            std::memcpy(&t[std::size_t(b)], &low, sizeof low);
        }
        t[0] = -INFINITY;
        return t;
    }();
    if (!(c > 0)) return 0;
    return std::uint8_t(std::upper_bound(least.begin() + 1, least.end(), c) - least.begin() - 1);
}

} // namespace vantrelle::scene

#include "platform/scene/ColorSpace.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>

namespace vantrelle::scene {
namespace {

float fromBits(std::uint32_t bits) {
    float x;
    std::memcpy(&x, &bits, sizeof x);
    return x;
}

// The looked-up code is the computed one: over a sample of every linear value in [0, 1],
// at each value where the code changes and the floats just around it, and beyond the range.
TEST(ColorSpace, TheLookedUpSrgbCodeIsTheComputedOne) {
    const float one = 1;
    std::uint32_t oneBits;
    std::memcpy(&oneBits, &one, sizeof oneBits);
    int checked = 0;
    auto check = [&](float x) {
        ASSERT_EQ(srgbByte(x), toByte(linearToSrgb(x))) << x;
        ++checked;
    };
    for (std::uint32_t bits = 0; bits <= oneBits; bits += 4099) check(fromBits(bits));
    // The codes change where the search put them; a fault there shows one float either side.
    for (int code = 1; code < 256; ++code) {
        std::uint32_t low = 0, high = oneBits;
        while (low < high) {
            const std::uint32_t mid = low + (high - low) / 2;
            if (toByte(linearToSrgb(fromBits(mid))) >= code)
                high = mid;
            else
                low = mid + 1;
        }
        for (std::uint32_t bits = low - 3; bits <= low + 3; ++bits) check(fromBits(bits));
    }
    for (float x : {0.0f, -0.0f, -1.0f, 1.0f, 1.0001f, 7.0f, std::numeric_limits<float>::infinity(),
                    std::numeric_limits<float>::quiet_NaN()})
        check(x);
    EXPECT_GT(checked, 250000);
}

} // namespace
} // namespace vantrelle::scene

#pragma once

// Shared by the Edwards25519 tests: 32-byte values from hex, the curve's small-order points,
// and encoding and decoding points without going through the verifier.

#include "core/Edwards25519.h"
#include "support/Hex.h"

#include <gtest/gtest.h>

#include <optional>
#include <string_view>

namespace vantrelle::test {

inline Edwards25519::Bytes32 b32(std::string_view hex) {
    return arrayFromHex<32>(hex);
}

// Small-order points, from an independent big-integer computation: k * T for a point T of
// order 8, k = 0..7 (orders 1, 8, 4, 8, 2, 8, 4, 8).
inline const char* const smallOrder[] = {
    "0100000000000000000000000000000000000000000000000000000000000000",
    "26e8958fc2b227b045c3f489f2ef98f0d5dfac05d3c63339b13802886d53fc05",
    "0000000000000000000000000000000000000000000000000000000000000000",
    "c7176a703d4dd84fba3c0b760d10670f2a2053fa2c39ccc64ec7fd7792ac037a",
    "ecffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f",
    "c7176a703d4dd84fba3c0b760d10670f2a2053fa2c39ccc64ec7fd7792ac03fa",
    "0000000000000000000000000000000000000000000000000000000000000080",
    "26e8958fc2b227b045c3f489f2ef98f0d5dfac05d3c63339b13802886d53fc85",
};

inline Edwards25519::Bytes32 encode(const Edwards25519::Point& p) {
    const Edwards25519::FieldElement zInv = p.Z.inverted();
    Edwards25519::Bytes32 out = (p.Y * zInv).bytes();
    out[31] |= static_cast<std::uint8_t>(((p.X * zInv).bytes()[0] & 1) << 7);
    return out;
}

inline Edwards25519::Point decodeOrDie(const Edwards25519::Bytes32& b) {
    std::optional<Edwards25519::Point> p = Edwards25519::Point::decode(b);
    EXPECT_TRUE(p.has_value()) << hex(b);
    return p.value_or(Edwards25519::Point::identity());
}

} // namespace vantrelle::test

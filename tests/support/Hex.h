/*
 * Turns hexadecimal fixture text into bytes, the high digit of each pair first, and throws
 * std::invalid_argument on a stray character, an odd length or a wrong size, so a mistyped fixture
 * stops the test rather than feeding it other bytes.
 */
#pragma once

// Test fixtures written as hexadecimal text.

#include "core/Bytes.h"

#include <array>
#include <cstdint>
#include <stdexcept>
#include <string_view>

namespace vantrelle::test {

inline Bytes fromHex(std::string_view text) {
    auto digit = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        throw std::invalid_argument("not a hex digit");
    };
    if (text.size() % 2 != 0) throw std::invalid_argument("odd hex length");
    Bytes out;
    out.reserve(text.size() / 2);
    // The even length checked above keeps i + 1 in range; "1f" gives 1 * 16 + 15 = 31.
    for (std::size_t i = 0; i < text.size(); i += 2)
        out.push_back(static_cast<std::uint8_t>(digit(text[i]) * 16 + digit(text[i + 1])));
    return out;
}

template <std::size_t N> std::array<std::uint8_t, N> arrayFromHex(std::string_view text) {
    const Bytes b = fromHex(text);
    if (b.size() != N) throw std::invalid_argument("wrong hex length");
    std::array<std::uint8_t, N> a;
    for (std::size_t i = 0; i < N; ++i) a[i] = b[i];
    return a;
}

} // namespace vantrelle::test

#pragma once

// Distinct public keys for tests that only need keys to tell apart: key n comes from the
// seed whose first byte is n.

#include "core/KeyPair.h"

#include <QString>

#include <array>
#include <cstdint>

namespace vantrelle::test {

inline PublicKey keyNumber(std::uint8_t n) {
    std::array<std::uint8_t, 32> seed{};
    seed[0] = n;
    return KeyPair(seed).publicKey();
}

// Key n's text, "wembix:" and 55 letters and digits.
inline QString keyText(std::uint8_t n) {
    return QString::fromStdString(keyNumber(n).text());
}

} // namespace vantrelle::test

#pragma once

// The field of integers modulo p = 2^255 - 19, under the curve of Ed25519.
//
// Everything here handles public data only (keys, signatures, signed messages), so nothing
// needs to run in constant time and nothing does.

#include "core/Bytes.h"

#include <array>
#include <cstdint>

namespace vantrelle::Edwards25519 {

using Bytes32 = std::array<std::uint8_t, 32>;

// An integer modulo p, as five 51-bit limbs (value = l0 + l1*2^51 + ... + l4*2^204).
// Limbs may run slightly over 51 bits and the value may be p or more between operations;
// only bytes() gives the canonical form, and elements are compared through it.
class FieldElement {
  public:
    // Zero.
    FieldElement() = default;
    // Exactly 32 little-endian bytes (anything else stops the program). Bit 255 is ignored
    // and the value is not reduced: 255-bit values from p to 2^255 - 1 are kept as they are.
    explicit FieldElement(ByteView bytes);

    static FieldElement one();
    // -121665/121666, the curve constant; 2d; and 2^((p-1)/4), a square root of -1.
    static const FieldElement& d();
    static const FieldElement& d2();
    static const FieldElement& sqrtMinusOne();

    // The canonical form: the value reduced below p, 32 bytes little-endian, top bit 0.
    Bytes32 bytes() const;
    bool isZero() const;
    bool equals(const FieldElement& other) const { return bytes() == other.bytes(); }

    // Each limb keeps its low 51 bits and passes the rest up; the carry out of the top limb
    // comes back times 19 (2^255 = 19 mod p).
    FieldElement carried() const;

    FieldElement operator+(const FieldElement& b) const;
    FieldElement operator-(const FieldElement& b) const;
    FieldElement operator-() const;
    FieldElement operator*(const FieldElement& b) const;
    FieldElement squared() const;
    // This element to the power e (32 bytes little-endian), by square-and-multiply.
    FieldElement power(const Bytes32& exponent) const;
    // The inverse (the power p - 2); zero stays zero.
    FieldElement inverted() const;
    // The power (p - 5)/8 = 2^252 - 3, the heart of a square root.
    FieldElement powerP58() const;

  private:
    friend struct FieldKernel;
    std::array<std::uint64_t, 5> l_{};
};

} // namespace vantrelle::Edwards25519

#pragma once

// Ed25519 signature verification and the arithmetic under it: the field of integers modulo
// p = 2^255 - 19, points of the twisted Edwards curve -x^2 + y^2 = 1 + d*x^2*y^2, and
// reduction modulo the group order l.
//
// Signatures are made by the platform; they are checked only here. The verifier is strict:
// it refuses non-canonical encodings of points and of S, requires every public key to be a
// point of prime order l, and uses the cofactored equation [8][S]B = [8]R + [8][k]A.
//
// Everything here handles public data only (keys, signatures, signed messages), so nothing
// needs to run in constant time and nothing does: the multiplications use sliding windows
// whose timing depends on the scalars.

#include "core/Bytes.h"

#include <array>
#include <cstdint>
#include <optional>

namespace vantrelle {
class PublicKey;
}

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

// A curve point in extended coordinates: x = X/Z, y = Y/Z, x*y = T/Z.
struct Point {
    FieldElement X, Y, Z, T;

    // RFC 8032 decoding of 32 bytes, strictly: nothing for another length, for a y of p or
    // more, for a y that has no x, and for x = 0 with the sign bit set.
    static std::optional<Point> decode(ByteView bytes);

    static const Point& identity();
    // The base point B of Ed25519.
    static const Point& base();

    Point doubled() const;
    Point operator+(const Point& q) const;
    Point operator-() const { return {-X, Y, Z, -T}; }
    // This point times a 32-byte little-endian scalar.
    Point multiplied(const Bytes32& scalar) const;
    // a*P + b*Q.
    static Point doubleScalarMultiply(const Bytes32& a, const Point& p, const Bytes32& b,
                                      const Point& q);
    bool isIdentity() const;
};

namespace Scalar {

// The group order l = 2^252 + 27742317777372353535851937790883648493, little-endian.
inline constexpr Bytes32 order{0xed, 0xd3, 0xf5, 0x5c, 0x1a, 0x63, 0x12, 0x58, 0xd6, 0x9c, 0xf7,
                               0xa2, 0xde, 0xf9, 0xde, 0x14, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                               0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10};

// Up to 64 little-endian bytes (more stops the program) reduced modulo l.
Bytes32 reduce(ByteView bytes);

} // namespace Scalar

// The point of a public key that passes the three checks (it decodes; 8A is not the
// identity, so A is not of small order; lA is the identity, so A has no small-order
// component), or nothing. Together they admit exactly the encodings of points of order l.
std::optional<Point> publicKeyPoint(ByteView publicKey);

// Whether `signature` (R then S, 64 bytes) is a valid signature of `message` under
// `publicKey` (32 bytes). Every refusal, also of a wrong length, is false.
bool verify(ByteView publicKey, ByteView message, ByteView signature);
// The same for a key that has passed the checks already (every PublicKey has): the same
// answer as verify(publicKey.bytes(), ...), without checking the key again.
bool verify(const PublicKey& publicKey, ByteView message, ByteView signature);

// The X25519 u coordinate of an Ed25519 public key: with y the low 255 bits of the key,
// u = (1 + y)/(1 - y), reduced; y = 1 gives 0. Meant for keys that passed the checks.
Bytes32 montgomeryU(const Bytes32& publicKey);

} // namespace vantrelle::Edwards25519

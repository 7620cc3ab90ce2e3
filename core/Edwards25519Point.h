#pragma once

// Points of the twisted Edwards curve -x^2 + y^2 = 1 + d*x^2*y^2 over the field modulo
// 2^255 - 19, the curve of Ed25519.
//
// The multiplications use sliding windows whose timing depends on the scalars: they only
// ever see public data.

#include "core/Bytes.h"
#include "core/Edwards25519Field.h"

#include <optional>

namespace vantrelle::Edwards25519 {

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

} // namespace vantrelle::Edwards25519

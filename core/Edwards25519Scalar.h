#pragma once

// Scalars modulo the group order l of Ed25519: reduction, products, the test for the
// canonical S of a signature, and the short multiples that let verification halve its
// doublings.

#include "core/Bytes.h"
#include "core/Edwards25519Field.h"

namespace vantrelle::Edwards25519::Scalar {

// The group order l = 2^252 + 27742317777372353535851937790883648493, little-endian.
inline constexpr Bytes32 order{0xed, 0xd3, 0xf5, 0x5c, 0x1a, 0x63, 0x12, 0x58, 0xd6, 0x9c, 0xf7,
                               0xa2, 0xde, 0xf9, 0xde, 0x14, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                               0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10};

// Up to 64 little-endian bytes (more stops the program) reduced modulo l.
Bytes32 reduce(ByteView bytes);

// a * b modulo l.
Bytes32 multiply(const Bytes32& a, const Bytes32& b);

// Whether 32 little-endian bytes are below l, as the S of a signature must be.
bool isBelowOrder(ByteView s);

// Small c0 and c1 with c0 = c1 * k modulo l: |c0| and c1 are below 2^127, and c1 is positive.
// c0 is kept as its magnitude and sign.
struct ShortMultiple {
    Bytes32 c0;
    bool c0Negative;
    Bytes32 c1;
};
ShortMultiple shortMultiple(const Bytes32& k);

} // namespace vantrelle::Edwards25519::Scalar

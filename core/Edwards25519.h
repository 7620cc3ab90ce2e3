#pragma once

// Ed25519 signature verification, over the field (Edwards25519Field.h), the curve's points
// (Edwards25519Point.h) and scalars modulo the group order l (Edwards25519Scalar.h).
//
// Signatures are made by the platform; they are checked only here. The verifier is strict:
// it refuses non-canonical encodings of points and of S, requires every public key to be a
// point of prime order l, and uses the cofactored equation [8][S]B = [8]R + [8][k]A.
//
// Everything here handles public data only (keys, signatures, signed messages), so nothing
// needs to run in constant time and nothing does.

#include "core/Bytes.h"
#include "core/Edwards25519Field.h"
#include "core/Edwards25519Point.h"
#include "core/Edwards25519Scalar.h"

#include <optional>

namespace vantrelle {
class PublicKey;
}

namespace vantrelle::Edwards25519 {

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

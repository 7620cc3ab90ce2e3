#pragma once

// Sealing a payload to a recipient's Ed25519 key: a fresh ephemeral X25519 key agrees a
// secret with the key's Montgomery form, HKDF-SHA256 turns it into a ChaCha20-Poly1305 key,
// and the associated data binds whatever the caller names (the file's header and hop).
//
// Sealed form: the 32-byte ephemeral public key, the ciphertext (as long as the
// plaintext), the 16-byte tag.

#include "core/Bytes.h"
#include "core/KeyPair.h"
#include "core/PublicKey.h"

#include <array>
#include <cstddef>

namespace vantrelle::Primitives {

inline constexpr std::size_t sealOverhead = 48;

// The nonce of every seal. It never needs to change: each seal has its own ephemeral key,
// so no key ever meets this nonce twice. Changing it would make every sealed file unopenable.
inline constexpr std::array<std::uint8_t, 12> sealNonce{'w', 'e', 'm', 'b', 'i', 'x',
                                                        '/', 's', 'e', 'a', 'l', '1'};

// Throws badKey "The recipient's key cannot be sealed to." when the key's Montgomery form
// gives no usable shared secret.
Bytes seal(const PublicKey& to, ByteView associatedData, ByteView plaintext);

// Throws malformed "Sealed payload is too short." below 48 bytes, cannotOpen "This key
// cannot open the disk." for an unusable ephemeral key, and cannotOpen "This key cannot
// open the disk, or the file was altered." when the box does not authenticate.
Bytes unseal(const KeyPair& with, ByteView associatedData, ByteView sealed);

} // namespace vantrelle::Primitives

/*
 * Encrypts a payload to a recipient's public key and opens it again with the matching key pair.
 * Each side computes the shared secret from its own private half and the other's public half, then
 * passes it through sealKey with the same two public keys, so both arrive at one cipher key. No
 * state is kept between calls.
 */
#include "core/Sealing.h"

#include "core/DiskError.h"
#include "core/Edwards25519.h"
#include "core/Format.h"
#include "platform/crypto/Crypto.h"

#include <algorithm>

namespace vantrelle::Primitives {

namespace {

// The salt is the ephemeral key in bytes 0 to 31, then the recipient's in 32 to 63; swapping them
// would leave existing payloads unopenable.
crypto::Key32 sealKey(const crypto::Key32& shared, const crypto::Key32& ephemeral,
                      const crypto::Key32& recipientU) {
    std::array<std::uint8_t, 64> salt;
    std::copy(ephemeral.begin(), ephemeral.end(), salt.begin());
    std::copy(recipientU.begin(), recipientU.end(), salt.begin() + 32);
    const Bytes okm = crypto::hkdfSha256(shared, salt, bytesOf(Format::sealInfo), 32);
    crypto::Key32 key;
    std::copy(okm.begin(), okm.end(), key.begin());
    return key;
}

} // namespace

Bytes seal(const PublicKey& to, ByteView associatedData, ByteView plaintext) {
    // A new ephemeral pair for every seal: with the nonce fixed, this is what keeps every
    // key and nonce pair unique. It is never cached and never derived from the input.
    const crypto::X25519::KeyPair ephemeral = crypto::X25519::generate();
    // Also goes into the salt, where unseal uses mine.publicKey: the two must match byte for byte.
    const crypto::Key32 u = Edwards25519::montgomeryU(to.bytes());
    const std::optional<crypto::Key32> shared = crypto::X25519::agree(ephemeral.secret, u);
    if (!shared)
        throw VantrelleError(DiskError::badKey, "The recipient's key cannot be sealed to.");
    const crypto::Key32 key = sealKey(*shared, ephemeral.publicKey, u);
    Bytes out;
    out.reserve(plaintext.size() + sealOverhead);
    append(out, ephemeral.publicKey);
    append(out, crypto::ChaChaPoly::seal(key, sealNonce, plaintext, associatedData));
    return out;
}

Bytes unseal(const KeyPair& with, ByteView associatedData, ByteView sealed) {
    // Keeps the copy and the subspan below in bounds. Exactly 48 bytes passes: an empty plaintext,
    // 32 of key and 16 of tag.
    if (sealed.size() < sealOverhead)
        throw VantrelleError(DiskError::malformed, "Sealed payload is too short.");
    crypto::Key32 e;
    std::copy_n(sealed.begin(), e.size(), e.begin());
    const crypto::X25519::KeyPair mine = with.sealingKey();
    const std::optional<crypto::Key32> shared = crypto::X25519::agree(mine.secret, e);
    if (!shared) throw VantrelleError(DiskError::cannotOpen, "This key cannot open the disk.");
    const crypto::Key32 key = sealKey(*shared, e, mine.publicKey);
    // The associated data must equal what seal was given, or the tag does not match.
    std::optional<Bytes> plaintext =
        crypto::ChaChaPoly::open(key, sealNonce, sealed.subspan(e.size()), associatedData);
    if (!plaintext)
        throw VantrelleError(DiskError::cannotOpen,
                             "This key cannot open the disk, or the file was altered.");
    return std::move(*plaintext);
}

} // namespace vantrelle::Primitives

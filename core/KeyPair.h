#pragma once

// The user's Ed25519 key pair: the 32-byte seed (the secret) and the public key the platform
// derives from it. Signing is the platform's, from the seed; verification is Edwards25519's.

#include "core/Bytes.h"
#include "core/PublicKey.h"
#include "platform/crypto/Crypto.h"

#include <array>
#include <string>
#include <string_view>

namespace vantrelle {

class KeyPair {
  public:
    // Throws `badKey` "A secret key seed is 32 bytes." for any other length.
    explicit KeyPair(ByteView seed);
    // Secret key text "wembix-secret:..."; throws `badKey` with the key-text sentences.
    static KeyPair fromSecretText(std::string_view text);
    // A new pair from the system's secure random source.
    static KeyPair generate();

    KeyPair(const KeyPair&) = default;
    KeyPair& operator=(const KeyPair&) = default;
    ~KeyPair();

    const std::array<std::uint8_t, 32>& seed() const noexcept { return seed_; }
    const PublicKey& publicKey() const noexcept { return publicKey_; }
    // "wembix-secret:" and 55 base32 characters: the seed itself. Handle as the secret.
    std::string secretText() const;
    // The X25519 key that opens what was sealed to this pair's public key: the Ed25519
    // secret scalar (SHA-512 of the seed, first half, clamped). Its public half is the
    // Montgomery form of the public key.
    crypto::X25519::KeyPair sealingKey() const;

  private:
    std::array<std::uint8_t, 32> seed_;
    PublicKey publicKey_;
};

} // namespace vantrelle

#pragma once

// The cryptography service the core stands on: hashing, Ed25519 signing, X25519,
// HKDF-SHA256, ChaCha20-Poly1305 and secure random bytes, over libsodium; SHA-256 over
// OpenSSL's libcrypto, which runs on the processor's SHA instructions where it has them.
// Signatures are made here but never checked here: the core has its own verifier.

#include <array>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <span>
#include <vector>

// OpenSSL's hashing context, kept out of this header.
struct evp_md_ctx_st;

namespace vantrelle::crypto {

using Bytes = std::vector<std::uint8_t>;
using ByteView = std::span<const std::uint8_t>;
using Key32 = std::array<std::uint8_t, 32>;
using Digest32 = std::array<std::uint8_t, 32>;
using Digest64 = std::array<std::uint8_t, 64>;
using Signature = std::array<std::uint8_t, 64>;

// SHA-256 fed in pieces; equal to one hash over the concatenation. A copy goes on from the
// same point, so inputs that share a prefix hash it once.
class Sha256 {
  public:
    Sha256();
    Sha256(const Sha256& other);
    Sha256& operator=(const Sha256& other);
    Sha256(Sha256&&) noexcept = default;
    Sha256& operator=(Sha256&&) noexcept = default;
    ~Sha256();

    Sha256& update(ByteView data);
    // The digest of everything given so far; the hasher takes nothing more afterwards.
    Digest32 finish();

  private:
    struct Free {
        void operator()(::evp_md_ctx_st* context) const noexcept;
    };
    std::unique_ptr<::evp_md_ctx_st, Free> context_;
};

Digest32 sha256(std::initializer_list<ByteView> parts);
Digest64 sha512(ByteView data);
// SHA-512 of the concatenation of the parts, in order.
Digest64 sha512(std::initializer_list<ByteView> parts);

// Ed25519 key pair from a 32-byte seed, and signing with it.
struct Ed25519 {
    static Key32 publicKey(const Key32& seed);
    static Signature sign(const Key32& seed, ByteView message);
};

// X25519 Diffie-Hellman.
struct X25519 {
    struct KeyPair {
        Key32 secret;
        Key32 publicKey;
    };
    // A fresh key pair from the secure random source.
    static KeyPair generate();
    // The key pair whose secret is these 32 raw bytes (clamped by the scalar multiplication).
    static KeyPair fromSecret(const Key32& secret);
    // The shared secret, or nothing when the result is all zero (a small-order public value).
    static std::optional<Key32> agree(const Key32& secret, const Key32& publicKey);
};

// HKDF with SHA-256 (RFC 5869): extract then expand to `length` bytes (at most 255 * 32).
Bytes hkdfSha256(ByteView ikm, ByteView salt, ByteView info, std::size_t length);
// HMAC-SHA-256, the building block of HKDF.
Digest32 hmacSha256(ByteView key, std::initializer_list<ByteView> parts);

// ChaCha20-Poly1305 (IETF, 12-byte nonce) with associated data.
struct ChaChaPoly {
    static constexpr std::size_t tagSize = 16;
    using Nonce = std::array<std::uint8_t, 12>;
    // Ciphertext followed by the 16-byte tag.
    static Bytes seal(const Key32& key, const Nonce& nonce, ByteView plaintext, ByteView aad);
    // The plaintext, or nothing when the tag does not match.
    static std::optional<Bytes> open(const Key32& key, const Nonce& nonce, ByteView sealed,
                                     ByteView aad);
};

// Overwrites a secret with zeros in a way the compiler cannot drop.
void wipe(std::span<std::uint8_t> secret);

// Fills `out` from the system's secure random source.
void randomBytes(std::span<std::uint8_t> out);

template <std::size_t N> std::array<std::uint8_t, N> randomArray() {
    std::array<std::uint8_t, N> a;
    randomBytes(a);
    return a;
}

} // namespace vantrelle::crypto

/*
 * Implements the hashing, signing, key agreement, key derivation and authenticated encryption of
 * Crypto.h by handing each to libsodium or, for SHA-256 alone, to OpenSSL. Errors go two ways: a
 * library call that should not fail ends the process through fail(), while a rejected peer key or
 * sealed message comes back as an empty optional. X25519::generate draws its secret from
 * randomArray and lets fromSecret derive the public half; hkdfSha256 is built from repeated
 * hmacSha256 calls. Key material held in local buffers is wiped where the functions finish with
 * it.
 */
#include "platform/crypto/Crypto.h"

#include <openssl/evp.h>
#include <sodium.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace vantrelle::crypto {

namespace {

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "vantrelle: cryptography service failed: %s\n", what);
    std::abort();
}

// libsodium picks its fastest code paths and opens the random source here; every entry
// point goes through it so no caller has to remember.
void ready() {
    // sodium_init answers 1 when the library was already initialised, so any value from 0 up
    // counts as success. The static makes the call run once, even when several threads arrive
    // together.
    static const bool initialised = sodium_init() >= 0;
    if (!initialised) fail("sodium_init");
}

// OpenSSL's SHA-256, looked up once: every hasher shares it, and a lookup per hash would
// cost more than hashing a small record.
const EVP_MD* sha256Method() {
    // The fetched method is kept for the life of the process and never freed, so contexts may
    // refer to it at any time.
    static EVP_MD* const method = EVP_MD_fetch(nullptr, "SHA256", nullptr);
    if (!method) fail("SHA-256 lookup");
    return method;
}

} // namespace

void Sha256::Free::operator()(::evp_md_ctx_st* context) const noexcept {
    EVP_MD_CTX_free(context);
}

Sha256::Sha256() : context_(EVP_MD_CTX_new()) {
    if (!context_ || EVP_DigestInit_ex2(context_.get(), sha256Method(), nullptr) != 1)
        fail("SHA-256 start");
}

Sha256::Sha256(const Sha256& other) : context_(EVP_MD_CTX_new()) {
    // Duplicates the running state into a context of its own, so updating or finishing one hasher
    // leaves the other untouched.
    if (!context_ || EVP_MD_CTX_copy_ex(context_.get(), other.context_.get()) != 1)
        fail("SHA-256 copy");
}

Sha256& Sha256::operator=(const Sha256& other) {
    // The copy is built first and then moved in, which frees the old context through unique_ptr.
    if (this != &other) *this = Sha256(other);
    return *this;
}

Sha256::~Sha256() = default;

Sha256& Sha256::update(ByteView data) {
    // An empty view may have no storage at all; there is nothing to give.
    if (!data.empty() && EVP_DigestUpdate(context_.get(), data.data(), data.size()) != 1)
        fail("SHA-256 update");
    return *this;
}

Digest32 Sha256::finish() {
    Digest32 out;
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(context_.get(), out.data(), &length) != 1 || length != out.size())
        fail("SHA-256 finish");
    return out;
}

Digest32 sha256(std::initializer_list<ByteView> parts) {
    Sha256 h;
    // Parts run together without separators: {"ab", "c"} and {"a", "bc"} give the same digest, so
    // a caller that must tell them apart has to encode the lengths itself.
    for (ByteView p : parts) h.update(p);
    return h.finish();
}

Digest64 sha512(ByteView data) {
    ready();
    Digest64 out;
    crypto_hash_sha512(out.data(), data.data(), data.size());
    return out;
}

Digest64 sha512(std::initializer_list<ByteView> parts) {
    ready();
    crypto_hash_sha512_state st;
    crypto_hash_sha512_init(&st);
    for (ByteView p : parts) crypto_hash_sha512_update(&st, p.data(), p.size());
    Digest64 out;
    crypto_hash_sha512_final(&st, out.data());
    return out;
}

Key32 Ed25519::publicKey(const Key32& seed) {
    ready();
    Key32 pk;
    std::array<std::uint8_t, crypto_sign_SECRETKEYBYTES> sk;
    if (crypto_sign_seed_keypair(pk.data(), sk.data(), seed.data()) != 0) fail("seed key pair");
    // libsodium's 64-byte secret key contains the seed, so it is wiped even though only the public
    // half was wanted.
    sodium_memzero(sk.data(), sk.size());
    return pk;
}

Signature Ed25519::sign(const Key32& seed, ByteView message) {
    ready();
    Key32 pk;
    std::array<std::uint8_t, crypto_sign_SECRETKEYBYTES> sk;
    if (crypto_sign_seed_keypair(pk.data(), sk.data(), seed.data()) != 0) fail("seed key pair");
    Signature sig;
    const int rc =
        crypto_sign_detached(sig.data(), nullptr, message.data(), message.size(), sk.data());
    // Wiped before the result is looked at, so the expanded key is gone on both outcomes.
    sodium_memzero(sk.data(), sk.size());
    if (rc != 0) fail("signing");
    return sig;
}

X25519::KeyPair X25519::generate() {
    return fromSecret(randomArray<32>());
}

X25519::KeyPair X25519::fromSecret(const Key32& secret) {
    ready();
    // The secret is kept exactly as given; clamping happens inside the multiplication and does not
    // show in the pair.
    KeyPair kp{secret, {}};
    if (crypto_scalarmult_base(kp.publicKey.data(), secret.data()) != 0) fail("X25519 base");
    return kp;
}

std::optional<Key32> X25519::agree(const Key32& secret, const Key32& publicKey) {
    ready();
    Key32 shared;
    // libsodium answers -1 exactly when the shared point is all zero.
    if (crypto_scalarmult(shared.data(), secret.data(), publicKey.data()) != 0) return std::nullopt;
    return shared;
}

Digest32 hmacSha256(ByteView key, std::initializer_list<ByteView> parts) {
    ready();
    crypto_auth_hmacsha256_state st;
    crypto_auth_hmacsha256_init(&st, key.data(), key.size());
    for (ByteView p : parts) crypto_auth_hmacsha256_update(&st, p.data(), p.size());
    Digest32 out;
    crypto_auth_hmacsha256_final(&st, out.data());
    // The state is derived from the key, so it is cleared like the key itself.
    sodium_memzero(&st, sizeof st);
    return out;
}

Bytes hkdfSha256(ByteView ikm, ByteView salt, ByteView info, std::size_t length) {
    // The block counter is a single byte starting at 1, which allows 255 blocks of 32 bytes, 8160
    // in all.
    if (length > 255 * 32) fail("HKDF length");
    // An absent salt is a string of HashLen zeros (RFC 5869 2.2).
    const std::array<std::uint8_t, 32> zeros{};
    const ByteView extractKey = salt.empty() ? ByteView(zeros) : salt;
    Digest32 prk = hmacSha256(extractKey, {ikm});

    Bytes out;
    out.reserve(length);
    Digest32 t{};
    std::size_t tLen = 0;
    for (std::uint8_t counter = 1; out.size() < length; ++counter) {
        const std::uint8_t c[1] = {counter};
        // Each block authenticates the previous block, info and the counter; tLen is 0 in the
        // first round, so that one has no previous block. For a length of 42, round 1 adds 32
        // bytes and round 2 the first 10 of its block. A length of 0 skips the loop and returns
        // nothing.
        t = hmacSha256(prk, {ByteView(t.data(), tLen), info, ByteView(c, 1)});
        tLen = t.size();
        const std::size_t n = std::min(t.size(), length - out.size());
        out.insert(out.end(), t.begin(), t.begin() + static_cast<std::ptrdiff_t>(n));
    }
    sodium_memzero(prk.data(), prk.size());
    sodium_memzero(t.data(), t.size());
    return out;
}

Bytes ChaChaPoly::seal(const Key32& key, const Nonce& nonce, ByteView plaintext, ByteView aad) {
    ready();
    // Room for the tag as well: an empty plaintext still seals to 16 bytes. The caller must never
    // use a nonce twice with the same key.
    Bytes out(plaintext.size() + tagSize);
    unsigned long long outLen = 0;
    crypto_aead_chacha20poly1305_ietf_encrypt(out.data(), &outLen, plaintext.data(),
                                              plaintext.size(), aad.data(), aad.size(), nullptr,
                                              nonce.data(), key.data());
    out.resize(outLen);
    return out;
}

std::optional<Bytes> ChaChaPoly::open(const Key32& key, const Nonce& nonce, ByteView sealed,
                                      ByteView aad) {
    ready();
    // Without this check the unsigned subtraction below would wrap to a huge size.
    if (sealed.size() < tagSize) return std::nullopt;
    Bytes out(sealed.size() - tagSize);
    unsigned long long outLen = 0;
    // The aad must be the same bytes that were given to seal, or the tag does not match.
    if (crypto_aead_chacha20poly1305_ietf_decrypt(out.data(), &outLen, nullptr, sealed.data(),
                                                  sealed.size(), aad.data(), aad.size(),
                                                  nonce.data(), key.data()) != 0)
        return std::nullopt;
    out.resize(outLen);
    return out;
}

void wipe(std::span<std::uint8_t> secret) {
    if (!secret.empty()) sodium_memzero(secret.data(), secret.size());
}

void randomBytes(std::span<std::uint8_t> out) {
    // An empty span may have no storage at all, and libsodium's pointer must not be null.
    if (out.empty()) return;
    ready();
    randombytes_buf(out.data(), out.size());
}

} // namespace vantrelle::crypto

/*
 * Holds a seed with the public key derived from it, converts the seed to and from key text, and
 * derives the X25519 key for opening sealed data. Temporary copies of secret bytes are wiped once
 * they have been used.
 */
#include "core/KeyPair.h"

#include "core/DiskError.h"
#include "core/Edwards25519.h"
#include "core/Format.h"
#include "core/KeyText.h"

#include <algorithm>

namespace vantrelle {

namespace {

// Runs in the constructor's initializer list, so a seed of the wrong length throws before a public
// key is derived.
std::array<std::uint8_t, 32> seedOf(ByteView seed) {
    if (seed.size() != 32)
        throw VantrelleError(DiskError::badKey, "A secret key seed is 32 bytes.");
    std::array<std::uint8_t, 32> s;
    std::copy(seed.begin(), seed.end(), s.begin());
    return s;
}

} // namespace

KeyPair::KeyPair(ByteView seed)
    : seed_(seedOf(seed)), publicKey_(PublicKey::Derived{}, crypto::Ed25519::publicKey(seed_)) {}

// Copies of a pair each hold their own seed, and each wipes its own here.
KeyPair::~KeyPair() {
    crypto::wipe(seed_);
}

KeyPair KeyPair::fromSecretText(std::string_view text) {
    auto seed = KeyText::parse(Format::secretKeyPrefix, text, "secret key");
    KeyPair pair(seed);
    // pair has its own copy by now, and its destructor does not reach this one.
    crypto::wipe(seed);
    return pair;
}

KeyPair KeyPair::generate() {
    // A seed's public key always passes the point checks; the loop only guards the rule that
    // no key leaves here without them.
    for (;;) {
        auto seed = crypto::randomArray<32>();
        KeyPair pair(seed);
        crypto::wipe(seed);
        if (Edwards25519::publicKeyPoint(pair.publicKey_.bytes())) return pair;
    }
}

std::string KeyPair::secretText() const {
    return KeyText::format(Format::secretKeyPrefix, seed_);
}

crypto::X25519::KeyPair KeyPair::sealingKey() const {
    crypto::Digest64 h = crypto::sha512(ByteView(seed_));
    crypto::Key32 s;
    std::copy(h.begin(), h.begin() + 32, s.begin());
    // Clamping clears the low three bits, making the scalar a multiple of 8.
    s[0] &= 0xf8;
    // Bit 255 is cleared and bit 254 set: 0xff becomes 0x7f, and 0x00 becomes 0x40.
    s[31] = static_cast<std::uint8_t>((s[31] & 0x3f) | 0x40);
    crypto::X25519::KeyPair key = crypto::X25519::fromSecret(s);
    crypto::wipe(h);
    crypto::wipe(s);
    return key;
}

} // namespace vantrelle

/*
 * Signs and verifies a tag and body joined into one message; both directions build it with tagged,
 * so they cover identical bytes.
 */
#include "core/Signing.h"

#include "core/Edwards25519.h"
#include "platform/crypto/Crypto.h"

namespace vantrelle::Signing {

namespace {
// For the same body, a different tag gives a different message, so its signature does not carry
// over.
Bytes tagged(std::string_view tag, ByteView body) {
    Bytes message;
    message.reserve(tag.size() + body.size());
    append(message, bytesOf(tag));
    append(message, body);
    return message;
}
} // namespace

std::array<std::uint8_t, 64> sign(const KeyPair& signer, std::string_view tag, ByteView body) {
    return crypto::Ed25519::sign(signer.seed(), tagged(tag, body));
}

bool verify(const PublicKey& key, std::string_view tag, ByteView body, ByteView signature) {
    return Edwards25519::verify(key, tagged(tag, body), signature);
}

} // namespace vantrelle::Signing

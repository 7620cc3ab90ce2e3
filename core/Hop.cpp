/*
 * Turns 240 bytes into a hop, or a filled-in body into a signed one, and checks signature and
 * stamp over the same first 176 bytes. Both ways end in the private constructor, which takes the
 * hash once. The keys are held beside the bytes that also name them, so parse decodes them from
 * those bytes and sign checks that they agree.
 */
#include "core/Hop.h"

#include "core/Check.h"
#include "core/DiskError.h"
#include "core/Format.h"
#include "core/Signing.h"

#include <algorithm>

namespace vantrelle {

// The hash is taken from the member bytes_, so bytes_ must stay declared before hash_.
Hop::Hop(const std::array<std::uint8_t, size>& bytes, PublicKey from, PublicKey to)
    : bytes_(bytes), from_(std::move(from)), to_(std::move(to)), hash_(sha256({bytes_})) {}

Hop Hop::parse(ByteView bytes) {
    KeyMemo memo;
    return parse(bytes, memo);
}

Hop Hop::parse(ByteView bytes, KeyMemo& memo) {
    if (bytes.size() != size)
        throw VantrelleError(DiskError::malformed, "A hop is the wrong size.");
    // The sender is checked first: with both keys bad, one message names the first.
    PublicKey from = recordKey(bytes.subspan(32, 32), &memo);
    PublicKey to = recordKey(bytes.subspan(64, 32), &memo);
    std::array<std::uint8_t, size> copy;
    std::copy(bytes.begin(), bytes.end(), copy.begin());
    return Hop(copy, std::move(from), std::move(to));
}

Hop Hop::sign(const KeyPair& sender, const PublicKey& to, const Body& body) {
    // Without these two checks from() and to() could differ from the keys in the signed bytes.
    VANTRELLE_CHECK(
        std::equal(body.begin() + 32, body.begin() + 64, sender.publicKey().bytes().begin()));
    VANTRELLE_CHECK(std::equal(body.begin() + 64, body.begin() + 96, to.bytes().begin()));
    std::array<std::uint8_t, size> bytes;
    std::copy(body.begin(), body.end(), bytes.begin());
    const auto signature = Signing::sign(sender, Format::hopTag, body);
    // 176 body bytes + 64 signature bytes = 240, so the array is filled to its end.
    std::copy(signature.begin(), signature.end(), bytes.begin() + bodySize);
    return Hop(bytes, sender.publicKey(), to);
}

// Copies 32 bytes out, so offset may be at most 208.
Hash32 Hop::field(std::size_t offset) const {
    Hash32 h;
    std::copy_n(bytes_.begin() + static_cast<std::ptrdiff_t>(offset), h.size(), h.begin());
    return h;
}

bool Hop::verifySignature() const {
    return Signing::verify(from_, Format::hopTag, body(), signature());
}

bool Hop::verifyStamp(const StampParams& params) const {
    return Stamp::isValid(body(), params);
}

} // namespace vantrelle

/*
 * Builds, reads and checks the 120-byte record: maker key at byte 0, random bytes at 32, time at
 * 48 and signature at 56. create appends the fields in that order and the accessors cut them out
 * again by offset, so the two must change together. The signature covers the bytes before it,
 * prefixed by the genesis tag.
 */
#include "core/Genesis.h"

#include "core/DiskError.h"
#include "core/Format.h"
#include "core/KeyMemo.h"
#include "core/Signing.h"
#include "platform/crypto/Crypto.h"

#include <algorithm>

namespace vantrelle {

namespace {
// 32 key bytes + 16 random bytes + 8 time bytes = 56; the 64 signature bytes bring the record to
// 120.
constexpr std::size_t signedSize = 56;
}

Genesis Genesis::create(const KeyPair& keyPair, std::int64_t time) {
    return create(keyPair, time, crypto::randomArray<16>());
}

Genesis Genesis::create(const KeyPair& keyPair, std::int64_t time, const Random& random) {
    Bytes body;
    body.reserve(size);
    append(body, keyPair.publicKey().bytes());
    append(body, random);
    putI64(body, time);
    // body holds just the 56 unsigned bytes when it is signed. The append then brings it to 120,
    // exactly what the array below takes.
    append(body, Signing::sign(keyPair, Format::genesisTag, body));
    std::array<std::uint8_t, size> bytes;
    std::copy(body.begin(), body.end(), bytes.begin());
    return Genesis(bytes, keyPair.publicKey());
}

Genesis Genesis::parse(ByteView bytes, KeyMemo* memo) {
    if (bytes.size() != size)
        throw VantrelleError(DiskError::malformed, "The maker's record is the wrong size.");
    // The size check has to come first: it keeps first(32) within range.
    PublicKey maker = recordKey(bytes.first(32), memo);
    std::array<std::uint8_t, size> copy;
    std::copy(bytes.begin(), bytes.end(), copy.begin());
    return Genesis(copy, std::move(maker));
}

Genesis::Random Genesis::random() const {
    Random r;
    std::copy_n(bytes_.begin() + 32, r.size(), r.begin());
    return r;
}

Genesis::Signature Genesis::signature() const {
    Signature s;
    std::copy_n(bytes_.begin() + signedSize, s.size(), s.begin());
    return s;
}

Bytes Genesis::signedBytes() const {
    Bytes m;
    append(m, bytesOf(Format::genesisTag));
    append(m, ByteView(bytes_).first(signedSize));
    return m;
}

bool Genesis::verifySignature() const {
    return Signing::verify(maker_, Format::genesisTag, ByteView(bytes_).first(signedSize),
                           ByteView(bytes_).subspan(signedSize));
}

} // namespace vantrelle

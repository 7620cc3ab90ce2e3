#include "core/Label.h"

#include "core/Check.h"
#include "core/DiskError.h"
#include "core/Format.h"
#include "core/KeyMemo.h"
#include "core/Signing.h"

#include <algorithm>

namespace vantrelle {

namespace {
constexpr std::size_t pixelBytes = Format::labelPixelBytes;
static_assert(Label::stateSize == pixelBytes + 32 + 32 + 64);
static_assert(Label::signedSize == Format::labelTag.size() + 3 * 32);
} // namespace

Label Label::parse(ByteView bytes, KeyMemo* memo) {
    if (bytes.size() != stateSize)
        throw VantrelleError(DiskError::malformed, "The label is the wrong size.");
    PublicKey setter = recordKey(bytes.subspan(pixelBytes, 32), memo);
    Hash32 setAt;
    std::copy_n(bytes.begin() + pixelBytes + 32, setAt.size(), setAt.begin());
    Signature signature;
    std::copy_n(bytes.begin() + pixelBytes + 64, signature.size(), signature.begin());
    return Label(Bytes(bytes.begin(), bytes.begin() + pixelBytes), std::move(setter), setAt,
                 signature);
}

Bytes Label::blankPixels() {
    return Bytes(pixelBytes, 0xFF);
}

std::array<std::uint8_t, Label::signedSize>
Label::signedBytes(const Hash32& diskId, const Hash32& setAt, ByteView pixels) {
    std::array<std::uint8_t, signedSize> out;
    auto at = std::copy(Format::labelTag.begin(), Format::labelTag.end(), out.begin());
    at = std::copy(diskId.begin(), diskId.end(), at);
    at = std::copy(setAt.begin(), setAt.end(), at);
    const Hash32 pixelHash = sha256({pixels});
    std::copy(pixelHash.begin(), pixelHash.end(), at);
    return out;
}

Label Label::sign(const KeyPair& setter, const Hash32& diskId, const Hash32& setAt, Bytes pixels) {
    VANTRELLE_CHECK(pixels.size() == pixelBytes);
    const auto message = signedBytes(diskId, setAt, pixels);
    // The signed bytes begin with the tag, so the tag is not added a second time.
    const auto signature = Signing::sign(setter, {}, message);
    return Label(std::move(pixels), setter.publicKey(), setAt, signature);
}

void Label::appendState(Bytes& out) const {
    append(out, pixels_);
    append(out, setter_.bytes());
    append(out, setAt_);
    append(out, signature_);
}

Bytes Label::stateBytes() const {
    Bytes out;
    out.reserve(stateSize);
    appendState(out);
    return out;
}

Hash32 Label::hash() const {
    return sha256({pixels_, setter_.bytes(), setAt_, signature_});
}

bool Label::verifySignature(const Hash32& diskId) const {
    return Signing::verify(setter_, {}, signedBytes(diskId, setAt_, pixels_), signature_);
}

} // namespace vantrelle

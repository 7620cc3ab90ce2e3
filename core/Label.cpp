/*
 * Reads, signs and writes out labels, whose state is the pixels followed by setter, setAt and
 * signature. The three ways of reading meet in withPixels, which decodes the last 128 bytes and
 * takes both digests; they differ in who keeps the pixels. sign takes the same digests from pixels
 * it is given. From then on verifying and comparing work from the digests, so a label read
 * deferred need not have its pixels made for either.
 */
#include "core/Label.h"

#include "core/Check.h"
#include "core/DiskError.h"
#include "core/Format.h"
#include "core/KeyMemo.h"
#include "core/Signing.h"
#include "platform/crypto/Crypto.h"

#include <algorithm>

namespace vantrelle {

namespace {
constexpr std::size_t pixelBytes = Format::labelPixelBytes;
static_assert(Label::stateSize == pixelBytes + 32 + 32 + 64);
static_assert(Label::signedSize == Format::labelTag.size() + 3 * 32);

// 19 tag bytes + 3 × 32 = 115, so the four copies fill the array exactly. Signing and verifying
// both build their message here and must go on doing so.
std::array<std::uint8_t, Label::signedSize> signedBytesOf(const Hash32& diskId, const Hash32& setAt,
                                                          const Hash32& pixelHash) {
    std::array<std::uint8_t, Label::signedSize> out;
    auto at = std::copy(Format::labelTag.begin(), Format::labelTag.end(), out.begin());
    at = std::copy(diskId.begin(), diskId.end(), at);
    at = std::copy(setAt.begin(), setAt.end(), at);
    std::copy(pixelHash.begin(), pixelHash.end(), at);
    return out;
}

// The pixel hash and the label hash both begin with the pixels: one pass over them serves
// both, the hasher being copied where they part.
class PixelsHashed {
  public:
    explicit PixelsHashed(ByteView pixels) { afterPixels_.update(pixels); }
    // Finishes a copy, which leaves afterPixels_ ready for labelHash.
    Hash32 pixelHash() const { return crypto::Sha256(afterPixels_).finish(); }
    // Feeds afterPixels_ itself, so call it once and after pixelHash. The order setter, setAt,
    // signature must match appendState, or the hash is no longer that of the state bytes.
    Hash32 labelHash(ByteView setter, ByteView setAt, ByteView signature) {
        return afterPixels_.update(setter).update(setAt).update(signature).finish();
    }

  private:
    crypto::Sha256 afterPixels_;
};

} // namespace

Label Label::parse(ByteView bytes, KeyMemo* memo) {
    if (bytes.size() != stateSize)
        throw VantrelleError(DiskError::malformed, "The label is the wrong size.");
    SharedBytes pixels(Bytes(bytes.begin(), bytes.begin() + pixelBytes));
    // The same pixels go in twice: once to be kept, once as the view to be hashed.
    return withPixels(pixels, pixels, bytes.subspan(pixelBytes), memo);
}

Label Label::read(ByteReader& reader, KeyMemo* memo) {
    SharedBytes pixels(reader.take(pixelBytes));
    return withPixels(pixels, pixels, reader.takeView(stateSize - pixelBytes), memo);
}

Label Label::readDeferred(ByteReader& reader, KeyMemo* memo,
                          const std::function<SharedBytes::Make()>& remake) {
    // Touched once per thread: fresh pages for every label were most of the cost of reading
    // one.
    thread_local Bytes scratch(pixelBytes);
    reader.takeInto(scratch);
    // The label has no pixels of its own yet, but its digests are already those of scratch. Both
    // branches below set pixels_ before the label is returned.
    Label label = withPixels(SharedBytes(), scratch, reader.takeView(stateSize - pixelBytes), memo);
    SharedBytes::Make make = remake();
    if (!make) {
        // A copy is needed because the next label read on this thread overwrites scratch.
        label.pixels_ = SharedBytes(Bytes(scratch.begin(), scratch.end()));
        return label;
    }
    // The digest is captured by value, as the function may run long after this local label is
    // gone.
    label.pixels_ = SharedBytes::deferred([make = std::move(make), digest = label.pixelHash_] {
        Bytes pixels = make();
        // Bytes that differ from those first read would no longer match the hashes and signature
        // the label carries.
        VANTRELLE_CHECK(pixels.size() == pixelBytes && sha256({pixels}) == digest);
        return pixels;
    });
    return label;
}

// rest is the 128 bytes after the pixels: setter at 0, setAt at 32, signature at 64.
Label Label::withPixels(SharedBytes kept, ByteView pixels, ByteView rest, KeyMemo* memo) {
    PublicKey setter = recordKey(rest.first(32), memo);
    Hash32 setAt;
    std::copy_n(rest.begin() + 32, setAt.size(), setAt.begin());
    Signature signature;
    std::copy_n(rest.begin() + 64, signature.size(), signature.begin());
    PixelsHashed hashed(pixels);
    const Hash32 pixelHash = hashed.pixelHash();
    const Hash32 hash = hashed.labelHash(setter.bytes(), setAt, signature);
    return Label(std::move(kept), pixelHash, std::move(setter), setAt, signature, hash);
}

Bytes Label::blankPixels() {
    return Bytes(pixelBytes, 0xFF);
}

std::array<std::uint8_t, Label::signedSize>
Label::signedBytes(const Hash32& diskId, const Hash32& setAt, ByteView pixels) {
    return signedBytesOf(diskId, setAt, sha256({pixels}));
}

Label Label::sign(const KeyPair& setter, const Hash32& diskId, const Hash32& setAt, Bytes pixels) {
    // The state has no length field, so pixels of another size would shift the fields behind them.
    VANTRELLE_CHECK(pixels.size() == pixelBytes);
    PixelsHashed hashed(pixels);
    const Hash32 pixelHash = hashed.pixelHash();
    // The signed bytes begin with the tag, so the tag is not added a second time.
    const auto signature = Signing::sign(setter, {}, signedBytesOf(diskId, setAt, pixelHash));
    // Has to follow the signing, since the label hash covers the signature too.
    const Hash32 hash = hashed.labelHash(setter.publicKey().bytes(), setAt, signature);
    // The pixels are moved away only here, after both digests have been taken from them.
    return Label(SharedBytes(std::move(pixels)), pixelHash, setter.publicKey(), setAt, signature,
                 hash);
}

void Label::appendState(Bytes& out) const {
    // Borrowed: writing a disk out does not keep pixels that were made only for it.
    append(out, *pixels_.lend());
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

// The disk id is not part of the label's state, so the caller supplies it. A label copied to a
// disk with another id fails here, because its signature was made over the first id.
bool Label::verifySignature(const Hash32& diskId) const {
    return Signing::verify(setter_, {}, signedBytesOf(diskId, setAt_, pixelHash_), signature_);
}

} // namespace vantrelle

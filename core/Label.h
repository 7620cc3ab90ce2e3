#pragma once

// The picture on a disk, signed by whoever held the disk when it was set.

#include "core/ByteReader.h"
#include "core/Bytes.h"
#include "core/KeyMemo.h"
#include "core/KeyPair.h"
#include "core/PublicKey.h"
#include "core/SharedBytes.h"

#include <array>
#include <cstdint>
#include <functional>

namespace vantrelle {

class Label {
  public:
    // Pixels, setter, setAt and signature: the label's form inside a disk's state.
    static constexpr std::size_t stateSize = 307328;
    static constexpr std::size_t signedSize = 115;
    using Signature = std::array<std::uint8_t, 64>;

    // Checks the size and the setter's key; the signature is the custody checks' concern.
    static Label parse(ByteView bytes, KeyMemo* memo = nullptr);
    // The same from the reader's next 307328 bytes; the pixels are read straight into place.
    static Label read(ByteReader& reader, KeyMemo* memo = nullptr);
    // The same with the pixels read into memory this thread reuses, hashed there and let go.
    // Once they are read, `remake` is asked for the function that makes exactly those bytes
    // again (from the stored bytes they came from); the label keeps that in their place, and
    // what it makes is checked against the digest taken now. With no such function the label
    // keeps a copy. Hundreds of labels held so cost
    // neither memory nor the time of first touching it until they are shown.
    static Label readDeferred(ByteReader& reader, KeyMemo* memo,
                              const std::function<SharedBytes::Make()>& remake);
    // 307200 bytes of 0xFF: an all-white label.
    static Bytes blankPixels();
    // The label tag (with its zero byte), the disk id, setAt and SHA-256 of the pixels.
    static std::array<std::uint8_t, signedSize> signedBytes(const Hash32& diskId,
                                                            const Hash32& setAt, ByteView pixels);
    // `pixels` (exactly Format::labelPixelBytes of them) set by `setter` at `setAt` of disk
    // `diskId`.
    static Label sign(const KeyPair& setter, const Hash32& diskId, const Hash32& setAt,
                      Bytes pixels);

    // Made here when the label was read deferred and nothing has read them yet, and kept from
    // then on; `sharedPixels().lend()` borrows them for a moment instead.
    const Bytes& pixels() const { return pixels_.bytes(); }
    // The same bytes, to share rather than copy.
    const SharedBytes& sharedPixels() const noexcept { return pixels_; }
    const PublicKey& setter() const noexcept { return setter_; }
    const Hash32& setAt() const noexcept { return setAt_; }
    const Signature& signature() const noexcept { return signature_; }

    // The 307328 state bytes, and their SHA-256: the label hash a hop carries.
    Bytes stateBytes() const;
    void appendState(Bytes& out) const;
    const Hash32& hash() const noexcept { return hash_; }
    bool verifySignature(const Hash32& diskId) const;

    // The label hash covers every byte of the state, so labels compare by it: the pixels
    // need not be read, nor made.
    friend bool operator==(const Label& a, const Label& b) { return a.hash_ == b.hash_; }

  private:
    // The label of `pixels` and the 128 bytes that follow them in the state, keeping `kept`
    // as its pixels.
    static Label withPixels(SharedBytes kept, ByteView pixels, ByteView rest, KeyMemo* memo);
    Label(SharedBytes pixels, const Hash32& pixelHash, PublicKey setter, const Hash32& setAt,
          const Signature& signature, const Hash32& hash)
        : pixels_(std::move(pixels)), setter_(std::move(setter)), setAt_(setAt),
          signature_(signature), pixelHash_(pixelHash), hash_(hash) {}

    SharedBytes pixels_;
    PublicKey setter_;
    Hash32 setAt_;
    Signature signature_;
    // Both digests of a label start with its pixels, so the pixels are hashed once, when
    // the label is made, and neither digest can go stale: no field ever changes.
    Hash32 pixelHash_;
    Hash32 hash_;
};

} // namespace vantrelle

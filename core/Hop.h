#pragma once

// One hand-over of a disk, signed by the sender and paid for with a stamp.

#include "core/Bytes.h"
#include "core/KeyMemo.h"
#include "core/KeyPair.h"
#include "core/PublicKey.h"
#include "core/Stamp.h"

#include <array>
#include <cstdint>
#include <optional>

namespace vantrelle {

class Hop {
  public:
    static constexpr std::size_t size = 240;
    // Bytes 0 to 175: what the stamp covers and the sender signs.
    static constexpr std::size_t bodySize = 176;
    using Body = std::array<std::uint8_t, bodySize>;

    // Checks the size, then the sender's key, then the recipient's.
    static Hop parse(ByteView bytes);
    // The same, skipping the checks of keys the memo has already seen pass.
    static Hop parse(ByteView bytes, KeyMemo& memo);
    // The body with the nonce in place, signed by `sender`; the body names `sender` and
    // `to` at their offsets.
    static Hop sign(const KeyPair& sender, const PublicKey& to, const Body& body);

    ByteView bytes() const noexcept { return bytes_; }
    const PublicKey& from() const noexcept { return from_; }
    const PublicKey& to() const noexcept { return to_; }
    // SHA-256 of the 240 bytes: the next hop's previous hash.
    const Hash32& hash() const noexcept { return hash_; }
    Hash32 previousHash() const { return field(0); }
    Hash32 contentsHash() const { return field(96); }
    Hash32 labelHash() const { return field(128); }
    std::int64_t time() const { return i64At(bytes_, 160); }
    std::uint64_t nonce() const { return static_cast<std::uint64_t>(i64At(bytes_, 168)); }
    ByteView body() const { return ByteView(bytes_).first(bodySize); }
    ByteView signature() const { return ByteView(bytes_).subspan(bodySize); }

    bool verifySignature() const;
    bool verifyStamp(const StampParams& params) const;

    friend bool operator==(const Hop& a, const Hop& b) {
        return a.bytes_ == b.bytes_ && a.from_ == b.from_ && a.to_ == b.to_;
    }

  private:
    Hop(const std::array<std::uint8_t, size>& bytes, PublicKey from, PublicKey to);
    Hash32 field(std::size_t offset) const;

    std::array<std::uint8_t, size> bytes_;
    PublicKey from_;
    PublicKey to_;
    Hash32 hash_;
};

} // namespace vantrelle

#pragma once

// The maker's record: written once when a disk is minted, its hash is the disk's id.

#include "core/Bytes.h"
#include "core/KeyMemo.h"
#include "core/KeyPair.h"
#include "core/PublicKey.h"

#include <array>
#include <cstdint>

namespace vantrelle {

class Genesis {
  public:
    static constexpr std::size_t size = 120;
    using Random = std::array<std::uint8_t, 16>;
    using Signature = std::array<std::uint8_t, 64>;

    // A new record for `keyPair` at `time`, with 16 bytes from the secure random source.
    static Genesis create(const KeyPair& keyPair, std::int64_t time);
    // The same with the random bytes given, so that a record's bytes can be pinned.
    static Genesis create(const KeyPair& keyPair, std::int64_t time, const Random& random);
    // Checks the size and the maker's key; the signature is the custody checks' concern.
    static Genesis parse(ByteView bytes, KeyMemo* memo = nullptr);

    const PublicKey& maker() const noexcept { return maker_; }
    Random random() const;
    std::int64_t time() const { return i64At(bytes_, 48); }
    Signature signature() const;
    // The record exactly as stored and hashed.
    ByteView bytes() const noexcept { return bytes_; }
    // The bytes the maker signs: the genesis tag (with its zero byte) and bytes 0 to 55.
    Bytes signedBytes() const;
    // SHA-256 of the record: the disk's id.
    Hash32 diskId() const { return sha256({bytes_}); }
    bool verifySignature() const;

    friend bool operator==(const Genesis& a, const Genesis& b) { return a.bytes_ == b.bytes_; }

  private:
    Genesis(std::array<std::uint8_t, size> bytes, PublicKey maker)
        : bytes_(bytes), maker_(std::move(maker)) {}

    std::array<std::uint8_t, size> bytes_;
    PublicKey maker_;
};

} // namespace vantrelle

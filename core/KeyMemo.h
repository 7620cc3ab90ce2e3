#pragma once

// The public keys that records name, checked as the records are read.

#include "core/Bytes.h"
#include "core/PublicKey.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <unordered_map>

namespace vantrelle {

// Hashes 32 bytes of key material by their first eight: keys are points of a curve, whose
// bytes are already as good as random.
struct Key32Hash {
    std::size_t operator()(const std::array<std::uint8_t, 32>& k) const noexcept {
        std::uint64_t h;
        std::memcpy(&h, k.data(), sizeof h);
        return static_cast<std::size_t>(h);
    }
};

// Keys already found valid during one parse, so that a chain whose hops hand the disk from
// key to key checks each distinct key once (the sender of one hop is the recipient of the
// hop before). It holds at most one entry per distinct key that the bytes name.
class KeyMemo {
  public:
    const PublicKey* find(ByteView bytes) const;
    void remember(const PublicKey& key);
    std::size_t size() const noexcept { return keys_.size(); }
    void clear() noexcept { keys_.clear(); }

  private:
    std::unordered_map<std::array<std::uint8_t, 32>, PublicKey, Key32Hash> keys_;
};

// A key named by a stored record. A key that fails the point checks is a fault of the file,
// so it is reported as malformed data ("The file names an invalid key."), not as a bad key.
// Each thread also remembers the last few hundred keys it found valid: the same few keys (the
// user's own, their contacts') name the records of disk after disk.
PublicKey recordKey(ByteView bytes, KeyMemo* memo = nullptr);

} // namespace vantrelle

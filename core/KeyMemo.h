#pragma once

// The public keys that records name, checked as the records are read.

#include "core/Bytes.h"
#include "core/PublicKey.h"

#include <array>
#include <cstdint>
#include <unordered_map>

namespace vantrelle {

// Hashes all 32 bytes of key material, mixed with a secret drawn once per process. The keys
// that a file names are chosen by whoever made it, and about one byte string in sixteen is a
// valid key: a hash of part of the bytes, or one that anybody can work out ahead, would let a
// file gather thousands of valid keys in one bucket and make every look-up walk them all.
struct Key32Hash {
    std::size_t operator()(const std::array<std::uint8_t, 32>& k) const noexcept;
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

#pragma once

// The public keys that records name, checked as the records are read.

#include "core/Bytes.h"
#include "core/PublicKey.h"

#include <array>
#include <cstddef>
#include <optional>

namespace vantrelle {

// Keys already found valid during one parse or verification, so that a chain whose hops
// hand the disk from key to key checks each distinct key once. Small on purpose: in a
// chain the sender of one hop is the recipient of the hop before.
class KeyMemo {
  public:
    const PublicKey* find(ByteView bytes) const;
    void remember(const PublicKey& key);

  private:
    static constexpr std::size_t slots = 4;
    std::array<std::optional<PublicKey>, slots> keys_;
    std::size_t next_ = 0;
};

// A key named by a stored record. A key that fails the point checks is a fault of the file,
// so it is reported as malformed data ("The file names an invalid key."), not as a bad key.
PublicKey recordKey(ByteView bytes, KeyMemo* memo = nullptr);

} // namespace vantrelle

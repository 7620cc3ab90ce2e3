#include "core/KeyMemo.h"

#include "core/DiskError.h"

#include <algorithm>

namespace vantrelle {

const PublicKey* KeyMemo::find(ByteView bytes) const {
    if (bytes.size() != 32) return nullptr;
    std::array<std::uint8_t, 32> k;
    std::copy(bytes.begin(), bytes.end(), k.begin());
    const auto it = keys_.find(k);
    return it == keys_.end() ? nullptr : &it->second;
}

void KeyMemo::remember(const PublicKey& key) {
    std::array<std::uint8_t, 32> k;
    std::copy(key.bytes().begin(), key.bytes().end(), k.begin());
    keys_.emplace(k, key);
}

PublicKey recordKey(ByteView bytes, KeyMemo* memo) {
    if (memo)
        if (const PublicKey* known = memo->find(bytes)) return *known;
    // Decoding a key costs about as much as checking a signature. Only keys that passed
    // the checks are remembered, so a key found here is one that would pass them again.
    constexpr std::size_t recentKeys = 256;
    thread_local KeyMemo recent;
    if (const PublicKey* known = recent.find(bytes)) {
        if (memo) memo->remember(*known);
        return *known;
    }
    try {
        PublicKey key(bytes);
        if (memo) memo->remember(key);
        if (recent.size() >= recentKeys) recent.clear();
        recent.remember(key);
        return key;
    } catch (const VantrelleError&) {
        throw VantrelleError(DiskError::malformed, "The file names an invalid key.");
    }
}

} // namespace vantrelle

#include "core/KeyMemo.h"

#include "core/DiskError.h"
#include "core/WideInteger.h"

#include <algorithm>
#include <random>

namespace vantrelle {

namespace {

// The high and low halves of a full product, folded: every bit of either factor moves about
// half of the result's bits.
std::uint64_t fold(std::uint64_t a, std::uint64_t b) {
    const u128 product = u128(a) * b;
    return std::uint64_t(product) ^ std::uint64_t(product >> 64);
}

} // namespace

std::size_t Key32Hash::operator()(const std::array<std::uint8_t, 32>& k) const noexcept {
    // Drawn from the system, not from the random source that makes keys and nonces: that
    // one may be a fixed stream, and a hash must not change what it gives.
    static const std::array<std::uint64_t, 4> secret = [] {
        std::random_device system;
        std::array<std::uint64_t, 4> words;
        for (std::uint64_t& word : words) word = (std::uint64_t(system()) << 32) ^ system();
        return words;
    }();
    std::uint64_t w[4];
    for (std::size_t i = 0; i < 4; ++i) w[i] = load64(k.data() + 8 * i) ^ secret[i];
    return std::size_t(fold(w[0], w[1]) ^ fold(w[2], w[3]));
}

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

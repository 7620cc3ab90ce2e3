#include "core/KeyMemo.h"

#include <algorithm>

namespace vantrelle {

const PublicKey* KeyMemo::find(ByteView bytes) const {
    for (const auto& k : keys_)
        if (k && std::equal(bytes.begin(), bytes.end(), k->bytes().begin(), k->bytes().end()))
            return &*k;
    return nullptr;
}

void KeyMemo::remember(const PublicKey& key) {
    keys_[next_] = key;
    next_ = (next_ + 1) % slots;
}

PublicKey recordKey(ByteView bytes, KeyMemo* memo) {
    if (memo)
        if (const PublicKey* known = memo->find(bytes)) return *known;
    try {
        PublicKey key(bytes);
        if (memo) memo->remember(key);
        return key;
    } catch (const VantrelleError&) {
        throw VantrelleError(DiskError::malformed, "The file names an invalid key.");
    }
}

} // namespace vantrelle

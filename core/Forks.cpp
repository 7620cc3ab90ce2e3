/*
 * Walks two histories in step to their first differing hop and reports that pair if isForkPair
 * accepts it.
 */
#include "core/Forks.h"

#include <algorithm>

namespace vantrelle::Forks {

std::optional<Fork> find(const Disk& a, const Disk& b) {
    if (a.id() != b.id()) return std::nullopt;
    return find(a.chain(), b.chain());
}

std::optional<Fork> find(const std::vector<Hop>& a, const std::vector<Hop>& b) {
    const std::size_t shorter = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < shorter; ++i) {
        if (a[i] == b[i]) continue;
        if (!isForkPair(a[i], b[i])) return std::nullopt;
        // A first difference at index 2 gives hopNumber 3. Either hop could supply the sender,
        // since isForkPair has found them equal.
        return Fork{a[i].from(), static_cast<std::int64_t>(i) + 1, a[i], b[i]};
    }
    return std::nullopt;
}

bool isForkPair(const Hop& a, const Hop& b) {
    // Signatures come last, so a pair that fails the comparisons costs no verification.
    return !(a == b) && a.previousHash() == b.previousHash() && a.from() == b.from() &&
           a.verifySignature() && b.verifySignature();
}

} // namespace vantrelle::Forks

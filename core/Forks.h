#pragma once

// Forks: two different hops from the same point of one disk's history, both signed by the
// same holder. Such a pair proves that the key handed the same disk over twice.

#include "core/Disk.h"
#include "core/Hop.h"
#include "core/PublicKey.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace vantrelle {

struct Fork {
    PublicKey by;
    // Counted from 1: the hop at which the two histories part.
    std::int64_t hopNumber;
    Hop first;
    Hop second;
};

namespace Forks {

// Absent unless both are versions of the same disk.
std::optional<Fork> find(const Disk& a, const Disk& b);
// Only the first index where the chains differ is examined; a prefix is no fork.
std::optional<Fork> find(const std::vector<Hop>& a, const std::vector<Hop>& b);
bool isForkPair(const Hop& a, const Hop& b);

} // namespace Forks

} // namespace vantrelle

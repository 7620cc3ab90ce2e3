#pragma once

// The keys of the window tests' people: the user, a friend among the contacts and a stranger.

#include "support/DiskFixtures.h"

namespace vantrelle::test {

inline KeyPair me() {
    return keyFrom(10);
}
inline KeyPair friendKey() {
    return keyFrom(11);
}
inline KeyPair stranger() {
    return keyFrom(12);
}

} // namespace vantrelle::test

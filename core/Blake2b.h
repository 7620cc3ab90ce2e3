#pragma once

// BLAKE2b (RFC 7693), unkeyed, in one call. Argon2 builds its hashes on it.

#include "core/Bytes.h"

#include <cstddef>

namespace vantrelle::Blake2b {

// The digest of `input` cut to `outputLength` bytes, which must be 1 to 64.
Bytes hash(ByteView input, std::size_t outputLength);

} // namespace vantrelle::Blake2b

#pragma once

// Checking many Ed25519 signatures at once, with the same verdicts as checking each with
// Edwards25519::verify. The cofactored equations of all signatures are added up with
// random 128-bit coefficients and checked as one multi-scalar multiplication; only when
// that sum fails are the signatures checked one by one to name the first that fails.

#include "core/Bytes.h"

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>

namespace vantrelle {
class PublicKey;
}

namespace vantrelle::BatchVerify {

// A signature over `tag` followed by `body` (the tag keeps its zero byte).
struct Item {
    ByteView publicKey;
    std::string_view tag;
    ByteView body;
    ByteView signature;
    // The same key when it has passed the checks already (every PublicKey has), so that it
    // is not decoded and checked again.
    const PublicKey* checkedKey = nullptr;
};

// The index of the first item whose signature does not verify, or nothing when all do.
std::optional<std::size_t> firstFailure(std::span<const Item> items);

} // namespace vantrelle::BatchVerify

#pragma once

// The names outcomes.json gives the error codes: the enumeration's own names.

#include "core/DiskError.h"

#include <array>
#include <cstddef>
#include <string_view>

namespace vantrelle::corpus {

// In the order of the enumeration, whose numbers are fixed.
inline constexpr std::array<std::string_view, 17> codeNames{
    "malformed", "unsupportedVersion", "badKey",    "badSignature", "badStamp",   "brokenChain",
    "badLabel",  "tampered",           "notHolder", "notRecipient", "cannotOpen", "wrongState",
    "diskFull",  "tooManyFiles",       "badName",   "badReadme",    "cancelled",
};
static_assert(codeNames.size() == static_cast<std::size_t>(DiskError::cancelled) + 1);

inline std::string_view codeName(DiskError code) {
    return codeNames[static_cast<std::size_t>(code)];
}

} // namespace vantrelle::corpus

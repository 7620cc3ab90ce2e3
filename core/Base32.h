#pragma once

// Base32 of key text: the RFC 4648 alphabet in lowercase, bits taken most significant first,
// a final partial group filled with zero bits, no padding.

#include "core/Bytes.h"

#include <optional>
#include <string>
#include <string_view>

namespace vantrelle::Base32 {

std::string encode(ByteView bytes);

// Letters are read in either case. Nothing for any other character (digits 0, 1, 8, 9, "=",
// white space, anything beyond ASCII), for a final group of five or more bits, and for a
// final group whose unused bits are not all zero. An empty text decodes to no bytes.
std::optional<Bytes> decode(std::string_view text);

} // namespace vantrelle::Base32

#pragma once

// Key text: a prefix ("wembix:" or "wembix-secret:") followed by the base32 of the 32 key
// bytes and a 2-byte checksum, the first two bytes of SHA-256 over the prefix and the key.
// Written in lowercase, read in any case.

#include "core/Bytes.h"

#include <array>
#include <string>
#include <string_view>

namespace vantrelle::KeyText {

// The 32 key bytes of `text`, which must carry `prefix`. White space (the Unicode White_Space
// characters, line breaks included) around the text is ignored. Throws `badKey` with a
// sentence naming `what` ("public key" or "secret key").
std::array<std::uint8_t, 32> parse(std::string_view prefix, std::string_view text,
                                   std::string_view what);

std::array<std::uint8_t, 2> checksum(std::string_view prefix, ByteView key);

// prefix + base32(key + checksum).
std::string format(std::string_view prefix, ByteView key);

} // namespace vantrelle::KeyText

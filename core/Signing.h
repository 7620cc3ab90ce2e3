#pragma once

// Signatures over a format tag followed by a record's bytes. The tag keeps its zero byte.
// Signing goes through the platform; checking is always the core's own verifier.

#include "core/Bytes.h"
#include "core/KeyPair.h"
#include "core/PublicKey.h"

#include <array>
#include <string_view>

namespace vantrelle::Signing {

std::array<std::uint8_t, 64> sign(const KeyPair& signer, std::string_view tag, ByteView body);
bool verify(const PublicKey& key, std::string_view tag, ByteView body, ByteView signature);

} // namespace vantrelle::Signing

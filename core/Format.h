#pragma once

// The constants of the disk format. None of them may change without changing the format.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace vantrelle::Format {

inline constexpr std::array<std::uint8_t, 8> magic{0x89, 'W', 'B', 'X', 0x0D, 0x0A, 0x1A, 0x0A};
inline constexpr std::uint8_t version = 1;
inline constexpr std::size_t headerSize = 16;

inline constexpr std::string_view fileExtension = "wembix";
inline constexpr std::string_view mediaType = "application/vnd.vantrelle.wembix";
inline constexpr std::string_view publicKeyPrefix = "wembix:";
inline constexpr std::string_view secretKeyPrefix = "wembix-secret:";

// The signing tags keep their terminating zero byte: it is part of the signed bytes.
inline constexpr std::string_view genesisTag{"vantrelle/genesis/v1\0", 21};
inline constexpr std::string_view hopTag{"vantrelle/hop/v1\0", 17};
inline constexpr std::string_view labelTag{"vantrelle/label/v1\0", 19};
// HKDF info of sealing: no terminator.
inline constexpr std::string_view sealInfo = "vantrelle/seal/v1";
// Argon2id salt of every stamp. Fixed forever: a stamp made under another salt never verifies.
inline constexpr std::string_view stampSalt = "vantrelle/stamp1";

inline constexpr std::size_t contentCapBytes = 1474560;
inline constexpr std::size_t maxEntries = 224;
inline constexpr std::size_t maxNameBytes = 255;
inline constexpr std::string_view rtfSignature = "{\\rtf1";

inline constexpr int labelWidth = 320;
inline constexpr int labelHeight = 320;
inline constexpr int labelBackRows = 58;
inline constexpr int labelEdgeRows = 15;
inline constexpr int labelFrontRows = 247;
inline constexpr int labelEdgeFirstRow = 58;
inline constexpr int labelFrontFirstRow = 73;
inline constexpr std::size_t labelPixelBytes = 307200;

static_assert(genesisTag.size() == 21 && hopTag.size() == 17 && labelTag.size() == 19);
static_assert(sealInfo.size() == 17 && stampSalt.size() == 16);
static_assert(labelBackRows + labelEdgeRows + labelFrontRows == labelHeight);
static_assert(labelPixelBytes == std::size_t(labelWidth) * labelHeight * 3);

} // namespace vantrelle::Format

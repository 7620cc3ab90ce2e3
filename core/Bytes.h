#pragma once

// Byte strings and the small operations on them that every reader and writer shares.

#include <array>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vantrelle {

using Bytes = std::vector<std::uint8_t>;
using ByteView = std::span<const std::uint8_t>;
using Hash32 = std::array<std::uint8_t, 32>;

// Two lowercase hexadecimal digits per byte, no separators.
std::string hex(ByteView bytes);

// Little-endian integers at a byte offset; the caller has checked the length, so an
// offset whose bytes are not all inside is a programming error and stops the program.
std::uint32_t u32At(ByteView bytes, std::size_t offset);
std::int64_t i64At(ByteView bytes, std::size_t offset);

// Little-endian writers, appending to `out`.
void putU16(Bytes& out, std::uint16_t v);
void putU32(Bytes& out, std::uint32_t v);
void putU64(Bytes& out, std::uint64_t v);
inline void putI64(Bytes& out, std::int64_t v) {
    putU64(out, static_cast<std::uint64_t>(v));
}
inline void append(Bytes& out, ByteView more) {
    out.insert(out.end(), more.begin(), more.end());
}

// SHA-256 of the concatenation of the parts, in argument order.
Hash32 sha256(std::initializer_list<ByteView> parts);

// The bytes of a text, as they are.
inline ByteView bytesOf(std::string_view s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

} // namespace vantrelle

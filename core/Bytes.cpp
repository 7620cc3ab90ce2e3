/*
 * Helpers for hex text, little-endian integers and SHA-256 over byte strings; the `put` functions
 * append in the byte order that `u32At` and `i64At` read.
 */
#include "core/Bytes.h"

#include "core/Check.h"
#include "platform/crypto/Crypto.h"

namespace vantrelle {

std::string hex(ByteView bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string s;
    s.reserve(bytes.size() * 2);
    for (std::uint8_t b : bytes) {
        s.push_back(digits[b >> 4]);
        s.push_back(digits[b & 15]);
    }
    return s;
}

std::uint32_t u32At(ByteView bytes, std::size_t offset) {
    // The order of the two tests matters: with an offset past the end, the unsigned subtraction
    // would wrap to a huge number and pass.
    VANTRELLE_CHECK(offset <= bytes.size() && bytes.size() - offset >= 4);
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | bytes[offset + static_cast<std::size_t>(i)];
    return v;
}

std::int64_t i64At(ByteView bytes, std::size_t offset) {
    VANTRELLE_CHECK(offset <= bytes.size() && bytes.size() - offset >= 8);
    std::uint64_t v = 0;
    for (int i = 7; i >= 0; --i) v = (v << 8) | bytes[offset + static_cast<std::size_t>(i)];
    return static_cast<std::int64_t>(v);
}

void putU16(Bytes& out, std::uint16_t v) {
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}

void putU32(Bytes& out, std::uint32_t v) {
    // Lowest byte first: 0x01020304 is appended as 04 03 02 01.
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

void putU64(Bytes& out, std::uint64_t v) {
    for (int i = 0; i < 8; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// Parts are hashed back to back with nothing between them, so "ab", "c" and "a", "bc" give the
// same digest.
Hash32 sha256(std::initializer_list<ByteView> parts) {
    crypto::Sha256 h;
    for (ByteView p : parts) h.update(p);
    return h.finish();
}

} // namespace vantrelle

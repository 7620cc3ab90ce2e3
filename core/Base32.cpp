/*
 * Converts between bytes and text by shifting bits through an accumulator, `pending` counting
 * those not yet given out.
 */
#include "core/Base32.h"

namespace vantrelle::Base32 {

namespace {
constexpr std::string_view alphabet = "abcdefghijklmnopqrstuvwxyz234567";
} // namespace

std::string encode(ByteView bytes) {
    std::string out;
    out.reserve((bytes.size() * 8 + 4) / 5);
    std::uint32_t acc = 0;
    int pending = 0;
    for (std::uint8_t b : bytes) {
        // Bits already written stay in `acc` and fall off its top; the mask with 31 hides them.
        // Byte 1 gives 0 ("a"), then its last three bits 001 shifted to 00100 ("e").
        acc = (acc << 8) | b;
        pending += 8;
        while (pending >= 5) {
            pending -= 5;
            out.push_back(alphabet[(acc >> pending) & 31]);
        }
    }
    if (pending > 0) out.push_back(alphabet[(acc << (5 - pending)) & 31]);
    return out;
}

std::optional<Bytes> decode(std::string_view text) {
    Bytes out;
    out.reserve(text.size() * 5 / 8);
    std::uint32_t acc = 0;
    int pending = 0;
    for (char c : text) {
        int value;
        if (c >= 'a' && c <= 'z')
            value = c - 'a';
        else if (c >= 'A' && c <= 'Z')
            value = c - 'A';
        else if (c >= '2' && c <= '7')
            value = c - '2' + 26;
        else
            return std::nullopt;
        // Only the pending bits matter; keeping fewer than 13 of them bounds the accumulator.
        acc = ((acc << 5) | static_cast<std::uint32_t>(value)) & 0x1fff;
        pending += 5;
        if (pending >= 8) {
            pending -= 8;
            out.push_back(static_cast<std::uint8_t>(acc >> pending));
        }
    }
    // Refusing leftovers keeps one spelling per byte string: "ae" is byte 1 with 00 left, while
    // "ab" leaves 01 and fails.
    if (pending >= 5 || (acc & ((1u << pending) - 1)) != 0) return std::nullopt;
    return out;
}

} // namespace vantrelle::Base32

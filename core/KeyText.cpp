/*
 * Writes 32 key bytes as prefixed base32 text with a checksum, and reads such text back. parse
 * trims white space, matches the prefix, decodes the rest and compares the checksum, in that
 * order, so the message names the first thing found wrong. The trimming works on UTF-8 bytes and
 * stops at whatever it can't decode, leaving that for the later steps to refuse.
 */
#include "core/KeyText.h"

#include "core/Base32.h"
#include "core/Check.h"
#include "core/DiskError.h"

#include <algorithm>
#include <optional>

namespace vantrelle::KeyText {

namespace {

bool isWhiteSpace(char32_t c) {
    return (c >= 0x09 && c <= 0x0d) || c == 0x20 || c == 0x85 || c == 0xa0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200a) || c == 0x2028 || c == 0x2029 || c == 0x202f ||
           c == 0x205f || c == 0x3000;
}

// The code point of the well-formed UTF-8 sequence of exactly `s`, or nothing.
std::optional<char32_t> codePoint(std::string_view s) {
    // char may be signed, and then a byte such as 0xc2 would be negative and pass the test for
    // being below 0x80.
    const auto b = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
    if (s.size() == 1 && b(0) < 0x80) return b(0);
    for (std::size_t i = 1; i < s.size(); ++i)
        if ((b(i) & 0xc0) != 0x80) return std::nullopt;
    // The bytes C2 A0 give 0x02 << 6 | 0x20 = 0xa0, the no-break space.
    if (s.size() == 2 && (b(0) & 0xe0) == 0xc0) return char32_t((b(0) & 0x1f) << 6 | (b(1) & 0x3f));
    // The bytes E3 80 80 give 0x3 << 12 = 0x3000, the ideographic space.
    if (s.size() == 3 && (b(0) & 0xf0) == 0xe0)
        return char32_t((b(0) & 0x0f) << 12 | (b(1) & 0x3f) << 6 | (b(2) & 0x3f));
    return std::nullopt; // every white-space character is at most three bytes long
}

// A stray continuation byte also gets 4. That does no harm to the trimming, since codePoint
// returns nothing for such a lead byte whatever the length.
std::size_t sequenceLength(unsigned char lead) {
    return lead < 0x80 ? 1 : (lead & 0xe0) == 0xc0 ? 2 : (lead & 0xf0) == 0xe0 ? 3 : 4;
}

std::string_view trimmed(std::string_view text) {
    while (!text.empty()) {
        // The lead byte may promise more bytes than the text still has.
        const std::size_t n =
            std::min(sequenceLength(static_cast<unsigned char>(text[0])), text.size());
        const std::optional<char32_t> c = codePoint(text.substr(0, n));
        if (!c || !isWhiteSpace(*c)) break;
        text.remove_prefix(n);
    }
    while (!text.empty()) {
        std::size_t start = text.size() - 1;
        // Steps back over continuation bytes to the lead byte of the last character, looking at no
        // more than four bytes. For a text ending in E3 80 80, start moves from the last 80 to E3
        // and the three bytes are judged together.
        while (start > 0 && text.size() - start < 4 &&
               (static_cast<unsigned char>(text[start]) & 0xc0) == 0x80)
            --start;
        const std::optional<char32_t> c = codePoint(text.substr(start));
        if (!c || !isWhiteSpace(*c)) break;
        text.remove_suffix(text.size() - start);
    }
    return text;
}

// Just the text is lowercased, so prefix must be given in lowercase.
bool startsWithIgnoringCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != prefix[i]) return false;
    }
    return true;
}

[[noreturn]] void refuse(std::string message) {
    throw VantrelleError(DiskError::badKey, std::move(message));
}

} // namespace

// Hashing the prefix with the key ties the checksum to the kind of key: swapping the prefix on a
// public key's text does not turn it into a valid secret key's text.
std::array<std::uint8_t, 2> checksum(std::string_view prefix, ByteView key) {
    const Hash32 h = sha256({bytesOf(prefix), key});
    return {h[0], h[1]};
}

std::string format(std::string_view prefix, ByteView key) {
    VANTRELLE_CHECK(key.size() == 32);
    Bytes payload(key.begin(), key.end());
    const auto sum = checksum(prefix, key);
    payload.insert(payload.end(), sum.begin(), sum.end());
    // 32 + 2 bytes are 272 bits, which take 55 base32 characters at five bits each.
    return std::string(prefix) + Base32::encode(payload);
}

std::array<std::uint8_t, 32> parse(std::string_view prefix, std::string_view text,
                                   std::string_view what) {
    const std::string_view trimmedText = trimmed(text);
    // The prefixes are ASCII, and no other character lowercases to one of their letters, so
    // comparing ASCII letters without case is the comparison of the lowercased text.
    if (!startsWithIgnoringCase(trimmedText, prefix))
        refuse("That is not a " + std::string(what) + ". It should start with " +
               std::string(prefix));
    const std::optional<Bytes> payload = Base32::decode(trimmedText.substr(prefix.size()));
    // 34 is the key and its checksum; the length must be settled before bytes 32 and 33 are read.
    if (!payload || payload->size() != 34)
        refuse("That " + std::string(what) +
               " is the wrong length or has characters that don't belong.");
    const ByteView key = ByteView(*payload).first(32);
    // Uses the caller's prefix, not the typed one, so a prefix typed in capitals still gives the
    // same checksum.
    const auto sum = checksum(prefix, key);
    if ((*payload)[32] != sum[0] || (*payload)[33] != sum[1])
        refuse("That " + std::string(what) + " has a typo in it: the checksum doesn't match.");
    std::array<std::uint8_t, 32> out;
    std::copy(key.begin(), key.end(), out.begin());
    return out;
}

} // namespace vantrelle::KeyText

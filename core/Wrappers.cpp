/*
 * Turns whatever bytes arrive into the bytes of a disk file, and wraps a disk file as text or zip
 * for the way out. unwrap looks at the first bytes, then copies the input, hands it to
 * Zip::readDisk, or passes it as text to unarmor, which filters out noise and decodes the base64.
 * armor runs the other way, and its output goes back through unwrap to the same bytes. No state is
 * kept between calls; the lookup tables are built at compile time.
 */
#include "core/Wrappers.h"

#include "core/Disk.h"
#include "core/DiskError.h"
#include "core/Envelope.h"
#include "core/Format.h"
#include "core/Sealing.h"
#include "core/Zip.h"

#include <algorithm>
#include <array>
#include <iterator>
#include <optional>

namespace vantrelle::Wrappers {
namespace {

constexpr std::size_t lineLength = 64;
constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::array<std::uint8_t, 4> zipLocalHeader{0x50, 0x4B, 0x03, 0x04};

// Maps a byte to its base64 digit, or -1. "=" also maps to -1, so callers must test for it
// separately. Index with an unsigned byte, since a plain char of 0x80 or more could be negative.
constexpr std::array<std::int8_t, 256> digitValues = [] {
    std::array<std::int8_t, 256> values{};
    values.fill(-1);
    for (int i = 0; i < 64; ++i) values[static_cast<std::uint8_t>(alphabet[i])] = std::int8_t(i);
    return values;
}();

bool isBase64Character(char c) {
    return c == '=' || digitValues[static_cast<std::uint8_t>(c)] >= 0;
}

std::string encodeBase64(ByteView bytes) {
    std::string out;
    // Rounds up to whole quads, so the size is exact: 4 bytes give (4 + 2) / 3 * 4 = 8 characters.
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        const std::uint32_t v = bytes[i] << 16 | bytes[i + 1] << 8 | bytes[i + 2];
        for (int shift : {18, 12, 6, 0}) out.push_back(alphabet[(v >> shift) & 63]);
    }
    if (const std::size_t rest = bytes.size() - i; rest > 0) {
        // One or two left-over bytes sit at the top of the 24 bits, with zeros below. A lone 0xFF
        // gives digits 63 and 48, hence "/w==".
        const std::uint32_t v = bytes[i] << 16 | (rest == 2 ? bytes[i + 1] << 8 : 0);
        out.push_back(alphabet[(v >> 18) & 63]);
        out.push_back(alphabet[(v >> 12) & 63]);
        out.push_back(rest == 2 ? alphabet[(v >> 6) & 63] : '=');
        out.push_back('=');
    }
    return out;
}

// Standard padded base64, strictly: whole quads only, and "=" only as the last one or two
// characters. Unused low bits before the padding are not required to be zero; the disk file
// inside is checked byte for byte anyway.
std::optional<Bytes> decodeBase64(std::string_view text) {
    // Empty text passes and decodes to no bytes, which is a success and not nullopt.
    if (text.size() % 4 != 0) return std::nullopt;
    Bytes out;
    out.reserve(text.size() / 4 * 3);
    for (std::size_t i = 0; i < text.size(); i += 4) {
        const bool lastQuad = i + 4 == text.size();
        std::uint32_t v = 0;
        int padding = 0;
        for (std::size_t j = 0; j < 4; ++j) {
            const char c = text[i + j];
            if (c == '=') {
                if (!lastQuad || j < 2) return std::nullopt;
                ++padding;
                // Shifting for padding too keeps the real digits at the top of the 24 bits, where
                // the byte extraction below expects them.
                v <<= 6;
                continue;
            }
            const int digit = digitValues[static_cast<std::uint8_t>(c)];
            // A digit after padding is refused, so "ab=c" fails even as the last quad.
            if (digit < 0 || padding > 0) return std::nullopt;
            v = v << 6 | static_cast<std::uint32_t>(digit);
        }
        out.push_back(static_cast<std::uint8_t>(v >> 16));
        if (padding < 2) out.push_back(static_cast<std::uint8_t>(v >> 8));
        if (padding < 1) out.push_back(static_cast<std::uint8_t>(v));
    }
    return out;
}

// Well-formed UTF-8 as Unicode defines it: no overlong forms, no surrogates, nothing above
// U+10FFFF, no cut-off sequence.
bool isValidUtf8(ByteView bytes) {
    std::size_t i = 0;
    while (i < bytes.size()) {
        const std::uint8_t lead = bytes[i];
        if (lead < 0x80) {
            ++i;
            continue;
        }
        std::size_t length = 0;
        std::uint32_t cp = 0, smallest = 0;
        if ((lead & 0xE0) == 0xC0) {
            length = 2, cp = lead & 0x1F, smallest = 0x80;
        } else if ((lead & 0xF0) == 0xE0) {
            length = 3, cp = lead & 0x0F, smallest = 0x800;
        } else if ((lead & 0xF8) == 0xF0) {
            length = 4, cp = lead & 0x07, smallest = 0x10000;
        } else {
            return false;
        }
        if (bytes.size() - i < length) return false;
        for (std::size_t k = 1; k < length; ++k) {
            if ((bytes[i + k] & 0xC0) != 0x80) return false;
            cp = cp << 6 | (bytes[i + k] & 0x3F);
        }
        // The smallest value for each length catches overlong forms: C0 80 decodes to 0, below
        // 0x80.
        if (cp < smallest || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        i += length;
    }
    return true;
}

bool startsWith(ByteView bytes, ByteView prefix) {
    return bytes.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), bytes.begin());
}

} // namespace

Bytes unwrap(ByteView bytes) {
    // The order matters: raw disk files and zips are recognised by their leading bytes before
    // anything is searched as text.
    if (startsWith(bytes, Format::magic)) return Bytes(bytes.begin(), bytes.end());
    if (startsWith(bytes, zipLocalHeader)) return Zip::readDisk(bytes);
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    if (isValidUtf8(bytes) && text.find(begin) != std::string_view::npos) return unarmor(text);
    throw VantrelleError(DiskError::malformed, "This is not a disk file.");
}

Bytes unarmor(std::string_view text) {
    const std::size_t first = text.find(begin);
    // A missing BEGIN marker makes this npos as well, so one test covers both markers.
    const std::size_t last =
        first == std::string_view::npos ? first : text.find(end, first + begin.size());
    if (last == std::string_view::npos)
        throw VantrelleError(DiskError::malformed, "That text does not contain a disk.");

    const std::string_view body = text.substr(first + begin.size(), last - first - begin.size());
    std::string kept;
    kept.reserve(body.size());
    // "=" survives the filter, so misplaced padding still fails in decodeBase64. Stray letters or
    // digits between the markers survive too and count as data.
    std::copy_if(body.begin(), body.end(), std::back_inserter(kept), isBase64Character);
    std::optional<Bytes> decoded = decodeBase64(kept);
    if (!decoded) throw VantrelleError(DiskError::malformed, "The disk text is damaged.");
    return std::move(*decoded);
}

std::string armor(ByteView bytes) {
    const std::string body = encodeBase64(bytes);
    std::string out;
    // The 3 covers the line feeds of both markers and of a short last line: 100 characters need
    // 100 / 64 + 3 = 4.
    out.reserve(begin.size() + end.size() + body.size() + body.size() / lineLength + 3);
    out.append(begin).push_back('\n');
    for (std::size_t i = 0; i < body.size(); i += lineLength)
        out.append(body, i, lineLength).push_back('\n');
    out.append(end).push_back('\n');
    return out;
}

std::size_t largestInput() {
    const std::uint64_t state = Envelope::inflateLimit(VerifyOptions::standard().maxHops);
    // zlib's deflateBound for a raw stream: stored blocks cost a few bytes per 16 KiB.
    const std::uint64_t compressed = state + (state >> 12) + (state >> 14) + (state >> 25) + 7;
    const std::uint64_t file =
        Format::headerSize + Hop::size + Primitives::sealOverhead + compressed;
    const std::uint64_t base64 = (file + 2) / 3 * 4;
    // Every line may gain a carriage return and a quoting prefix ("> > ") in a reply.
    const std::uint64_t lines = base64 / lineLength + 3;
    // Eight bytes a line cover the line feed, a carriage return and the four-character prefix. The
    // markers are not part of the base64 count, so the fixed 4096 has to hold them as well.
    return static_cast<std::size_t>(base64 + lines * 8 + 4096);
}

// The name is not checked here: Zip::readDisk finds the disk again only if the name ends in a dot
// and Format::fileExtension.
Bytes zip(ByteView bytes, std::string_view name) {
    return Zip::write(name, bytes);
}

} // namespace vantrelle::Wrappers

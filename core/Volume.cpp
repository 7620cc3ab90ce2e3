#include "core/Volume.h"

#include "core/Check.h"
#include "core/DiskError.h"
#include "core/Format.h"
#include "core/Rtf.h"
#include "platform/crypto/Crypto.h"

#include <algorithm>
#include <limits>
#include <string>

namespace vantrelle {
namespace {

constexpr std::size_t cap = Format::contentCapBytes;
// Name length, one name byte, modified, data length: no attachment's byte form is shorter.
constexpr std::size_t smallestEntryBytes = 1 + 1 + 8 + 4;

// Names are ordered by their bytes as unsigned values, a proper prefix first; so every name
// with a non-ASCII first byte sorts after every ASCII one.
bool nameBefore(std::string_view a, std::string_view b) {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return static_cast<unsigned char>(x) < static_cast<unsigned char>(y);
    });
}

// Well-formed UTF-8 as Unicode defines it: no overlong forms, no surrogates, nothing past
// U+10FFFF, no stray or missing continuation bytes.
bool isValidUtf8(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size()) {
        const auto b0 = static_cast<unsigned char>(s[i]);
        if (b0 < 0x80) {
            ++i;
            continue;
        }
        std::size_t length;
        unsigned char low = 0x80, high = 0xBF; // allowed range of the second byte
        if (b0 >= 0xC2 && b0 <= 0xDF) {
            length = 2;
        } else if (b0 >= 0xE0 && b0 <= 0xEF) {
            length = 3;
            if (b0 == 0xE0) low = 0xA0;  // overlong below U+0800
            if (b0 == 0xED) high = 0x9F; // surrogates U+D800 to U+DFFF
        } else if (b0 >= 0xF0 && b0 <= 0xF4) {
            length = 4;
            if (b0 == 0xF0) low = 0x90;  // overlong below U+10000
            if (b0 == 0xF4) high = 0x8F; // past U+10FFFF
        } else {
            return false; // a continuation byte first, C0/C1 overlongs, F5 and above
        }
        if (s.size() - i < length) return false;
        const auto b1 = static_cast<unsigned char>(s[i + 1]);
        if (b1 < low || b1 > high) return false;
        for (std::size_t k = 2; k < length; ++k) {
            const auto b = static_cast<unsigned char>(s[i + k]);
            if (b < 0x80 || b > 0xBF) return false;
        }
        i += length;
    }
    return true;
}

bool isReadmeBytes(ByteView bytes) {
    return bytes.empty() || Rtf::isRtf(bytes);
}

VantrelleError badName(std::string message) {
    return VantrelleError(DiskError::badName, std::move(message));
}

VantrelleError notAReadme() {
    return VantrelleError(DiskError::badReadme, "A README is empty or RTF, and this is neither.");
}

VantrelleError contentsTooLarge() {
    return VantrelleError(DiskError::diskFull, "The contents are larger than a disk holds.");
}

// The first attachment whose name does not come before `name`.
template <class List> auto lowerBound(List& list, std::string_view name) {
    return std::lower_bound(
        list.begin(), list.end(), name,
        [](const Attachment& a, std::string_view n) { return nameBefore(a.name(), n); });
}

std::string_view textOf(ByteView bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

} // namespace

std::size_t Volume::usedBytes() const noexcept {
    std::size_t used = readme_.size();
    for (const Attachment& a : attachments_) used += a.data().size();
    return used;
}

std::size_t Volume::freeBytes() const noexcept {
    return cap - usedBytes();
}

void Volume::checkName(std::string_view name) {
    if (name.empty() || name.size() > Format::maxNameBytes)
        throw badName("A name is 1 to " + std::to_string(Format::maxNameBytes) + " bytes.");
    if (!isValidUtf8(name)) throw badName("A name must be valid UTF-8.");
    if (name == "." || name == "..") throw badName("\".\" and \"..\" are not names.");
    for (char c : name) {
        const auto b = static_cast<unsigned char>(c);
        if (b <= 0x1F || b == 0x7F) throw badName("A name cannot contain control characters.");
        if (b == '/' || b == '\\')
            throw badName(
                "A name cannot contain a slash or a backslash. Attach an archive for folders.");
    }
}

void Volume::put(std::string_view name, Bytes data, std::int64_t modified) {
    checkName(name);
    auto at = lowerBound(attachments_, name);
    const bool replaces = at != attachments_.end() && at->name() == name;
    if (!replaces && attachments_.size() >= Format::maxEntries)
        throw VantrelleError(DiskError::tooManyFiles, "A disk holds at most " +
                                                          std::to_string(Format::maxEntries) +
                                                          " attachments.");
    // The invariant keeps `kept` within the cap, so the subtraction cannot wrap.
    const std::size_t kept = usedBytes() - (replaces ? at->data().size() : 0);
    if (data.size() > cap - kept)
        throw VantrelleError(DiskError::diskFull, std::string(name) + " does not fit on the disk.");
    Attachment attachment(std::string(name), modified, std::move(data));
    // The list is strictly ascending, so replacing in place or inserting at the lower bound
    // gives exactly the order a stable sort after appending would.
    if (replaces)
        *at = std::move(attachment);
    else
        attachments_.insert(at, std::move(attachment));
}

bool Volume::remove(std::string_view name) {
    return std::erase_if(attachments_, [&](const Attachment& a) { return a.name() == name; }) > 0;
}

void Volume::clear() noexcept {
    readme_ = SharedBytes();
    attachments_.clear();
}

const Attachment* Volume::find(std::string_view name) const {
    auto at = lowerBound(attachments_, name);
    return at != attachments_.end() && at->name() == name ? &*at : nullptr;
}

void Volume::setReadme(Bytes bytes) {
    if (!isReadmeBytes(bytes)) throw notAReadme();
    const std::size_t kept = usedBytes() - readme_.size();
    if (bytes.size() > cap - kept)
        throw VantrelleError(DiskError::diskFull, "That README does not fit on the disk.");
    readme_ = std::move(bytes);
}

std::string Volume::readmeText() const {
    return Rtf::plainText(readme_);
}

void Volume::setReadmeText(std::string_view text) {
    setReadme(Rtf::fromPlainText(text));
}

template <typename Put> void Volume::writeForm(Put&& put) const {
    // The invariants keep every length inside its field; anything else is a programming error.
    VANTRELLE_CHECK(readme_.size() <= std::numeric_limits<std::uint32_t>::max());
    VANTRELLE_CHECK(attachments_.size() <= std::numeric_limits<std::uint16_t>::max());
    Bytes fields;
    putU32(fields, static_cast<std::uint32_t>(readme_.size()));
    put(fields);
    put(readme_);
    fields.clear();
    putU16(fields, static_cast<std::uint16_t>(attachments_.size()));
    put(fields);
    for (const Attachment& a : attachments_) {
        VANTRELLE_CHECK(a.name().size() <= std::numeric_limits<std::uint8_t>::max());
        VANTRELLE_CHECK(a.data().size() <= std::numeric_limits<std::uint32_t>::max());
        fields.assign(1, static_cast<std::uint8_t>(a.name().size()));
        append(fields, bytesOf(a.name()));
        putI64(fields, a.modified());
        putU32(fields, static_cast<std::uint32_t>(a.data().size()));
        put(fields);
        put(a.data());
    }
}

Bytes Volume::serialize() const {
    Bytes out;
    out.reserve(usedBytes() + 270 * attachments_.size() + 6);
    writeForm([&](ByteView piece) { append(out, piece); });
    return out;
}

Hash32 Volume::hash() const {
    // Fed piece by piece, so that the volume's data is read once and never copied.
    crypto::Sha256 hasher;
    writeForm([&](ByteView piece) { hasher.update(piece); });
    return hasher.finish();
}

Volume Volume::read(ByteReader& reader) {
    Volume volume;
    const std::uint32_t readmeLength = reader.u32();
    if (readmeLength > cap) throw contentsTooLarge();
    volume.readme_ = reader.take(readmeLength);
    if (!isReadmeBytes(volume.readme_)) throw notAReadme();

    const std::uint16_t count = reader.u16();
    if (count > Format::maxEntries)
        throw VantrelleError(DiskError::tooManyFiles, "The disk lists more than " +
                                                          std::to_string(Format::maxEntries) +
                                                          " attachments.");
    // Reserve no more than the remaining bytes could possibly hold.
    volume.attachments_.reserve(
        std::min<std::size_t>(count, reader.remaining() / smallestEntryBytes));

    std::uint64_t total = readmeLength;
    for (std::size_t i = 0; i < count; ++i) {
        // Kept as text at once: a view into a stream lasts only until the next read.
        std::string name(textOf(reader.takeView(reader.u8())));
        checkName(name);
        if (i > 0 && !nameBefore(volume.attachments_.back().name(), name))
            throw VantrelleError(DiskError::malformed,
                                 "The attachments are out of order or listed twice.");
        const std::int64_t modified = reader.i64();
        const std::uint32_t dataLength = reader.u32();
        total += dataLength;
        if (total > cap) throw contentsTooLarge();
        volume.attachments_.emplace_back(std::move(name), modified, reader.take(dataLength));
    }
    return volume;
}

const Hash32& Volume::emptyHash() {
    static const Hash32 hash = Volume().hash();
    return hash;
}

} // namespace vantrelle

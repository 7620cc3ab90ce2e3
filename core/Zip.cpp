#include "core/Zip.h"

#include "core/Check.h"
#include "core/DiskError.h"
#include "core/Format.h"
#include "core/Primitives.h"

#include <algorithm>
#include <array>

namespace vantrelle::Zip {
namespace {

constexpr std::uint32_t endSignature = 0x06054B50;
constexpr std::uint32_t centralSignature = 0x02014B50;
constexpr std::uint32_t localSignature = 0x04034B50;
constexpr std::size_t endRecordSize = 22;
constexpr std::size_t centralHeaderSize = 46;
constexpr std::size_t localHeaderSize = 30;
constexpr std::size_t longestComment = 65535;

constexpr std::uint16_t methodStored = 0;
constexpr std::uint16_t methodDeflated = 8;
constexpr std::uint16_t versionNeeded = 20;
constexpr std::uint16_t flagUtf8Name = 0x0800;

// One central-directory entry that names a disk.
struct Entry {
    std::uint16_t method;
    std::uint32_t crc;
    std::uint64_t compressed;
    std::uint64_t size;
    std::uint64_t offset;
};

[[noreturn]] void fail(const char* message) {
    throw VantrelleError(DiskError::malformed, message);
}
[[noreturn]] void damaged() {
    fail("That zip file is damaged.");
}

std::uint16_t u16At(ByteView bytes, std::uint64_t offset) {
    return static_cast<std::uint16_t>(bytes[offset] | bytes[offset + 1] << 8);
}

// Whether `length` bytes from `offset` lie inside `bytes`. Offsets and lengths read from a
// zip are at most 32-bit values and their sums stay far below 2^64, and the test is written
// so that it cannot wrap even then.
bool inside(ByteView bytes, std::uint64_t offset, std::uint64_t length) {
    return offset <= bytes.size() && length <= bytes.size() - offset;
}

// The position of the end record: the last signature in the window that can hold the
// record and the longest comment. The caller has made sure there are at least 22 bytes,
// so the subtraction cannot wrap.
std::size_t findEndRecord(ByteView bytes) {
    const std::size_t last = bytes.size() - endRecordSize;
    const std::size_t first = last > longestComment ? last - longestComment : 0;
    for (std::size_t p = last + 1; p-- > first;)
        if (bytes[p] == 0x50 && u32At(bytes, p) == endSignature) return p;
    damaged();
}

// The metadata that some archivers add beside every file, a "._" file for each gathered in a
// "__MACOSX" folder, is never a disk even when its name ends like one.
bool isArchiverMetadata(std::string_view name) {
    if (name.starts_with("__MACOSX/")) return true;
    std::size_t end = name.size();
    while (end > 0 && name[end - 1] == '/') --end;
    const std::size_t slash = name.rfind('/', end == 0 ? 0 : end - 1);
    const std::size_t start = (slash == std::string_view::npos || end == 0) ? 0 : slash + 1;
    return name.substr(start, end - start).starts_with("._");
}

// Lower-casing ASCII letters byte by byte decides the suffix exactly as lower-casing the
// decoded name would: no other character lower-cases to one of the letters of "wembix",
// and invalid UTF-8 never turns into ASCII.
bool namesDisk(std::string_view name) {
    constexpr std::size_t suffixSize = Format::fileExtension.size() + 1;
    if (name.ends_with('/') || name.size() < suffixSize) return false;
    std::string suffix(name.substr(name.size() - suffixSize));
    for (char& c : suffix)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return suffix[0] == '.' && std::string_view(suffix).substr(1) == Format::fileExtension;
}

const std::array<std::uint32_t, 256>& crcTable() {
    static const std::array<std::uint32_t, 256> table = [] {
        std::array<std::uint32_t, 256> t{};
        for (std::uint32_t n = 0; n < 256; ++n) {
            std::uint32_t c = n;
            for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[n] = c;
        }
        return t;
    }();
    return table;
}

// The fields that the local header (from offset 4) and the central directory header (from
// offset 6) share, in the order both hold them.
void putSharedFields(Bytes& out, DosDateTime stamp, std::uint32_t crc, std::uint32_t compressed,
                     std::uint32_t size, std::uint16_t nameSize) {
    putU16(out, versionNeeded);
    putU16(out, flagUtf8Name);
    putU16(out, methodDeflated);
    putU16(out, stamp.time);
    putU16(out, stamp.date);
    putU32(out, crc);
    putU32(out, compressed);
    putU32(out, size);
    putU16(out, nameSize);
    putU16(out, 0); // extra field length
}

} // namespace

std::uint32_t crc32(ByteView bytes) {
    const auto& table = crcTable();
    std::uint32_t c = 0xFFFFFFFFu;
    for (std::uint8_t b : bytes) c = table[(c ^ b) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

Bytes readDisk(ByteView bytes) {
    if (bytes.size() < endRecordSize) damaged();
    const std::size_t end = findEndRecord(bytes);
    const unsigned count = u16At(bytes, end + 10);
    std::uint64_t at = u32At(bytes, end + 16);

    Entry entry{};
    unsigned disks = 0;
    for (unsigned i = 0; i < count; ++i) {
        if (!inside(bytes, at, centralHeaderSize) || u32At(bytes, at) != centralSignature)
            damaged();
        const std::uint64_t nameSize = u16At(bytes, at + 28);
        if (!inside(bytes, at + centralHeaderSize, nameSize)) damaged();
        const std::string_view name(
            reinterpret_cast<const char*>(bytes.data() + at + centralHeaderSize), nameSize);
        if (!isArchiverMetadata(name) && namesDisk(name) && ++disks == 1) {
            entry = {u16At(bytes, at + 10), u32At(bytes, at + 16), u32At(bytes, at + 20),
                     u32At(bytes, at + 24), u32At(bytes, at + 42)};
        }
        at += centralHeaderSize + nameSize + u16At(bytes, at + 30) + u16At(bytes, at + 32);
    }
    if (disks == 0) fail("That zip does not hold a disk.");
    if (disks > 1) fail("That zip holds more than one disk. Unzip it and open them one at a time.");
    if (entry.size > largestEntry) fail("The file in that zip is too large to be a disk.");

    if (!inside(bytes, entry.offset, localHeaderSize) ||
        u32At(bytes, entry.offset) != localSignature)
        damaged();
    const std::uint64_t dataStart = entry.offset + localHeaderSize +
                                    u16At(bytes, entry.offset + 26) +
                                    u16At(bytes, entry.offset + 28);
    if (!inside(bytes, dataStart, entry.compressed)) damaged();
    const ByteView data = bytes.subspan(dataStart, entry.compressed);

    Bytes output;
    if (entry.method == methodDeflated) {
        // A stream that is damaged or inflates past the cap counts as empty output; the size
        // and CRC checks below then refuse it.
        try {
            output = Primitives::run(Primitives::Operation::decode, data, largestEntry);
        } catch (const VantrelleError&) {
            output.clear();
        }
    } else if (entry.method == methodStored) {
        output.assign(data.begin(), data.end());
    } else {
        fail("That zip uses a compression method this reader does not know.");
    }
    if (output.size() != entry.size || crc32(output) != entry.crc) damaged();
    return output;
}

Bytes write(std::string_view name, ByteView data) {
    Bytes compressed;
    try {
        compressed = Primitives::run(Primitives::Operation::encode, data, Primitives::noLimit);
    } catch (const VantrelleError&) {
        fatal("the compressor failed on valid input", __FILE__, __LINE__);
    }
    VANTRELLE_CHECK(data.size() <= UINT32_MAX && compressed.size() <= UINT32_MAX);
    VANTRELLE_CHECK(name.size() <= UINT16_MAX);
    const std::uint64_t directoryOffset = localHeaderSize + name.size() + compressed.size();
    VANTRELLE_CHECK(directoryOffset <= UINT32_MAX);

    const std::uint32_t crc = crc32(data);
    const DosDateTime stamp = dosDateTime(std::time(nullptr));
    const auto compressedSize = static_cast<std::uint32_t>(compressed.size());
    const auto size = static_cast<std::uint32_t>(data.size());
    const auto nameSize = static_cast<std::uint16_t>(name.size());

    Bytes out;
    out.reserve(compressed.size() + 2 * name.size() + 100);
    putU32(out, localSignature);
    putSharedFields(out, stamp, crc, compressedSize, size, nameSize);
    append(out, bytesOf(name));
    append(out, compressed);

    putU32(out, centralSignature);
    putU16(out, versionNeeded); // version made by
    putSharedFields(out, stamp, crc, compressedSize, size, nameSize);
    putU16(out, 0); // comment length
    putU16(out, 0); // disk number start
    putU16(out, 0); // internal attributes
    putU32(out, 0); // external attributes
    putU32(out, 0); // local header offset
    append(out, bytesOf(name));

    putU32(out, endSignature);
    putU16(out, 0); // number of this disk
    putU16(out, 0); // disk where the central directory starts
    putU16(out, 1); // entries on this disk
    putU16(out, 1); // total entries
    putU32(out, static_cast<std::uint32_t>(centralHeaderSize + name.size()));
    putU32(out, static_cast<std::uint32_t>(directoryOffset));
    putU16(out, 0); // comment length
    return out;
}

DosDateTime dosDateTime(std::time_t moment) {
    int year = 1980, month = 1, day = 1, hour = 0, minute = 0, second = 0;
    std::tm parts{};
    if (::localtime_r(&moment, &parts) != nullptr) {
        year = parts.tm_year + 1900;
        month = parts.tm_mon + 1;
        day = parts.tm_mday;
        hour = parts.tm_hour;
        minute = parts.tm_min;
        second = parts.tm_sec;
    }
    // The date keeps the year in seven bits, 1980 to 2107; a later moment takes the last one
    // that fits rather than spilling into a field it does not own.
    if (year > 2107) {
        year = 2107, month = 12, day = 31, hour = 23, minute = 59, second = 58;
    }
    return {static_cast<std::uint16_t>(hour * 2048 + minute * 32 + second / 2),
            static_cast<std::uint16_t>(std::max(year - 1980, 0) * 512 + month * 32 + day)};
}

} // namespace vantrelle::Zip

#pragma once

// The zip reader that finds the one disk file in a zip, with the CRC-32 it checks against,
// and a writer of one-entry zips. No ZIP64: sizes and offsets are the 32-bit fields.
// Nothing is ever extracted to the file system: entry names are only compared.

#include "core/Bytes.h"

#include <cstdint>
#include <ctime>
#include <string_view>

namespace vantrelle::Zip {

// The largest uncompressed file the reader takes out of a zip (64 MiB).
inline constexpr std::uint64_t largestEntry = 67108864;

// Standard CRC-32 as ZIP uses it (reflected, polynomial 0xEDB88320, initial value and final
// XOR 0xFFFFFFFF); 0 for empty input.
std::uint32_t crc32(ByteView bytes);

// The one disk file (a name ending ".wembix" in any case) in a zip. Throws `malformed` with
// a sentence for a damaged zip, one without a disk or with several, a file too large to be
// a disk, or a compression method other than stored or deflated.
Bytes readDisk(ByteView bytes);

// A zip holding `data`, deflated, under `name` (UTF-8), stamped with the current time.
Bytes write(std::string_view name, ByteView data);

// A moment as the DOS time and date of a zip entry, in the current time zone.
struct DosDateTime {
    std::uint16_t time;
    std::uint16_t date;
};
DosDateTime dosDateTime(std::time_t moment);

} // namespace vantrelle::Zip

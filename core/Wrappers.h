#pragma once

// The forms a disk file may arrive in besides itself: inside a zip, or as armoured text
// (base64 between two marker lines, as pasted from a message).

#include "core/Bytes.h"

#include <string>
#include <string_view>

namespace vantrelle::Wrappers {

inline constexpr std::string_view begin = "-----BEGIN WEMBIX-----";
inline constexpr std::string_view end = "-----END WEMBIX-----";

// The disk file inside whatever arrived: the bytes themselves when they start with the
// disk file's magic, the one disk in a zip, or the disk in armoured UTF-8 text. Throws
// `malformed` "This is not a disk file." for anything else; the zip reader's and
// unarmor's errors pass through. The result is not checked as a disk file here.
Bytes unwrap(ByteView bytes);

// The bytes inside armoured text. Everything outside the first BEGIN marker and the first
// END marker after it is ignored, and so is every character between them that is not
// base64 (line breaks, spaces, quoting marks).
Bytes unarmor(std::string_view text);

// The armoured form of a disk file: BEGIN marker, base64 in lines of 64, END marker, each
// line ending in a line feed.
std::string armor(ByteView bytes);

// The most bytes the application reads from any file it is given as a disk: the armoured
// form of the largest disk file the format allows (a sealed file in transit carrying 100,000
// hops and a full disk, compressed no worse than deflate's worst case), with room for the
// line ends and quoting marks mail adds to armour. Anything larger is refused unread.
std::size_t largestInput();

// A zip holding the disk file under `name`.
Bytes zip(ByteView bytes, std::string_view name);

} // namespace vantrelle::Wrappers

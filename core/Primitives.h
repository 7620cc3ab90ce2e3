#pragma once

// The stream primitive under the disk file and the zip reader: one pass of raw DEFLATE.

#include "core/Bytes.h"
#include "platform/deflate/Deflate.h"

#include <cstddef>
#include <limits>

namespace vantrelle::Primitives {

enum class Operation { encode, decode };

inline constexpr std::size_t noLimit = std::numeric_limits<std::size_t>::max();

// Runs the whole input through one raw DEFLATE stream and returns what it produced.
// Output beyond `limit` bytes throws `malformed` "The disk's contents are larger than a
// disk can be." (exactly `limit` bytes is fine); a stream that cannot be opened, is
// damaged or ends too early throws `malformed` "The disk's contents do not decompress.".
// Input after the end of a decoded stream is ignored.
Bytes run(Operation operation, ByteView input, std::size_t limit);

// Throws what `run` throws for a stream that ended this way; nothing when it is done.
void check(deflate::Outcome outcome);

} // namespace vantrelle::Primitives

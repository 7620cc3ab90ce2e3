#pragma once

// Raw DEFLATE streams (RFC 1951: no zlib or gzip wrapper) over zlib. One call runs the
// whole input through one stream, collecting output in 64 KiB steps up to a limit, and
// reports how it ended as a value; what an outcome means is the caller's business.

#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>
#include <vector>

namespace vantrelle::deflate {

using Bytes = std::vector<std::uint8_t>;
using ByteView = std::span<const std::uint8_t>;

inline constexpr std::size_t noLimit = std::numeric_limits<std::size_t>::max();

enum class Outcome {
    done,     // the stream ended; `output` holds everything it produced
    tooLarge, // the output would have grown past the limit (exactly the limit is allowed)
    failed,   // the stream could not be opened, the data is damaged, or it ends too early
};

struct Result {
    Outcome outcome;
    Bytes output; // empty unless `outcome` is `done`
};

// Compresses `input` into one complete raw DEFLATE stream.
Result compress(ByteView input, std::size_t limit = noLimit);

// Decompresses the raw DEFLATE stream at the start of `input`; bytes after the end of the
// stream are ignored.
Result decompress(ByteView input, std::size_t limit);

} // namespace vantrelle::deflate

#pragma once

// Raw DEFLATE streams (RFC 1951: no zlib or gzip wrapper) over zlib. One call runs the
// whole input through one stream, collecting output in 64 KiB steps up to a limit, and
// reports how it ended as a value; what an outcome means is the caller's business.

#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace vantrelle::deflate {

using Bytes = std::vector<std::uint8_t>;
using ByteView = std::span<const std::uint8_t>;

class ZlibStream;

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

// The same decompression a piece at a time, so that a reader can have each part of the
// output written straight where it belongs. `input` must outlive the inflater. The outcome is
// the one `decompress` gives for the same input and limit.
class Inflater {
  public:
    Inflater(ByteView input, std::size_t limit);
    ~Inflater();
    Inflater(const Inflater&) = delete;
    Inflater& operator=(const Inflater&) = delete;

    // Fills `out` from the front and returns how many bytes it wrote; fewer than `out.size()`
    // only once the stream has ended one way or the other, which `outcome` then says.
    std::size_t read(std::span<std::uint8_t> out);
    // How the stream ended, or nothing while it may give more.
    std::optional<Outcome> outcome() const { return outcome_; }
    // Reads the rest of the stream into nowhere, to learn how it ends.
    Outcome finish();
    // The input bytes the stream has taken so far. Those bytes alone make at least every
    // byte read so far: inflating them again gives the same output up to there.
    std::size_t consumed() const;

  private:
    // One call of the stream into `out` (at least one byte); the bytes written.
    std::size_t step(std::uint8_t* out, std::size_t room);

    std::unique_ptr<ZlibStream> stream_;
    const std::uint8_t* next_;
    std::size_t left_;
    std::size_t limit_;
    std::size_t produced_ = 0;
    std::optional<Outcome> outcome_;
};

} // namespace vantrelle::deflate

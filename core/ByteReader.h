#pragma once

// A read cursor over one byte string, owned by the one function that parses; or over a
// stream of bytes that arrive as they are pulled (an inflating payload), so that large parts
// are written once, straight into the bytes that keep them.

#include "core/Bytes.h"
#include "core/DiskError.h"

#include <cstdint>
#include <functional>
#include <span>

namespace vantrelle {

class ByteReader {
  public:
    // Fills `into` from the front and returns how many bytes it wrote; fewer than asked
    // means the stream has no more.
    using Pull = std::function<std::size_t(std::span<std::uint8_t> into)>;

    explicit ByteReader(ByteView bytes) : bytes_(bytes) {}
    // Reads a stream of at most `limit` bytes as it is pulled. Small reads go through a
    // buffer; a large one is pulled straight into the bytes it returns.
    ByteReader(Pull pull, std::size_t limit);

    // The next n bytes; the offset moves on by n. Fewer than n left (or n negative) throws
    // `malformed`; over bytes in memory the offset then stays where it was, while a stream is
    // left wherever it stopped.
    Bytes take(std::int64_t n);
    // The next `into.size()` bytes written into `into`, as `take` reads them.
    void takeInto(std::span<std::uint8_t> into);
    // The same bytes as a view without copying. Over a stream the view is valid until the
    // next read.
    ByteView takeView(std::int64_t n);
    std::uint8_t u8();
    std::uint16_t u16();
    std::uint32_t u32();
    std::uint64_t u64();
    std::int64_t i64() { return static_cast<std::int64_t>(u64()); }

    std::size_t offset() const noexcept { return offset_; }
    // The bytes left; over a stream, the most that can be left.
    std::size_t remaining() const noexcept { return (pull_ ? limit_ : bytes_.size()) - offset_; }
    // Whether no bytes are left; a stream is asked for one more.
    bool atEnd();

  private:
    // Over a stream: at least `n` bytes (at most the buffer's size) ready in the buffer,
    // unless the stream ends first.
    void fill(std::size_t n);
    std::size_t buffered() const noexcept { return end_ - at_; }

    // Over memory: the bytes. The offset counts the bytes read in either case.
    ByteView bytes_;
    std::size_t offset_ = 0;

    // Over a stream: where bytes come from, the most there can be, and the bytes pulled but
    // not yet read, buffer_[at_, end_).
    Pull pull_;
    std::size_t limit_ = 0;
    Bytes buffer_;
    std::size_t at_ = 0, end_ = 0;
    // A view longer than the buffer is gathered here.
    Bytes gathered_;
};

} // namespace vantrelle

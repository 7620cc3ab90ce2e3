#pragma once

// A read cursor over one byte string, owned by the one function that parses.

#include "core/Bytes.h"
#include "core/DiskError.h"

#include <cstdint>

namespace vantrelle {

class ByteReader {
  public:
    explicit ByteReader(ByteView bytes) : bytes_(bytes) {}

    // The next n bytes; the offset moves on by n. Fewer than n left (or n negative) throws
    // `malformed` and leaves the offset where it was.
    Bytes take(std::int64_t n);
    // The same bytes as a view into the reader's input, without copying.
    ByteView takeView(std::int64_t n);
    std::uint8_t u8();
    std::uint16_t u16();
    std::uint32_t u32();
    std::uint64_t u64();
    std::int64_t i64() { return static_cast<std::int64_t>(u64()); }

    std::size_t offset() const noexcept { return offset_; }
    std::size_t remaining() const noexcept { return bytes_.size() - offset_; }
    bool atEnd() const noexcept { return offset_ == bytes_.size(); }

  private:
    ByteView bytes_;
    std::size_t offset_ = 0;
};

} // namespace vantrelle

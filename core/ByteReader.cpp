/*
 * Hands out bytes in order from memory or from a pulled stream, an empty `pull_` marking the
 * memory case. The fixed-size reads go through `takeView`, while large stream reads bypass the
 * buffer through `takeInto`. Both paths advance `offset_`, from which `remaining` is worked out.
 */
#include "core/ByteReader.h"

#include <algorithm>
#include <cstring>

namespace vantrelle {

namespace {

// Reads through the buffer up to this many bytes; longer ones go straight into their bytes.
constexpr std::size_t bufferSize = 65536;

[[noreturn]] void endsEarly() {
    throw VantrelleError(DiskError::malformed, "The file ends before the disk does.");
}

} // namespace

ByteReader::ByteReader(Pull pull, std::size_t limit)
    : pull_(std::move(pull)), limit_(limit), buffer_(bufferSize) {}

// Moves the unread bytes to the front, then pulls once for all the free space. One pull is enough
// because a short count means the stream has ended; callers check `buffered()` afterwards.
void ByteReader::fill(std::size_t n) {
    if (buffered() >= n) return;
    std::memmove(buffer_.data(), buffer_.data() + at_, buffered());
    end_ -= at_;
    at_ = 0;
    end_ += pull_(std::span(buffer_).subspan(end_));
}

ByteView ByteReader::takeView(std::int64_t n) {
    if (n < 0 || static_cast<std::uint64_t>(n) > remaining()) endsEarly();
    const auto count = static_cast<std::size_t>(n);
    if (!pull_) {
        ByteView v = bytes_.subspan(offset_, count);
        offset_ += count;
        return v;
    }
    // `take` and `takeView` call each other without looping: only counts above 65536 go this way,
    // and `take` comes back only for counts up to 4096.
    if (count > buffer_.size()) {
        gathered_ = take(n);
        return gathered_;
    }
    fill(count);
    if (buffered() < count) endsEarly();
    ByteView v = ByteView(buffer_).subspan(at_, count);
    at_ += count;
    offset_ += count;
    return v;
}

Bytes ByteReader::take(std::int64_t n) {
    if (!pull_ || (n >= 0 && static_cast<std::uint64_t>(n) <= bufferSize / 16)) {
        ByteView v = takeView(n);
        return Bytes(v.begin(), v.end());
    }
    if (n < 0 || static_cast<std::uint64_t>(n) > remaining()) endsEarly();
    Bytes out(static_cast<std::size_t>(n));
    takeInto(out);
    return out;
}

void ByteReader::takeInto(std::span<std::uint8_t> out) {
    if (out.size() > remaining()) endsEarly();
    if (out.empty()) return;
    if (!pull_) {
        const ByteView v = takeView(std::int64_t(out.size()));
        std::memcpy(out.data(), v.data(), v.size());
        return;
    }
    // What the buffer holds already, then the rest pulled straight into place.
    const std::size_t first = std::min(out.size(), buffered());
    std::memcpy(out.data(), buffer_.data() + at_, first);
    at_ += first;
    const std::size_t rest = out.size() - first;
    // Buffered bytes must go out first, as they precede anything still to be pulled. On a short
    // pull `out` is partly written and `offset_` has not moved.
    if (rest > 0 && pull_(out.subspan(first)) < rest) endsEarly();
    offset_ += out.size();
}

// Over a stream this may pull, but what arrives stays buffered for the next read. It goes by the
// stream and not by `limit_`, so bytes beyond the limit still count as not at the end.
bool ByteReader::atEnd() {
    if (!pull_) return offset_ == bytes_.size();
    fill(1);
    return buffered() == 0;
}

std::uint8_t ByteReader::u8() {
    return takeView(1)[0];
}

std::uint16_t ByteReader::u16() {
    ByteView v = takeView(2);
    return static_cast<std::uint16_t>(v[0] | (v[1] << 8));
}

std::uint32_t ByteReader::u32() {
    return u32At(takeView(4), 0);
}

std::uint64_t ByteReader::u64() {
    return static_cast<std::uint64_t>(i64At(takeView(8), 0));
}

} // namespace vantrelle

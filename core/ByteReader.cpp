#include "core/ByteReader.h"

namespace vantrelle {

ByteView ByteReader::takeView(std::int64_t n) {
    if (n < 0 || static_cast<std::uint64_t>(n) > remaining())
        throw VantrelleError(DiskError::malformed, "The file ends before the disk does.");
    ByteView v = bytes_.subspan(offset_, static_cast<std::size_t>(n));
    offset_ += static_cast<std::size_t>(n);
    return v;
}

Bytes ByteReader::take(std::int64_t n) {
    ByteView v = takeView(n);
    return Bytes(v.begin(), v.end());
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

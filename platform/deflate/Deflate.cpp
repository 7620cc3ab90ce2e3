#include "platform/deflate/Deflate.h"

#include <zlib.h>

#include <algorithm>
#include <climits>

namespace vantrelle::deflate {
namespace {

constexpr std::size_t step = 65536;

enum class Direction { compress, decompress };

// One zlib stream in raw mode (negative window bits: no header, no trailer), ended on
// every way out of the scope that opened it.
class Stream {
  public:
    explicit Stream(Direction direction) : direction_(direction) {
        const int rc = direction == Direction::compress
                           ? deflateInit2(&z_, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8,
                                          Z_DEFAULT_STRATEGY)
                           : inflateInit2(&z_, -MAX_WBITS);
        open_ = rc == Z_OK;
    }
    ~Stream() {
        if (!open_) return;
        if (direction_ == Direction::compress)
            deflateEnd(&z_);
        else
            inflateEnd(&z_);
    }
    Stream(const Stream&) = delete;
    Stream& operator=(const Stream&) = delete;

    bool open() const { return open_; }
    int process(int flush) {
        return direction_ == Direction::compress ? ::deflate(&z_, flush) : ::inflate(&z_, flush);
    }
    z_stream& z() { return z_; }

  private:
    z_stream z_{};
    Direction direction_;
    bool open_ = false;
};

Result run(Direction direction, ByteView input, std::size_t limit) {
    Stream stream(direction);
    if (!stream.open()) return {Outcome::failed, {}};
    z_stream& z = stream.z();

    Bytes output;
    Bytes buffer(step);
    const std::uint8_t* next = input.data();
    std::size_t left = input.size();
    for (;;) {
        // zlib counts input in 32-bit units: hand it over in pieces as the stream takes it.
        if (z.avail_in == 0 && left > 0) {
            const std::size_t piece = std::min<std::size_t>(left, UINT_MAX);
            z.next_in = const_cast<Bytef*>(next);
            z.avail_in = static_cast<uInt>(piece);
            next += piece;
            left -= piece;
        }
        // Finishing is announced only once the whole input is with the stream: a deflate
        // stream told to finish must not be given more input afterwards.
        const int flush = left == 0 ? Z_FINISH : Z_NO_FLUSH;
        const uInt inBefore = z.avail_in;
        z.next_out = buffer.data();
        z.avail_out = static_cast<uInt>(step);

        const int rc = stream.process(flush);
        const std::size_t produced = step - z.avail_out;
        const bool consumed = z.avail_in != inBefore;

        // Checked before the bytes are kept; output.size() never exceeds limit here.
        if (produced > limit - output.size()) return {Outcome::tooLarge, {}};
        output.insert(output.end(), buffer.begin(), buffer.begin() + produced);

        if (rc == Z_STREAM_END) return {Outcome::done, std::move(output)};
        // Under Z_FINISH, Z_BUF_ERROR only says the stream wants more room or more input;
        // whether that is progress is judged below. Every other code is a real error.
        if (rc != Z_OK && rc != Z_BUF_ERROR) return {Outcome::failed, {}};
        // A call with fresh output room that neither took input nor gave output never will:
        // the stream ends before its end.
        if (produced == 0 && !consumed) return {Outcome::failed, {}};
    }
}

} // namespace

Result compress(ByteView input, std::size_t limit) {
    return run(Direction::compress, input, limit);
}

Result decompress(ByteView input, std::size_t limit) {
    return run(Direction::decompress, input, limit);
}

} // namespace vantrelle::deflate

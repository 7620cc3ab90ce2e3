#include "platform/deflate/Deflate.h"

#include <zlib.h>

#include <algorithm>
#include <climits>

namespace vantrelle::deflate {

enum class Direction { compress, decompress };

// One zlib stream in raw mode (negative window bits: no header, no trailer), ended on
// every way out of the scope that opened it.
class ZlibStream {
  public:
    explicit ZlibStream(Direction direction) : direction_(direction) {
        const int rc = direction == Direction::compress
                           ? deflateInit2(&z_, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8,
                                          Z_DEFAULT_STRATEGY)
                           : inflateInit2(&z_, -MAX_WBITS);
        open_ = rc == Z_OK;
    }
    ~ZlibStream() {
        if (!open_) return;
        if (direction_ == Direction::compress)
            deflateEnd(&z_);
        else
            inflateEnd(&z_);
    }
    ZlibStream(const ZlibStream&) = delete;
    ZlibStream& operator=(const ZlibStream&) = delete;

    bool open() const { return open_; }
    int process(int flush) {
        return direction_ == Direction::compress ? ::deflate(&z_, flush) : ::inflate(&z_, flush);
    }
    z_stream& z() { return z_; }
    const z_stream& z() const { return z_; }

  private:
    z_stream z_{};
    Direction direction_;
    bool open_ = false;
};

namespace {

constexpr std::size_t chunk = 65536;

// zlib counts input in 32-bit units: the input is handed over in pieces as the stream takes
// them. Finishing is announced only once the whole input is with the stream: a deflate
// stream told to finish must not be given more input afterwards.
int feed(z_stream& z, const std::uint8_t*& next, std::size_t& left) {
    if (z.avail_in == 0 && left > 0) {
        const std::size_t piece = std::min<std::size_t>(left, UINT_MAX);
        z.next_in = const_cast<Bytef*>(next);
        z.avail_in = static_cast<uInt>(piece);
        next += piece;
        left -= piece;
    }
    return left == 0 ? Z_FINISH : Z_NO_FLUSH;
}

} // namespace

Result compress(ByteView input, std::size_t limit) {
    ZlibStream stream(Direction::compress);
    if (!stream.open()) return {Outcome::failed, {}};
    z_stream& z = stream.z();

    Bytes output;
    Bytes buffer(chunk);
    const std::uint8_t* next = input.data();
    std::size_t left = input.size();
    for (;;) {
        const int flush = feed(z, next, left);
        const uInt inBefore = z.avail_in;
        z.next_out = buffer.data();
        z.avail_out = static_cast<uInt>(chunk);

        const int rc = stream.process(flush);
        const std::size_t produced = chunk - z.avail_out;
        const bool consumed = z.avail_in != inBefore;

        // Checked before the bytes are kept; output.size() never exceeds limit here.
        if (produced > limit - output.size()) return {Outcome::tooLarge, {}};
        output.insert(output.end(), buffer.begin(), buffer.begin() + produced);

        if (rc == Z_STREAM_END) return {Outcome::done, std::move(output)};
        if (rc != Z_OK && rc != Z_BUF_ERROR) return {Outcome::failed, {}};
        if (produced == 0 && !consumed) return {Outcome::failed, {}};
    }
}

Result decompress(ByteView input, std::size_t limit) {
    Inflater inflater(input, limit);
    Bytes output;
    Bytes buffer(chunk);
    for (;;) {
        const std::size_t n = inflater.read(buffer);
        output.insert(output.end(), buffer.begin(), buffer.begin() + std::ptrdiff_t(n));
        if (const std::optional<Outcome> outcome = inflater.outcome()) {
            if (*outcome != Outcome::done) return {*outcome, {}};
            return {Outcome::done, std::move(output)};
        }
    }
}

Inflater::Inflater(ByteView input, std::size_t limit)
    : stream_(std::make_unique<ZlibStream>(Direction::decompress)), next_(input.data()),
      left_(input.size()), limit_(limit) {
    if (!stream_->open()) outcome_ = Outcome::failed;
}

Inflater::~Inflater() = default;

std::size_t Inflater::step(std::uint8_t* out, std::size_t room) {
    z_stream& z = stream_->z();
    const int flush = feed(z, next_, left_);
    const uInt inBefore = z.avail_in;
    const uInt roomNow = static_cast<uInt>(std::min<std::size_t>(room, UINT_MAX));
    z.next_out = out;
    z.avail_out = roomNow;

    const int rc = stream_->process(flush);
    const std::size_t produced = roomNow - z.avail_out;
    const bool consumed = z.avail_in != inBefore;
    produced_ += produced;

    if (rc == Z_STREAM_END) outcome_ = Outcome::done;
    // Under Z_FINISH, Z_BUF_ERROR only says the stream wants more room or more input;
    // whether that is progress is judged below. Every other code is a real error.
    else if (rc != Z_OK && rc != Z_BUF_ERROR)
        outcome_ = Outcome::failed;
    // A call with output room that neither took input nor gave output never will: the
    // stream ends before its end.
    else if (produced == 0 && !consumed)
        outcome_ = Outcome::failed;
    return produced;
}

std::size_t Inflater::read(std::span<std::uint8_t> out) {
    std::size_t written = 0;
    while (written < out.size() && !outcome_) {
        const std::size_t room = std::min(out.size() - written, limit_ - produced_);
        if (room > 0) {
            written += step(out.data() + written, room);
            continue;
        }
        // At the limit: the stream may still end here, but one more byte is too many.
        std::uint8_t probe;
        if (step(&probe, 1) > 0) outcome_ = Outcome::tooLarge;
    }
    return written;
}

std::size_t Inflater::consumed() const {
    return stream_->z().total_in;
}

Outcome Inflater::finish() {
    if (outcome_) return *outcome_;
    Bytes sink(chunk);
    while (!outcome_) read(sink);
    return *outcome_;
}

} // namespace vantrelle::deflate

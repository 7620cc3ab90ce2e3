#pragma once

// Bytes that never change once they exist, shared by every copy instead of copied: a label's
// 300 KB of pixels pass from the Library to the views and the caddy's scene as one buffer.
// The bytes may also be made only when something first reads them, by a function given in
// their place; they are then made once, whichever copy on whichever thread asks first.

#include "core/Bytes.h"

#include <functional>
#include <memory>

namespace vantrelle {

class SharedBytes {
  public:
    using Make = std::function<Bytes()>;

    // No bytes.
    SharedBytes() = default;
    // These bytes, moved in once and shared from then on. Not explicit: a byte string reads as
    // the same bytes shared.
    SharedBytes(Bytes bytes);
    // The bytes `make` returns, made on first use. What `make` throws reaches the reader and
    // the next reader makes them again.
    static SharedBytes deferred(Make make);

    const Bytes& bytes() const;
    operator ByteView() const { return bytes(); }
    const std::uint8_t* data() const { return bytes().data(); }
    std::size_t size() const { return bytes().size(); }

    // Whether the bytes exist already; deferred ones that nothing has read yet do not.
    bool made() const;
    // Whether both are copies of one buffer: equal without reading either.
    bool sameAs(const SharedBytes& other) const { return store_ == other.store_; }

    friend bool operator==(const SharedBytes& a, const SharedBytes& b) {
        return a.sameAs(b) || a.bytes() == b.bytes();
    }

  private:
    struct Store;
    std::shared_ptr<const Store> store_;
};

} // namespace vantrelle

#pragma once

// Bytes that never change once they exist, shared by every copy instead of copied: a label's
// 300 KB of pixels pass from the Library to the views and the caddy's scene as one buffer.
// The bytes may also be made only when something first reads them, by a function given in
// their place; they are then made once, whichever copy on whichever thread asks first, and
// kept. A reader that needs them only for a moment borrows them (`lend`): deferred bytes that
// nothing keeps are then let go when the last borrower is done, and made again for the next.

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

    // The bytes, made now if they are deferred, and kept from then on.
    const Bytes& bytes() const;
    // The same bytes for as long as the borrower holds them: deferred bytes not kept by
    // `bytes()` are made now unless another borrower holds them already, and let go with the
    // last borrower.
    std::shared_ptr<const Bytes> lend() const;
    operator ByteView() const { return bytes(); }
    const std::uint8_t* data() const { return bytes().data(); }
    std::size_t size() const { return bytes().size(); }

    // Whether the bytes are kept; deferred ones that nothing has read yet, or only borrowed,
    // are not.
    bool made() const;
    // Whether both are copies of one buffer: equal without reading either.
    bool sameAs(const SharedBytes& other) const { return store_ == other.store_; }

    // Equal bytes; comparing borrows them, so deferred bytes are not kept for it.
    friend bool operator==(const SharedBytes& a, const SharedBytes& b);

  private:
    struct Store;
    std::shared_ptr<const Store> store_;
};

} // namespace vantrelle

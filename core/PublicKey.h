#pragma once

// A user's Ed25519 public key: 32 bytes that encode a point of prime order. A key made from
// bytes or text has passed the point checks; the one made inside a KeyPair is derived by the
// platform from the seed and passes them by construction.

#include "core/Bytes.h"

#include <array>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace vantrelle {

class KeyPair;
namespace Edwards25519 {
struct Point;
}

class PublicKey {
  public:
    // Throws `badKey` "Not a valid public key." unless the bytes are the canonical encoding
    // of a point of order l (32 bytes; decodes; not of small order; no small-order component).
    explicit PublicKey(ByteView bytes);
    // Key text "wembix:..." in any case, with white space around it; throws `badKey` with the
    // key-text sentences, then as above.
    static PublicKey fromText(std::string_view text);

    const std::array<std::uint8_t, 32>& bytes() const noexcept { return bytes_; }
    // "wembix:" and 55 base32 characters.
    std::string text() const;
    std::string description() const { return text(); }
    // For display where the key has no contact name: "wembix:", the first 6 and the last 4
    // characters of the body, with ".." between (19 characters).
    std::string shortForm() const;

    // The point the key encodes, as the checks found it.
    const Edwards25519::Point& point() const noexcept { return *point_; }

    bool operator==(const PublicKey& other) const { return bytes_ == other.bytes_; }

  private:
    friend class KeyPair;
    struct Derived {};
    PublicKey(Derived, const std::array<std::uint8_t, 32>& bytes);

    std::array<std::uint8_t, 32> bytes_;
    // Kept from the checks and shared by every copy, so that verifying a signature under a
    // checked key never decodes the key again.
    std::shared_ptr<const Edwards25519::Point> point_;
};

} // namespace vantrelle

template <> struct std::hash<vantrelle::PublicKey> {
    std::size_t operator()(const vantrelle::PublicKey& key) const noexcept;
};

#include "core/PublicKey.h"

#include "core/Check.h"
#include "core/DiskError.h"
#include "core/Edwards25519.h"
#include "core/Format.h"
#include "core/KeyText.h"

#include <algorithm>

namespace vantrelle {

PublicKey::PublicKey(ByteView bytes) {
    std::optional<Edwards25519::Point> point = Edwards25519::publicKeyPoint(bytes);
    if (!point) throw VantrelleError(DiskError::badKey, "Not a valid public key.");
    std::copy(bytes.begin(), bytes.end(), bytes_.begin());
    point_ = std::make_shared<const Edwards25519::Point>(*point);
}

PublicKey::PublicKey(Derived, const std::array<std::uint8_t, 32>& bytes) : bytes_(bytes) {
    // Derived from a seed, the key is a multiple of the base point: it decodes, and to a
    // point of order l.
    std::optional<Edwards25519::Point> point = Edwards25519::Point::decode(bytes);
    VANTRELLE_CHECK(point.has_value());
    point_ = std::make_shared<const Edwards25519::Point>(*point);
}

PublicKey PublicKey::fromText(std::string_view text) {
    const auto bytes = KeyText::parse(Format::publicKeyPrefix, text, "public key");
    return PublicKey(bytes);
}

std::string PublicKey::text() const {
    return KeyText::format(Format::publicKeyPrefix, bytes_);
}

std::string PublicKey::shortForm() const {
    const std::string full = text();
    const std::string_view body = std::string_view(full).substr(Format::publicKeyPrefix.size());
    return std::string(Format::publicKeyPrefix) + std::string(body.substr(0, 6)) + ".." +
           std::string(body.substr(body.size() - 4));
}

} // namespace vantrelle

std::size_t
std::hash<vantrelle::PublicKey>::operator()(const vantrelle::PublicKey& key) const noexcept {
    // FNV-1a over the byte count and then the bytes, so equal keys hash equally.
    std::size_t h = 1469598103934665603ull;
    auto mix = [&](std::uint8_t b) { h = (h ^ b) * 1099511628211ull; };
    mix(static_cast<std::uint8_t>(key.bytes().size()));
    for (std::uint8_t b : key.bytes()) mix(b);
    return h;
}

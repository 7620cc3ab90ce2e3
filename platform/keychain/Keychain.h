#pragma once

// One secret text kept in the user's keyring, found by a service and an account. The
// interface lets tests stand a fake in for the desktop's keyring.

#include <optional>
#include <string>
#include <string_view>

namespace vantrelle {

class Keychain {
  public:
    virtual ~Keychain() = default;

    // The item's text, or none when there is no item. Throws `KeychainError` when the keyring
    // cannot be reached, is locked or refuses, so that a refusal is never taken for "no item".
    virtual std::optional<std::string> load() = 0;
    // Adds the item. Never replaces: an item that exists already is refused with
    // `KeychainError`.
    virtual void save(std::string_view text) = 0;
    // Replaces the item's text, adding the item when there is none.
    virtual void replace(std::string_view text) = 0;
};

} // namespace vantrelle

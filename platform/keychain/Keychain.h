#pragma once

// One secret text kept in the user's keyring, found by a service and an account. The
// interface lets tests stand a fake in for the desktop's keyring.

#include <string>
#include <string_view>
#include <vector>

namespace vantrelle {

class Keychain {
  public:
    virtual ~Keychain() = default;

    // The text of every item (more than one when a restore, another tool or a second keyring
    // added one), none when there is no item. Throws `KeychainError` when the keyring cannot be
    // reached, an item is locked or it refuses, so that a refusal is never taken for "no item".
    virtual std::vector<std::string> load() = 0;
    // Adds the item. Never replaces: an item that exists already is refused with
    // `KeychainError`.
    virtual void save(std::string_view text) = 0;
    // Replaces the item's text, adding the item when there is none.
    virtual void replace(std::string_view text) = 0;
};

} // namespace vantrelle

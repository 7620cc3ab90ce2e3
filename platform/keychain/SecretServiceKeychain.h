#pragma once

// The keyring through the freedesktop Secret Service (GNOME Keyring, KWallet), over
// libsecret. The item lives in the default collection and is found by two attributes,
// "service" and "account"; its label is set when it is added.

#include "platform/keychain/Keychain.h"

#include <string>

namespace vantrelle {

class SecretServiceKeychain final : public Keychain {
  public:
    struct Item {
        std::string service;
        std::string account;
        std::string label;
    };

    explicit SecretServiceKeychain(Item item);

    std::vector<std::string> load() override;
    void save(std::string_view text) override;
    void replace(std::string_view text) override;

  private:
    Item item_;
};

} // namespace vantrelle

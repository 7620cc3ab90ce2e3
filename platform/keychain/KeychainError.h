#pragma once

// A refused keyring operation. Its text is the sentence the user sees: "The keyring refused: "
// and the keyring's own message for the failure, or "error " and its code when it gave none.

#include <exception>
#include <string>

namespace vantrelle {

class KeychainError : public std::exception {
  public:
    KeychainError(const std::string& message, int code);

    const std::string& description() const noexcept { return description_; }
    const char* what() const noexcept override { return description_.c_str(); }

  private:
    std::string description_;
};

} // namespace vantrelle

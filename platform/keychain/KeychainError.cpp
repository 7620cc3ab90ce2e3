/*
 * Builds the error's whole sentence once, at construction.
 */
#include "platform/keychain/KeychainError.h"

namespace vantrelle {

// `code` is lost whenever `message` has text.
KeychainError::KeychainError(const std::string& message, int code)
    : description_("The keyring refused: " +
                   (message.empty() ? "error " + std::to_string(code) : message)) {}

} // namespace vantrelle

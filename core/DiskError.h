#pragma once

// The single error the core throws: a code callers may test, and the sentence users see.

#include <exception>
#include <string>

namespace vantrelle {

// The number of each case is its position; no other values exist.
enum class DiskError : int {
    malformed,
    unsupportedVersion,
    badKey,
    badSignature,
    badStamp,
    brokenChain,
    badLabel,
    tampered,
    notHolder,
    notRecipient,
    cannotOpen,
    wrongState,
    diskFull,
    tooManyFiles,
    badName,
    badReadme,
    cancelled,
};

class VantrelleError : public std::exception {
  public:
    VantrelleError(DiskError code, std::string message)
        : code_(code), message_(std::move(message)) {}

    DiskError code() const noexcept { return code_; }
    const std::string& message() const noexcept { return message_; }
    // The text form is the sentence alone, without the code.
    const std::string& description() const noexcept { return message_; }
    const char* what() const noexcept override { return message_.c_str(); }

  private:
    DiskError code_;
    std::string message_;
};

} // namespace vantrelle

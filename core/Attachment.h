#pragma once

// One attached file. Its fields are fixed when it is made: a volume replaces an attachment
// rather than editing it, so the volume's order and cap can never be broken from outside.

#include "core/Bytes.h"

#include <cstdint>
#include <string>
#include <utility>

namespace vantrelle {

class Attachment {
  public:
    // The name is UTF-8 and obeys Volume::checkName; the volume checks it before making one.
    Attachment(std::string name, std::int64_t modified, Bytes data)
        : name_(std::move(name)), modified_(modified), data_(std::move(data)) {}

    const std::string& name() const noexcept { return name_; }
    // Unix seconds, as the caller gave them; no rule applies.
    std::int64_t modified() const noexcept { return modified_; }
    const Bytes& data() const noexcept { return data_; }

    bool operator==(const Attachment&) const = default;

  private:
    std::string name_;
    std::int64_t modified_;
    Bytes data_;
};

} // namespace vantrelle

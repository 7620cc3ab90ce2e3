#pragma once

// What the send sheet and the stamping workers share while a stamp is searched for: the
// running count of tries, which the sheet shows, and "Stop", which the workers obey. The
// workers report from several threads in no fixed order; keeping the largest total means the
// count the sheet shows never goes back.

#include "core/Stamp.h"

#include <cstdint>
#include <memory>
#include <mutex>

namespace vantrelle {

class StampProgress final : public std::enable_shared_from_this<StampProgress> {
  public:
    // Always made shared: the hooks of `control` hold on to it for as long as the stamping
    // holds the control, also when the sheet that made it is gone.
    static std::shared_ptr<StampProgress> make();

    // The hooks for one search, with one worker per processor this process may run on.
    StampControl control();

    std::int64_t tries() const;
    bool cancelled() const;
    // "Stop": every worker stops before its next try.
    void stop();
    // A worker's running total; a smaller one than already seen changes nothing.
    void report(std::int64_t tries);

  private:
    StampProgress() = default;

    // Held only for one read or update, and nothing else is taken while it is held.
    mutable std::mutex lock_;
    std::int64_t tries_ = 0;
    bool cancelled_ = false;
};

} // namespace vantrelle

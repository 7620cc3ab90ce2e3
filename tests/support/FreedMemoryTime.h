#pragma once

// The give-back's time held in a test's hand: it stands still until the test lets time pass,
// so that the rest before a give-back is not waited for and what happens before it is seen.

#include "platform/system/FreedMemory.h"

#include <chrono>
#include <thread>

namespace vantrelle::test {

class FreedMemoryTime {
  public:
    using Clock = std::chrono::steady_clock;

    FreedMemoryTime() { system::setFreedMemoryTime(now_); }
    ~FreedMemoryTime() { system::setFreedMemoryTime(std::nullopt); }
    FreedMemoryTime(const FreedMemoryTime&) = delete;
    FreedMemoryTime& operator=(const FreedMemoryTime&) = delete;

    // Lets `span` pass and waits until the give-back has done what it does at the new time:
    // false when it has not come to it within a minute (it has never been asked).
    bool pass(Clock::duration span) {
        now_ += span;
        system::setFreedMemoryTime(now_);
        return until([&] { return system::freedMemoryDecidedAt() == now_; });
    }

    // Waits for `done` for as long as the slowest machine could need, and says whether it came.
    template <typename Done> static bool until(Done done) {
        const auto limit = Clock::now() + std::chrono::seconds(60);
        while (!done()) {
            if (Clock::now() > limit) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    }

  private:
    // Ahead of the steady clock, so that every ask and end of work noted before counts as past.
    Clock::time_point now_ = Clock::now() + std::chrono::hours(1);
};

} // namespace vantrelle::test

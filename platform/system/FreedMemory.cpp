#include "platform/system/FreedMemory.h"

#include <malloc.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

namespace vantrelle::system {

namespace {

using Clock = std::chrono::steady_clock;

class Giver {
  public:
    void ask() {
        asks_.fetch_add(1, std::memory_order_relaxed);
        const std::lock_guard lock(mutex_);
        asked_ = true;
        last_ = now();
        if (!started_) {
            try {
                std::thread([this] { run(); }).detach();
                started_ = true;
            } catch (const std::system_error&) {
                return; // no thread now: a later ask tries again
            }
        }
        wake_.notify_one();
    }

    void hold() {
        const std::lock_guard lock(mutex_);
        ++holds_;
    }

    void release() {
        const std::lock_guard lock(mutex_);
        if (--holds_ > 0) return;
        last_ = now();
        heldBackNoted_ = false;
        wake_.notify_one();
    }

    void setTime(std::optional<Clock::time_point> time) {
        const std::lock_guard lock(mutex_);
        time_ = time;
        if (!time_) last_ = Clock::now();
        wake_.notify_one();
    }

    Clock::time_point decidedAt() const {
        const std::lock_guard lock(mutex_);
        return decidedAt_;
    }

    std::uint64_t asks() const { return asks_.load(std::memory_order_relaxed); }
    std::uint64_t given() const { return given_.load(std::memory_order_relaxed); }
    std::uint64_t heldBack() const { return heldBack_.load(std::memory_order_relaxed); }

  private:
    Clock::time_point now() const { return time_ ? *time_ : Clock::now(); }

    void run() {
        std::unique_lock lock(mutex_);
        for (;;) {
            const Clock::time_point at = now();
            // Waits until `until`, or until anything changes when there is nothing to time.
            const auto wait = [&](std::optional<Clock::time_point> until) {
                decidedAt_ = at;
                if (until && !time_)
                    wake_.wait_until(lock, *until);
                else
                    wake_.wait(lock); // a time set by hand moves only with a wake
            };
            if (!asked_) {
                wait({});
                continue;
            }
            const Clock::time_point due = last_ + freedMemoryRest;
            if (at < due) {
                wait(due);
                continue;
            }
            if (holds_ > 0) {
                // Nothing to time until the work ends: its end wakes this thread.
                if (!heldBackNoted_) heldBack_.fetch_add(1, std::memory_order_relaxed);
                heldBackNoted_ = true;
                wait({});
                continue;
            }
            asked_ = false;
            // Asks during the give-back are noted for the next one and do not wait for it.
            lock.unlock();
            // Every arena's free memory, the main heap's top and the whole pages inside free
            // chunks. Each arena is locked only while its own free chunks are walked: work that
            // starts meanwhile waits at most for the walk of its own thread's arena.
            malloc_trim(0);
            given_.fetch_add(1, std::memory_order_relaxed);
            lock.lock();
        }
    }

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    // An ask not yet answered, and the later of the last ask and the end of the last work.
    bool asked_ = false;
    Clock::time_point last_;
    int holds_ = 0;
    // Whether the present wait for work to end has been counted.
    bool heldBackNoted_ = false;
    bool started_ = false;
    // The time set by a test, and the time of the last decision carried out.
    std::optional<Clock::time_point> time_;
    Clock::time_point decidedAt_;
    std::atomic<std::uint64_t> asks_{0}, given_{0}, heldBack_{0};
};

Giver& giver() {
    // Never destroyed: its thread runs until the process ends, and threads of the process may
    // still ask while static objects are destroyed at exit.
    static Giver& one = *new Giver;
    return one;
}

} // namespace

void giveBackFreedMemory() {
    giver().ask();
}

WorkUnderWay::WorkUnderWay() {
    giver().hold();
}

WorkUnderWay::~WorkUnderWay() {
    giver().release();
}

std::uint64_t freedMemoryAsks() {
    return giver().asks();
}

std::uint64_t freedMemoryGivenBack() {
    return giver().given();
}

std::uint64_t freedMemoryHeldBack() {
    return giver().heldBack();
}

void setFreedMemoryTime(std::optional<std::chrono::steady_clock::time_point> now) {
    giver().setTime(now);
}

std::chrono::steady_clock::time_point freedMemoryDecidedAt() {
    return giver().decidedAt();
}

} // namespace vantrelle::system

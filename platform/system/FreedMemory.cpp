#include "platform/system/FreedMemory.h"

#include <malloc.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

namespace vantrelle::system {

namespace {

using Clock = std::chrono::steady_clock;

// Long enough that a burst of work (flipping through the caddy, a README opened after
// another) ends before the memory goes back, short enough that it goes back before the user
// looks at what the session holds.
constexpr std::chrono::seconds quiet{1};
// Nothing goes back while asks keep coming or work goes on: that work reuses what it freed,
// and what is left goes back when it pauses, where a give-back holds nothing up.

class Giver {
  public:
    void ask() {
        asks_.fetch_add(1, std::memory_order_relaxed);
        const std::lock_guard lock(mutex_);
        asked_ = true;
        last_ = Clock::now();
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
        last_ = Clock::now();
        heldBackNoted_ = false;
        wake_.notify_one();
    }

    std::uint64_t asks() const { return asks_.load(std::memory_order_relaxed); }
    std::uint64_t given() const { return given_.load(std::memory_order_relaxed); }
    std::uint64_t heldBack() const { return heldBack_.load(std::memory_order_relaxed); }

  private:
    void run() {
        std::unique_lock lock(mutex_);
        for (;;) {
            if (!asked_) {
                wake_.wait(lock);
                continue;
            }
            const Clock::time_point due = last_ + quiet;
            if (Clock::now() < due) {
                wake_.wait_until(lock, due);
                continue;
            }
            if (holds_ > 0) {
                // Nothing to time until the work ends: its end wakes this thread.
                if (!heldBackNoted_) heldBack_.fetch_add(1, std::memory_order_relaxed);
                heldBackNoted_ = true;
                wake_.wait(lock);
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

    std::mutex mutex_;
    std::condition_variable wake_;
    // An ask not yet answered, and the later of the last ask and the end of the last work.
    bool asked_ = false;
    Clock::time_point last_;
    int holds_ = 0;
    // Whether the present wait for work to end has been counted.
    bool heldBackNoted_ = false;
    bool started_ = false;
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

} // namespace vantrelle::system

#include "platform/system/FreedMemory.h"

#include <malloc.h>

#include <algorithm>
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

// Long enough that a burst of work (flipping through the caddy, a README opened after
// another) ends before the memory goes back, short enough that it goes back before the user
// looks at what the session holds.
constexpr std::chrono::seconds quiet{1};
// While asks keep coming, the memory still goes back this often.
constexpr std::chrono::seconds longest{10};

class Giver {
  public:
    void ask() {
        asks_.fetch_add(1, std::memory_order_relaxed);
        const std::lock_guard lock(mutex_);
        const Clock::time_point now = Clock::now();
        if (!first_) first_ = now;
        last_ = now;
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

    std::uint64_t asks() const { return asks_.load(std::memory_order_relaxed); }
    std::uint64_t given() const { return given_.load(std::memory_order_relaxed); }

  private:
    void run() {
        std::unique_lock lock(mutex_);
        for (;;) {
            if (!last_) {
                wake_.wait(lock);
                continue;
            }
            const Clock::time_point due = std::min(*last_ + quiet, *first_ + longest);
            if (Clock::now() < due) {
                wake_.wait_until(lock, due);
                continue;
            }
            first_.reset();
            last_.reset();
            // Asks during the give-back are noted for the next one and do not wait for it.
            lock.unlock();
            // Every arena's free memory, the main heap's top and the whole pages inside free
            // chunks. Each arena is locked only while its own free chunks are walked.
            malloc_trim(0);
            given_.fetch_add(1, std::memory_order_relaxed);
            lock.lock();
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::optional<Clock::time_point> first_, last_;
    bool started_ = false;
    std::atomic<std::uint64_t> asks_{0}, given_{0};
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

std::uint64_t freedMemoryAsks() {
    return giver().asks();
}

std::uint64_t freedMemoryGivenBack() {
    return giver().given();
}

} // namespace vantrelle::system

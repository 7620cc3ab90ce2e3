#pragma once

// Giving the memory a program has freed back to the system. The C library's allocator keeps
// what is freed for later allocations: in the arena of every thread that allocated it and in
// the holes of its heaps. Work that comes and goes (a large README read on a pool thread,
// label pictures made and dropped as disks pass by) leaves that memory resident although
// nothing uses it. Asking here when such work ends gives it back once, on a thread of its own,
// after the session has rested a while, so that a burst of asks costs one give-back and none of
// it runs on the asking thread.
//
// A give-back is felt by whatever allocates meanwhile and after it: it locks each arena while
// it walks that arena's free memory, and what it gave back costs a page fault when it is used
// again (some 2,000 faults, tens of milliseconds, before the caddy's next frame after a pause).
// The allocator reuses what it keeps, so work that goes on, with pauses between, stays within
// what it already holds and gains nothing from giving it back; a session that has rested for
// half a minute is unlikely to use it again soon. So the memory goes back only after such a
// rest, and work that must not wait, such as the caddy drawing the frames of a movement, holds
// a `WorkUnderWay` while it lasts: no give-back starts while one is held, and the rest counts
// again from the end of the last one.

#include <chrono>
#include <cstdint>
#include <optional>

namespace vantrelle::system {

// How long the session rests, with no ask and no work under way, before the memory goes back.
inline constexpr std::chrono::seconds freedMemoryRest{30};

// Asks for the freed memory to be given back once `freedMemoryRest` has passed since the last
// ask and since the end of the last work under way, with none under way. Any thread; it only
// notes the ask.
void giveBackFreedMemory();

// Held while work is under way that a give-back would slow down. Any thread; several may be
// held at once.
class WorkUnderWay {
  public:
    WorkUnderWay();
    ~WorkUnderWay();
    WorkUnderWay(const WorkUnderWay&) = delete;
    WorkUnderWay& operator=(const WorkUnderWay&) = delete;
};

// The asks so far, the times the memory was given back, and the times a give-back was due
// while work was under way and waited for it to end, in this process.
std::uint64_t freedMemoryAsks();
std::uint64_t freedMemoryGivenBack();
std::uint64_t freedMemoryHeldBack();

// For tests, so that a rest need not be waited for: from now on the give-back reads the time
// as `now` in place of the steady clock, and each call moves it there; none brings the steady
// clock back and starts the rest anew.
void setFreedMemoryTime(std::optional<std::chrono::steady_clock::time_point> now);
// The time the give-back last decided at: once it equals the time set, what it did about that
// time has been done.
std::chrono::steady_clock::time_point freedMemoryDecidedAt();

} // namespace vantrelle::system

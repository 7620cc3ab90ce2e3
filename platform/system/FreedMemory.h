#pragma once

// Giving the memory a program has freed back to the system. The C library's allocator keeps
// what is freed for later allocations: in the arena of every thread that allocated it and in
// the holes of its heaps. Work that comes and goes (a large README read on a pool thread,
// label pictures made and dropped as disks pass by) leaves that memory resident although
// nothing uses it. Asking here when such work ends gives it back once, on a thread of its own,
// a moment after the last ask, so that a burst of asks costs one give-back and none of it runs
// on the asking thread.
//
// A give-back is felt by whatever allocates meanwhile: it locks each arena while it walks that
// arena's free memory, and what it gave back costs a page fault when it is used again. Work
// that must not wait, such as the caddy drawing the frames of a movement, holds a
// `WorkUnderWay` while it lasts: no give-back starts while one is held, and the moment counts
// again from the end of the last one.

#include <cstdint>

namespace vantrelle::system {

// Asks for the freed memory to be given back once a second has passed since the last ask and
// since the end of the last work under way, with none under way. Any thread; it only notes the
// ask.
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

} // namespace vantrelle::system

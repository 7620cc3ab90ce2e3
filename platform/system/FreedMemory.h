#pragma once

// Giving the memory a program has freed back to the system. The C library's allocator keeps
// what is freed for later allocations: in the arena of every thread that allocated it and in
// the holes of its heaps. Work that comes and goes (a large README read on a pool thread,
// label pictures made and dropped as disks pass by) leaves that memory resident although
// nothing uses it. Asking here when such work ends gives it back once, on a thread of its own,
// a moment after the last ask, so that a burst of asks costs one give-back and none of it runs
// on the asking thread.

#include <cstdint>

namespace vantrelle::system {

// Asks for the freed memory to be given back: a second after the last ask, or ten seconds
// after the first while asks keep coming. Any thread; it only notes the ask.
void giveBackFreedMemory();

// The asks so far and the times the memory was given back, in this process.
std::uint64_t freedMemoryAsks();
std::uint64_t freedMemoryGivenBack();

} // namespace vantrelle::system

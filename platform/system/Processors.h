#pragma once

// How many processors this process may run on: the ones its affinity mask allows, which
// under taskset, cgroup cpusets or a container can be fewer than the machine has.

namespace vantrelle::system {

// The processors in the calling thread's affinity mask, at least 1 (also when the system
// cannot say).
int activeProcessors();

} // namespace vantrelle::system

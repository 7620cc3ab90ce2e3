/*
 * Counts the set bits of the affinity mask the kernel reports for the calling thread.
 */
#include "platform/system/Processors.h"

#include <sched.h>

#include <algorithm>

namespace vantrelle::system {

int activeProcessors() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
    return std::max(1, CPU_COUNT(&set));
}

} // namespace vantrelle::system

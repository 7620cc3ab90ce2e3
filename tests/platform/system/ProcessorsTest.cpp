/*
 * Compares activeProcessors with the kernel's own list of allowed processors, then narrows the
 * calling thread to one processor and expects the count to follow.
 */
#include "platform/system/Processors.h"

#include <gtest/gtest.h>
#include <sched.h>

#include <fstream>
#include <sstream>
#include <string>

namespace vantrelle::system {
namespace {

// The processors in "Cpus_allowed_list" of /proc/thread-self/status ("0-3,6,8-9").
int allowedByTheKernel() {
    std::ifstream status("/proc/thread-self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("Cpus_allowed_list:", 0) != 0) continue;
        // For "0-3,6,8-9" the ranges add 4, 1 and 2, which makes 7. stoi skips the blank left
        // after the colon.
        std::istringstream list(line.substr(line.find(':') + 1));
        int count = 0;
        std::string range;
        while (std::getline(list, range, ',')) {
            const std::size_t dash = range.find('-');
            count += dash == std::string::npos
                         ? 1
                         : std::stoi(range.substr(dash + 1)) - std::stoi(range.substr(0, dash)) + 1;
        }
        return count;
    }
    return -1;
}

TEST(Processors, CountsTheAffinityMaskNotTheMachine) {
    EXPECT_EQ(activeProcessors(), allowedByTheKernel());

    // Narrowed to one processor, as taskset would: the count follows.
    cpu_set_t before;
    ASSERT_EQ(sched_getaffinity(0, sizeof before, &before), 0);
    // Processor 0 may be outside the mask, so the first allowed one is looked up.
    int first = 0;
    while (!CPU_ISSET(first, &before)) ++first;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(first, &one);
    ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
    const int narrowed = activeProcessors();
    // Restored before the count is compared, so that a wrong count does not leave the thread
    // narrowed for later tests.
    ASSERT_EQ(sched_setaffinity(0, sizeof before, &before), 0);
    EXPECT_EQ(narrowed, 1);
    EXPECT_EQ(allowedByTheKernel(), CPU_COUNT(&before));
}

} // namespace
} // namespace vantrelle::system

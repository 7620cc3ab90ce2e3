#include "platform/system/FreedMemory.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace vantrelle::system {
namespace {

// Asks from several threads at once are all noted, and the memory is given back after them
// on the giver's own thread, without any further ask.
TEST(FreedMemory, AsksFromAnyThreadAreFollowedByAGiveBack) {
    const std::uint64_t asks = freedMemoryAsks();
    const std::uint64_t given = freedMemoryGivenBack();
    std::thread other([] { giveBackFreedMemory(); });
    giveBackFreedMemory();
    other.join();
    EXPECT_EQ(freedMemoryAsks(), asks + 2);

    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (freedMemoryGivenBack() == given && std::chrono::steady_clock::now() < limit)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_GT(freedMemoryGivenBack(), given);
}

} // namespace
} // namespace vantrelle::system

#include "platform/system/FreedMemory.h"
#include "support/FreedMemoryTime.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace vantrelle::system {
namespace {

using test::FreedMemoryTime;
using namespace std::chrono_literals;

// Waits for `done` for as long as the slowest machine could need, and says whether it came.
template <typename Done> bool waitFor(Done done) {
    return FreedMemoryTime::until(done);
}

// Asks and lets the rest pass until the ask is answered, so that no give-back asked for earlier
// is still to come or under way.
bool answered(FreedMemoryTime& time) {
    const std::uint64_t given = freedMemoryGivenBack();
    giveBackFreedMemory();
    return time.pass(freedMemoryRest) && freedMemoryGivenBack() > given;
}

// The anonymous memory of this process that is resident, in bytes: what the allocator's heaps
// hold in memory, without the program's files mapped in.
std::size_t residentAnonymous() {
    std::ifstream status("/proc/self/status");
    std::string key;
    std::size_t kib = 0;
    while (status >> key) {
        if (key == "RssAnon:" && status >> kib) return kib * 1024;
        status.ignore(1 << 12, '\n');
    }
    ADD_FAILURE() << "no RssAnon in /proc/self/status";
    return 0;
}

// Asks from several threads at once are all noted, and the memory is given back after them
// on the giver's own thread, without any further ask.
TEST(FreedMemory, AsksFromAnyThreadAreFollowedByAGiveBack) {
    FreedMemoryTime time;
    ASSERT_TRUE(answered(time));
    const std::uint64_t asks = freedMemoryAsks();
    const std::uint64_t given = freedMemoryGivenBack();
    std::thread other([] { giveBackFreedMemory(); });
    giveBackFreedMemory();
    other.join();
    EXPECT_EQ(freedMemoryAsks(), asks + 2);
    ASSERT_TRUE(time.pass(freedMemoryRest));
    EXPECT_EQ(freedMemoryGivenBack(), given + 1);
}

// Work that goes on with pauses reuses what it freed: nothing goes back until the session has
// rested, counted from the last ask, and then it goes back once for all the asks. The rest is
// half a minute: long enough for a pause in the work, short enough for a session left alone.
TEST(FreedMemory, GivesBackOnlyAfterARest) {
    using Span = std::chrono::steady_clock::duration;
    struct Case {
        const char* name;
        std::vector<Span> asksAfter; // the pauses before each ask, after the first
        Span rested;                 // after the last ask, with nothing given back
        Span rest = freedMemoryRest; // after the last ask, when the memory has gone back
    };
    const Span justShort = freedMemoryRest - 1s;
    for (const Case& c : {
             Case{"a pause of a few seconds", {}, 3s},
             Case{"asks a few seconds apart", {2s, 3s, 1s}, 3s},
             Case{"each ask just before the rest would end", {justShort, justShort}, justShort},
             Case{"half a minute after the last ask", {20s}, 29s, 30s},
         }) {
        SCOPED_TRACE(c.name);
        FreedMemoryTime time;
        ASSERT_TRUE(answered(time));
        const std::uint64_t given = freedMemoryGivenBack();
        giveBackFreedMemory();
        for (const Span pause : c.asksAfter) {
            ASSERT_TRUE(time.pass(pause));
            giveBackFreedMemory();
        }
        ASSERT_TRUE(time.pass(c.rested));
        EXPECT_EQ(freedMemoryGivenBack(), given);
        ASSERT_TRUE(time.pass(c.rest - c.rested));
        EXPECT_EQ(freedMemoryGivenBack(), given + 1);
    }
}

// What a worker thread freed stays resident in its arena until it is given back: blocks of a
// size the allocator keeps in its heaps, with a block after them that stops free() from
// returning them as the heap's top.
TEST(FreedMemory, GivesBackWhatAWorkerThreadFreed) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer's allocator keeps freed memory in a quarantine of its own, "
                    "which the C library's give-back does not reach";
#endif
    FreedMemoryTime time;
    constexpr std::size_t block = 32 * 1024, blocks = 1024; // 32 MiB
    std::size_t freed = 0;
    void* after = nullptr;
    std::thread worker([&] {
        std::vector<void*> made(blocks);
        for (void*& p : made) {
            p = std::malloc(block);
            ASSERT_NE(p, nullptr);
            std::memset(p, 0x5a, block);
        }
        after = std::malloc(64);
        for (void* p : made) std::free(p);
        freed = residentAnonymous();
        giveBackFreedMemory();
    });
    worker.join();
    const std::size_t fall = 24 << 20;
    ASSERT_GT(freed, fall);
    ASSERT_TRUE(time.pass(freedMemoryRest));
    EXPECT_TRUE(waitFor([&] { return residentAnonymous() < freed - fall; }))
        << "resident " << residentAnonymous() << " bytes, " << freed << " once freed";
    std::free(after);
}

// An ask made while work is under way, or followed by work, is answered only once no work is
// under way any more: the give-back comes due, waits, and comes a rest after the work ends.
TEST(FreedMemory, NoGiveBackWhileWorkIsUnderWay) {
    struct Case {
        const char* name;
        bool workBeforeAsk;
    };
    for (const Case& c :
         {Case{"work under way when asked", true}, Case{"work starting after the ask", false}}) {
        SCOPED_TRACE(c.name);
        FreedMemoryTime time;
        ASSERT_TRUE(answered(time));
        const std::uint64_t given = freedMemoryGivenBack();
        const std::uint64_t heldBack = freedMemoryHeldBack();
        std::optional<WorkUnderWay> work, more;
        if (c.workBeforeAsk) work.emplace();
        giveBackFreedMemory();
        if (!c.workBeforeAsk) work.emplace();
        ASSERT_TRUE(time.pass(2 * freedMemoryRest));
        EXPECT_EQ(freedMemoryHeldBack(), heldBack + 1);
        EXPECT_EQ(freedMemoryGivenBack(), given);
        // Overlapping work holds it back until the last of it ends.
        more.emplace();
        work.reset();
        ASSERT_TRUE(time.pass(2 * freedMemoryRest));
        EXPECT_EQ(freedMemoryGivenBack(), given);
        // The rest counts from the end of the work.
        more.reset();
        ASSERT_TRUE(time.pass(freedMemoryRest - 1s));
        EXPECT_EQ(freedMemoryGivenBack(), given);
        ASSERT_TRUE(time.pass(1s));
        EXPECT_EQ(freedMemoryGivenBack(), given + 1);
    }
}

} // namespace
} // namespace vantrelle::system

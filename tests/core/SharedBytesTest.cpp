#include "core/SharedBytes.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

namespace vantrelle {
namespace {

TEST(SharedBytes, CopiesShareOneBuffer) {
    const SharedBytes none;
    EXPECT_TRUE(none.bytes().empty());
    EXPECT_TRUE(none.made());

    const SharedBytes a(Bytes{1, 2, 3});
    const SharedBytes copy = a;
    EXPECT_TRUE(copy.sameAs(a));
    EXPECT_EQ(copy.data(), a.data());
    EXPECT_EQ(copy, a);
    // Equal bytes in buffers of their own are equal, but not the same buffer.
    const SharedBytes twin(Bytes{1, 2, 3});
    EXPECT_FALSE(twin.sameAs(a));
    EXPECT_EQ(twin, a);
    EXPECT_NE(SharedBytes(Bytes{1, 2, 4}), a);
}

// However many copies on however many threads read deferred bytes at once, they are made
// once, and every reader gets that one buffer.
TEST(SharedBytes, DeferredBytesAreMadeOnceOnFirstRead) {
    std::atomic<int> made = 0;
    const SharedBytes deferred = SharedBytes::deferred([&] {
        ++made;
        return Bytes(4096, 0x5A);
    });
    const SharedBytes copy = deferred;
    EXPECT_FALSE(deferred.made());
    EXPECT_EQ(made, 0);
    // Comparing copies of one buffer reads neither.
    EXPECT_EQ(copy, deferred);
    EXPECT_EQ(made, 0);

    std::vector<const std::uint8_t*> seen(8);
    std::vector<std::thread> readers;
    for (std::size_t i = 0; i < seen.size(); ++i)
        readers.emplace_back([&, i] { seen[i] = (i % 2 ? copy : deferred).data(); });
    for (std::thread& t : readers) t.join();
    EXPECT_EQ(made, 1);
    EXPECT_TRUE(deferred.made() && copy.made());
    for (const std::uint8_t* p : seen) EXPECT_EQ(p, deferred.data());
    EXPECT_EQ(deferred.bytes(), Bytes(4096, 0x5A));
}

TEST(SharedBytes, AMakerThatFailsIsAskedAgain) {
    int calls = 0;
    const SharedBytes deferred = SharedBytes::deferred([&] {
        if (++calls == 1) throw std::runtime_error("not now");
        return Bytes{9};
    });
    EXPECT_THROW(deferred.bytes(), std::runtime_error);
    EXPECT_FALSE(deferred.made());
    EXPECT_EQ(deferred.bytes(), Bytes{9});
    EXPECT_EQ(calls, 2);
}

// Borrowed bytes live as long as a borrower holds them: made once for borrowers at the same
// time, let go after the last, made again for the next; kept only once read for good.
TEST(SharedBytes, BorrowedBytesAreLetGoAndMadeAgain) {
    int made = 0;
    const SharedBytes deferred = SharedBytes::deferred([&] {
        ++made;
        return Bytes(4096, 0x3C);
    });
    const SharedBytes other = SharedBytes::deferred([] { return Bytes(4096, 0x3C); });
    {
        const auto first = deferred.lend();
        const auto second = deferred.lend();
        EXPECT_EQ(first, second);
        EXPECT_EQ(*first, Bytes(4096, 0x3C));
        EXPECT_EQ(made, 1);
        EXPECT_FALSE(deferred.made());
    }
    EXPECT_EQ(*deferred.lend(), Bytes(4096, 0x3C));
    EXPECT_EQ(made, 2);
    // Comparing borrows both sides and keeps neither.
    EXPECT_EQ(deferred, other);
    EXPECT_EQ(made, 3);
    EXPECT_FALSE(deferred.made() || other.made());

    // Read for good while on loan: the bytes on loan are the ones kept.
    const auto onLoan = deferred.lend();
    EXPECT_EQ(deferred.data(), onLoan->data());
    EXPECT_EQ(made, 4);
    EXPECT_TRUE(deferred.made());
    EXPECT_EQ(deferred.lend()->data(), onLoan->data());
    EXPECT_TRUE(SharedBytes().lend()->empty());
}

} // namespace
} // namespace vantrelle

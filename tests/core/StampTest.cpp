#include "core/Stamp.h"
#include "core/DiskError.h"
#include "core/Format.h"
#include "support/Refusal.h"

#include <atomic>
#include <bit>
#include <gtest/gtest.h>
#include <limits>
#include <sched.h>
#include <sodium.h>

namespace vantrelle {
namespace {

// Small but legal parameters keep the searches quick.
constexpr StampParams small{8, 3};

Bytes body(std::uint8_t fill = 0x42) {
    return Bytes(Stamp::stampedSize, fill);
}

Bytes withNonce(Bytes b, std::uint64_t nonce) {
    for (int i = 0; i < 8; ++i)
        b[Stamp::nonceOffset + i] = static_cast<std::uint8_t>(nonce >> (8 * i));
    return b;
}

// Leading zero bits of the stamp hash, computed by libsodium as an independent oracle.
int oracleZeroBits(ByteView stamped, std::int64_t memoryKiB) {
    EXPECT_GE(sodium_init(), 0);
    std::uint8_t hash[32];
    EXPECT_EQ(crypto_pwhash(hash, sizeof hash, reinterpret_cast<const char*>(stamped.data()),
                            stamped.size(),
                            reinterpret_cast<const std::uint8_t*>(Format::stampSalt.data()), 1,
                            std::size_t(memoryKiB) * 1024, crypto_pwhash_ALG_ARGON2ID13),
              0);
    int bits = 0;
    for (std::uint8_t byte : hash) {
        bits += std::countl_zero(byte);
        if (byte != 0) break;
    }
    return bits;
}

TEST(StampControl, StoresWorkersBelowOneAsOne) {
    for (int workers : {0, -3, std::numeric_limits<int>::min()})
        EXPECT_EQ(StampControl([] { return false; }, [](std::int64_t) {}, workers).workers(), 1);
    // Empty functions keep the defaults, so workers may call both without looking.
    const StampControl defaults({}, {}, 6);
    EXPECT_EQ(defaults.workers(), 6);
    ASSERT_TRUE(defaults.isCancelled && defaults.tries);
    EXPECT_FALSE(defaults.isCancelled());
    EXPECT_NO_THROW(defaults.tries(1));

    cpu_set_t set;
    ASSERT_EQ(sched_getaffinity(0, sizeof set, &set), 0);
    EXPECT_EQ(StampControl::none().workers(), std::max(1, CPU_COUNT(&set)));
    EXPECT_FALSE(StampControl::none().isCancelled());
}

TEST(Stamp, IsValidCountsLeadingZeroBitsOfTheArgon2idHash) {
    // Around each hash's own count of zero bits the answer must flip.
    for (std::uint64_t nonce = 0; nonce < 6; ++nonce) {
        const Bytes stamped = withNonce(body(), nonce);
        const int zeros = oracleZeroBits(stamped, 8);
        EXPECT_TRUE(Stamp::isValid(stamped, {8, zeros}));
        EXPECT_FALSE(Stamp::isValid(stamped, {8, zeros + 1}));
        EXPECT_TRUE(Stamp::isValid(stamped, {8, 0}));
        EXPECT_TRUE(Stamp::isValid(stamped, {8, -4}));
    }
}

TEST(Stamp, MinedNonceMakesTheBodyValidAndOtherChangesDoNot) {
    const StampParams params{8, 6};
    const Bytes original = body(0x17);
    const std::uint64_t nonce =
        Stamp::mine(original, params, StampControl([] { return false; }, [](std::int64_t) {}, 3));
    const Bytes stamped = withNonce(original, nonce);
    EXPECT_TRUE(Stamp::isValid(stamped, params));
    EXPECT_GE(oracleZeroBits(stamped, 8), params.bits);

    // Any changed byte, the nonce's included, gives another hash; validity then follows it.
    for (std::size_t at :
         {std::size_t(0), std::size_t(100), Stamp::nonceOffset, std::size_t(175)}) {
        Bytes changed = stamped;
        changed[at] ^= 0x01;
        EXPECT_EQ(Stamp::isValid(changed, params), oracleZeroBits(changed, 8) >= params.bits) << at;
    }
}

TEST(Stamp, WithZeroBitsEveryWorkersFirstTryWins) {
    const std::uint64_t start = 1000;
    std::atomic<std::int64_t> calls{0};
    const StampControl control([] { return false; }, [&](std::int64_t) { ++calls; }, 4);
    const std::uint64_t nonce = Stamp::mineFrom(start, body(), {8, 0}, control);
    EXPECT_GE(nonce, start);
    EXPECT_LT(nonce, start + 4);
    EXPECT_GE(calls.load(), 1);
    EXPECT_LE(calls.load(), 4);
}

TEST(Stamp, StartNearTheTopWrapsToSmallNonces) {
    const std::uint64_t start = std::numeric_limits<std::uint64_t>::max() - 1;
    const StampControl four([] { return false; }, [](std::int64_t) {}, 4);
    const std::uint64_t first = Stamp::mineFrom(start, body(), {8, 0}, four);
    EXPECT_TRUE(first >= start || first < 2) << first;

    // One worker walks start, start + 1, 0, 1, ... until a nonce has three zero bits.
    std::int64_t tries = 0;
    const StampControl one([] { return false; }, [&](std::int64_t total) { tries = total; }, 1);
    const std::uint64_t nonce = Stamp::mineFrom(start, body(), small, one);
    EXPECT_EQ(nonce, start + std::uint64_t(tries - 1)); // wraps modulo 2^64 like the search
    EXPECT_TRUE(Stamp::isValid(withNonce(body(), nonce), small));
    for (std::int64_t i = 0; i + 1 < tries; ++i)
        EXPECT_FALSE(Stamp::isValid(withNonce(body(), start + std::uint64_t(i)), small));
}

TEST(Stamp, CancelledFromTheStartHashesNothingAndThrows) {
    std::atomic<int> calls{0};
    const StampControl control([] { return true; }, [&](std::int64_t) { ++calls; }, 3);
    test::expectRefusal([&] { Stamp::mine(body(), small, control); }, DiskError::cancelled,
                        "Stamping was cancelled.");
    EXPECT_EQ(calls.load(), 0);
}

TEST(Stamp, CancellingMidwayStopsEveryWorker) {
    // 40 zero bits are out of reach; the search ends only through the cancel request, and
    // each worker finishes at most the one hash it was computing.
    std::atomic<std::int64_t> seen{0};
    const int workers = 4;
    const StampControl control([&] { return seen.load() >= 20; },
                               [&](std::int64_t total) {
                                   std::int64_t old = seen.load();
                                   while (old < total && !seen.compare_exchange_weak(old, total)) {
                                   }
                               },
                               workers);
    EXPECT_THROW(Stamp::mine(body(), {8, 40}, control), VantrelleError);
    EXPECT_GE(seen.load(), 20);
    EXPECT_LE(seen.load(), 20 + workers);
}

TEST(Stamp, SeveralWorkersAllReturnOnceOneFindsANonce) {
    // Workers that lose the race meet a stored nonce after their try; none may be left
    // waiting on the lock, so every search here must return.
    for (int round = 0; round < 10; ++round) {
        const Bytes b = body(static_cast<std::uint8_t>(round));
        std::atomic<std::int64_t> last{0};
        const StampControl control([] { return false; },
                                   [&](std::int64_t total) { last = std::max(last.load(), total); },
                                   6);
        const std::uint64_t nonce = Stamp::mine(b, {8, 4}, control);
        EXPECT_TRUE(Stamp::isValid(withNonce(b, nonce), {8, 4}));
        EXPECT_GE(last.load(), 1);
    }
}

TEST(Stamp, RealStampWithTheApplicationsParameters) {
    const Bytes b = body(0xC3);
    const std::uint64_t nonce = Stamp::mine(b, StampParams::v1);
    const Bytes stamped = withNonce(b, nonce);
    EXPECT_TRUE(Stamp::isValid(stamped, StampParams::v1));
    EXPECT_GE(oracleZeroBits(stamped, StampParams::v1.memoryKiB), 5);
    EXPECT_EQ(StampParams::v1, (StampParams{32768, 5}));
}

} // namespace
} // namespace vantrelle

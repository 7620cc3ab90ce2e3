/*
 * Runs raw deflate through Primitives::run, encoding and then decoding under a limit, and checks
 * either the bytes that come back or the message of the malformed refusal that messageOf()
 * captures.
 */
#include "core/Primitives.h"
#include "core/DiskError.h"
#include "support/Refusal.h"

#include <gtest/gtest.h>

namespace vantrelle {
namespace {

using Primitives::Operation;

std::string messageOf(ByteView input, std::size_t limit) {
    return test::refusalOf([&] { Primitives::run(Operation::decode, input, limit); },
                           DiskError::malformed);
}

TEST(Primitives, RunsRawDeflateBothWaysWithTheLimitInclusive) {
    const Bytes state(100000, 0x5A);
    const Bytes packed = Primitives::run(Operation::encode, state, Primitives::noLimit);
    EXPECT_LT(packed.size(), state.size());
    EXPECT_EQ(Primitives::run(Operation::decode, packed, state.size()), state);
    // One byte below the 100,000 that come out is refused with its own message; the output is not
    // cut to fit.
    EXPECT_EQ(messageOf(packed, state.size() - 1),
              "The disk's contents are larger than a disk can be.");
}

TEST(Primitives, DamagedOrShortStreamsDoNotDecompress) {
    const Bytes packed =
        Primitives::run(Operation::encode, bytesOf("contents"), Primitives::noLimit);
    // An empty input, an invalid stream and a good stream without its last byte are all refused
    // alike.
    for (const Bytes& input : {Bytes{}, Bytes{0x07, 0x00}, Bytes(packed.begin(), packed.end() - 1)})
        EXPECT_EQ(messageOf(input, Primitives::noLimit), "The disk's contents do not decompress.");
}

} // namespace
} // namespace vantrelle

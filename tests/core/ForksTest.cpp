/*
 * Checks when two histories of one disk prove that a holder passed it on twice. One mint and one
 * pass lead to b, who then passes the disk to both c and d, and the tests compare those two
 * histories or variants with one fault put in. The search stops at the first position where the
 * chains differ, and only that pair of hops is judged.
 */
#include "core/Forks.h"

#include "support/DiskChains.h"

namespace vantrelle {
namespace {

using test::keyFrom;

struct Histories {
    KeyPair a = keyFrom(1), b = keyFrom(2), c = keyFrom(3), d = keyFrom(4);
    // Later members are built from earlier ones, so the declaration order matters. Both branches
    // copy hop 1 (a to b) and differ in hop 2, signed by b.
    Disk atB = test::pass(Disk::mint(a, std::nullopt, 1), a, b);
    Disk atBtoC = test::pass(atB, b, c);
    Disk atBtoD = test::pass(atB, b, d);
};

// A hop from the same point as `hop`, signed by `signer` in place of its sender.
Hop fromAnotherSender(const Hop& hop, const KeyPair& signer) {
    Hop::Body body;
    std::copy(hop.body().begin(), hop.body().end(), body.begin());
    // Bytes 32 to 63 name the sender. They must change before signing, or the new signature would
    // not verify against the sender named; the previous hash in bytes 0 to 31 stays, so only the
    // sender condition fails.
    std::copy(signer.publicKey().bytes().begin(), signer.publicKey().bytes().end(),
              body.begin() + 32);
    return Hop::sign(signer, hop.to(), body);
}

Hop withBrokenSignature(const Hop& hop) {
    Bytes bytes(hop.bytes().begin(), hop.bytes().end());
    // Byte 200 lies in the signature (176 to 239), so the hop still parses and its body is
    // unchanged.
    bytes[200] ^= 1;
    return Hop::parse(bytes);
}

TEST(Forks, FindsTheFirstPairOfHopsFromOnePointByOneSender) {
    const Histories h;
    const auto fork = Forks::find(h.atBtoC, h.atBtoD);
    ASSERT_TRUE(fork.has_value());
    EXPECT_EQ(fork->by, h.b.publicKey());
    // Hop numbers start at 1, so hop 2 is chain()[1].
    EXPECT_EQ(fork->hopNumber, 2);
    EXPECT_EQ(fork->first, h.atBtoC.chain()[1]);
    EXPECT_EQ(fork->second, h.atBtoD.chain()[1]);
    const auto reversed = Forks::find(h.atBtoD, h.atBtoC);
    ASSERT_TRUE(reversed.has_value());
    EXPECT_EQ(reversed->first, h.atBtoD.chain()[1]);

    // Deeper histories fork at the same point.
    const Disk onward = test::pass(h.atBtoC, h.c, h.a);
    EXPECT_EQ(Forks::find(onward, h.atBtoD)->hopNumber, 2);
}

TEST(Forks, NoForkWithoutTwoDifferentSignedHopsFromTheFirstParting) {
    const Histories h;
    const Disk other = test::pass(Disk::mint(h.a, std::nullopt, 1), h.a, h.b);
    const std::vector<Hop>& c = h.atBtoC.chain();
    const std::vector<Hop>& d = h.atBtoD.chain();
    const Hop cFromA = test::hopOf(h.atBtoC.send(h.c, h.a.publicKey(), test::cheapSend()));

    EXPECT_FALSE(Forks::find(h.atBtoC, h.atBtoC));
    EXPECT_FALSE(Forks::find(h.atB, h.atBtoC)); // one history continues the other
    EXPECT_FALSE(Forks::find(h.atBtoC, h.atB));
    // Another disk never forks, even with a chain that does.
    EXPECT_FALSE(Forks::find(other, h.atBtoD));
    // The first list has one hop and the second repeats it and goes on, so they never part.
    EXPECT_TRUE(Forks::find(other.chain(), std::vector<Hop>{other.chain()[0], d[1]}) ==
                std::nullopt);

    struct Case {
        const char* name;
        std::vector<Hop> first, second;
    } cases[] = {
        // The first parting decides, even where a later pair would be a fork.
        {"broken signature first", {c[0], c[1]}, {withBrokenSignature(c[0]), d[1]}},
        {"different previous hashes", {c[0], c[1]}, {c[0], cFromA}},
        {"different senders", {c[0], c[1]}, {c[0], fromAnotherSender(d[1], h.c)}},
        {"second signature broken", {c[0], c[1]}, {c[0], withBrokenSignature(d[1])}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        EXPECT_FALSE(Forks::find(k.first, k.second).has_value());
    }
}

// The conditions are different hops, the same previous hash, the same sender and valid signatures
// on both.
TEST(Forks, IsForkPairNeedsAllFourConditions) {
    const Histories h;
    const Hop& c1 = h.atBtoC.chain()[1];
    const Hop& d1 = h.atBtoD.chain()[1];
    EXPECT_TRUE(Forks::isForkPair(c1, d1));
    EXPECT_FALSE(Forks::isForkPair(c1, c1));
    EXPECT_FALSE(Forks::isForkPair(c1, h.atB.chain()[0]));
    EXPECT_FALSE(Forks::isForkPair(withBrokenSignature(c1), d1));
    EXPECT_FALSE(Forks::isForkPair(c1, withBrokenSignature(d1)));
    const Hop byC = fromAnotherSender(d1, h.c);
    EXPECT_TRUE(byC.verifySignature());
    EXPECT_FALSE(Forks::isForkPair(c1, byC));
}

} // namespace
} // namespace vantrelle

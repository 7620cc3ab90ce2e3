#include "core/Disk.h"

#include "support/DiskChains.h"

namespace vantrelle {
namespace {

// A disk with two hops and a volume with a README and two attachments.
Disk twoHopDisk() {
    const KeyPair a = test::keyFrom(1), b = test::keyFrom(2);
    Disk d = test::mintWithFile(a);
    d.volume().setReadme(Bytes{'{', '\\', 'r', 't', 'f', '1', '}'});
    d.volume().put("z", Bytes(3, 7), -1);
    return test::pass(test::pass(d, a, b), b, a);
}

TEST(DiskState, SerializeThenParseGivesTheSameDiskAndBytes) {
    const Disk d = twoHopDisk();
    const Bytes state = d.serializeState();
    EXPECT_EQ(u32At(state, 120), 2u);
    const Disk back = Disk::parseState(state, 2);
    EXPECT_EQ(back, d);
    EXPECT_EQ(back.id(), d.id());
    EXPECT_EQ(back.serializeState(), state);
}

TEST(DiskState, EveryTruncationIsRefused) {
    const Bytes state = twoHopDisk().serializeState();
    // The end of every field: genesis, count, each hop, label, and inside the volume the
    // README length, README, count, and the first attachment's fields.
    const std::size_t label = 124 + 2 * 240, volume = label + 307328;
    std::vector<std::size_t> cuts = {
        0,          1,          119,         120,         123,         124,
        124 + 239,  124 + 240,  label - 1,   label,       volume - 1,  volume,
        volume + 3, volume + 4, volume + 10, volume + 11, volume + 12, state.size() - 1};
    for (std::size_t cut : cuts) {
        SCOPED_TRACE(cut);
        test::expectRefusal([&] { Disk::parseState(ByteView(state).first(cut), 100000); },
                            DiskError::malformed, "The file ends before the disk does.");
    }
}

TEST(DiskState, HostileCountsAndLimits) {
    const Bytes state = twoHopDisk().serializeState();
    const auto withCount = [&](std::uint32_t n) {
        Bytes s = state;
        s[120] = static_cast<std::uint8_t>(n);
        s[121] = static_cast<std::uint8_t>(n >> 8);
        s[122] = static_cast<std::uint8_t>(n >> 16);
        s[123] = static_cast<std::uint8_t>(n >> 24);
        return s;
    };
    // A claim over the limit is refused before any hop is read; exactly the limit is read.
    test::expectRefusal([&] { Disk::parseState(state, 1); }, DiskError::malformed,
                        "The disk claims 2 hops, more than this reader accepts.");
    EXPECT_EQ(Disk::parseState(state, 2).chain().size(), 2u);
    // The largest claim with the largest limit costs only the hops that are really there.
    Bytes huge = withCount(0xFFFFFFFF);
    huge.resize(124 + 2 * 240 + 100);
    test::expectRefusal([&] { Disk::parseState(huge, 0xFFFFFFFF); }, DiskError::malformed,
                        "The file ends before the disk does.");
    test::expectRefusal([&] { Disk::parseState(withCount(0xFFFFFFFF), 100000); },
                        DiskError::malformed,
                        "The disk claims 4294967295 hops, more than this reader accepts.");
    // One hop fewer than stored: the third hop's bytes are read as the label's.
    test::expectRefusal([&] { Disk::parseState(withCount(1), 100000); }, DiskError::malformed,
                        "The file names an invalid key.");

    Bytes extra = state;
    extra.push_back(0);
    test::expectRefusal([&] { Disk::parseState(extra, 100000); }, DiskError::malformed,
                        "There is extra data after the disk's contents.");
    // The volume's own refusals pass unchanged, with their own codes.
    Bytes bigReadme = state;
    const std::size_t volume = 124 + 2 * 240 + 307328;
    bigReadme[volume + 3] = 0x7F;
    test::expectRefusal([&] { Disk::parseState(bigReadme, 100000); }, DiskError::diskFull,
                        "The contents are larger than a disk holds.");
}

} // namespace
} // namespace vantrelle

#include "core/Disk.h"
#include "core/Envelope.h"
#include "core/Format.h"
#include "core/Primitives.h"

#include "support/DiskChains.h"

#include <random>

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

// A state read as it inflates keeps, in place of its label's pixels, the stream up to them and
// makes them again only when they are read: exactly the pixels stored, made once for every
// copy of the disk. Pixels that do not compress are kept as read.
TEST(DiskState, AStreamedLabelIsMadeWhenFirstRead) {
    const KeyPair a = test::keyFrom(1), b = test::keyFrom(2);
    Bytes drawn = Label::blankPixels();
    for (std::size_t i = 0; i < drawn.size(); i += 997) drawn[i] = std::uint8_t(i);
    Bytes noise(Format::labelPixelBytes);
    std::mt19937 rng(5);
    for (std::uint8_t& byte : noise) byte = std::uint8_t(rng());
    const struct Case {
        const char* name;
        Bytes pixels;
        bool madeAtOnce;
    } cases[] = {{"a drawn label", drawn, false}, {"a label of noise", noise, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Disk d = test::mintWithFile(a);
        d.setLabel(a, c.pixels);
        d = test::pass(d, a, b);
        const Bytes state = d.serializeState();
        const Bytes stream =
            Primitives::run(Primitives::Operation::encode, state, Primitives::noLimit);
        const Disk read = Disk::inflateState(stream, 10);
        const Disk copy = read;
        EXPECT_EQ(read.label().sharedPixels().made(), c.madeAtOnce);
        EXPECT_TRUE(copy.label().sharedPixels().sameAs(read.label().sharedPixels()));
        // Verifying and comparing need the pixels' digest only.
        read.verify(test::cheapVerify());
        EXPECT_EQ(read, d);
        EXPECT_EQ(read.label().sharedPixels().made(), c.madeAtOnce);
        EXPECT_EQ(copy.label().pixels(), c.pixels);
        EXPECT_TRUE(read.label().sharedPixels().made());
        EXPECT_EQ(read.serializeState(), state);
    }
}

// Reading a state as its stream inflates gives what inflating it whole and then reading it
// gives: the same disk or the same refusal, where a stream that does not decompress, or
// decompresses to more than a disk can be, is refused as such whatever its bytes say.
TEST(DiskState, ReadingAsItInflatesAgreesWithInflatingFirst) {
    Disk d = twoHopDisk();
    Bytes noise(200000); // more than the reader's buffer, and incompressible
    for (std::size_t i = 0; i < noise.size(); ++i) noise[i] = std::uint8_t((i * 2654435761u) >> 13);
    d.volume().put("noise", noise, 5);
    const Bytes state = d.serializeState();
    const std::size_t label = 124 + 2 * 240;
    const auto cut = [&](std::size_t n) { return Bytes(state.begin(), state.begin() + n); };
    Bytes extra = state, farTooLong = state, tooManyHops = state;
    extra.push_back(0);
    farTooLong.resize(state.size() + 1600000, 1);
    tooManyHops[120] = 3;
    const std::pair<const char*, Bytes> states[] = {
        {"whole", state},
        {"cut in the genesis", cut(60)},
        {"cut in the label", cut(label + 1000)},
        {"cut in the attachment", cut(state.size() - 1000)},
        {"one byte extra", extra},
        {"over the limit", farTooLong},
        {"a hop more than stored", tooManyHops},
    };
    const auto outcome = [](auto&& read) -> std::string {
        try {
            return hex(sha256({read().serializeState()}));
        } catch (const VantrelleError& e) {
            return std::string("refused: ") + e.what();
        }
    };
    int read = 0;
    for (const auto& [name, s] : states) {
        const Bytes stream = Primitives::run(Primitives::Operation::encode, s, Primitives::noLimit);
        Bytes trailing = stream;
        append(trailing, bytesOf("after the end"));
        const std::pair<const char*, ByteView> streams[] = {
            {"", stream},
            {", stream cut", ByteView(stream).first(stream.size() - 1)},
            {", bytes after the stream", trailing}};
        for (const auto& [how, compressed] : streams) {
            for (std::int64_t maxHops : {1, 2}) {
                SCOPED_TRACE(std::string(name) + how + ", limit " + std::to_string(maxHops));
                const std::string inflatingFirst = outcome([&] {
                    return Disk::parseState(Primitives::run(Primitives::Operation::decode,
                                                            compressed,
                                                            Envelope::inflateLimit(maxHops)),
                                            maxHops);
                });
                EXPECT_EQ(outcome([&] { return Disk::inflateState(compressed, maxHops); }),
                          inflatingFirst);
                read += inflatingFirst.starts_with("refused") ? 0 : 1;
            }
        }
    }
    EXPECT_EQ(read, 2); // the whole state under limit 2, with and without bytes after it
}

} // namespace
} // namespace vantrelle

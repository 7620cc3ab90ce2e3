/*
 * Checks how a disk is wrapped into file bytes and read back. A file is a 16-byte header, a
 * 240-byte hop when in transit, and the compressed state, which may be sealed. Envelope::parse
 * checks the framing, openCarried opens a payload in transit, and DiskFile::load unwraps and
 * verifies a disk at rest. Refusals are matched by exact code and message, so rewording a message
 * or reordering checks shows up here.
 */
#include "core/Envelope.h"
#include "core/DiskFile.h"
#include "core/Format.h"

#include "support/DiskChains.h"
#include "support/Tools.h"

namespace vantrelle {
namespace {

// Lays out the 16 bytes: magic in 0 to 7, version at 8, flags at 9, two reserved bytes, and the
// payload length in 12 to 15. In the flags 1 means in transit and 2 sealed. Nothing is checked, so
// a test can write a header that contradicts what follows.
Bytes header(std::uint8_t version, std::uint8_t flags, std::uint8_t r10, std::uint8_t r11,
             std::uint32_t length) {
    Bytes h(Format::magic.begin(), Format::magic.end());
    h.push_back(version);
    h.push_back(flags);
    h.push_back(r10);
    h.push_back(r11);
    putU32(h, length);
    return h;
}

// A file at rest or in transit around `payload`, with any header values.
Bytes file(Bytes head, ByteView hop, ByteView payload) {
    append(head, hop);
    append(head, payload);
    return head;
}

TEST(Envelope, ParseChecksInItsOrder) {
    const KeyPair a = test::keyFrom(1), b = test::keyFrom(2);
    const Bytes hop = [&] {
        const Bytes f = Disk::mint(a, std::nullopt, 1).send(a, b.publicKey(), test::cheapSend());
        // Skips the 16-byte header and keeps the 240 bytes of the hop.
        return Bytes(f.begin() + 16, f.begin() + 256);
    }();
    Bytes badHop = hop;
    // One key inside the hop becomes 32 zero bytes. That is y = 0, a point of order 4, and so not
    // a valid public key.
    std::fill(badHop.begin() + 32, badHop.begin() + 64, 0);
    const Bytes payload(10, 0x55);
    Bytes badMagic = file(header(1, 0, 0, 0, 10), {}, payload);
    badMagic[3] = 'Y';

    // Some cases carry two faults to fix which check comes first: version before flags, sealed at
    // rest before length, and length before the hop's key. A changed order would change the
    // message reported.
    struct Case {
        const char* name;
        Bytes bytes;
        DiskError code;
        const char* message;
    } cases[] = {
        {"empty", {}, DiskError::malformed, "This is not a wembix disk file."},
        {"15 bytes", Bytes(Format::magic.begin(), Format::magic.end()), DiskError::malformed,
         "This is not a wembix disk file."},
        {"bad magic", badMagic, DiskError::malformed, "This is not a wembix disk file."},
        {"version 2, flags bad too", file(header(2, 0x80, 0, 0, 10), {}, payload),
         DiskError::unsupportedVersion, "This disk was written in a newer format version."},
        {"version 0", file(header(0, 0, 0, 0, 10), {}, payload), DiskError::unsupportedVersion,
         "This disk was written in a newer format version."},
        {"flags 4", file(header(1, 4, 0, 0, 10), {}, payload), DiskError::malformed,
         "The file's header has bits set that this version does not use."},
        {"flags 0x83", file(header(1, 0x83, 0, 0, 10), hop, payload), DiskError::malformed,
         "The file's header has bits set that this version does not use."},
        {"reserved byte 10", file(header(1, 0, 1, 0, 10), {}, payload), DiskError::malformed,
         "The file's header has bits set that this version does not use."},
        {"reserved byte 11", file(header(1, 0, 0, 0x80, 10), {}, payload), DiskError::malformed,
         "The file's header has bits set that this version does not use."},
        {"sealed at rest, length wrong too", file(header(1, 2, 0, 0, 99), {}, payload),
         DiskError::malformed, "A disk at rest cannot be sealed."},
        {"at rest, one byte long", file(header(1, 0, 0, 0, 9), {}, payload), DiskError::malformed,
         "The file is not the length its header says."},
        {"at rest, one byte short", file(header(1, 0, 0, 0, 11), {}, payload), DiskError::malformed,
         "The file is not the length its header says."},
        {"in transit, one byte short, bad hop", file(header(1, 1, 0, 0, 11), badHop, payload),
         DiskError::malformed, "The file is not the length its header says."},
        {"in transit without room for the hop", file(header(1, 1, 0, 0, 0), {}, Bytes(239, 0)),
         DiskError::malformed, "The file is not the length its header says."},
        {"length near 2^32", file(header(1, 0, 0, 0, 0xFFFFFFFF), {}, payload),
         DiskError::malformed, "The file is not the length its header says."},
        {"hop with an invalid key", file(header(1, 1, 0, 0, 10), badHop, payload),
         DiskError::malformed, "The file names an invalid key."},
    };
    // Two of the length cases sit at arithmetic edges. 239 bytes after the header are one short of
    // a hop, so size - 256 would be negative; 16 + 0xFFFFFFFF wraps to 15 in 32 bits. Both must
    // end as a length error.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::expectRefusal([&] { Envelope::parse(c.bytes); }, c.code, c.message);
    }

    // A length of zero is valid framing; parse does not judge what the payload holds.
    const Envelope empty = Envelope::parse(header(1, 0, 0, 0, 0));
    EXPECT_FALSE(empty.inTransit());
    EXPECT_FALSE(empty.sealed);
    EXPECT_TRUE(empty.payload.empty());

    const Envelope sealed = Envelope::parse(file(header(1, 3, 0, 0, 10), hop, payload));
    EXPECT_TRUE(sealed.inTransit());
    EXPECT_TRUE(sealed.sealed);
    EXPECT_EQ(sealed.payload, payload);
    EXPECT_TRUE(std::equal(hop.begin(), hop.end(), sealed.hop->bytes().begin()));
}

TEST(Envelope, BuildWritesTheHeaderItsReaderExpects) {
    const KeyPair a = test::keyFrom(1), b = test::keyFrom(2);
    const Disk disk = Disk::mint(a, std::nullopt, 1);
    const Bytes state = disk.serializeState();

    // Sealing applies only with a hop: without one the file is an ordinary file at rest.
    const Bytes atRest = Envelope::build(std::nullopt, state, true);
    EXPECT_EQ(atRest[9], 0);
    EXPECT_EQ(u32At(atRest, 12), atRest.size() - 16);
    EXPECT_EQ(DiskFile::load(atRest, VerifyOptions::reload()), disk);

    const Hop hop = test::hopOf(disk.send(a, b.publicKey(), test::cheapSend()));
    const Bytes open = Envelope::build(hop, state, false);
    const Bytes sealed = Envelope::build(hop, state, true);
    EXPECT_EQ(open[9], 1);
    EXPECT_EQ(sealed[9], 3);
    // Sealing adds 48 bytes to the payload, and the length field counts them. It leaves out the
    // header and the hop, 16 + 240 = 256.
    EXPECT_EQ(sealed.size(), open.size() + 48);
    EXPECT_EQ(u32At(sealed, 12), sealed.size() - 256);
    EXPECT_EQ(Envelope::parse(sealed).openCarried(&b, 10), disk);
    EXPECT_EQ(Envelope::parse(open).openCarried(nullptr, 10), disk);
}

TEST(Envelope, OpeningASealedPayload) {
    const KeyPair a = test::keyFrom(1), b = test::keyFrom(2);
    const Bytes sealed = Disk::mint(a).send(a, b.publicKey(), test::cheapSend(true));
    const Envelope e = Envelope::parse(sealed);
    test::expectRefusal([&] { e.openCarried(nullptr, 10); }, DiskError::cannotOpen,
                        "This disk is sealed. Only its recipient can open it.");
    // a is the sender: it cannot open the disk after sealing it for b. A wrong key and altered
    // bytes give the same message.
    test::expectRefusal([&] { e.openCarried(&a, 10); }, DiskError::cannotOpen,
                        "This key cannot open the disk, or the file was altered.");
    // The header and the hop are bound to the seal: a changed time in the hop spoils it.
    Bytes changed = sealed;
    // Byte 160 of the hop, after the 16-byte header. parse still accepts the file, so the error
    // comes from opening.
    changed[16 + 160] ^= 1;
    test::expectRefusal([&] { Envelope::parse(changed).openCarried(&b, 10); },
                        DiskError::cannotOpen,
                        "This key cannot open the disk, or the file was altered.");
}

// Streams from python3's zlib: the limit holds to the byte, and bytes after the end of a
// stream are ignored.
TEST(Envelope, InflateLimitAgainstAnotherEncoder) {
    const KeyPair a = test::keyFrom(1);
    Disk disk = test::mintWithFile(a);
    const std::size_t limit = Envelope::inflateLimit(0);
    EXPECT_EQ(limit, 1842050u);
    // Each hop allowed raises the limit by the size of a hop: 100000 * 240 = 24000000.
    EXPECT_EQ(Envelope::inflateLimit(100000), 1842050u + 24000000u);

    test::TempDir dir;
    test::writeFile(dir / "state.bin", disk.serializeState());
    // The script gets the limit as an argument and leaves in dir the three streams read below, so
    // the test cannot go on unless it succeeds.
    ASSERT_EQ(test::runProgram({"python3", test::testSource("core/make_disk_streams.py").string(),
                                dir.path().string(), std::to_string(limit)}),
              0);
    // Gives each stream a header with the right length, so that a refusal comes from decompression
    // or from what lies behind it.
    const auto atRest = [](const Bytes& payload) {
        return file(header(1, 0, 0, 0, static_cast<std::uint32_t>(payload.size())), {}, payload);
    };
    EXPECT_EQ(DiskFile::load(atRest(test::readFile(dir / "state-with-junk.deflate")),
                             test::cheapVerify(0)),
              disk);
    // Exactly the limit decompresses (and then is no disk); one byte more is refused.
    test::expectRefusal(
        [&] {
            // The message tells the two cases apart: an invalid key shows that the zeros were
            // inflated in full and then read as a state.
            DiskFile::load(atRest(test::readFile(dir / "zeros-at-limit.deflate")),
                           test::cheapVerify(0));
        },
        DiskError::malformed, "The file names an invalid key.");
    test::expectRefusal(
        [&] {
            DiskFile::load(atRest(test::readFile(dir / "zeros-over-limit.deflate")),
                           test::cheapVerify(0));
        },
        DiskError::malformed, "The disk's contents are larger than a disk can be.");
    test::expectRefusal(
        [&] {
            // The low three bits of FF ask for DEFLATE's reserved block type, so decoding fails at
            // once.
            DiskFile::load(atRest(Bytes{0xFF, 0xFF}), test::cheapVerify(0));
        },
        DiskError::malformed, "The disk's contents do not decompress.");
}

TEST(DiskFile, SaveThenLoadGivesAnEqualDisk) {
    const KeyPair a = test::keyFrom(1), b = test::keyFrom(2);
    // One pass from a to b puts one hop in the chain, which the limit of 0 below then refuses.
    const Disk disk = test::pass(test::mintWithFile(a), a, b);
    const Bytes saved = DiskFile::save(disk);
    EXPECT_EQ(saved[9], 0);
    EXPECT_EQ(DiskFile::load(saved, test::cheapVerify()), disk);
    EXPECT_EQ(DiskFile::load(saved, VerifyOptions::reload()), disk);
    // With a limit below the chain's length the state is refused before it is verified.
    test::expectRefusal([&] { DiskFile::load(saved, test::cheapVerify(0)); }, DiskError::malformed,
                        "The disk claims 1 hops, more than this reader accepts.");

    const Bytes inTransit = disk.send(b, a.publicKey(), test::cheapSend());
    test::expectRefusal([&] { DiskFile::load(inTransit, test::cheapVerify()); },
                        DiskError::wrongState, "This disk is in transit. Receive it instead.");
    // A verification failure reaches the caller: here the maker's signature.
    Bytes state = disk.serializeState();
    // Altered before the state is packed again, so the header, length and compression are right
    // and the failure comes from verification.
    state[100] ^= 1;
    test::expectRefusal(
        [&] { DiskFile::load(Envelope::build(std::nullopt, state, false), test::cheapVerify()); },
        DiskError::badSignature, "The maker's signature on the disk is not valid.");
}

} // namespace
} // namespace vantrelle

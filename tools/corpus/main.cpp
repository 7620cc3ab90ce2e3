// Writes the corpus of hostile disk files into a folder (the source tree's tests/data/corpus/):
// damaged headers, truncations, a decompression bomb, wrong recipients, broken signatures and
// stamps, tampered contents, a fork, and the good files they were made from, with
// outcomes.json naming how each must be read and what must come of it: accepted, or refused
// with a code and a sentence. Any implementation of the format can run the same files.
//
// Every file is made the way the application makes it, by the core's own operations, from
// keys of fixed seeds. The only other input is the random source (stamp start nonces,
// ephemeral sealing keys), which this program replaces with a fixed stream before anything
// uses it, so each run writes the same bytes.

#include "core/Bytes.h"
#include "core/Disk.h"
#include "core/DiskError.h"
#include "core/DiskFile.h"
#include "core/Envelope.h"
#include "core/Format.h"
#include "core/Primitives.h"
#include "tools/corpus/CodeNames.h"

#include <sodium.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace vantrelle;

namespace {

// ---------------------------------------------------------------------------------------------
// A fixed random stream: block n of the stream is libsodium's deterministic generator seeded
// with n.

std::uint64_t drawn = 0;

// Each call uses up one block number, however many bytes it asks for, so what a caller gets
// depends on how many draws came before it and not on their sizes.
void fixedRandom(void* out, std::size_t size) {
    std::array<unsigned char, randombytes_SEEDBYTES> seed{};
    // The counter goes lowest byte first into the first eight seed bytes and the rest stay zero:
    // draw 258 has a seed that begins 2, 1. Shifting rather than copying memory keeps the seed the
    // same on machines of either byte order.
    for (int i = 0; i < 8; ++i) seed[std::size_t(i)] = static_cast<unsigned char>(drawn >> (8 * i));
    ++drawn;
    randombytes_buf_deterministic(out, size, seed.data());
}

// Draws from the same stream as fixedRandom, so a single number also moves the counter on by one.
std::uint32_t fixedRandom32() {
    std::uint32_t v;
    fixedRandom(&v, sizeof v);
    return v;
}

const char* fixedName() {
    return "vantrelle-corpus";
}

// The null members are stir, uniform and close, which libsodium lets an implementation leave out;
// without uniform it derives bounded numbers from fixedRandom32.
randombytes_implementation fixedSource = {fixedName, fixedRandom32, nullptr,
                                          nullptr,   fixedRandom,   nullptr};

// ---------------------------------------------------------------------------------------------
// The keys and options every file is read with, as outcomes.json states them.

KeyPair keyOf(std::uint8_t n) {
    // The parentheses matter: they make 32 bytes of value n, where braces would make a list of two
    // bytes. keyOf(1) is the key the manifest calls "01".
    return KeyPair(Bytes(32, n));
}

// Stamps of a few bits over the least memory Argon2id takes: cheap to make, yet a stamp that
// misses them is found.
constexpr StampParams stamp{8, 4};
// The reader's limit, which also sizes the bomb and is stated in the manifest. The entry
// "too-many-hops" counts on its value in its loop and its sentence, so a change here needs a
// change there.
constexpr std::int64_t maxHops = 8;
// The base of the times in the corpus: hops add small offsets to it, so no clock enters the files.
constexpr std::int64_t minted = 1700000000;

SendOptions sendOptions(bool sealed, std::int64_t now) {
    // One worker, so the first nonce that meets the stamp is always the same one.
    return {sealed, stamp, now, StampControl({}, {}, 1)};
}

// ---------------------------------------------------------------------------------------------
// Entries

enum class Read { load, receive, readOpenTransit };

// The words returned here are the ones the manifest's "about" text explains, so a new way of
// reading needs its name here and its explanation there. The last return is reached only by a
// value outside the enumeration.
const char* readName(Read r) {
    switch (r) {
    case Read::load:
        return "load";
    case Read::receive:
        return "receive";
    case Read::readOpenTransit:
        return "readOpenTransit";
    }
    return "";
}

// One file of the corpus with the outcome a reader must reach. The name has no extension, which is
// added on writing. The message goes into the manifest only beside a code, so an accepted entry
// leaves it empty.
struct Entry {
    std::string name;
    Bytes bytes;
    Read read;
    std::optional<DiskError> code; // nothing: accepted
    std::string message;
    std::string about;
};

// Filled by makeEntries and then read by manifest and main; its order is the order of the
// manifest.
std::vector<Entry> entries;

// Records what a reader must answer without trying it: the bytes are not read back here, so the
// code and sentence have to be kept in step with the core's own by hand.
void refused(std::string name, Bytes bytes, Read read, DiskError code, std::string message,
             std::string about) {
    entries.push_back(
        {std::move(name), std::move(bytes), read, code, std::move(message), std::move(about)});
}
void accepted(std::string name, Bytes bytes, Read read, std::string about) {
    entries.push_back(
        {std::move(name), std::move(bytes), read, std::nullopt, {}, std::move(about)});
}

// Works on its own copy, so the file it starts from stays good for the next entry. A position past
// the end throws, which ends the program with an error instead of writing an undamaged file under
// a damaged one's name.
Bytes flipped(Bytes b, std::size_t at, std::uint8_t mask = 1) {
    b.at(at) ^= mask;
    return b;
}

// Sixteen bytes: the magic at 0 to 7, the version at 8, the flags at 9, reserved bytes at 10 and
// 11, and the payload length at 12 to 15. makeEntries damages good files at these same positions
// by number.
Bytes header(std::uint8_t version, std::uint8_t flags, std::uint8_t r10, std::uint8_t r11,
             std::uint32_t length) {
    Bytes h(Format::magic.begin(), Format::magic.end());
    for (std::uint8_t b : {version, flags, r10, r11}) h.push_back(b);
    putU32(h, length);
    return h;
}

// Takes the payload as it is, so the caller compresses it or leaves it broken on purpose. The
// header is right and its length matches, which lets a reader get as far as the payload before it
// refuses.
Bytes atRestAround(ByteView payload) {
    Bytes f = header(1, 0, 0, 0, static_cast<std::uint32_t>(payload.size()));
    append(f, payload);
    return f;
}

// The state bytes of `disk` with other hops or another label.
Bytes stateWith(const Disk& disk, const std::vector<Hop>& hops, const Label& label) {
    // The parts must stand in the order the state is read in: the maker's record, the hop count,
    // the hops, the label, the volume. The count is taken from the hops given, so a chain with one
    // left out still parses and is refused for its history rather than its shape.
    Bytes s(disk.genesis().bytes().begin(), disk.genesis().bytes().end());
    putU32(s, static_cast<std::uint32_t>(hops.size()));
    for (const Hop& h : hops) append(s, h.bytes());
    append(s, label.stateBytes());
    append(s, disk.volume().serialize());
    return s;
}
// With no hop around it the state becomes a file at rest, compressed and measured afresh, so the
// only thing wrong with it is what the caller put in.
Bytes fileWith(const Disk& disk, const std::vector<Hop>& hops, const Label& label) {
    return Envelope::build(std::nullopt, stateWith(disk, hops, label), false);
}

// Sends an open file and receives it at once, so the result has been through the core's own
// checks, with every stamp checked. `from` must be holding the disk. A chain that grows past
// `hopLimit` throws here, which is why the long chain raises it.
Disk pass(const Disk& disk, const KeyPair& from, const KeyPair& to, std::int64_t now,
          std::int64_t hopLimit = maxHops) {
    return Disk::receive(disk.send(from, to.publicKey(), sendOptions(false, now)), to,
                         {stamp, StampCheck::all, hopLimit});
}

// A hop from the same point as `hop` to `to`, signed by `signer` in place of its sender, with
// a nonce that meets the stamp, or with the first one that does not.
Hop hopBy(const Hop& hop, const KeyPair& signer, const PublicKey& to, bool stamped = true) {
    // Starting from a real hop's body keeps the fields that are not replaced. The order below
    // matters: the keys go in first because the stamp is computed over the body, then the nonce,
    // and the signature last because the nonce is part of what it signs.
    Hop::Body body;
    std::copy(hop.bytes().begin(), hop.bytes().begin() + Hop::bodySize, body.begin());
    std::copy(signer.publicKey().bytes().begin(), signer.publicKey().bytes().end(),
              body.begin() + 32);
    std::copy(to.bytes().begin(), to.bytes().end(), body.begin() + 64);
    // Writes the nonce into its eight bytes lowest byte first, whatever the machine's byte order.
    const auto setNonce = [&](std::uint64_t nonce) {
        for (std::size_t i = 0; i < 8; ++i)
            body[Stamp::nonceOffset + i] = static_cast<std::uint8_t>(nonce >> (8 * i));
    };
    if (stamped) {
        // Mining starts at 0 with one worker, so the same body gets the same nonce in each run.
        setNonce(Stamp::mineFrom(0, body, stamp, StampControl({}, {}, 1)));
    } else {
        std::uint64_t nonce = 0;
        // Steps on only while the nonce happens to meet the stamp. At 4 bits about one in 16 does,
        // so this mostly ends at 0, but stopping there unchecked could now and then leave a valid
        // stamp in a file that must be refused.
        for (setNonce(nonce); Stamp::isValid(body, stamp);) setNonce(++nonce);
    }
    return Hop::sign(signer, to, body);
}

// Byte 200 of a hop lies in its signature, so the keys, time and nonce stay as they were and only
// the signature check can fail.
Hop withBrokenSignature(const Hop& hop) {
    return Hop::parse(flipped(Bytes(hop.bytes().begin(), hop.bytes().end()), 200));
}

// Builds good disks first and derives the damaged files from them, changing as little as possible
// so that a reader passes the checks before the one an entry is about. The order of the sends is
// part of the result: each may draw from the fixed stream, so a new one placed before others can
// change the bytes of the files after it.
void makeEntries() {
    const KeyPair alice = keyOf(1), bob = keyOf(2), carol = keyOf(3), dave = keyOf(4);
    const auto pixels = [](std::uint8_t fill) { return Bytes(Format::labelPixelBytes, fill); };
    const auto text = [](std::string_view s) { return Bytes(s.begin(), s.end()); };
    // Three stages of one disk are kept: `made` with Alice and no hops, `atBob` after one hop,
    // `atCarol` after two. Sending leaves the disk it starts from as it was, so each stage can be
    // sent again below.
    Disk made = Disk::mint(alice, std::nullopt, minted);
    made.volume().put("notes.txt", text("hostile files, friendly notes\n"), minted);
    Disk atBob = pass(made, alice, bob, minted + 10);
    // Set before the disk moves on, so in `atCarol` the label belongs to the point after hop 1,
    // signed by Bob, who held the disk then. The label entries below break one or another part of
    // that.
    atBob.setLabel(bob, pixels(0x40));
    const Disk atCarol = pass(atBob, bob, carol, minted + 20);
    // h[0] is Alice to Bob and h[1] is Bob to Carol; the expected sentences count hops from 1.
    const std::vector<Hop>& h = atCarol.chain();

    const Bytes good = DiskFile::save(atCarol);
    // Files in transit to Bob, the reader of every `receive` entry.
    const Bytes toBob = made.send(alice, bob.publicKey(), sendOptions(false, minted + 40));
    const Bytes sealedToBob = made.send(alice, bob.publicKey(), sendOptions(true, minted + 41));
    const Bytes sealedToCarol = made.send(alice, carol.publicKey(), sendOptions(true, minted + 42));

    // Good files.
    accepted("good-at-rest", good, Read::load,
             "A disk with two hops and a label set by its second holder.");
    accepted("good-open-to-bob", toBob, Read::receive, "An open file in transit to the reader.");
    accepted("good-sealed-to-bob", sealedToBob, Read::receive,
             "A sealed file in transit to the reader.");

    // The header.
    const char* notDisk = "This is not a wembix disk file.";
    const char* headerBits = "The file's header has bits set that this version does not use.";
    const char* wrongLength = "The file is not the length its header says.";
    refused("empty", {}, Read::load, DiskError::malformed, notDisk, "No bytes at all.");
    // One byte short of the 16 a header takes.
    refused("header-cut", Bytes(good.begin(), good.begin() + 15), Read::load, DiskError::malformed,
            notDisk, "Fifteen bytes of a header.");
    refused("bad-magic", flipped(good, 3), Read::load, DiskError::malformed, notDisk,
            "One byte of the magic changed.");
    Bytes v2 = good;
    v2[8] = 2;
    refused("version-2", v2, Read::load, DiskError::unsupportedVersion,
            "This disk was written in a newer format version.", "Format version 2.");
    Bytes v0 = good;
    v0[8] = 0;
    refused("version-0", v0, Read::load, DiskError::unsupportedVersion,
            "This disk was written in a newer format version.", "Format version 0.");
    refused("unknown-flag", flipped(good, 9, 4), Read::load, DiskError::malformed, headerBits,
            "A flag bit this version does not use.");
    refused("reserved-byte", flipped(good, 11, 0x80), Read::load, DiskError::malformed, headerBits,
            "The last reserved header byte set.");
    // The flags of a file at rest are 0, so the flip leaves 0 ^ 2 = 2, the sealed flag by itself.
    refused("sealed-at-rest", flipped(good, 9, 2), Read::load, DiskError::malformed,
            "A disk at rest cannot be sealed.", "The sealed flag without the in-transit flag.");

    // Truncations and lengths.
    refused("at-rest-cut", Bytes(good.begin(), good.end() - 1), Read::load, DiskError::malformed,
            wrongLength, "The last byte missing.");
    Bytes longer = good;
    longer.push_back(0);
    refused("at-rest-extra-byte", longer, Read::load, DiskError::malformed, wrongLength,
            "One byte after the payload.");
    // After the 16 header bytes 184 are left, fewer than a hop takes.
    refused("in-transit-cut-in-hop", Bytes(toBob.begin(), toBob.begin() + 200), Read::receive,
            DiskError::malformed, wrongLength, "Cut inside the hop.");
    // Four bytes of 0xFF read the same in either byte order. A reader that adds the 16 header
    // bytes in 32 bits would wrap round to 15, so the sum needs a wider type.
    Bytes hugeLength = good;
    hugeLength[12] = hugeLength[13] = hugeLength[14] = hugeLength[15] = 0xFF;
    refused("length-near-4-gib", hugeLength, Read::load, DiskError::malformed, wrongLength,
            "A payload length of 2^32 - 1.");
    Bytes zeroKey = toBob;
    // The hop follows the 16-byte header and its sender key is at bytes 32 to 63 of it, the same
    // place hopBy writes the signer's key.
    std::fill(zeroKey.begin() + 16 + 32, zeroKey.begin() + 16 + 64, 0);
    refused("hop-invalid-key", zeroKey, Read::receive, DiskError::malformed,
            "The file names an invalid key.", "The hop's sender key is all zeros.");

    // Payloads.
    refused("payload-not-deflate", atRestAround(Bytes{0xFF, 0xFF}), Read::load,
            DiskError::malformed, "The disk's contents do not decompress.",
            "A payload that is no DEFLATE stream.");
    // Taken from the core, so the bomb stays exactly one byte over the limit if the limit moves. A
    // run of zeros shrinks about a thousandfold, which makes so small a file enough.
    const std::size_t limit = Envelope::inflateLimit(maxHops);
    refused("bomb",
            atRestAround(Primitives::run(Primitives::Operation::encode, Bytes(limit + 1, 0),
                                         Primitives::noLimit)),
            Read::load, DiskError::malformed, "The disk's contents are larger than a disk can be.",
            "About 1.8 KB that inflate to one byte more than the largest state with 8 hops.");
    // The state is cut before it is compressed, so it decompresses cleanly and the fault shows
    // only when the disk is parsed. Cutting the compressed bytes would test the decompressor
    // instead.
    const Bytes state = atCarol.serializeState();
    refused(
        "state-cut",
        atRestAround(Primitives::run(Primitives::Operation::encode,
                                     ByteView(state).first(state.size() - 1), Primitives::noLimit)),
        Read::load, DiskError::malformed, "The file ends before the disk does.",
        "The state without its last byte.");
    // Two hops and seven more make 9, one over maxHops. Carol and Dave hand the disk to and fro,
    // Carol sending on even i, so the sender is always its holder. The limit of 100 is needed
    // because the last pass would otherwise be refused here, before the file is made.
    Disk longChain = atCarol;
    for (int i = 0; i < 7; ++i)
        longChain = i % 2 == 0 ? pass(longChain, carol, dave, minted + 100 + i, 100)
                               : pass(longChain, dave, carol, minted + 100 + i, 100);
    refused("too-many-hops", DiskFile::save(longChain), Read::load, DiskError::malformed,
            "The disk claims 9 hops, more than this reader accepts.",
            "A chain of 9 hops, one more than the reader's limit.");

    // Verification of a disk at rest.
    Bytes brokenMaker = state;
    // Byte 100 falls in the maker's record, which opens the state. It is changed before
    // compression so that the payload still decompresses.
    brokenMaker[100] ^= 1;
    refused("maker-signature", Envelope::build(std::nullopt, brokenMaker, false), Read::load,
            DiskError::badSignature, "The maker's signature on the disk is not valid.",
            "One bit of the maker's record changed.");
    refused("hop-signature", fileWith(atCarol, {withBrokenSignature(h[0]), h[1]}, atCarol.label()),
            Read::load, DiskError::badSignature, "The signature on hop 1 is not valid.",
            "One bit of the first hop's signature changed.");
    // Bob's hop to Carol now stands first, which is why the sentence calls it hop 1.
    refused("hop-skipped", fileWith(atCarol, {h[1]}, atCarol.label()), Read::load,
            DiskError::brokenChain, "Hop 1 does not follow from the one before it.",
            "The first hop left out.");
    // Bob holds the disk after hop 1, but Carol signs the next hop, to herself. Its stamp and
    // signature are good, so only the rule about who holds the disk is broken.
    refused("hop-by-non-holder",
            fileWith(atCarol, {h[0], hopBy(h[1], carol, carol.publicKey())}, atCarol.label()),
            Read::load, DiskError::brokenChain,
            "Hop 2 is signed by a key that was not holding the disk.",
            "The second hop signed by a key that did not hold the disk.");
    // The signature ends the label's state bytes, so changing the last byte leaves the pixels and
    // the signer alone.
    Bytes labelState = atCarol.label().stateBytes();
    labelState.back() ^= 1;
    refused("label-signature", fileWith(atCarol, h, Label::parse(labelState)), Read::load,
            DiskError::badSignature, "The signature on the label is not valid.",
            "One bit of the label's signature changed.");
    // One bit away from the disk's id, so it matches no point of the chain. Bob signs the label
    // properly, which leaves the unknown point as the only reason to refuse.
    Hash32 nowhere = atCarol.id();
    nowhere[5] ^= 1;
    refused("label-set-nowhere",
            fileWith(atCarol, h, Label::sign(bob, atCarol.id(), nowhere, pixels(0x40))), Read::load,
            DiskError::badLabel, "The label was not set at any point in this disk's history.",
            "A label bound to a point the chain never passed.");
    // Here the point is real, the one after hop 1, but Bob held the disk there and not Carol.
    refused("label-by-non-holder",
            fileWith(atCarol, h, Label::sign(carol, atCarol.id(), h[0].hash(), pixels(0x40))),
            Read::load, DiskError::badLabel,
            "The label is signed by a key that was not holding the disk at the time.",
            "A label signed by a key that did not hold the disk when it says it was set.");
    // Keeps the sender and recipient of the real hop, so only the nonce and the signature over it
    // differ. It serves twice: here as a hop in the chain, and below as the arriving hop, which is
    // refused with a different sentence.
    const Hop unstamped = hopBy(*Envelope::parse(toBob).hop, alice, bob.publicKey(), false);
    refused("hop-not-stamped", fileWith(made, {unstamped}, made.label()), Read::load,
            DiskError::badStamp, "Hop 1 is not stamped.",
            "A hop whose nonce does not meet the stamp.");

    // Files in transit.
    refused("in-transit-loaded", toBob, Read::load, DiskError::wrongState,
            "This disk is in transit. Receive it instead.",
            "A file in transit read as a disk at rest.");
    refused("at-rest-received", good, Read::receive, DiskError::wrongState,
            "This disk is not in transit, so there is nothing to receive.",
            "A disk at rest received.");
    const Bytes toCarol = made.send(alice, carol.publicKey(), sendOptions(false, minted + 43));
    refused("open-to-carol", toCarol, Read::receive, DiskError::notRecipient,
            "This disk is addressed to a different key.", "An open file addressed to another key.");
    refused("sealed-to-carol", sealedToCarol, Read::receive, DiskError::notRecipient,
            "This disk is addressed to a different key.",
            "A sealed file addressed to another key.");
    // Past the 16 header bytes this is byte 200 of the hop, the same signature byte
    // withBrokenSignature changes.
    refused("envelope-signature", flipped(toBob, 16 + 200), Read::receive, DiskError::badSignature,
            "The sender's signature on the envelope is not valid.",
            "One bit of the arriving hop's signature changed.");
    refused("envelope-not-stamped", Envelope::build(unstamped, made.serializeState(), false),
            Read::receive, DiskError::badStamp, "The envelope is not stamped.",
            "An arriving hop whose nonce does not meet the stamp.");
    refused("sealed-altered", flipped(sealedToBob, sealedToBob.size() - 1), Read::receive,
            DiskError::cannotOpen, "This key cannot open the disk, or the file was altered.",
            "One bit of the seal's tag changed.");
    refused("sealed-read-from-outside", sealedToBob, Read::readOpenTransit, DiskError::cannotOpen,
            "This disk is sealed. Only its recipient can open it.",
            "A sealed file read by someone who is not its recipient.");

    // Hops that do not fit the disk they carry.
    const Hop bobToCarol =
        *Envelope::parse(atBob.send(bob, carol.publicKey(), sendOptions(false, minted + 60))).hop;
    // Puts a hop around a disk it need not fit. These hops are addressed to Carol while the reader
    // is Bob, so their entries use readOpenTransit; `receive` would stop at the wrong recipient
    // before it reached the mismatch.
    const auto around = [&](const Hop& hop, const Disk& carried) {
        return Envelope::build(hop, carried.serializeState(), false);
    };
    // The hop starts from the point after hop 1, while the disk it carries has no hops yet.
    refused("envelope-does-not-follow", around(bobToCarol, made), Read::readOpenTransit,
            DiskError::brokenChain, "The envelope does not follow from the disk's history.",
            "A hop from a later point of the chain around the newly made disk.");
    refused("envelope-by-non-holder", around(hopBy(bobToCarol, alice, carol.publicKey()), atBob),
            Read::readOpenTransit, DiskError::brokenChain, "The sender was not holding this disk.",
            "A hop signed by a key that does not hold the disk.");
    // The hop is left as Bob signed it, so its signature and stamp still hold and only the
    // comparison with the contents can fail.
    Disk otherContents = atBob;
    otherContents.volume().put("notes.txt", text("changed on the way\n"), minted);
    refused("contents-changed", around(bobToCarol, otherContents), Read::readOpenTransit,
            DiskError::tampered, "The contents are not what the sender signed.",
            "An attachment changed after the sender signed.");
    // Bob is the holder and signs the new label himself, so the label is valid in its own right
    // and differs only from the one his hop covers.
    Disk otherLabel = atBob;
    otherLabel.setLabel(bob, pixels(0x41));
    refused("label-changed", around(bobToCarol, otherLabel), Read::readOpenTransit,
            DiskError::tampered, "The label is not what the sender signed.",
            "The label changed after the sender signed.");

    // A fork: Bob handed the same disk to Carol and to Dave. Each file alone is a good disk.
    accepted("fork-to-carol", DiskFile::save(atCarol), Read::load,
             "With fork-to-dave: Bob signed two hops from one point (hop 2).");
    // Starts from `atBob` again, as `atCarol` did, so the two files share hop 1 and part at hop 2.
    // Neither shows the fork by itself; it takes both to see it.
    accepted("fork-to-dave", DiskFile::save(pass(atBob, bob, dave, minted + 21)), Read::load,
             "With fork-to-carol: Bob signed two hops from one point (hop 2).");
}

// ---------------------------------------------------------------------------------------------
// Output

std::string jsonString(std::string_view s) {
    // Escapes quotes and backslashes only, so the texts given to it must hold no line breaks or
    // other control characters, which JSON does not allow bare.
    std::string out = "\"";
    for (char c : s) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

// Joins the JSON by hand from `entries`, so makeEntries must have run. The keys, the fork's file
// names and its hop number are written out here as text and have to follow any change to keyOf's
// callers or the fork entries.
std::string manifest() {
    std::string j = "{\n";
    j += "  \"about\": " +
         jsonString("Hostile disk files and the outcome each must have. Keys are Ed25519 key pairs "
                    "from 32-byte seeds of one repeated byte. 'load' reads a file at rest, "
                    "'receive' receives a file in transit as the reader, 'readOpenTransit' reads a "
                    "file in transit without being its recipient; all with the verify options "
                    "below. An entry without a code must be accepted.") +
         ",\n";
    j += "  \"keys\": {\"maker\": \"01\", \"reader\": \"02\", \"others\": [\"03\", \"04\"]},\n";
    j += "  \"verify\": {\"stampMemoryKiB\": " + std::to_string(stamp.memoryKiB) +
         ", \"stampBits\": " + std::to_string(stamp.bits) +
         ", \"stamps\": \"all\", \"maxHops\": " + std::to_string(maxHops) + "},\n";
    j += "  \"fork\": {\"files\": [\"fork-to-carol.wembix\", \"fork-to-dave.wembix\"], "
         "\"hopNumber\": 2, \"by\": \"02\"},\n";
    j += "  \"files\": [\n";
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const Entry& e = entries[i];
        j += "    {\"file\": " + jsonString(e.name + ".wembix") +
             ", \"read\": " + jsonString(readName(e.read));
        // An accepted entry gets neither a code nor a message; the lack of a code is what tells a
        // reader to accept the file.
        if (e.code)
            j += ", \"code\": " + jsonString(corpus::codeName(*e.code)) +
                 ", \"message\": " + jsonString(e.message);
        j += ", \"about\": " + jsonString(e.about) + "}";
        // JSON allows no comma after the last entry.
        j += i + 1 < entries.size() ? ",\n" : "\n";
    }
    j += "  ]\n}\n";
    return j;
}

// An earlier file of the same name is replaced. Binary mode keeps line-end bytes inside a disk
// from being translated on platforms that do so.
void write(const fs::path& path, ByteView bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
        return 2;
    }
    // The source must be replaced before sodium_init, which already makes use of the random
    // source. sodium_init gives 1 when the library was set up before, so only a negative result is
    // a failure.
    if (randombytes_set_implementation(&fixedSource) != 0 || sodium_init() < 0) {
        std::fprintf(stderr, "cannot set up libsodium\n");
        return 1;
    }
    try {
        // The whole corpus is made in memory before the folder is touched, so an error from the
        // core leaves an existing corpus as it was.
        makeEntries();
        const fs::path folder = argv[1];
        fs::create_directories(folder);
        // Only the files named by the entries are written; others already in the folder stay, so a
        // renamed entry leaves its old file behind.
        for (const Entry& e : entries) write(folder / (e.name + ".wembix"), e.bytes);
        write(folder / "outcomes.json", bytesOf(manifest()));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}

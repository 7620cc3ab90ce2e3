/*
 * Takes disks through minting, labelling, sending, receiving, reading in transit and verifying,
 * and checks the custody list derived from their chains. The tests pass a disk between keys made
 * from small numbers, alter one part, such as a hop, the label, the contents or the genesis, and
 * expect a particular DiskError with its message. One alteration can break several rules at once,
 * so the expected messages also fix the order in which the checks run. A hop holds hashes of the
 * contents, of the label and of the point it follows, which ties the parts together. Indexes into
 * a chain start at 0, while messages count hops from 1.
 */
#include "core/Disk.h"
#include "core/Envelope.h"
#include "core/Format.h"

#include "support/DiskChains.h"

namespace vantrelle {
namespace {

using test::cheapSend;
using test::cheapVerify;
using test::keyFrom;

// setLabel and send refuse a wrong key with the same words, so their expectations share one
// constant.
const char* notHolder =
    "Only the current holder can do that. This disk's chain ends at a different key.";

// One repeated byte at the size mint and setLabel accept, 320 x 320 x 3 = 307200. Different fills
// give different label hashes, which the tests of swapped labels rely on.
Bytes pixelsOf(std::uint8_t fill) {
    return Bytes(Format::labelPixelBytes, fill);
}

// A minted disk has no hops, so its id, the hash of the genesis bytes, takes the place that the
// last hop's hash has later: it is the tip, and the point at which the label was set.
TEST(Disk, MintedDiskVerifiesUnderEveryOption) {
    const KeyPair a = keyFrom(1);
    const Disk d = Disk::mint(a, pixelsOf(0x20), 1700000000);
    EXPECT_EQ(d.id(), sha256({d.genesis().bytes()}));
    EXPECT_EQ(d.idHex(), hex(d.id()));
    EXPECT_EQ(d.holder(), a.publicKey());
    EXPECT_EQ(d.tip(), d.id());
    EXPECT_EQ(d.label().pixels(), pixelsOf(0x20));
    EXPECT_EQ(d.label().setAt(), d.id());
    EXPECT_TRUE(d.volume().isEmpty());
    // Without hops there is no stamp to look at, so whatever an option set demands of stamps
    // cannot matter here.
    for (const VerifyOptions& o :
         {VerifyOptions::standard(), VerifyOptions::reload(), VerifyOptions::received()})
        EXPECT_NO_THROW(d.verify(o));
    const auto custody = d.custody();
    ASSERT_EQ(custody.size(), 1u);
    EXPECT_EQ(custody[0].holder, a.publicKey());
    EXPECT_EQ(custody[0].since, 1700000000);
    // Nobody sent the disk to its maker, so the first entry must hold nothing in its three sender
    // fields; joining them with || checks them together.
    EXPECT_FALSE(custody[0].receivedFrom || custody[0].senderChangedContents ||
                 custody[0].senderChangedLabel);
    EXPECT_EQ(d.labelSetByCustodyIndex(), 0);

    EXPECT_EQ(Disk::mint(a).label().pixels(), Label::blankPixels());
    // One byte short of the 307200 a label needs.
    test::expectRefusal([&] { Disk::mint(a, Bytes(307199, 0)); }, DiskError::badLabel,
                        "A label is 320 x 320 RGB pixels.");
}

TEST(Disk, OnlyTheHolderSetsTheLabelOrSends) {
    const KeyPair a = keyFrom(1), b = keyFrom(2);
    Disk d = Disk::mint(a, std::nullopt, 1);
    // Compared again after the three refusals, to show that a refused setLabel or send leaves the
    // disk as it was.
    const Disk before = d;
    test::expectRefusal([&] { d.setLabel(b, pixelsOf(1)); }, DiskError::notHolder, notHolder);
    // The key is the holder's this time, so the refusal comes from the size alone, one byte too
    // many.
    test::expectRefusal([&] { d.setLabel(a, Bytes(307201, 1)); }, DiskError::badLabel,
                        "A label is 320 x 320 RGB pixels.");
    test::expectRefusal([&] { (void)d.send(b, a.publicKey(), cheapSend()); }, DiskError::notHolder,
                        notHolder);
    EXPECT_EQ(d, before);

    Disk atB = test::pass(d, a, b);
    // Having made the disk gives no lasting right to it: once the hop to B is accepted, the maker
    // is refused like any other key.
    test::expectRefusal([&] { atB.setLabel(a, pixelsOf(1)); }, DiskError::notHolder, notHolder);
    // Back with the maker, the maker may set it again.
    Disk back = test::pass(atB, b, a);
    back.setLabel(a, pixelsOf(9));
    EXPECT_EQ(back.label().setAt(), back.chain().back().hash());
    EXPECT_NO_THROW(back.verify(cheapVerify()));
    // The custody entries are A, B and A again, at 0, 1 and 2. The label records the hop at which
    // it was set, not just the key, so the answer is 2 although entry 0 has the same holder.
    EXPECT_EQ(back.labelSetByCustodyIndex(), 2);
}

TEST(Disk, OpenAndSealedRoundTrips) {
    const KeyPair a = keyFrom(1), b = keyFrom(2);
    const Disk d = test::mintWithFile(a);
    for (bool sealed : {false, true}) {
        SCOPED_TRACE(sealed);
        const Bytes file = d.send(a, b.publicKey(), cheapSend(sealed, 1700000500));
        // Byte 9 of the file tells the two forms apart: 1 for an open file in transit, 3 for a
        // sealed one.
        EXPECT_EQ(file[9], sealed ? 3 : 1);
        const Disk got = Disk::receive(file, b, cheapVerify());
        // Receiving adds the accepted hop to the chain, which was empty before. The assertion
        // stops the test here if it did not, since the next line indexes the chain.
        ASSERT_EQ(got.chain().size(), 1u);
        const Hop& hop = got.chain()[0];
        EXPECT_EQ(hop.previousHash(), d.id());
        EXPECT_EQ(hop.from(), a.publicKey());
        EXPECT_EQ(hop.to(), b.publicKey());
        // The hop commits to the contents and the label by the SHA-256 of their serialized bytes
        // as the sender had them. A change to either serialization would therefore make existing
        // hops fail to match.
        EXPECT_EQ(hop.contentsHash(), sha256({d.volume().serialize()}));
        EXPECT_EQ(hop.labelHash(), sha256({d.label().stateBytes()}));
        EXPECT_EQ(hop.time(), 1700000500);
        EXPECT_EQ(got.holder(), b.publicKey());
        EXPECT_EQ(got.volume(), d.volume());
        EXPECT_EQ(got.label(), d.label());
        EXPECT_EQ(got.id(), d.id());
    }
}

TEST(Disk, ReceiveRefusals) {
    const KeyPair a = keyFrom(1), b = keyFrom(2), c = keyFrom(3);
    const Disk d = test::mintWithFile(a);
    const Bytes file = d.send(a, b.publicKey(), cheapSend());

    test::expectRefusal(
        [&] {
            Disk::receive(Envelope::build(std::nullopt, d.serializeState(), false), b,
                          cheapVerify());
        },
        DiskError::wrongState, "This disk is not in transit, so there is nothing to receive.");
    // Addressed elsewhere: refused before any signature work, so a broken signature is not named.
    Bytes badSignature = file;
    // The hop begins at offset 16 of the file, and its byte 200 belongs to the signature. The same
    // damaged file then gives two answers: C is told it is the wrong recipient, B that the
    // signature is bad.
    badSignature[16 + 200] ^= 1;
    test::expectRefusal([&] { Disk::receive(badSignature, c, cheapVerify()); },
                        DiskError::notRecipient, "This disk is addressed to a different key.");
    test::expectRefusal([&] { Disk::receive(badSignature, b, cheapVerify()); },
                        DiskError::badSignature,
                        "The sender's signature on the envelope is not valid.");

    // A stamp that meets no bits of a demanding parameter set: accepted only when stamps are not
    // checked.
    const VerifyOptions demanding{StampParams{8, 24}, StampCheck::latest, 100000};
    test::expectRefusal([&] { Disk::receive(file, b, demanding); }, DiskError::badStamp,
                        "The envelope is not stamped.");
    VerifyOptions none = demanding;
    // The parameters stay as demanding as before and only the check is switched off, so the
    // acceptance below shows that the stamp was the sole objection.
    none.stamps = StampCheck::none;
    EXPECT_EQ(Disk::receive(file, b, none).holder(), b.publicKey());
    // A sealed file opened with the wrong key must give the same refusal as an open one.
    test::expectRefusal(
        [&] { Disk::receive(d.send(a, b.publicKey(), cheapSend(true)), c, cheapVerify()); },
        DiskError::notRecipient, "This disk is addressed to a different key.");
}

// Files whose hop and carried state do not belong together, made around real hops.
TEST(Disk, AcceptingRefusesHopsThatDoNotFitTheCarriedDisk) {
    // B's hop to C is genuine and follows atB. Pairing it with other disks, or other hops with
    // atB, breaks one link at a time.
    const KeyPair a = keyFrom(1), b = keyFrom(2), c = keyFrom(3);
    const Disk minted = test::mintWithFile(a);
    const Disk atB = test::pass(minted, a, b);
    const Hop toC = test::hopOf(atB.send(b, c.publicKey(), cheapSend()));
    // Builds an open file and expects the same refusal from receive, which has the recipient's
    // key, and from readOpenTransit, which does not, so the two ways in must apply the same
    // checks.
    const auto refused = [&](const Hop& hop, const Disk& carried, DiskError code,
                             const char* message) {
        const Bytes f = Envelope::build(hop, carried.serializeState(), false);
        test::expectRefusal([&] { Disk::receive(f, c, cheapVerify()); }, code, message);
        test::expectRefusal([&] { Disk::readOpenTransit(f, cheapVerify()); }, code, message);
    };
    // toC follows the hash of the hop that brought the disk to B, while the minted disk's tip is
    // still its id.
    refused(toC, minted, DiskError::brokenChain,
            "The envelope does not follow from the disk's history.");

    // A hop from the right point, signed by a key that does not hold the disk.
    Hop::Body body;
    std::copy(toC.body().begin(), toC.body().end(), body.begin());
    // The sender's key occupies the 32 bytes from offset 32 of the body. Putting A there and
    // signing as A gives a hop with a valid signature and the right previous hash, so nothing but
    // the holder check can refuse it.
    std::copy(a.publicKey().bytes().begin(), a.publicKey().bytes().end(), body.begin() + 32);
    refused(Hop::sign(a, c.publicKey(), body), atB, DiskError::brokenChain,
            "The sender was not holding this disk.");

    Disk otherContents = atB;
    otherContents.volume().put("notes.txt", Bytes{'h', 'o'}, 1600000000);
    refused(toC, otherContents, DiskError::tampered,
            "The contents are not what the sender signed.");
    Disk otherLabel = atB;
    // B does hold this disk, so the new label is valid in itself. It fails because its hash is not
    // the one in toC.
    otherLabel.setLabel(b, pixelsOf(3));
    refused(toC, otherLabel, DiskError::tampered, "The label is not what the sender signed.");

    // A carried disk that fails its own verification is refused with that failure.
    Bytes brokenGenesis = atB.serializeState();
    // The genesis fills the first 120 bytes of the state. This flip also changes the id, so the
    // first hop no longer follows from it; the maker's signature is the failure named because it
    // is checked before the chain.
    brokenGenesis[60] ^= 1;
    test::expectRefusal(
        [&] { Disk::receive(Envelope::build(toC, brokenGenesis, false), c, cheapVerify()); },
        DiskError::badSignature, "The maker's signature on the disk is not valid.");
}

TEST(Disk, ChangedAttachmentInAnOpenFileInTransitIsTampering) {
    const KeyPair a = keyFrom(1), b = keyFrom(2);
    const Disk d = test::mintWithFile(a);
    const Envelope e = Envelope::parse(d.send(a, b.publicKey(), cheapSend()));
    Disk carried = e.openCarried(nullptr, 10);
    carried.volume().put("notes.txt", Bytes{'h', 'j'}, 1600000000);
    const Bytes f = Envelope::build(e.hop, carried.serializeState(), false);
    // The signature covers the hop, which was reused unchanged, so the outside check still passes.
    // The altered attachment shows only when the carried contents are hashed and compared with the
    // hop.
    EXPECT_EQ(Envelope::parse(f).checkOutside(test::cheapStamp()).signatureValid, true);
    test::expectRefusal([&] { Disk::receive(f, b, cheapVerify()); }, DiskError::tampered,
                        "The contents are not what the sender signed.");
}

TEST(Disk, HopLimitOfReceiving) {
    const KeyPair a = keyFrom(1), b = keyFrom(2);
    const Disk two = test::pass(test::pass(Disk::mint(a), a, b), b, a);
    EXPECT_NO_THROW(two.verify(cheapVerify(2)));
    test::expectRefusal([&] { two.verify(cheapVerify(1)); }, DiskError::malformed,
                        "The chain is longer than this reader accepts.");
    // The carried disk has two hops and would pass a limit of 2 by itself. Receiving counts the
    // new hop as well, so 2 + 1 = 3 is refused under 2 and accepted under 3.
    const Bytes third = two.send(a, b.publicKey(), cheapSend());
    test::expectRefusal([&] { Disk::receive(third, b, cheapVerify(2)); }, DiskError::malformed,
                        "With this hop the chain would be longer than this reader accepts.");
    EXPECT_EQ(Disk::receive(third, b, cheapVerify(3)).chain().size(), 3u);
}

TEST(Disk, ReadingAnOpenFileInTransitFromOutside) {
    const KeyPair a = keyFrom(1), b = keyFrom(2);
    const Disk d = test::mintWithFile(a);
    const Bytes open = d.send(a, b.publicKey(), cheapSend());
    const Disk::OpenTransit read = Disk::readOpenTransit(open, cheapVerify());
    // The disk is returned as the sender carried it, with the hop beside it and not yet in its
    // chain. Reading from outside does not make the recipient the holder.
    EXPECT_EQ(read.disk, d);
    EXPECT_EQ(read.hop, test::hopOf(open));

    test::expectRefusal(
        [&] { Disk::readOpenTransit(d.send(a, b.publicKey(), cheapSend(true)), cheapVerify()); },
        DiskError::cannotOpen, "This disk is sealed. Only its recipient can open it.");
    test::expectRefusal(
        [&] {
            Disk::readOpenTransit(Envelope::build(std::nullopt, d.serializeState(), false),
                                  cheapVerify());
        },
        DiskError::wrongState, "This disk is not in transit.");

    const Envelope e = Envelope::parse(open);
    const auto outside = e.checkOutside(test::cheapStamp());
    EXPECT_TRUE(outside.signatureValid && outside.stampValid);
    const auto atRest = Envelope::parse(Envelope::build(std::nullopt, d.serializeState(), false));
    // checkOutside reports a file at rest through its flags and does not throw. Both must be
    // false, as there is no hop to sign or stamp.
    EXPECT_FALSE(atRest.checkOutside(test::cheapStamp()).signatureValid ||
                 atRest.checkOutside(test::cheapStamp()).stampValid);
}

TEST(Disk, VerifyNamesItsFirstFailure) {
    const KeyPair a = keyFrom(1), b = keyFrom(2), c = keyFrom(3);
    // The chain built here runs A to B, B to C, C to A, and the label is set by B between the
    // first and second hop. The cases below depend on that position.
    Disk atB = test::pass(test::mintWithFile(a), a, b);
    atB.setLabel(b, pixelsOf(4)); // set at hop 1
    const Disk atC = test::pass(atB, b, c);
    const Disk atA = test::pass(atC, c, a);
    const std::vector<Hop>& h = atA.chain();
    const Label& label = atA.label();
    const Hash32 id = atA.id();

    Hop brokenSignature = h[0];
    {
        Bytes bytes(h[0].bytes().begin(), h[0].bytes().end());
        bytes[239] ^= 1;
        // Hop::parse accepts the altered bytes: it reads the layout and leaves judging the
        // signature to verify.
        brokenSignature = Hop::parse(bytes);
    }
    // A hop from the right point, signed by its own sender who is not the holder.
    Hop::Body body;
    // The second hop's body keeps its previous hash, so the link holds. The sender is replaced by
    // A, who gave the disk away in the first hop.
    std::copy(h[1].body().begin(), h[1].body().end(), body.begin());
    std::copy(a.publicKey().bytes().begin(), a.publicKey().bytes().end(), body.begin() + 32);
    const Hop notHolding = Hop::sign(a, c.publicKey(), body);
    Bytes brokenGenesis(atA.genesis().bytes().begin(), atA.genesis().bytes().end());
    brokenGenesis[119] ^= 1;
    Bytes labelState = label.stateBytes();
    // The label's hash no longer matches what hops 2 and 3 carried either. Verify must name the
    // label's own signature, so that is checked before the comparison with the hops.
    labelState.back() ^= 1;
    // The label hop 2 carried, replaced by another that B also set at hop 1.
    const Label sameSetter = Label::sign(b, id, h[0].hash(), pixelsOf(5));
    Hash32 nowhere = id;
    // One flipped bit makes a hash that is neither the id nor the hash of a hop in the chain.
    nowhere[5] ^= 1;

    struct Case {
        const char* name;
        Disk disk;
        DiskError code;
        const char* message;
    } cases[] = {
        {"maker's signature",
         Disk::parseState(test::stateOf(brokenGenesis, h, label, atA.volume()), 10),
         DiskError::badSignature, "The maker's signature on the disk is not valid."},
        {"hop that skips one", test::withParts(atA, {h[0], h[2]}, label), DiskError::brokenChain,
         "Hop 2 does not follow from the one before it."},
        {"hop by a non-holder", test::withParts(atA, {h[0], notHolding}, label),
         DiskError::brokenChain, "Hop 2 is signed by a key that was not holding the disk."},
        {"hop signature", test::withParts(atA, {brokenSignature, h[1], h[2]}, label),
         DiskError::badSignature, "The signature on hop 1 is not valid."},
        {"label set nowhere", test::withParts(atA, h, Label::sign(b, id, nowhere, pixelsOf(4))),
         DiskError::badLabel, "The label was not set at any point in this disk's history."},
        {"label signature", test::withParts(atA, h, Label::parse(labelState)),
         DiskError::badSignature, "The signature on the label is not valid."},
        {"label by a non-holder",
         test::withParts(atA, h, Label::sign(c, id, h[0].hash(), pixelsOf(4))), DiskError::badLabel,
         "The label is signed by a key that was not holding the disk at the time."},
        {"label changed without a hop", test::withParts(atA, h, sameSetter), DiskError::badLabel,
         "The label claims to be untouched since it was set, but hop 2 carried a different one."},
        {"minting label changed without a hop",
         test::withParts(atA, h, Label::sign(a, id, id, pixelsOf(4))), DiskError::badLabel,
         "The label claims to be untouched since it was set, but hop 1 carried a different one."},
    };
    // The unaltered disk must pass first, so that each refusal below can be put down to the part
    // its case changed.
    EXPECT_NO_THROW(atA.verify(cheapVerify()));
    // Inside this loop c is the case and hides the key pair of the same name.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::expectRefusal([&] { c.disk.verify(cheapVerify()); }, c.code, c.message);
    }
    test::expectRefusal([&] { atA.verify(cheapVerify(2)); }, DiskError::malformed,
                        "The chain is longer than this reader accepts.");

    const StampParams demanding{8, 24};
    test::expectRefusal(
        [&] {
            atA.verify({demanding, StampCheck::all, 10});
        },
        DiskError::badStamp, "Hop 1 is not stamped.");
    // Checking all stamps stops at hop 1, while latest looks at the last hop and so names hop 3.
    // With none, the same parameters do not matter.
    test::expectRefusal(
        [&] {
            atA.verify({demanding, StampCheck::latest, 10});
        },
        DiskError::badStamp, "Hop 3 is not stamped.");
    EXPECT_NO_THROW(atA.verify({demanding, StampCheck::none, 10}));
}

// Long enough that the signatures are checked together: the first failure in the order of
// the hops is still the one named.
TEST(Disk, VerifyNamesTheFirstFailureOfALongChain) {
    const KeyPair a = keyFrom(1), b = keyFrom(2);
    Disk d = Disk::mint(a, std::nullopt, 1);
    // Each round adds a hop from A to B and one back, so four rounds give eight hops, ending with
    // A.
    for (int i = 0; i < 4; ++i) d = test::pass(test::pass(d, a, b), b, a);
    const std::vector<Hop> h = d.chain();
    ASSERT_EQ(h.size(), 8u);
    // Byte 190 is in the hop's signature, so the link to the hop before it and the sender stay as
    // they were.
    const auto badSignature = [](const Hop& hop) {
        Bytes bytes(hop.bytes().begin(), hop.bytes().end());
        bytes[190] ^= 4;
        return Hop::parse(bytes);
    };
    // Works on a fresh copy of the eight hops for each case. Writing h[5] at index 4 breaks the
    // link there, since h[5] follows h[4] and now stands after h[3]; the message calls that place
    // hop 5.
    const auto with = [&](std::initializer_list<std::pair<std::size_t, Hop>> changes) {
        std::vector<Hop> hops = h;
        for (const auto& [at, hop] : changes) hops[at] = hop;
        return test::withParts(d, hops, d.label());
    };
    // The first two cases mix the kinds of failure in both orders: a bad signature on hop 2 before
    // a break at hop 5, then a break at hop 3 before a bad signature on hop 6. Checking signatures
    // in a group must not let a later failure be named first.
    struct Case {
        const char* name;
        Disk disk;
        DiskError code;
        std::string message;
    } cases[] = {
        {"signature before a break", with({{1, badSignature(h[1])}, {4, h[5]}}),
         DiskError::badSignature, "The signature on hop 2 is not valid."},
        {"break before a signature", with({{2, h[3]}, {5, badSignature(h[5])}}),
         DiskError::brokenChain, "Hop 3 does not follow from the one before it."},
        {"last signature", with({{7, badSignature(h[7])}}), DiskError::badSignature,
         "The signature on hop 8 is not valid."},
        {"two signatures", with({{3, badSignature(h[3])}, {6, badSignature(h[6])}}),
         DiskError::badSignature, "The signature on hop 4 is not valid."},
    };
    EXPECT_NO_THROW(d.verify(VerifyOptions::reload()));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::expectRefusal([&] { c.disk.verify(cheapVerify()); }, c.code, c.message);
    }
    // A stamp is checked before the signatures of later hops.
    test::expectRefusal(
        [&] {
            with({{4, badSignature(h[4])}}).verify({StampParams{8, 24}, StampCheck::all, 10});
        },
        DiskError::badStamp, "Hop 1 is not stamped.");
}

TEST(Disk, CustodyListsHoldersAndWhatEachSenderChanged) {
    const KeyPair a = keyFrom(1), b = keyFrom(2), c = keyFrom(3);
    Disk atB = test::pass(test::mintWithFile(a), a, b);
    EXPECT_EQ(atB.labelSetByCustodyIndex(), 0);
    atB.setLabel(b, pixelsOf(4));
    // Setting the label moves its origin to the current holder's entry at once, before any hop
    // carries it.
    EXPECT_EQ(atB.labelSetByCustodyIndex(), 1);
    Disk atC = test::pass(atB, b, c);
    const Disk atA = test::pass(atC, c, a);
    const Disk emptyAtB = test::pass(Disk::mint(a), a, b);

    // Three hops give four entries: the maker, then one for each hop, whose sender fields tell
    // what that hop's sender changed.
    const auto custody = atA.custody();
    ASSERT_EQ(custody.size(), 4u);
    EXPECT_EQ(custody[1].holder, b.publicKey());
    EXPECT_EQ(custody[1].since, 1700000100);
    EXPECT_EQ(custody[1].receivedFrom, a.publicKey());
    EXPECT_EQ(custody[1].senderChangedContents, true); // the maker sent a non-empty volume
    // The first hop has no earlier hop whose label hash could be compared, so the answer is absent
    // and not false. For contents there is a starting point, the empty volume, which is why the
    // disk sent empty gives false below.
    EXPECT_FALSE(custody[1].senderChangedLabel.has_value());
    EXPECT_EQ(emptyAtB.custody()[1].senderChangedContents, false);
    EXPECT_EQ(custody[2].holder, c.publicKey());
    EXPECT_EQ(custody[2].senderChangedContents, false);
    // B replaced the label before sending, so hop 2's label hash differs from hop 1's. C passed it
    // on untouched, which makes the next entry false.
    EXPECT_EQ(custody[2].senderChangedLabel, true);
    EXPECT_EQ(custody[3].holder, a.publicKey());
    EXPECT_EQ(custody[3].receivedFrom, c.publicKey());
    EXPECT_EQ(custody[3].senderChangedLabel, false);
    // The label still belongs to B's entry after two more hops, because passing a disk on does not
    // alter where its label was set.
    EXPECT_EQ(atA.labelSetByCustodyIndex(), 1);

    Hash32 nowhere = atA.id();
    nowhere[0] ^= 1;
    // A label whose position matches nothing in the history gives -1 here without an exception;
    // refusing such a disk is left to verify.
    EXPECT_EQ(test::withParts(atA, atA.chain(), Label::sign(b, atA.id(), nowhere, pixelsOf(4)))
                  .labelSetByCustodyIndex(),
              -1);
}

} // namespace
} // namespace vantrelle

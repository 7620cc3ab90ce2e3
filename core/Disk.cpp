/*
 * Makes, relabels, hands over, checks and reads back a disk. Sending serializes the state, signs a
 * hop over its hashes and puts both in an envelope. Receiving goes the other way: the envelope's
 * hop is checked first, then the carried state is read and verified, and only then is the hop
 * appended. Reading a state checks no signature, stamp or chain, so a parsed disk proves nothing
 * until verify has run. Refused input is thrown as a VantrelleError through refuse, while a hop
 * limit or count out of range stops the program.
 */
#include "core/Disk.h"

#include "core/BatchVerify.h"
#include "core/ByteReader.h"
#include "core/Check.h"
#include "core/DiskError.h"
#include "core/Envelope.h"
#include "core/Format.h"
#include "core/Primitives.h"
#include "platform/deflate/Deflate.h"

#include <algorithm>
#include <chrono>
#include <limits>

namespace vantrelle {

namespace {

[[noreturn]] void refuse(DiskError code, std::string message) {
    throw VantrelleError(code, std::move(message));
}

// floor rounds down rather than toward zero, so a clock set before 1970 also gives the second that
// has begun.
std::int64_t nowSeconds() {
    using namespace std::chrono;
    return floor<seconds>(system_clock::now()).time_since_epoch().count();
}

// Only the length is checked; pixel values of every kind are accepted.
void checkLabelPixels(const Bytes& pixels) {
    if (pixels.size() != Format::labelPixelBytes)
        refuse(DiskError::badLabel, "A label is 320 x 320 RGB pixels.");
}

const char* const notHolderMessage =
    "Only the current holder can do that. This disk's chain ends at a different key.";

// Hops reserved up front, whatever count a state claims: a hostile count costs nothing
// until its hops are really there.
constexpr std::size_t reservedHops = 1024;

} // namespace

// The casts of maxHops to unsigned in verify, checkArrival and readState rely on this check: a
// limit of -1 would turn into 2^64 - 1 there and admit a chain of any length.
void checkHopLimit(std::int64_t maxHops) {
    VANTRELLE_CHECK(maxHops >= 0 && maxHops <= std::numeric_limits<std::uint32_t>::max());
}

// id_ is declared after genesis_ in the class, so genesis_ is already filled when the id is
// computed. It must come from the member, since the parameter has been moved from by then.
Disk::Disk(Genesis genesis, std::vector<Hop> chain, Label label, Volume volume)
    : genesis_(std::move(genesis)), chain_(std::move(chain)), label_(std::move(label)),
      volume_(std::move(volume)), id_(genesis_.diskId()) {}

Disk Disk::mint(const KeyPair& maker, const std::optional<Bytes>& labelPixels,
                std::optional<std::int64_t> now) {
    Genesis genesis = Genesis::create(maker, now.value_or(nowSeconds()));
    const Hash32 id = genesis.diskId();
    Bytes pixels = labelPixels ? *labelPixels : Label::blankPixels();
    checkLabelPixels(pixels);
    // With no hop yet, the disk's id is also its tip, so it is passed twice: as the disk and as
    // the point of setting. verify recognises a label set at minting by setAt() being the id.
    Label label = Label::sign(maker, id, id, std::move(pixels));
    return Disk(std::move(genesis), {}, std::move(label), Volume());
}

// Both checks come before the assignment, so a refusal keeps the old label. Signing at the current
// tip is what lets verify find the holder of that moment: after two hops the tip is hop 2's hash,
// and the setter must be hop 2's recipient.
void Disk::setLabel(const KeyPair& holder, Bytes pixels) {
    if (!(holder.publicKey() == this->holder())) refuse(DiskError::notHolder, notHolderMessage);
    checkLabelPixels(pixels);
    label_ = Label::sign(holder, id_, tip(), std::move(pixels));
}

Bytes Disk::send(const KeyPair& holder, const PublicKey& to, const SendOptions& options) const {
    if (!(holder.publicKey() == this->holder())) refuse(DiskError::notHolder, notHolderMessage);
    const std::int64_t time = options.now.value_or(nowSeconds());

    // The body is laid out by the order of these appends: five 32-byte fields (tip, sender,
    // recipient, contents hash, label hash) fill bytes 0 to 159, the time bytes 160 to 167, and a
    // zero nonce bytes 168 to 175.
    Bytes body;
    body.reserve(Hop::bodySize);
    append(body, tip());
    append(body, holder.publicKey().bytes());
    append(body, to.bytes());
    // The state goes out without the new hop, which travels beside it in the envelope; the
    // recipient appends it in accept.
    const Bytes state = serializeState();
    append(body, contentsHash());
    append(body, label_.hash());
    putI64(body, time);
    putU64(body, 0);
    Hop::Body hopBody;
    std::copy(body.begin(), body.end(), hopBody.begin());

    const std::uint64_t nonce = Stamp::mine(hopBody, options.stamp, options.control);
    // The nonce replaces the zeros little-endian: 0x0102 puts 02 at byte 168 and 01 at byte 169.
    // This has to happen before signing, because the signature is over the whole body.
    for (std::size_t i = 0; i < 8; ++i)
        hopBody[168 + i] = static_cast<std::uint8_t>(nonce >> (8 * i));
    const Hop hop = Hop::sign(holder, to, hopBody);
    return Envelope::build(hop, state, options.sealed);
}

namespace {

// The checks of an arriving hop's envelope that come before its payload is opened.
void checkEnvelopeHop(const Hop& hop, const VerifyOptions& options) {
    if (!hop.verifySignature())
        refuse(DiskError::badSignature, "The sender's signature on the envelope is not valid.");
    // `all` and `latest` both check this stamp here, since the arriving hop is not in the carried
    // chain yet and verify will not see it.
    if (options.stamps != StampCheck::none && !hop.verifyStamp(options.stamp))
        refuse(DiskError::badStamp, "The envelope is not stamped.");
}

} // namespace

// Recipient, signature and stamp are judged from the envelope alone, so a file refused for one of
// them is never opened. `hop` refers into `envelope`, which must therefore live until accept has
// copied it.
Disk Disk::receive(ByteView file, const KeyPair& as, const VerifyOptions& options) {
    const Envelope::InPlace envelope = Envelope::parseInPlace(file);
    if (!envelope.hop)
        refuse(DiskError::wrongState,
               "This disk is not in transit, so there is nothing to receive.");
    const Hop& hop = *envelope.hop;
    if (!(hop.to() == as.publicKey()))
        refuse(DiskError::notRecipient, "This disk is addressed to a different key.");
    checkEnvelopeHop(hop, options);
    Disk carried = envelope.openCarried(&as, options.maxHops);
    carried.accept(hop, options);
    return carried;
}

// A sealed file is refused early because there is no key to open it with; openCarried gets a null
// key. The hop is returned beside the disk and not in its chain, so the returned disk's holder()
// is still the sender.
Disk::OpenTransit Disk::readOpenTransit(ByteView file, const VerifyOptions& options) {
    const Envelope::InPlace envelope = Envelope::parseInPlace(file);
    if (!envelope.hop) refuse(DiskError::wrongState, "This disk is not in transit.");
    if (envelope.sealed)
        refuse(DiskError::cannotOpen, "This disk is sealed. Only its recipient can open it.");
    checkEnvelopeHop(*envelope.hop, options);
    Disk carried = envelope.openCarried(nullptr, options.maxHops);
    carried.checkArrival(*envelope.hop, options);
    return {std::move(carried), *envelope.hop};
}

// checkArrival throws before the append, so a refused hop leaves the chain as it was. Afterwards
// tip() and holder() come from the new hop.
void Disk::accept(const Hop& hop, const VerifyOptions& options) {
    checkArrival(hop, options);
    chain_.push_back(hop);
}

void Disk::checkArrival(const Hop& hop, const VerifyOptions& options) const {
    // With `latest`, the arriving hop's stamp was checked already; the carried chain's are not.
    VerifyOptions carried = options;
    carried.stamps = options.stamps == StampCheck::all ? StampCheck::all : StampCheck::none;
    // Verified first, because the comparisons below take tip() and holder() from the chain, and
    // these mean something only once the chain holds together. It also checks the range of maxHops
    // before the cast further down.
    verify(carried);
    if (hop.previousHash() != tip())
        refuse(DiskError::brokenChain, "The envelope does not follow from the disk's history.");
    if (!(hop.from() == holder()))
        refuse(DiskError::brokenChain, "The sender was not holding this disk.");
    // The signed hash is compared with one taken from the volume that arrived, which ties the
    // sender's signature to the actual contents.
    if (hop.contentsHash() != contentsHash())
        refuse(DiskError::tampered, "The contents are not what the sender signed.");
    if (hop.labelHash() != label_.hash())
        refuse(DiskError::tampered, "The label is not what the sender signed.");
    // The test is >= because the arriving hop is not counted yet: with a limit of 3 and three
    // carried hops, it would be the fourth.
    if (chain_.size() >= static_cast<std::uint64_t>(options.maxHops))
        refuse(DiskError::malformed,
               "With this hop the chain would be longer than this reader accepts.");
}

// The walk over the links and the signature batch only note what they find; the pass after them
// throws. If hop 3 has a bad signature and hop 5 does not follow hop 4, the walk stops with
// `followed` at 4, the batch covers hops 1 to 4 and reports index 2, and the pass names hop 3. The
// label comes last, because judging it needs a chain that has been checked.
void Disk::verify(const VerifyOptions& options) const {
    checkHopLimit(options.maxHops);
    if (!genesis_.verifySignature())
        refuse(DiskError::badSignature, "The maker's signature on the disk is not valid.");
    if (chain_.size() > static_cast<std::uint64_t>(options.maxHops))
        refuse(DiskError::malformed, "The chain is longer than this reader accepts.");

    // Where the hops first stop following each other, found by a cheap walk; the
    // signatures of the hops before that point are then checked together.
    std::size_t followed = 0;
    std::optional<VantrelleError> chainBreak;
    // The first hop must name the disk's id as its previous hash and come from the maker; each
    // later one must name the hash and the recipient of the hop before it.
    for (const Hash32* prev = &id_; followed < chain_.size(); ++followed) {
        const Hop& hop = chain_[followed];
        const std::string k = std::to_string(followed + 1);
        if (hop.previousHash() != *prev) {
            chainBreak.emplace(DiskError::brokenChain,
                               "Hop " + k + " does not follow from the one before it.");
            break;
        }
        const PublicKey& holder = followed == 0 ? maker() : chain_[followed - 1].to();
        if (!(hop.from() == holder)) {
            chainBreak.emplace(DiskError::brokenChain,
                               "Hop " + k + " is signed by a key that was not holding the disk.");
            break;
        }
        prev = &hop.hash();
    }
    std::vector<BatchVerify::Item> items;
    items.reserve(followed);
    for (std::size_t i = 0; i < followed; ++i) {
        const Hop& hop = chain_[i];
        // Each item points at a key inside chain_, so the chain must stay unchanged until the
        // batch has been checked.
        items.push_back(
            {hop.from().bytes(), Format::hopTag, hop.body(), hop.signature(), &hop.from()});
    }
    // Items were added from index 0 without gaps, so the index returned is also the index of the
    // hop in chain_.
    const std::optional<std::size_t> badSignature = BatchVerify::firstFailure(items);

    // Failures are named in the order of the hops, and within a hop in the order: follows,
    // holder, signature, stamp.
    std::optional<std::size_t> setPoint;
    for (std::size_t i = 0; i < chain_.size(); ++i) {
        const Hop& hop = chain_[i];
        // When the walk reached the end, `followed` equals chain_.size() and this never matches;
        // chainBreak is therefore set whenever it is thrown.
        if (i == followed) throw *chainBreak;
        if (badSignature && i == *badSignature)
            refuse(DiskError::badSignature,
                   "The signature on hop " + std::to_string(i + 1) + " is not valid.");
        const bool checkStamp = options.stamps == StampCheck::all ||
                                (options.stamps == StampCheck::latest && i + 1 == chain_.size());
        if (checkStamp && !hop.verifyStamp(options.stamp))
            refuse(DiskError::badStamp, "Hop " + std::to_string(i + 1) + " is not stamped.");
        // Searched in the same pass, but a missing match is refused only after it, so failures of
        // the chain are reported before those of the label.
        if (!setPoint && hop.hash() == label_.setAt()) setPoint = i;
    }

    const bool setAtMinting = label_.setAt() == id_;
    if (!setAtMinting && !setPoint)
        refuse(DiskError::badLabel, "The label was not set at any point in this disk's history.");
    if (!label_.verifySignature(id_))
        refuse(DiskError::badSignature, "The signature on the label is not valid.");
    // The recipient of the hop whose hash the label names was the holder when it was set. setPoint
    // is present here, since its absence was refused above unless the label dates from minting.
    const PublicKey& holderThen = setAtMinting ? maker() : chain_[*setPoint].to();
    if (!(label_.setter() == holderThen))
        refuse(DiskError::badLabel,
               "The label is signed by a key that was not holding the disk at the time.");
    const Hash32& labelHash = label_.hash();
    // Earlier hops may have carried other labels and are not compared. For a label set after hop
    // 2, setPoint is 1 and the comparison starts at index 2, which is hop 3.
    for (std::size_t i = setAtMinting ? 0 : *setPoint + 1; i < chain_.size(); ++i)
        if (chain_[i].labelHash() != labelHash)
            refuse(DiskError::badLabel,
                   "The label claims to be untouched since it was set, but hop " +
                       std::to_string(i + 1) + " carried a different one.");
}

// Row 0 is the maker and row i + 1 is the recipient of chain_[i]. The changes are read from the
// hashes recorded in the hops, not from the present volume or label, so what the current holder
// has changed since does not show.
std::vector<CustodyEntry> Disk::custody() const {
    std::vector<CustodyEntry> entries;
    entries.reserve(chain_.size() + 1);
    entries.push_back({maker(), genesis_.time(), std::nullopt, std::nullopt, std::nullopt});
    for (std::size_t i = 0; i < chain_.size(); ++i) {
        const Hop& hop = chain_[i];
        // mint starts with an empty volume, so the first sender's contents are compared with the
        // hash of an empty one.
        const Hash32 previousContents = i == 0 ? Volume::emptyHash() : chain_[i - 1].contentsHash();
        std::optional<bool> changedLabel;
        // The first hop has no earlier hop whose label hash it could be compared with, so the
        // answer stays absent rather than false.
        if (i > 0) changedLabel = hop.labelHash() != chain_[i - 1].labelHash();
        entries.push_back({hop.to(), hop.time(), hop.from(), hop.contentsHash() != previousContents,
                           changedLabel});
    }
    return entries;
}

// The result counts rows of custody(), hence the + 1: a label set at chain_[1]'s hash gives row 2,
// that hop's recipient. verify refuses a disk for which this is -1.
std::int64_t Disk::labelSetByCustodyIndex() const {
    if (label_.setAt() == id_) return 0;
    for (std::size_t i = 0; i < chain_.size(); ++i)
        if (chain_[i].hash() == label_.setAt()) return static_cast<std::int64_t>(i) + 1;
    return -1;
}

// The parts must stay in the order in which readState takes them. The hop count is stored in 32
// bits, so a longer chain stops the program instead of being written with a truncated count.
Bytes Disk::serializeState() const {
    VANTRELLE_CHECK(chain_.size() <= std::numeric_limits<std::uint32_t>::max());
    const Bytes volume = volume_.serialize();
    Bytes out;
    out.reserve(Genesis::size + 4 + chain_.size() * Hop::size + Label::stateSize + volume.size());
    append(out, genesis_.bytes());
    putU32(out, static_cast<std::uint32_t>(chain_.size()));
    for (const Hop& hop : chain_) append(out, hop.bytes());
    label_.appendState(out);
    append(out, volume);
    return out;
}

Disk Disk::parseState(ByteView state, std::int64_t maxHops) {
    ByteReader reader(state);
    return readState(reader, maxHops);
}

namespace {

// A label's pixels made again from the stored bytes they were inflated from: `stored`, the
// start of the state's stream, holds them from byte `at` of its output on.
Bytes inflatePixels(const Bytes& stored, std::size_t at) {
    deflate::Inflater again(stored, deflate::noLimit);
    // Output before the pixels is read and dropped in pieces of at most 65536 bytes: for `at` =
    // 150000 the reads are 65536, 65536 and 18928. With `at` = 0 the buffer is empty and the loop
    // is not entered.
    Bytes skipped(std::min<std::size_t>(at, 65536));
    for (std::size_t left = at; left > 0;) {
        const std::size_t n = std::min(left, skipped.size());
        if (again.read(std::span(skipped).first(n)) < n) return {};
        left -= n;
    }
    Bytes pixels(Format::labelPixelBytes);
    // Cut to what was really read, so a stream that ends early gives fewer pixels and no zero
    // filling.
    pixels.resize(again.read(pixels));
    return pixels;
}

} // namespace

Disk Disk::inflateState(ByteView compressed, std::int64_t maxHops) {
    const std::size_t limit = Envelope::inflateLimit(maxHops);
    deflate::Inflater inflater(compressed, limit);
    ByteReader reader([&](std::span<std::uint8_t> into) { return inflater.read(into); }, limit);
    // The label keeps, in place of its pixels, the stored bytes up to the end of them, and
    // inflates them again once something reads the pixels; unless the chain before the label
    // makes those bytes larger than the pixels themselves.
    const std::function<SharedBytes::Make()> remake = [&]() -> SharedBytes::Make {
        // Right only when called with the reader just past the label: one label state back is the
        // label's first byte, where its pixels start.
        const std::size_t pixelsAt = reader.offset() - Label::stateSize;
        const std::size_t taken = inflater.consumed();
        if (taken > Format::labelPixelBytes) return nullptr;
        // The prefix is copied because `compressed` is only a view and the pixels may be read
        // after its bytes are gone. The returned function holds the copy and the offset by value,
        // and nothing of this call's reader or inflater.
        auto stored = std::make_shared<const Bytes>(compressed.begin(), compressed.begin() + taken);
        return [stored, pixelsAt] { return inflatePixels(*stored, pixelsAt); };
    };
    try {
        Disk disk = readState(reader, maxHops, &remake);
        // The state was whole; the stream must still end properly, and right here.
        Primitives::check(inflater.finish());
        return disk;
    } catch (const VantrelleError&) {
        // A stream that does not decompress, or decompresses to more than a disk can be, is
        // refused as such whatever its first bytes read as.
        Primitives::check(inflater.finish());
        // Reached when the stream itself ended properly; the refusal that came from reading the
        // state then stands.
        throw;
    }
}

Disk Disk::readState(ByteReader& reader, std::int64_t maxHops,
                     const std::function<SharedBytes::Make()>* remakeLabel) {
    checkHopLimit(maxHops);
    // One memo serves the maker, the hops and the label, where keys recur: in a chain that
    // verifies, each hop's recipient is the next one's sender.
    KeyMemo memo;
    Genesis genesis = Genesis::parse(reader.takeView(Genesis::size), &memo);
    const std::uint32_t n = reader.u32();
    if (n > static_cast<std::uint64_t>(maxHops))
        refuse(DiskError::malformed,
               "The disk claims " + std::to_string(n) + " hops, more than this reader accepts.");
    std::vector<Hop> chain;
    // A claim of 100000 hops reserves room for 1024; the vector grows further only as hops are
    // parsed.
    chain.reserve(std::min<std::size_t>(n, reservedHops));
    for (std::uint32_t i = 0; i < n; ++i)
        chain.push_back(Hop::parse(reader.takeView(Hop::size), memo));
    Label label =
        remakeLabel ? Label::readDeferred(reader, &memo, *remakeLabel) : Label::read(reader, &memo);
    Volume volume = Volume::read(reader);
    if (!reader.atEnd())
        refuse(DiskError::malformed, "There is extra data after the disk's contents.");
    return Disk(std::move(genesis), std::move(chain), std::move(label), std::move(volume));
}

} // namespace vantrelle

/*
 * Writes disk files and reads them back. build() compresses the state, seals it if asked to and if
 * there is a hop, and puts the header and hop in front. parseInPlace() checks that framing and
 * leaves the payload as a view, which openCarried() unseals if needed and inflates. The header and
 * hop are authenticated along with a sealed payload, so writing and opening must use identical
 * bytes for them.
 */
#include "core/Envelope.h"

#include "core/Check.h"
#include "core/Disk.h"
#include "core/DiskError.h"
#include "core/Format.h"
#include "core/Primitives.h"
#include "core/Sealing.h"
#include "platform/deflate/Deflate.h"

#include <algorithm>
#include <limits>

namespace vantrelle {

namespace {

// Genesis, hop count, label, the largest README plus data, the volume's two count fields,
// and per attachment at most a name-length byte, 255 name bytes, the time and a data length.
constexpr std::uint64_t largestStateWithoutHops =
    120 + 4 + 307328 + Format::contentCapBytes + 6 + Format::maxEntries * 268;
// A change to Format's content cap or entry count stops the build here instead of silently moving
// the limit that inflateLimit() returns.
static_assert(largestStateWithoutHops == 1842050);

[[noreturn]] void refuse(DiskError code, const char* message) {
    throw VantrelleError(code, message);
}

} // namespace

std::size_t Envelope::inflateLimit(std::int64_t maxHops) {
    // Runs before the cast below, in which a negative maxHops would become a huge unsigned value.
    checkHopLimit(maxHops);
    return static_cast<std::size_t>(static_cast<std::uint64_t>(maxHops) * Hop::size +
                                    largestStateWithoutHops);
}

Bytes Envelope::build(const std::optional<Hop>& hop, ByteView state, bool sealed) {
    deflate::Result compressed = deflate::compress(state);
    VANTRELLE_CHECK(compressed.outcome == deflate::Outcome::done);
    const bool sealing = hop.has_value() && sealed;
    // The seal's overhead is counted before sealing, because the header that stores this length is
    // itself part of the associated data.
    const std::uint64_t payloadLength =
        compressed.output.size() + (sealing ? Primitives::sealOverhead : 0);
    VANTRELLE_CHECK(payloadLength <= std::numeric_limits<std::uint32_t>::max());

    Bytes out;
    out.reserve(Format::headerSize + (hop ? Hop::size : 0) + payloadLength);
    append(out, Format::magic);
    out.push_back(Format::version);
    out.push_back(
        static_cast<std::uint8_t>((hop ? inTransitFlag : 0) | (sealing ? sealedFlag : 0)));
    out.push_back(0);
    out.push_back(0);
    putU32(out, static_cast<std::uint32_t>(payloadLength));
    if (hop) append(out, hop->bytes());
    if (sealing) {
        // The header and the hop are the associated data: changing either spoils the seal.
        const Bytes aad = out;
        append(out, Primitives::seal(hop->to(), aad, compressed.output));
    } else {
        append(out, compressed.output);
    }
    return out;
}

Envelope::InPlace Envelope::parseInPlace(ByteView file) {
    if (file.size() < Format::headerSize ||
        !std::equal(Format::magic.begin(), Format::magic.end(), file.begin()))
        refuse(DiskError::malformed, "This is not a wembix disk file.");
    // Tested before the flags, so that a file of another version is reported as such and not as
    // malformed.
    if (file[8] != Format::version)
        refuse(DiskError::unsupportedVersion, "This disk was written in a newer format version.");
    const std::uint8_t flags = file[9];
    if (flags >= 4 || file[10] != 0 || file[11] != 0)
        refuse(DiskError::malformed,
               "The file's header has bits set that this version does not use.");
    if (flags == sealedFlag) refuse(DiskError::malformed, "A disk at rest cannot be sealed.");
    const bool inTransit = (flags & inTransitFlag) != 0;
    const std::uint64_t expected =
        std::uint64_t{u32At(file, 12)} + Format::headerSize + (inTransit ? Hop::size : 0);
    // The exact match refuses trailing bytes as well as a truncated file, and it guarantees that
    // the hop's bytes are there for the subspan() below.
    if (expected != file.size())
        refuse(DiskError::malformed, "The file is not the length its header says.");

    InPlace e;
    std::copy_n(file.begin(), e.header.size(), e.header.begin());
    std::size_t payloadAt = Format::headerSize;
    if (inTransit) {
        e.hop = Hop::parse(file.subspan(Format::headerSize, Hop::size));
        payloadAt += Hop::size;
    }
    e.sealed = (flags & sealedFlag) != 0;
    e.payload = file.subspan(payloadAt);
    return e;
}

Envelope Envelope::parse(ByteView file) {
    InPlace read = parseInPlace(file);
    Envelope e;
    e.header = read.header;
    e.hop = std::move(read.hop);
    e.sealed = read.sealed;
    e.payload.assign(read.payload.begin(), read.payload.end());
    return e;
}

Disk Envelope::openCarried(const KeyPair* keyPair, std::int64_t maxHops) const {
    return InPlace{header, hop, sealed, payload}.openCarried(keyPair, maxHops);
}

Disk Envelope::InPlace::openCarried(const KeyPair* keyPair, std::int64_t maxHops) const {
    checkHopLimit(maxHops);
    // An open payload needs no key, so keyPair may be null on this path.
    if (!sealed) return Disk::inflateState(payload, maxHops);
    if (!keyPair)
        refuse(DiskError::cannotOpen, "This disk is sealed. Only its recipient can open it.");
    // These must be the same bytes build() passed to seal(), or the payload does not open;
    // parseInPlace() keeps the raw header for this.
    Bytes aad(header.begin(), header.end());
    if (hop) append(aad, hop->bytes());
    return Disk::inflateState(Primitives::unseal(*keyPair, aad, payload), maxHops);
}

Envelope::OutsideCheck Envelope::checkOutside(const StampParams& stamp) const {
    // Without a hop both results are false, so only the hop itself tells a disk at rest from one
    // that failed both checks.
    if (!hop) return {};
    return {hop->verifySignature(), hop->verifyStamp(stamp)};
}

} // namespace vantrelle

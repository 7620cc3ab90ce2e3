#pragma once

// A disk file as read: the 16-byte header, the hop that carries the disk when it is in
// transit, and the payload (the compressed state, sealed to the hop's recipient or open).
//
// Header: magic (8), version (1), flags (1: bit 0 in transit, bit 1 sealed), two reserved
// zero bytes, payload length (u32 little-endian).

#include "core/Bytes.h"
#include "core/Hop.h"
#include "core/KeyPair.h"
#include "core/Stamp.h"

#include <array>
#include <cstdint>
#include <optional>

namespace vantrelle {

class Disk;

class Envelope {
  public:
    static constexpr std::uint8_t inTransitFlag = 1;
    static constexpr std::uint8_t sealedFlag = 2;

    std::array<std::uint8_t, 16> header{};
    std::optional<Hop> hop;
    bool sealed = false;
    Bytes payload;

    bool inTransit() const noexcept { return hop.has_value(); }

    // The file bytes. Sealing applies only with a hop; its errors pass to the caller.
    static Bytes build(const std::optional<Hop>& hop, ByteView state, bool sealed);
    // Checks the header in a fixed order, then the length, then the hop.
    static Envelope parse(ByteView file);

    // A file read in place: the same checks as `parse`, with the payload left in the file
    // bytes, which must outlive it. Receiving and loading read files so: a payload can be
    // megabytes, and copying it would be the largest cost of reading it after opening it.
    struct InPlace {
        std::array<std::uint8_t, 16> header{};
        std::optional<Hop> hop;
        bool sealed = false;
        ByteView payload;

        // As Envelope::openCarried. An open payload is inflated straight from the file, a
        // sealed one from the one buffer it is decrypted into.
        Disk openCarried(const KeyPair* keyPair, std::int64_t maxHops) const;
    };
    static InPlace parseInPlace(ByteView file);

    // The disk the payload carries, without the arriving hop and without any signature
    // check. A sealed payload needs the recipient's key pair.
    Disk openCarried(const KeyPair* keyPair, std::int64_t maxHops) const;

    struct OutsideCheck {
        bool signatureValid = false;
        bool stampValid = false;
    };
    OutsideCheck checkOutside(const StampParams& stamp) const;

    // The most bytes a state with at most `maxHops` hops can decompress to.
    static std::size_t inflateLimit(std::int64_t maxHops);
};

} // namespace vantrelle

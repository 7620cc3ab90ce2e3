#pragma once

// Disks with histories for the disk file, custody and fork tests: every hop is stamped
// with cheap parameters and checked with the same, so a chain costs milliseconds.

#include "core/Disk.h"
#include "core/Envelope.h"

#include "support/DiskFixtures.h"

#include <vector>

namespace vantrelle::test {

inline VerifyOptions cheapVerify(std::int64_t maxHops = 100000) {
    return {cheapStamp(), StampCheck::all, maxHops};
}

inline SendOptions cheapSend(bool sealed = false, std::int64_t now = 1700000100) {
    SendOptions o;
    o.sealed = sealed;
    o.stamp = cheapStamp();
    o.now = now;
    return o;
}

// `disk` handed from `from` to `to`, as the recipient has it after receiving.
inline Disk pass(const Disk& disk, const KeyPair& from, const KeyPair& to, bool sealed = false) {
    return Disk::receive(disk.send(from, to.publicKey(), cheapSend(sealed)), to, cheapVerify());
}

// A minted disk with one attachment, at a fixed time.
inline Disk mintWithFile(const KeyPair& maker) {
    Disk d = Disk::mint(maker, std::nullopt, 1700000000);
    d.volume().put("notes.txt", Bytes{'h', 'i'}, 1600000000);
    return d;
}

// State bytes put together from parts, so a test can build histories the operations
// would never make.
inline Bytes stateOf(ByteView genesis, const std::vector<Hop>& hops, const Label& label,
                     const Volume& volume) {
    Bytes s(genesis.begin(), genesis.end());
    putU32(s, static_cast<std::uint32_t>(hops.size()));
    for (const Hop& h : hops) append(s, h.bytes());
    append(s, label.stateBytes());
    append(s, volume.serialize());
    return s;
}

inline Disk withParts(const Disk& d, const std::vector<Hop>& hops, const Label& label) {
    return Disk::parseState(stateOf(d.genesis().bytes(), hops, label, d.volume()), 100000);
}

// The hop that `from` would sign on `disk` (used to forge envelopes around other states).
inline Hop hopOf(ByteView file) {
    return *Envelope::parse(file).hop;
}

} // namespace vantrelle::test

#pragma once

// One disk: its maker's record, its custody chain, its signed label and its contents, and
// the operations that make it, change it and hand it from key to key.

#include "core/ByteReader.h"
#include "core/Bytes.h"
#include "core/Genesis.h"
#include "core/Hop.h"
#include "core/KeyPair.h"
#include "core/Label.h"
#include "core/PublicKey.h"
#include "core/Stamp.h"
#include "core/Volume.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace vantrelle {

// Which hop stamps a verification checks.
enum class StampCheck { all, latest, none };

struct VerifyOptions {
    StampParams stamp = StampParams::v1;
    StampCheck stamps = StampCheck::all;
    // The longest chain accepted; it also bounds the decompressed state.
    std::int64_t maxHops = 100000;

    static VerifyOptions standard() { return {}; }
    // Re-verifying one's own stored disks: every signature, no stamps.
    static VerifyOptions reload() { return {StampParams::v1, StampCheck::none, 100000}; }
    // A received disk: every signature and the arriving hop's stamp.
    static VerifyOptions received() { return {StampParams::v1, StampCheck::latest, 100000}; }
};

struct SendOptions {
    bool sealed = true;
    StampParams stamp = StampParams::v1;
    // The hop's time in Unix seconds; absent means now.
    std::optional<std::int64_t> now;
    StampControl control = StampControl::none();
};

// One row of a disk's history.
struct CustodyEntry {
    PublicKey holder;
    std::int64_t since;
    std::optional<PublicKey> receivedFrom;
    std::optional<bool> senderChangedContents;
    std::optional<bool> senderChangedLabel;
};

class Disk {
  public:
    // A new disk held by its maker, with the given label pixels or a blank label.
    static Disk mint(const KeyPair& maker, const std::optional<Bytes>& labelPixels = std::nullopt,
                     std::optional<std::int64_t> now = std::nullopt);

    // Only the holder may set the label; it is bound to the disk's tip. Throws notHolder or
    // badLabel and leaves the disk unchanged.
    void setLabel(const KeyPair& holder, Bytes pixels);
    // The file that hands the disk to `to`: the disk as it is, plus a stamped, signed hop.
    // The disk itself does not change.
    Bytes send(const KeyPair& holder, const PublicKey& to, const SendOptions& options = {}) const;
    // Checks an arriving file addressed to `as` and returns the disk with its hop appended.
    static Disk receive(ByteView file, const KeyPair& as,
                        const VerifyOptions& options = VerifyOptions::received());
    // Throws the first failure of the maker's record, the chain, the stamps or the label.
    void verify(const VerifyOptions& options) const;

    // Reading an open file in transit without being its recipient: the carried disk
    // (without the hop) and the hop, after every check of receiving but the recipient's.
    struct OpenTransit;
    static OpenTransit readOpenTransit(ByteView file, const VerifyOptions& options);

    std::vector<CustodyEntry> custody() const;
    // Index in custody() of the holder who set the current label; -1 when none did.
    std::int64_t labelSetByCustodyIndex() const;

    // The state bytes: genesis, hop count, hops, label, volume.
    Bytes serializeState() const;
    // Reads state bytes, checking every length before reading or allocating. No signature,
    // stamp or chain check is made here.
    static Disk parseState(ByteView state, std::int64_t maxHops);
    // The same from the state's raw DEFLATE stream, each part inflated straight into place;
    // the label's pixels are inflated again from the stream when they are first read.
    // The outcome is that of Primitives::run (decode, limit Envelope::inflateLimit(maxHops))
    // followed by parseState: a stream that does not decompress, or to too much, is refused
    // as such before anything its bytes say.
    static Disk inflateState(ByteView compressed, std::int64_t maxHops);

    const Genesis& genesis() const noexcept { return genesis_; }
    const std::vector<Hop>& chain() const noexcept { return chain_; }
    const Label& label() const noexcept { return label_; }
    const Volume& volume() const noexcept { return volume_; }
    Volume& volume() noexcept { return volume_; }
    const Hash32& id() const noexcept { return id_; }
    std::string idHex() const { return hex(id_); }
    const PublicKey& maker() const noexcept { return genesis_.maker(); }
    const PublicKey& holder() const noexcept {
        return chain_.empty() ? maker() : chain_.back().to();
    }
    const Hash32& tip() const noexcept { return chain_.empty() ? id_ : chain_.back().hash(); }
    Hash32 contentsHash() const { return volume_.hash(); }

    friend bool operator==(const Disk& a, const Disk& b) {
        return a.genesis_ == b.genesis_ && a.chain_ == b.chain_ && a.label_ == b.label_ &&
               a.volume_ == b.volume_;
    }

  private:
    friend class Envelope;
    Disk(Genesis genesis, std::vector<Hop> chain, Label label, Volume volume);

    // With `remakeLabel`, the label is read deferred (Label::readDeferred).
    static Disk readState(ByteReader& reader, std::int64_t maxHops,
                          const std::function<SharedBytes::Make()>* remakeLabel = nullptr);
    // Appends an arriving hop after the checks of accepting it.
    void accept(const Hop& hop, const VerifyOptions& options);
    // Those checks: the disk verifies, and the hop follows from it.
    void checkArrival(const Hop& hop, const VerifyOptions& options) const;

    Genesis genesis_;
    std::vector<Hop> chain_;
    Label label_;
    Volume volume_;
    Hash32 id_;
};

struct Disk::OpenTransit {
    Disk disk;
    Hop hop;
};

// The hop limit of a reader must fit an unsigned 32-bit count; anything else is a
// programming error.
void checkHopLimit(std::int64_t maxHops);

} // namespace vantrelle

#pragma once

// Proof-of-work stamps: the Argon2id hash of a hop's first 176 bytes, nonce included, must
// begin with a number of zero bits. Checking costs one hash; making one costs on average
// 2^bits hashes, spread over several worker threads.

#include "core/Bytes.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>

namespace vantrelle {

struct StampParams {
    std::int64_t memoryKiB;
    int bits;

    // The parameters of every stamp the application makes and checks.
    static const StampParams v1;

    friend bool operator==(const StampParams&, const StampParams&) = default;
};

inline constexpr StampParams StampParams::v1{32768, 5};

// The caller's hooks into a search. Both functions may be called from several worker
// threads at once and must be thread-safe, quick and must not throw.
class StampControl {
  public:
    // Asked by every worker before each try; true stops the search.
    std::function<bool()> isCancelled = [] { return false; };
    // Called after every try with the running total of tries by all workers; calls from
    // different threads may arrive slightly out of order.
    std::function<void(std::int64_t)> tries = [](std::int64_t) {};

    // A workers count below 1 is stored as 1; an empty function keeps its default.
    StampControl(std::function<bool()> isCancelled, std::function<void(std::int64_t)> tries,
                 int workers);

    // Never cancelled, tries ignored, one worker per active processor.
    static const StampControl& none();

    // How many workers search at once, which is also the nonce stride.
    int workers() const { return workers_; }

  private:
    int workers_;
};

namespace Stamp {

// The stamped bytes are the first 176 of a hop; the nonce is their last 8, little-endian.
inline constexpr std::size_t stampedSize = 176;
inline constexpr std::size_t nonceOffset = 168;

// The state one search shares between its workers.
struct MiningState {
    std::mutex lock;
    std::optional<std::uint64_t> nonce;
    bool cancelled = false;
    std::int64_t count = 0;
};

// Whether the 176 stamped bytes carry a stamp of at least `params.bits` zero bits.
bool isValid(ByteView stamped, const StampParams& params);

// Searches for a nonce that makes `body` (176 bytes; its nonce bytes are ignored) valid,
// blocking until a worker finds one. Throws `cancelled` "Stamping was cancelled." when
// the control cancels the search before any nonce is found.
std::uint64_t mine(ByteView body, const StampParams& params,
                   const StampControl& control = StampControl::none());

// The same search from a given start nonce instead of a random one; worker w tries
// start + w, start + w + workers, ... modulo 2^64.
std::uint64_t mineFrom(std::uint64_t start, ByteView body, const StampParams& params,
                       const StampControl& control);

} // namespace Stamp
} // namespace vantrelle

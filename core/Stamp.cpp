#include "core/Stamp.h"

#include "core/Argon2.h"
#include "core/Check.h"
#include "core/DiskError.h"
#include "core/Format.h"
#include "platform/crypto/Crypto.h"
#include "platform/system/Processors.h"

#include <algorithm>
#include <bit>
#include <limits>
#include <memory>
#include <system_error>
#include <thread>
#include <vector>

namespace vantrelle {
namespace {

// Leading zero bits of the stamp hash, most significant bit of byte 0 first.
int stampZeroBits(ByteView stamped, Argon2::Memory& memory) {
    const Bytes hash =
        Argon2::id(memory, stamped, bytesOf(Format::stampSalt), /*passes*/ 1, /*outputLength*/ 32);
    int bits = 0;
    for (std::uint8_t byte : hash) {
        bits += std::countl_zero(byte);
        if (byte != 0) break;
    }
    return bits;
}

void work(Stamp::MiningState& state, ByteView body, std::uint64_t start, int worker,
          const StampParams& params, const StampControl& control, Argon2::Memory& memory) {
    Bytes copy(body.begin(), body.end());
    const auto stride = static_cast<std::uint64_t>(control.workers());
    // Unsigned arithmetic wraps modulo 2^64, which is the nonce space.
    for (std::uint64_t candidate = start + std::uint64_t(worker);; candidate += stride) {
        {
            // The lock is never held past this scope: not while hashing, not in a hook, and
            // not on the way out, so no worker can leave it locked for the others.
            std::scoped_lock lock(state.lock);
            if (state.nonce || state.cancelled) return;
        }
        if (control.isCancelled()) {
            std::scoped_lock lock(state.lock);
            state.cancelled = true;
            return;
        }

        for (int i = 0; i < 8; ++i)
            copy[Stamp::nonceOffset + i] = static_cast<std::uint8_t>(candidate >> (8 * i));
        const int zeroBits = stampZeroBits(copy, memory);

        std::int64_t total;
        {
            std::scoped_lock lock(state.lock);
            VANTRELLE_CHECK(state.count < std::numeric_limits<std::int64_t>::max());
            total = ++state.count;
        }
        control.tries(total);

        if (zeroBits >= params.bits) {
            std::scoped_lock lock(state.lock);
            if (!state.nonce) state.nonce = candidate; // the first valid nonce stored wins
            return;
        }
    }
}

} // namespace

StampControl::StampControl(std::function<bool()> isCancelled,
                           std::function<void(std::int64_t)> tries, int workers)
    : workers_(std::max(1, workers)) {
    // An empty function keeps the default, so no worker thread ever calls an empty one.
    if (isCancelled) this->isCancelled = std::move(isCancelled);
    if (tries) this->tries = std::move(tries);
}

const StampControl& StampControl::none() {
    static const StampControl control({}, {}, system::activeProcessors());
    return control;
}

namespace Stamp {

bool isValid(ByteView stamped, const StampParams& params) {
    VANTRELLE_CHECK(stamped.size() == stampedSize);
    // Mapping fresh memory for every check would cost its page faults each time: a thread
    // keeps the memory of its last check. Reuse needs no clearing, since the hash writes
    // every block before it reads it.
    thread_local std::unique_ptr<Argon2::Memory> memory;
    if (!memory || memory->memoryKiB() != params.memoryKiB) {
        memory.reset();
        memory = std::make_unique<Argon2::Memory>(params.memoryKiB, 1);
    }
    return stampZeroBits(stamped, *memory) >= params.bits;
}

std::uint64_t mine(ByteView body, const StampParams& params, const StampControl& control) {
    std::uint64_t start = 0;
    std::uint8_t random[8];
    crypto::randomBytes(random);
    for (int i = 7; i >= 0; --i) start = (start << 8) | random[i];
    return mineFrom(start, body, params, control);
}

std::uint64_t mineFrom(std::uint64_t start, ByteView body, const StampParams& params,
                       const StampControl& control) {
    VANTRELLE_CHECK(body.size() == stampedSize);
    MiningState state;
    const int workers = control.workers();

    // Every worker's memory is mapped before any thread starts, so running out of memory
    // stops the program here rather than inside a worker. Each worker keeps its memory for
    // the whole search.
    std::vector<Argon2::Memory> memories;
    memories.reserve(std::size_t(workers));
    for (int w = 0; w < workers; ++w) memories.emplace_back(params.memoryKiB, 1);

    {
        std::vector<std::jthread> threads;
        threads.reserve(std::size_t(workers));
        for (int w = 0; w < workers; ++w) {
            try {
                threads.emplace_back(work, std::ref(state), body, start, w, std::cref(params),
                                     std::cref(control), std::ref(memories[std::size_t(w)]));
            } catch (const std::system_error&) {
                fatal("a stamping worker could not be started", __FILE__, __LINE__);
            }
        }
    } // every worker has returned here

    std::scoped_lock lock(state.lock);
    if (!state.nonce) throw VantrelleError(DiskError::cancelled, "Stamping was cancelled.");
    return *state.nonce;
}

} // namespace Stamp
} // namespace vantrelle

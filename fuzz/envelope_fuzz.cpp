// A received disk file, read as far as anyone can without the recipient's key: the envelope,
// then the carried disk under a small hop limit, so a payload that inflates without end is
// refused after a couple of megabytes. The carried disk is read as its payload inflates;
// whatever that accepts must be exactly the state the whole payload inflates to, and whatever
// it refuses must be refused with the same sentence when the whole payload is inflated first.

#include "core/Check.h"
#include "core/Disk.h"
#include "core/DiskError.h"
#include "core/Envelope.h"
#include "core/Primitives.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

using namespace vantrelle;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    constexpr std::int64_t maxHops = 4;
    std::optional<Envelope> envelope;
    try {
        envelope = Envelope::parse(ByteView(data, size));
    } catch (const VantrelleError&) {
        return 0;
    }
    if (envelope->sealed) return 0;

    std::optional<Disk> streamed;
    std::string streamedRefusal;
    try {
        streamed = envelope->openCarried(nullptr, maxHops);
    } catch (const VantrelleError& e) {
        streamedRefusal = e.what();
    }
    std::optional<Bytes> state;
    std::string wholeRefusal;
    try {
        state = Primitives::run(Primitives::Operation::decode, envelope->payload,
                                Envelope::inflateLimit(maxHops));
        Disk::parseState(*state, maxHops);
    } catch (const VantrelleError& e) {
        wholeRefusal = e.what();
    }
    VANTRELLE_CHECK(streamedRefusal == wholeRefusal);
    if (streamed) VANTRELLE_CHECK(streamed->serializeState() == *state);
    return 0;
}

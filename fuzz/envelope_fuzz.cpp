// A received disk file, read as far as anyone can without the recipient's key: the envelope,
// then the carried disk under a small hop limit, so a payload that inflates without end is
// refused after a couple of megabytes. Whatever is accepted must be exactly the state the
// payload inflates to.

#include "core/Check.h"
#include "core/Disk.h"
#include "core/DiskError.h"
#include "core/Envelope.h"
#include "core/Primitives.h"

#include <cstddef>
#include <cstdint>

using namespace vantrelle;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    constexpr std::int64_t maxHops = 4;
    try {
        const Envelope envelope = Envelope::parse(ByteView(data, size));
        const Disk disk = envelope.openCarried(nullptr, maxHops);
        const Bytes state = Primitives::run(Primitives::Operation::decode, envelope.payload,
                                            Envelope::inflateLimit(maxHops));
        VANTRELLE_CHECK(disk.serializeState() == state);
    } catch (const VantrelleError&) {
    }
    return 0;
}

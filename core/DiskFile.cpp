#include "core/DiskFile.h"

#include "core/DiskError.h"
#include "core/Envelope.h"
#include "core/Primitives.h"

namespace vantrelle::DiskFile {

Bytes save(const Disk& disk) {
    return Envelope::build(std::nullopt, disk.serializeState(), false);
}

Disk load(ByteView file, const VerifyOptions& options) {
    const Envelope envelope = Envelope::parse(file);
    if (envelope.inTransit())
        throw VantrelleError(DiskError::wrongState, "This disk is in transit. Receive it instead.");
    const Bytes state = Primitives::run(Primitives::Operation::decode, envelope.payload,
                                        Envelope::inflateLimit(options.maxHops));
    Disk disk = Disk::parseState(state, options.maxHops);
    disk.verify(options);
    return disk;
}

} // namespace vantrelle::DiskFile

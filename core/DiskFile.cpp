/*
 * Wraps a disk's state in an unsealed envelope without a hop, and reads such a file back.
 */
#include "core/DiskFile.h"

#include "core/DiskError.h"
#include "core/Envelope.h"

namespace vantrelle::DiskFile {

Bytes save(const Disk& disk) {
    return Envelope::build(std::nullopt, disk.serializeState(), false);
}

Disk load(ByteView file, const VerifyOptions& options) {
    const Envelope::InPlace envelope = Envelope::parseInPlace(file);
    if (envelope.hop)
        throw VantrelleError(DiskError::wrongState, "This disk is in transit. Receive it instead.");
    // Reading the state checks no signatures, so verify must pass before the disk is returned.
    Disk disk = Disk::inflateState(envelope.payload, options.maxHops);
    disk.verify(options);
    return disk;
}

} // namespace vantrelle::DiskFile

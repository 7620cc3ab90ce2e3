// A volume's byte form from a hostile disk: the reader must refuse it or read it, allocating
// no more than the bytes it is given announce within the disk's caps, and what it reads must
// write back to exactly the bytes it consumed (the byte form has one spelling per volume,
// which is what makes the contents hash of a hop well defined).

#include "core/ByteReader.h"
#include "core/Check.h"
#include "core/DiskError.h"
#include "core/Volume.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

using namespace vantrelle;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const ByteView input(data, size);
    ByteReader reader(input);
    try {
        const Volume volume = Volume::read(reader);
        VANTRELLE_CHECK(std::ranges::equal(volume.serialize(), input.first(reader.offset())));
    } catch (const VantrelleError&) {
    }
    return 0;
}

// Everything a user is handed goes through unwrap first: disk files, zips and armoured text
// from anyone. Any bytes must give bytes or a VantrelleError, never more than the zip
// reader's cap from a zip, and a disk file must come back unchanged.

#include "core/Check.h"
#include "core/DiskError.h"
#include "core/Format.h"
#include "core/Wrappers.h"
#include "core/Zip.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

using namespace vantrelle;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const ByteView input(data, size);
    const bool isDiskFile = size >= Format::magic.size() &&
                            std::equal(Format::magic.begin(), Format::magic.end(), data);
    const bool isZip =
        size >= 4 && data[0] == 'P' && data[1] == 'K' && data[2] == 3 && data[3] == 4;
    try {
        const Bytes file = Wrappers::unwrap(input);
        VANTRELLE_CHECK(!isDiskFile || std::ranges::equal(file, input));
        VANTRELLE_CHECK(!isZip || file.size() <= Zip::largestEntry);
    } catch (const VantrelleError&) {
    }
    return 0;
}

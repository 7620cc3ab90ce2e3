// Binary property lists from anywhere: the reader must refuse or accept without crashing,
// reading out of bounds or allocating without bound, and whatever it accepts must write
// and read back to the same bytes.

#include "platform/plist/Plist.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace vantrelle::plist;
    try {
        const Value v = read(ByteView(data, size));
        const Bytes once = write(v);
        if (write(read(once)) != once) std::abort();
    } catch (const Error&) {
    }
    return 0;
}

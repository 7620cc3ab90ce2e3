// A disk's state from a hostile file, read with a small hop limit: the reader must refuse it
// or read it without allocating past the caps the limit sets, and what it reads must write
// back to exactly the bytes it was given.
//
// The input is the state with the label's 307,200 pixel bytes left out; a fixed block of
// pixels is put back where the hop count says the label starts. The reader never looks
// inside the pixels, and without them the fuzzer spends its mutations on the bytes that the
// reader does look at. Inputs too short to reach the label, or claiming more hops than the
// limit, are read as they are.

#include "core/Bytes.h"
#include "core/Check.h"
#include "core/Disk.h"
#include "core/DiskError.h"
#include "core/Format.h"
#include "core/Genesis.h"
#include "core/Hop.h"

#include <cstddef>
#include <cstdint>

using namespace vantrelle;

namespace {

constexpr std::int64_t maxHops = 4;

Bytes withPixels(ByteView input) {
    static const Bytes pixels = [] {
        Bytes p(Format::labelPixelBytes);
        for (std::size_t i = 0; i < p.size(); ++i) p[i] = std::uint8_t(i % 251);
        return p;
    }();
    constexpr std::size_t countAt = Genesis::size;
    if (input.size() < countAt + 4) return {input.begin(), input.end()};
    const std::uint32_t hops = u32At(input, countAt);
    const std::size_t labelAt = countAt + 4 + std::size_t(hops) * Hop::size;
    if (hops > maxHops || labelAt > input.size()) return {input.begin(), input.end()};
    Bytes state;
    state.reserve(input.size() + pixels.size());
    append(state, input.first(labelAt));
    append(state, pixels);
    append(state, input.subspan(labelAt));
    return state;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const Bytes state = withPixels(ByteView(data, size));
    try {
        const Disk disk = Disk::parseState(state, maxHops);
        VANTRELLE_CHECK(disk.serializeState() == state);
    } catch (const VantrelleError&) {
    }
    return 0;
}

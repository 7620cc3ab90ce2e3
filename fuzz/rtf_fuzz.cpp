// README bytes from anyone: the reader takes any bytes without failing, and what the writer
// makes of the result is stable. The first write may still normalise (a run of characters the
// writer drops, neighbours left unmerged by surrogate repair), so stability is asked from the
// second round: writing, reading and writing again must give the same bytes, and they are
// pure ASCII.

#include "core/Check.h"
#include "core/Rtf.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

using namespace vantrelle;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const RtfDocument first = Rtf::parse(ByteView(data, size));
    const Bytes once = Rtf::write(first);
    const RtfDocument second = Rtf::parse(once);
    const Bytes twice = Rtf::write(second);
    VANTRELLE_CHECK(Rtf::write(Rtf::parse(twice)) == twice);
    VANTRELLE_CHECK(std::ranges::all_of(twice, [](std::uint8_t b) { return b < 0x80; }));
    return 0;
}

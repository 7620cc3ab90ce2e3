// Key text pasted by anyone, and key bytes read from anywhere: parsing must refuse or accept
// without crashing, and an accepted key must write back to text that reads as the same key.
// Mutated text almost never keeps its 16-bit checksum, so inputs of exactly 32 bytes also go
// straight to the point checks that text with a good checksum reaches.

#include "core/Check.h"
#include "core/DiskError.h"
#include "core/KeyPair.h"
#include "core/PublicKey.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

using namespace vantrelle;

namespace {

void checkRoundTrip(const PublicKey& key) {
    const std::string text = key.text();
    VANTRELLE_CHECK(text.size() == 62 && key.shortForm().size() == 19);
    VANTRELLE_CHECK(PublicKey::fromText(text) == key);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    try {
        checkRoundTrip(PublicKey::fromText(text));
    } catch (const VantrelleError&) {
    }
    try {
        const KeyPair pair = KeyPair::fromSecretText(text);
        const std::string secret = pair.secretText();
        VANTRELLE_CHECK(secret.size() == 69);
        VANTRELLE_CHECK(KeyPair::fromSecretText(secret).seed() == pair.seed());
    } catch (const VantrelleError&) {
    }
    if (size == 32) {
        try {
            checkRoundTrip(PublicKey(ByteView(data, size)));
        } catch (const VantrelleError&) {
        }
    }
    return 0;
}

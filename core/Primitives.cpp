/*
 * Passes a whole buffer through raw DEFLATE and turns any outcome but done into an exception, so
 * partial output never reaches the caller.
 */
#include "core/Primitives.h"

#include "core/DiskError.h"
#include "platform/deflate/Deflate.h"

namespace vantrelle::Primitives {

Bytes run(Operation operation, ByteView input, std::size_t limit) {
    deflate::Result result = operation == Operation::encode ? deflate::compress(input, limit)
                                                            : deflate::decompress(input, limit);
    check(result.outcome);
    // A member of a local is not moved implicitly on return; a plain return would copy it.
    return std::move(result.output);
}

void check(deflate::Outcome outcome) {
    switch (outcome) {
    case deflate::Outcome::done:
        return;
    case deflate::Outcome::tooLarge:
        throw VantrelleError(DiskError::malformed,
                             "The disk's contents are larger than a disk can be.");
    // Leaves the switch for the final throw, which also catches a value outside the enumerators.
    case deflate::Outcome::failed:
        break;
    }
    throw VantrelleError(DiskError::malformed, "The disk's contents do not decompress.");
}

} // namespace vantrelle::Primitives

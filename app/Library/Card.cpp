/*
 * Hashes the same three fields that equality compares, so equal cards hash alike.
 */
#include "app/Library/Card.h"

#include <QHashFunctions>

namespace vantrelle {

size_t qHash(const Card& card, size_t seed) noexcept {
    return qHashMulti(seed, card.id, card.name, card.emails);
}

} // namespace vantrelle
